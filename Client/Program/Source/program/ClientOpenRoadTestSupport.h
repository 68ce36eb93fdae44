#pragma once
// Tests only: the client as InstallClient wires it, with a frame, on a
// database that the engine probe loads from rows of text: the sample is
// opened through the Open command into a record window, and the idle pass
// and its paints run on the recording device.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Client/Program/Source/automation/AutomationServices.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/Yarv.h"
#include "Client/Program/Source/program/ClientWiring.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/EventHandles.h"
#include "Platform/core/LiveObjects.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

using linktest::PumpUntil;

// The object model's services, as the interactive client installs them;
// one for the process, since the Application object keeps its frame.
// A BSTR argument that goes with the scope.
class Text {
 public:
  explicit Text(const char16_t* text) : bstr_(SysAllocString(text)) {}
  ~Text() { SysFreeString(bstr_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return bstr_; }

 private:
  BSTR bstr_;
};

// An event id the test owns while it lives.
class TestEvent {
 public:
  TestEvent() { EXPECT_EQ(CreateEventHandle(true, false, &id_), S_OK); }
  ~TestEvent() { (void)CloseHandle(id_); }
  TestEvent(const TestEvent&) = delete;
  TestEvent& operator=(const TestEvent&) = delete;
  std::int32_t id() const { return static_cast<std::int32_t>(id_); }
  bool isSet() const { return EventOfHandle(id_)->isSet(); }

 private:
  EventHandle id_ = 0;
};

inline automation::AutomationServices& ObjectModel() {
  static automation::AutomationServices services;
  return services;
}

class ClientOnSample : public ::testing::Test {
 protected:
  // The rows the engine probe loads: a heading row of field names, then
  // the cards.
  virtual const char* rows() const = 0;
  // The probe's options besides the rows, and the files they name (cells
  // of a picture column among them: paths from the sample's folder),
  // written there first.
  virtual std::string loadOptions() const { return {}; }
  virtual void writeSampleFiles(const std::string& folder) const { (void)folder; }

  void SetUp() override {
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
    folder_ = testing_env::makeTempFolder();
    std::ofstream(folder_ + "/rows.csv") << rows();
    writeSampleFiles(folder_);
    loadSample();
    ui_test::EnsureUiThread();
    // Once per process, as the program does.
    static const bool installed = (InstallClient(ClientWiring{.interactive = false}), true);
    (void)installed;
    Startup() = StartupState{};
    // The work file that the program opens before its frame: the tags and
    // sort orders of its databases live there.
    ASSERT_EQ(OpenLocalDataFile(&workFile_, nullptr, kWorkFileRequest), kStatusOk);
    selection::SetClientLocalDataFile(workFile_);
    PaintWindowsOnRecordingDevice(true);
    frame_ = CreateFrameWindow();
    ASSERT_NE(frame_, 0u);
    MoveWindow(frame_, 0, 0, 800, 600, false);
    ShowWindow(frame_, kSwShowNormal);
    ui_test::Pump();
  }
  void TearDown() override {
    if (IsWindow(frame_)) DestroyWindow(frame_);
    ui_test::Pump();
    // The engine ends with the client's last session; a reference left
    // behind fails here at once, naming what is left alive.
    constexpr int kReleaseRounds = 5000;
    EXPECT_TRUE(PumpUntil([] { return !LSERVER::anyReferenced(); }, kReleaseRounds))
        << "alive: " << LiveObjectsAbove({});
    EXPECT_TRUE(PumpUntil([] { return LSERVER::firstLocal() == nullptr; }));
    PaintWindowsOnRecordingDevice(false);
    selection::SetClientLocalDataFile(nullptr);
    if (workFile_ != nullptr) DeleteLocalDataFile(workFile_);
    Startup() = StartupState{};
  }

  // Makes the sample's database and format file from the rows, as the
  // engine probe loads them.
  void loadSample() {
    const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
    ASSERT_EQ(std::system(("cd '" + folder_ + "' && '" + probe + "' load '" + folder_ +
                           "/cards' '" + folder_ + "/rows.csv' " + loadOptions() + " >/dev/null")
                              .c_str()),
              0);
  }
  // Opens the sample through the Open command; the record window's data.
  PerWindow* open() {
    const std::string file = folder_ + "/cards.fil";
    const HRESULT opened =
        FrameInternalOpenFile(frame_, 0, file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(opened, S_OK);
    for (WindowHandle child : TopLevelMdiChildren()) {
      if (PerWindow* data = PerWindow::fromWindow(child)) return data;
    }
    return nullptr;
  }
  // Puts the window into edit mode on its current record, as the user's
  // Edit record command does.
  static void enterEditMode(PerWindow* window) {
    Command* edit = CreateEditRecordCommand(window, kCommandEditRecord);
    ASSERT_NE(edit, nullptr);
    (void)edit->run();
    EXPECT_TRUE(PumpUntil([&] { return edit->completed(); }));
    EXPECT_EQ(edit->status(), S_OK);
    edit->Release();
    ASSERT_TRUE(window->inEditMode());
  }
  // The idle pass and the paints it asks for, until nothing is due.
  void paint() {
    for (int round = 0; round < 10; ++round) {
      ui_test::Pump();
      UpdateRecordWindows(frame_, TheFrame().mdiClient);
    }
    ui_test::Pump();
  }

  // The stored texts of every record, as the engine probe reads them.
  std::string stored() const { return stored("cards"); }
  // The same of another database in the sample's folder.
  std::string stored(const std::string& database) const {
    const std::string output = folder_ + "/" + database + "-dump.txt";
    const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
    (void)std::system(("'" + probe + "' dump '" + folder_ + "/" + database + "' --shared >'" +
                       output + "' 2>/dev/null")
                          .c_str());
    std::ifstream in(output);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string folder_;
  LLFCB* workFile_ = nullptr;
  WindowHandle frame_ = 0;
};

}  // namespace norvane::windows
