/*
 * Checks how menu commands and object-model calls become file transfers: which requests are
 * refused, which path and options the resulting command carries, and what macro text it records.
 * The fixture replaces the file dialog with a hook that answers from one shared record, so a test
 * sets the path there before it creates a menu operation. The menu route returns an operation
 * wrapped around the transfer command, while the object-model route returns the transfer command
 * itself. In both cases the caller releases what it receives. Message boxes accumulate during a
 * test, so later checks count on from earlier ones.
 */
#include "Client/Program/Source/frame/download/DownloadCommandHandler.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <map>

#include "Client/Program/Source/frame/download/DownloadTestSupport.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::downloadtest {
namespace {

struct DialogAnswers {
  int runs = 0;
  bool save = false;
  std::u16string title;
  std::u16string path;  // empty: cancelled
};
// The dialog hook is a plain function with no context argument, so its answers live in a function
// static. SetUp assigns a fresh record; without that, a path or a run count would carry over into
// the next test.
DialogAnswers& Dialogs() {
  static DialogAnswers answers;
  return answers;
}
// The run, the mode and the title are recorded before the path is looked at, so a cancelled dialog
// can still be checked. An empty path returns false and leaves record->file untouched. Otherwise
// the path is copied and terminated, so the buffer must hold path.size() + 1 units.
bool AnswerDialog(OpenFileNameW* record, bool save) {
  ++Dialogs().runs;
  Dialogs().save = save;
  Dialogs().title = record->title;
  if (Dialogs().path.empty()) return false;
  std::copy(Dialogs().path.begin(), Dialogs().path.end(), record->file);
  record->file[Dialogs().path.size()] = u'\0';
  return true;
}

class TransferCommands : public TransferTest {
 protected:
  // The base set-up runs first, so window_ takes database_ and formatFile_ as that step leaves
  // them.
  void SetUp() override {
    TransferTest::SetUp();
    Dialogs() = DialogAnswers{};
    SetTransferFileDialog(&AnswerDialog);
    window_.database = database_;
    window_.formatFile = formatFile_;
  }
  // The hook is process-wide state. Clearing it keeps AnswerDialog from answering for a later test
  // that does not use this fixture.
  void TearDown() override {
    SetTransferFileDialog(nullptr);
    TransferTest::TearDown();
  }
  // Sets both things the upload gate looks at in a profile: its number, and the key derived from
  // the password text.
  void setProfile(std::int16_t number, const char* password) {
    formatConversation_->currentProfile().number = number;
    std::uint8_t key[kPasswordKeyBytes] = {};
    PasswordKeyFromText(key, password);
    formatConversation_->setProfileKey(key);
  }
  // Both casts are unchecked, so this holds only for operations made by CreateTransferOperation.
  // The result is borrowed: releasing the operation ends its use, and callers here never release
  // the inner command themselves.
  static DownloadCommand* transferOf(Command* operation) {
    return static_cast<DownloadCommand*>(static_cast<CommandOperation*>(operation)->inner());
  }

