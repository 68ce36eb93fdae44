#pragma once
// Tests only: a scripted engine that keeps user profiles (lists, reads,
// saves and deletes them as the engine does, or refuses what a test
// tells it to), a format file over it, and the steps that drive Manage
// User Profiles and its dialogs.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/profiles/ProfileManager.h"
#include "Client/Program/Source/frame/profiles/ProfilePasswordDialogs.h"
#include "Client/Program/Source/passwords/PasswordPrompts.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ProfileTestSupport.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProfileMessages.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/Hash64.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::profiles::test {

using Message = std::vector<std::uint8_t>;

// The format file the manager works on: the seam's object over a real
// format-file conversation, whose profile it applies to a field table.
class ManagedFormatFile final : public FormatFile {
 public:
  ManagedFormatFile(RFORMATFILE* file, std::vector<std::string> fieldNames)
      : file_(file),
        names_(std::move(fieldNames)),
        fields(std::vector<std::uint16_t>(names_.size())) {}
  RFORMATFILE* conversation() override { return file_; }
  int getFieldCount() override { return static_cast<int>(names_.size()); }
  const char* getFieldName(int field) override {
    return field >= 0 && field < getFieldCount() ? names_[field].c_str() : nullptr;
  }
  void applyProfile(ProfileConversation* request) override {
    ++applied;
    appliedName = request->record().profileName != nullptr ? request->record().profileName : "";
    appliedNumber = request->record().number;
    file_->applyProfile(fields, request);
  }
  void clearProfile() override {
    ++cleared;
    file_->clearProfile(fields);
  }

  int applied = 0;
  int cleared = 0;
  std::string appliedName;
  int appliedNumber = -1;

 private:
  RFORMATFILE* file_;
  std::vector<std::string> names_;

 public:
  profiletest::FieldTable fields;
};

// One profile as the scripted engine keeps it.
struct StoredProfile {
  std::string name;
  std::uint32_t options = 0x10000;
  bool isProtected = false;
  std::vector<std::uint8_t> fields;
  Message formats{0};
  std::string mainFormat;
  bool damaged = false;  // S_PROFILE_GET's format list runs past its item
};

class ScriptedProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallUiLanguageLoaders();
    const ScriptedPeer::Script hello = ScriptedPeer::signOn(19, 4);
    peer_.setScript([this, hello](ScriptedPeer& peer, const Message& command) {
      hello(peer, command);
      answer(peer, command);
    });
    server_ = ScriptedServer::create(&peer_);
    ASSERT_NE(server_, nullptr);
    ASSERT_EQ(server_->open(), kStatusOk);
  }
  void TearDown() override {
    delete formatFile_;
    if (file_ != nullptr) file_->Release();
    server_->release();
    EXPECT_TRUE(linktest::PumpUntil([&] { return peer_.serverDeleted(); }));
  }

  // Opens the format file; the current profile is the master's, without
  // a password (the engine's hello lets the gate pass).
  void open(std::vector<std::string> fieldNames = {"Title", "Author", "Notes"}) {
    ASSERT_EQ(RFORMATFILE::openOnServer(&file_, server_, "/data/cards.fmt", nullptr, 0, false,
                                        nullptr, nullptr),
              S_OK);
    ASSERT_TRUE(linktest::PumpUntil(
        [&] { return StatusState(file_->status()) == StatusState(RFORMATFILE::kStatusOpened); }));
    formatFile_ = new ManagedFormatFile(file_, std::move(fieldNames));
    file_->clearProfile(formatFile_->fields);
  }

  std::vector<std::uint16_t> sent() const {
    std::vector<std::uint16_t> numbers;
    for (std::uint16_t n : peer_.commandNumbers()) {
      if (n != wire::C_HALLO) numbers.push_back(n);
    }
    return numbers;
  }
  int count(std::uint16_t number) const {
    const std::vector<std::uint16_t> all = sent();
    return static_cast<int>(std::count(all.begin(), all.end(), number));
  }
  std::map<int, StoredProfile> stored() {
    std::lock_guard<std::mutex> hold(lock_);
    return profiles_;
  }

  // Answers one command, on the connection thread.
  void answer(ScriptedPeer& peer, const Message& command) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::uint32_t conversation = linktest::at14(command);
    switch (linktest::numberOf(command)) {
      case wire::C_FMTFILE_OPEN: {
        wire::FmtFileOpenReply reply;
        reply.conversation = conversation;
        reply.profileCount = static_cast<std::uint32_t>(profiles_.size());
        reply.defaultProfile = defaultProfile_;
        peer.reply(wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN));
        break;
      }
      case wire::C_PROFILE_LOAD: {
        // Every load is accepted, under the number asked for.
        const std::optional<wire::ProfileLoadCommand> load = wire::ParseProfileLoadCommand(command);
        wire::ProfileReply reply;
        reply.conversation = conversation;
        reply.profile = load ? static_cast<std::uint16_t>(load->profile) : 0;
        reply.name = "Someone";
        peer.reply(wire::BuildProfileReply(reply));
        break;
      }
      case wire::C_PROFILE_START_EDITING:
        peer.reply(editFailure_ != 0
                       ? failure(conversation, editFailure_)
                       : wire::BuildNoticeReply(wire::S_PROFILE_START_EDITING, conversation));
        break;
      case wire::C_PROFILE_LIST:
        if (holdList_) {
          heldList_.push_back(conversation);
        } else {
          replyList(peer, conversation);
        }
        break;
      case wire::C_REQFORMATLIST:
        if (holdFormats_) {
          heldFormats_.push_back(conversation);
        } else {
          replyFormats(peer, conversation);
        }
        break;
      case wire::C_PROFILE_GET: {
        const std::optional<std::int16_t> number = wire::ParseProfileGetCommand(command);
        const auto found = number ? profiles_.find(*number) : profiles_.end();
        if (found == profiles_.end()) {
          peer.reply(failure(conversation, 17));
          break;
        }
        peer.reply(profileReply(conversation, found->first, found->second));
        break;
      }
      case wire::C_PROFILE_SAVE: {
        const std::optional<wire::ProfileSaveCommand> save =
            wire::ParseProfileSaveCommand(command, 100);
        if (refuseSaves_ || !save) break;
        StoredProfile& profile = profiles_[save->profile];
        profile.name = save->name;
        profile.options = save->options;
        profile.fields = save->fieldRights;
        profile.formats = save->formatList;
        profile.mainFormat = save->mainFormat;
        if (save->passwordMask != 0) profile.isProtected = !DigestIsDefaultKey(*save);
        if ((save->flags & wire::kProfileSaveMakeDefault) != 0) {
          defaultProfile_ = save->profile;
        } else if (defaultProfile_ == save->profile) {
          defaultProfile_ = -1;
        }
        break;
      }
      case wire::C_PROFILE_DELETE: {
        const std::optional<std::int16_t> number = wire::ParseProfileDeleteCommand(command);
        if (!refuseSaves_ && number) profiles_.erase(*number);
        break;
      }
      default:
        break;
    }
  }
  void replyList(ScriptedPeer& peer, std::uint32_t conversation) {
    Message entries;
    for (const auto& [number, profile] : profiles_) {
      wire::AppendProfileListEntry(entries, number, profile.name);
    }
    if (!entries.empty()) peer.reply(wire::BuildNameListReply(conversation, entries));
    peer.reply(wire::BuildNoticeReply(wire::S_END, conversation));
  }
  void replyFormats(ScriptedPeer& peer, std::uint32_t conversation) {
    Message names;
    for (const char* name : {"", "Letters", "!Secret"}) {
      names.insert(names.end(), name, name + std::strlen(name));
      names.push_back(0);
    }
    peer.reply(wire::BuildNameListReply(conversation, names));
    peer.reply(wire::BuildNoticeReply(wire::S_END, conversation));
  }
  // The held answers go out now.
  void releaseList() {
    std::lock_guard<std::mutex> hold(lock_);
    holdList_ = false;
    for (std::uint32_t conversation : heldList_) replyList(peer_, conversation);
    heldList_.clear();
  }
  void releaseFormats() {
    std::lock_guard<std::mutex> hold(lock_);
    holdFormats_ = false;
    for (std::uint32_t conversation : heldFormats_) replyFormats(peer_, conversation);
    heldFormats_.clear();
  }
  Message profileReply(std::uint32_t conversation, int number, const StoredProfile& profile) {
    wire::ProfileGetReply reply;
    reply.conversation = conversation;
    reply.options = profile.options;
    reply.flags = (number == defaultProfile_ ? wire::kProfileGetDefault : 0) |
                  (profile.isProtected ? wire::kProfileGetProtected : 0);
    const auto text = [](const std::string& t) {
      Message bytes(t.begin(), t.end());
      bytes.push_back(0);
      return bytes;
    };
    reply.items = {text(profile.name),
                   profile.fields,
                   profile.damaged ? Message{'2', 'L', 'e'} : profile.formats,
                   text(profile.mainFormat),
                   text(""),
                   text(""),
                   text("")};
    return wire::BuildProfileGetReply(reply);
  }
  // The save's digest unmasked as the engine does it, against the key of
  // the empty password.
  static bool DigestIsDefaultKey(const wire::ProfileSaveCommand& save) {
    std::uint8_t mask[4];
    putLe32(mask, save.passwordMask);
    std::uint8_t hash[8];
    HashBytes64(hash, mask, sizeof mask);
    std::uint8_t digest[16];
    for (std::size_t i = 0; i < sizeof digest; ++i) digest[i] = save.maskedDigest[i] ^ hash[i % 8];
    return PasswordKeysEqual(digest, DefaultPasswordKey());
  }
  static Message failure(std::uint32_t conversation, std::int32_t code) {
    wire::FailReply fail;
    fail.conversation = conversation;
    fail.code = code;
    return wire::BuildFailReply(fail);
  }

 public:
  // Typing into a dialog's edit and pressing its buttons.
  static void Type(WindowHandle dialog, int id, const char16_t* text) {
    SetDlgItemText(dialog, id, text);
    SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(id), kEnChange),
                GetDlgItem(dialog, id));
  }
  // A press posted, so that the step ends before the dialog it opens runs
  // its own loop (a step's timer does not fire again inside its own step).
  static void Press(WindowHandle dialog, int id) { dialogtest::PostedPresses::post(dialog, id); }
  // The selected entry's profile has arrived and the pages show it: until
  // then the General page is hidden (nothing shown yet) or disabled (still
  // showing the entry selected before), and what a step reads or edits
  // there belongs to no entry or to that one.
  static bool PagesShowSelected(ProfileManager& manager) {
    const WindowHandle general = manager.pageWindow(0);
    return manager.selected() != nullptr && manager.selected()->has(kEntryLoaded) &&
           IsWindowVisible(general) && IsWindowEnabled(general);
  }
  static WindowHandle Manager() { return dialogtest::TopWindow(u"Manage User Profiles"); }
  static WindowHandle NewProfile() { return dialogtest::TopWindow(u"New Profile"); }
  static WindowHandle Confirm() { return dialogtest::TopWindow(u"Confirm Password"); }
  static bool Enabled(WindowHandle dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id));
  }
  static int ListCount(WindowHandle dialog, int id) {
    return static_cast<int>(SendDlgItemMessage(dialog, id, kLbGetCount, 0, 0));
  }
  // Selects the list's item as a click would.
  static void Select(WindowHandle manager, int index) {
    SendDlgItemMessage(manager, kProfileList, kLbSetCurSel, static_cast<WParam>(index), 0);
    SendMessage(manager, kMsgCommand,
                MakeWParam(static_cast<std::uint32_t>(kProfileList), kLbnSelChange),
                GetDlgItem(manager, kProfileList));
  }
  // The steps of New Profile with the password typed and confirmed.
  static std::vector<dialogtest::Script::Step> NewProfileSteps(const char16_t* name,
                                                               const char16_t* password) {
    return {{[] { return NewProfile() != 0; },
             [name, password] {
               if (name != nullptr) Type(NewProfile(), kNewProfileName, name);
               Type(NewProfile(), kPasswordEdit, password);
               Press(NewProfile(), kIdOk);
             }},
            {[] { return Confirm() != 0; },
             [password] {
               Type(Confirm(), kPasswordEdit, password);
               Press(Confirm(), kIdOk);
             }}};
  }

 protected:
  ScriptedPeer peer_;
  ScriptedServer* server_ = nullptr;
  RFORMATFILE* file_ = nullptr;
  ManagedFormatFile* formatFile_ = nullptr;
  uitest::RecordingBoxes boxes_;

  std::mutex lock_;
  std::map<int, StoredProfile> profiles_;
  std::int32_t defaultProfile_ = -1;
  std::int32_t editFailure_ = 0;
  bool refuseSaves_ = false;
  bool holdList_ = false;
  bool holdFormats_ = false;
  std::vector<std::uint32_t> heldList_;
  std::vector<std::uint32_t> heldFormats_;
};

}  // namespace norvane::profiles::test
