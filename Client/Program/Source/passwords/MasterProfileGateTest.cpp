/*
 * Runs MasterProfileGate on a format file opened against a test server, with message boxes
 * recorded instead of shown. The fixture's open chooses the announced options and the number of
 * profiles; apply then loads a profile through a hand-built reply, so it must come after open.
 * Where the gate is expected to ask, a script that types the passwords must exist before the gate
 * is called, because the gate returns only when its modal dialog has ended.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Client/Program/Source/passwords/PasswordPrompts.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ProfileTestSupport.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProfileMessages.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace linktest;
using dialogtest::Script;

// The gate needs nothing but the conversation from a format file. The pointer is borrowed; the
// fixture keeps the reference and releases it.
class GateFormatFile final : public FormatFile {
 public:
  explicit GateFormatFile(RFORMATFILE* file) : file_(file) {}
  RFORMATFILE* conversation() override { return file_; }

 private:
  RFORMATFILE* file_;
};

// A format file on a queue server whose hello announced `options`, with a
// profile applied through the server's answer (or none).
class MasterProfileGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallUiLanguageLoaders();
  }
  void open(std::uint32_t options, std::uint32_t profiles) {
    ASSERT_NO_FATAL_FAILURE(
        profiletest::OpenQueuedFormatFile(&server_, &file_, options, profiles, -1));
    if (profiles == 0) file_->clearProfile(fields_);
  }
  // Loads and applies one profile without a real server: the request is started, answered by the
  // reply dispatched here, checked for acceptance and applied. The request must be applied before
  // its reference is released.
  void apply(std::int16_t number, const char* password) {
    std::uint8_t key[16];
    PasswordKeyFromText(key, password);
    ProfileConversation* request = nullptr;
    ASSERT_EQ(file_->loadProfile(&request, number, nullptr, key), kStatusOk);
    wire::ProfileReply r;
    // The reply carries the request's own conversation id, which ties the answer to this request.
    r.conversation = request->convId();
    r.profile = static_cast<std::uint16_t>(number);
    r.name = "Someone";
    server_->dispatch(wire::BuildProfileReply(r));
    ASSERT_TRUE(request->passwordAccepted());
    file_->applyProfile(fields_, request);
    request->Release();
    server_->takeSent();
  }
  void TearDown() override {
    // Both pointers may be null here, after a failed open or when a test has already released them
    // itself.
    if (file_ != nullptr) file_->Release();
    if (server_ != nullptr) server_->release();
  }
  // Types each text into the master-password dialog in turn and presses OK.
  static Script typing(std::vector<const char16_t*> texts, const uitest::RecordingBoxes& boxes) {
    std::vector<Script::Step> steps;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const char16_t* text = texts[i];
      // Step i waits until the dialog is visible and exactly i boxes have been recorded, so the
      // second text is typed only after the first has been rejected. The boxes are captured by
      // reference and must outlive the script.
      steps.push_back({[&boxes, i] { return dialog() != 0 && boxes.boxes().size() == i; },
                       [text] {
                         SetDlgItemText(dialog(), kPasswordEdit, text);
                         SendMessage(dialog(), kMsgCommand,
                                     MakeWParam(static_cast<std::uint32_t>(kIdOk), kBnClicked),
                                     GetDlgItem(dialog(), kIdOk));
                       }});
    }
    return Script(std::move(steps));
  }
  // Finds the dialog by its visible title; 0 means that it is not open.
  static WindowHandle dialog() {
    for (WindowHandle w : GetThreadWindows()) {
      if (IsWindowVisible(w) && GetWindowText(w) == u"Restricted Operation") return w;
    }
    return 0;
  }

  QueueServer* server_ = nullptr;
  RFORMATFILE* file_ = nullptr;
  profiletest::FieldTable fields_{{0, 0}};
  uitest::RecordingBoxes boxes_;
};

TEST_F(MasterProfileGateTest, AUserProfileIsRefusedWithNothingShown) {
  open(4, 3);
  apply(2, "guest");
  GateFormatFile formatFile(file_);
  // Profile 2 is above 0, which the gate refuses before it reaches any dialog or box.
  EXPECT_FALSE(MasterProfileGate(0, &formatFile));
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(dialog(), 0u);
}

TEST_F(MasterProfileGateTest, ThreeWrongMasterPasswordsEndTheDialogAndRefuse) {
  open(4, 3);
  apply(0, "master key");
  GateFormatFile formatFile(file_);
  Script script = typing({u"one", u"two", u"three"}, boxes_);
  EXPECT_FALSE(MasterProfileGate(0, &formatFile));
  EXPECT_TRUE(script.finished());
  // The first two failures invite a retry; the third box leaves that sentence out, and the dialog
  // ends.
  ASSERT_EQ(boxes_.boxes().size(), 3u);
  EXPECT_EQ(boxes_.boxes()[0].text, "Incorrect password.  Please retry.");
  EXPECT_EQ(boxes_.boxes()[1].caption, "Restricted Operation");
  EXPECT_EQ(boxes_.boxes()[2].text, "Incorrect password.");
}

TEST_F(MasterProfileGateTest, TheMasterPasswordAllows) {
  open(4, 3);
  apply(0, "master key");
  GateFormatFile formatFile(file_);
  Script script = typing({u"wrong", u"master key"}, boxes_);
  EXPECT_TRUE(MasterProfileGate(0, &formatFile));
  // The single box belongs to the wrong first try; the right password closes the dialog without
  // one.
  EXPECT_EQ(boxes_.boxes().size(), 1u);
}

TEST_F(MasterProfileGateTest, WithoutProfilesTheServersHelloDecides) {
  // boxes_ is shared by both rounds, so the box shown for options 0 is still the only one counted
  // after options 4.
  for (const std::uint32_t options : {0u, 4u}) {
    SCOPED_TRACE(options);
    open(options, 0);
    GateFormatFile formatFile(file_);
    EXPECT_EQ(MasterProfileGate(0, &formatFile), options == 4u);
    if (options == 0) {
      ASSERT_EQ(boxes_.boxes().size(), 1u);
      EXPECT_NE(boxes_.boxes()[0].text.find("My Computer"), std::string::npos);
      EXPECT_EQ(boxes_.boxes()[0].caption, "Restricted Operation");
    } else {
      EXPECT_EQ(boxes_.boxes().size(), 1u);  // nothing more shown
    }
    // Each round opens its own server and file, so both are released here; the null pointers keep
    // TearDown from releasing them again.
    file_->Release();
    file_ = nullptr;
    server_->release();
    server_ = nullptr;
  }
}

}  // namespace
}  // namespace norvane