  TestPerWindow window_;
  uitest::RecordingBoxes boxes_;
};

// The upload gate: a user profile is refused without a word; a protected
// master profile passes; otherwise only a format file this client uploaded.
struct GateCase {
  const char* name;
  std::int16_t profile;
  const char* password;  // "" the default key
  std::uint32_t flags;
  HRESULT expected;
  bool message;
};

class UploadGate : public TransferCommands, public ::testing::WithParamInterface<GateCase> {};

// Runs each row through the menu and then through the object model. The dialog count shows that
// the menu applies the gate before it asks for a file: a refused row never opens the dialog, an
// accepted one opens it once.
TEST_P(UploadGate, MenuAndObjectModelApplyTheSameChecks) {
  const GateCase& row = GetParam();
  setProfile(row.profile, row.password);
  formatConversation_->setStateFlags(row.flags);
  Dialogs().path = Utf8ToUtf16(local("cards.fil"));

  Command* operation = nullptr;
  EXPECT_EQ(CreateTransferOperation(&window_, 0, kCommandUploadDatabase, &operation),
            row.expected == S_OK ? S_OK : row.expected);
  EXPECT_EQ(Dialogs().runs, row.expected == S_OK ? 1 : 0);
  ASSERT_EQ(boxes_.boxes().size(), row.message ? 1u : 0u);
  if (row.message) {
    EXPECT_EQ(boxes_.boxes()[0].captionW, u"Upload Database File");
    EXPECT_EQ(boxes_.boxes()[0].style, kMbIconHand | kMbTaskModal);
  }
  if (operation != nullptr) operation->Release();

  DownloadCommand* command = nullptr;
  EXPECT_EQ(
      CreateDatabaseUpload(formatFile_, database_, u"/tmp/x.fil", 0, nullptr, nullptr, &command),
      row.expected);
  // The count is the same as after the menu call, so a refusal through the object model comes back
  // as a result code and adds no box.
  EXPECT_EQ(boxes_.boxes().size(), row.message ? 1u : 0u);
  if (command != nullptr) command->Release();
}

// The rows separate the conditions. Flag 0x8 passes with profile -1 but not with user profile 2,
// so the profile check outranks the flags. A master profile with a password needs no flag at all,
// and without one the flag 0x4 does not help, whereas 0x2 or 0x8 is enough when there is no
// profile.
INSTANTIATE_TEST_SUITE_P(
    Transfer, UploadGate,
    ::testing::Values(
        GateCase{"UserProfileRefusedSilently", 2, "", 0x8, kHresultUploadRefused, false},
        GateCase{"ProtectedMasterProfilePasses", 0, "master", 0, S_OK, false},
        GateCase{"NoProfilesRefusedWithTheMessage", -1, "", 0, kHresultUploadRefused, true},
        GateCase{"MasterWithoutPasswordRefusedWithTheMessage", 0, "", 0x4, kHresultUploadRefused,
                 true},
        GateCase{"FormatFileUploadedHerePasses", -1, "", 0x8, S_OK, false},
        GateCase{"FlagTwoPasses", -1, "", 0x2, S_OK, false}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

// The null result pointer is reported even though the command number is not accepted either, so
// the pointer check comes first. Cancelling gives 1, a success code, with no operation; callers
// must therefore test the pointer and not just whether the call failed.
TEST_F(TransferCommands, MenuCommandsChooseTheFileAndKeepItsFolder) {
  EXPECT_EQ(CreateTransferOperation(&window_, 0, 8923, nullptr), E_POINTER);
  Command* operation = nullptr;
  EXPECT_EQ(CreateTransferOperation(&window_, 0, 8923, &operation), E_INVALIDARG);

  // Cancelled: nothing to run.
  EXPECT_EQ(CreateTransferOperation(&window_, 0, kCommandDownloadDatabase, &operation), 1);
  EXPECT_EQ(operation, nullptr);
  EXPECT_TRUE(Dialogs().save);
  EXPECT_EQ(Dialogs().title, u"Download Database File");

  Dialogs().path = Utf8ToUtf16(local("copy.fil"));
  ASSERT_EQ(CreateTransferOperation(&window_, 0, kCommandDownloadDatabase, &operation), S_OK);
  DownloadCommand* command = transferOf(operation);
  EXPECT_EQ(command->kind(), kDownloadDatabaseFile);
  EXPECT_EQ(command->path(), local("copy.fil"));
  // Only the folder of the chosen file is stored, without copy.fil, and it is already there before
  // the operation has run.
  char16_t folder[512] = {};
  GetRegistryStringW(u"Download", u"Directory", nullptr, folder, 512);
  EXPECT_EQ(std::u16string(folder), Utf8ToUtf16(folder_));
  operation->Release();
}

// A menu run has no sink that asks or reports: the command asks from the
// idle work, and its operation shows a failure.
TEST_F(TransferCommands, MenuRunReportsSuccessFromTheIdleWorkAndShowsAFailure) {
  fake_.file = Pattern(5000, 31);
  Dialogs().path = Utf8ToUtf16(local("copy.fil"));
  Command* operation = nullptr;
  ASSERT_EQ(CreateTransferOperation(&window_, 0, kCommandDownloadDatabase, &operation), S_OK);
  EXPECT_EQ(operation->run(), COMMAND_PENDING);
  ASSERT_TRUE(linktest::PumpUntil([&] { return operation->needsInteraction(); }));
  // The transfer is over at this point, yet the status stays pending until runInteraction has
  // shown the message. Code that waits for completion alone would wait forever if nobody ran the
  // interaction.
  EXPECT_EQ(operation->status(), COMMAND_PENDING);
  operation->runInteraction(0);
  EXPECT_EQ(operation->status(), S_OK);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].textW, u"The database file has been successfully downloaded.");
  EXPECT_EQ(boxes_.boxes()[0].style, kMbIconAsterisk | kMbTaskModal);
  operation->Release();

  // Dialogs().path is still set, so the second operation gets the same file. This time the
  // operation completes without a runInteraction call, and its box is the second in the list.
  fake_.refuseStart = 0x36;
  ASSERT_EQ(CreateTransferOperation(&window_, 0, kCommandDownloadDatabase, &operation), S_OK);
  (void)operation->run();
  ASSERT_TRUE(linktest::PumpUntil([&] { return operation->completed(); }));
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_EQ(boxes_.boxes()[1].captionW, u"Download Database File");
  EXPECT_EQ(boxes_.boxes()[1].textW,
            u"Someone is currently uploading, downloading, or encrypting this file.  Please try "
            u"later.");
  EXPECT_EQ(boxes_.boxes()[1].style, kMbIconHand | kMbTaskModal);
  operation->Release();
}

// With the hook cleared, the call opens the toolkit's own file dialog together with the panel of
// boxes, and the test operates both through window messages.
TEST_F(TransferCommands, FormatDownloadDialogTakesItsBoxesAndRunsNothingWithoutOne) {
  SetTransferFileDialog(nullptr);
  struct Row {
    const char* name;
    std::vector<int> toggled;  // boxes pressed; "Format file" starts checked
    HRESULT expected;
    std::uint32_t options;
  };
  // Pressing 1458 clears the box that starts checked, which leaves nothing selected: the result is
  // 1 and no operation. Pressing all three clears that box and sets the other two, so the options
  // hold both macro bits without the file bit.
  const Row rows[] = {{"FormatFileAlone", {}, S_OK, kDownloadOptionFile},
                      {"NoBox", {1458}, 1, 0},
                      {"MacrosOnly",
                       {1458, 1459, 1460},
                       S_OK,
                       kDownloadOptionDatabaseMacros | kDownloadOptionRelatedMacros}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string chosen = local("chosen.fmt");
    bool panelSeen = false;
    // CreateTransferOperation blocks while the dialog is open, so the presses are queued
    // beforehand and run from the dialog's own event loop. The captured locals outlive them
    // because the call returns only after the dialog has closed.
    QTimer::singleShot(0, [&] {
      const WindowHandle panel = WhatToDownloadPanelWindow();
      panelSeen = panel != 0;
      for (int box : row.toggled) {
        const WindowHandle control = GetDlgItem(panel, box);
        // Reads the current state and sets the opposite, as a user's click would.
        SendMessage(control, kBmSetCheck, SendMessage(control, kBmGetCheck, 0, 0) == 0 ? 1 : 0, 0);
      }
      FileDialogChoose({Utf8ToUtf16(chosen)});
      FileDialogPress(kIdOk);
    });
    Command* operation = nullptr;
    EXPECT_EQ(CreateTransferOperation(&window_, 0, kCommandDownloadFormat, &operation),
              row.expected);
    EXPECT_TRUE(panelSeen);
    if (row.expected == S_OK) {
      ASSERT_NE(operation, nullptr);
      EXPECT_EQ(transferOf(operation)->options(), row.options);
      EXPECT_EQ(transferOf(operation)->path(), chosen);
      operation->Release();
    } else {
      EXPECT_EQ(operation, nullptr);
    }
  }
}

TEST_F(TransferCommands, ObjectModelChecksItsArguments) {
  struct Row {
    const char* name;
    const char16_t* filename;
    std::int32_t options;
    HRESULT expected;
    bool isFormat;
    std::uint32_t bits;
  };
  // Options 0 selects the database file. Otherwise only the low three bits count: 0x16 is 0x10 + 4
  // + 2 and is kept as 6, while 8 has none of the three and is refused.
  const Row rows[] = {{"EmptyName", u"", 0, E_INVALIDARG, false, 0},
                      {"DatabaseFile", u"/tmp/a.fil", 0, S_OK, false, kDownloadOptionFile},
                      {"FormatAndMacros", u"/tmp/a.fmt", 3, S_OK, true, 3},
                      {"HighBitsDropped", u"/tmp/a.fmt", 0x16, S_OK, true, 6},
                      {"NoKnownValue", u"/tmp/a.fmt", 8, E_INVALIDARG, false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DownloadCommand* command = nullptr;
    EXPECT_EQ(CreateDatabaseDownload(formatFile_, database_, row.filename, row.options, &command),
              row.expected);
    if (command == nullptr) continue;
    EXPECT_EQ(command->isFormat(), row.isFormat);
    EXPECT_EQ(command->options(), row.bits);
    command->Release();
  }
}

// Records each lookup as "location:name" and each path written, without touching the disk. The
// order of the entries is part of what the test compares.
class MacroFiles final : public ScriptingServices {
 public:
  MacroNode* lookUpMacroOrFile(FormatFile*, int location, const std::u16string& name) override {
    lookups.push_back(std::to_string(location) + ":" + Utf16ToUtf8(name));
    return new Text();
  }
  int writeMacroFile(const char* path, const char16_t*, int) override {
    written.push_back(path);
    return 1;
  }
  std::vector<std::string> lookups;
  std::vector<std::string> written;

 private:
  class Text final : public MacroNode {
   public:
    std::u16string text() override { return u"Sub Main\r\nEnd Sub\r\n"; }
  };
};

// Options 6 is database macros (2) plus related macros (4), without the file bit (1). The same
// server name is looked up at location 3 and then at location 2. The first result goes into the
// cards.fil.qvs folder, although the chosen path is cards.fmt, and the second goes directly beside
// that path.
TEST_F(TransferCommands, DownloadWithOptionsSixWritesBothMacroKindsAndNoFile) {
  MacroFiles scripting;
  ScopedNeighbour<ScriptingServices> installed(&scripting);
  fake_.macroNames = {"Report"};
  DownloadCommand* command = nullptr;
  const std::string path = local("cards.fmt");
  ASSERT_EQ(CreateDatabaseDownload(formatFile_, database_, Utf8ToUtf16(path).c_str(), 6, &command),
            S_OK);
  EXPECT_EQ(runToEnd(command, false), S_OK);
  EXPECT_EQ(scripting.lookups, (std::vector<std::string>{"3:Report", "2:Report"}));
  EXPECT_EQ(scripting.written, (std::vector<std::string>{folder_ + "/cards.fil.qvs/Report.qvs",
                                                         folder_ + "/Report.qvs"}));
  EXPECT_FALSE(ReadFile(path).has_value());
  for (std::uint16_t n : sentOfTransfer()) EXPECT_NE(n, wire::C_DOWNLOAD_START);
  command->Release();
}

// The recorder's text as one string.
class TextRecorder final : public MacroRecorder {
 public:
  // Zero tells the command that recording is on, so record() goes on to write its statement.
  int notRecording() override { return 0; }
  void appendText(const char* text) override { recorded += text; }
  void appendQuoted(const char16_t* text) override { recorded += '"' + Utf16ToUtf8(text) + '"'; }
  void endStatement(int) override { recorded += "\r\n"; }
  std::string recorded;
};

TEST_F(TransferCommands, StatementsOfADownloadAndAnUpload) {
  TextRecorder recorder;
  DownloadCommand* command = nullptr;
  ASSERT_EQ(CreateDatabaseDownload(formatFile_, database_, u"x.fil", 0, &command), S_OK);
  command->record(&recorder);
  command->Release();
  // The upload gate also applies when a command is created just to be recorded, so a master
  // profile with a password has to be in place first.
  setProfile(0, "master");
  ASSERT_EQ(CreateDatabaseUpload(formatFile_, database_, u"x.fmt", 3, nullptr, nullptr, &command),
            S_OK);
  command->record(&recorder);
  command->Release();
  EXPECT_EQ(recorder.recorded,
            "Database.Download \"x.fil\",qvxDownloadFIL\r\n"
            "Database.Upload\"x.fmt\",qvxDownloadFMT+qvxDownloadDatabaseMacros\r\n"
            " ' The above command does not contain a master password\r\n"
            " '  or an encryption key. If you need these, you will need\r\n"
            " '  to insert them into the macro by hand.\r\n");
}

}  // namespace
}  // namespace norvane::downloadtest
