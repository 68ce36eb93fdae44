// The macro command on the real engines and the factory thread's objects:
// a general or workspace macro and a macro file played to their end with
// their command lines, the limit of macros running at once, the levels
// that play nothing, Stop on a paused macro, and the statement a played
// macro records.

#include "Client/Program/Source/scripting/RealMacroCommand.h"

#include <gtest/gtest.h>

#include <QCursor>

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/scripting/MApplication.h"
#include "Client/Program/Source/scripting/MacroPlay.h"
#include "Client/Program/Source/scripting/MacroRecorder.h"
#include "Client/Program/Source/scripting/PauseWindow.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"
#include "Client/Program/Source/scripting/ScriptWrapper.h"
#include "Client/Program/Source/scripting/ScriptingServicesImpl.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/MacroListRequests.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Engine/service/shared/MacroMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/RegistryTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {
namespace {

// Runs posted completions until the command is no longer pending and its
// host's end has reached it (a cancelled command ends before its host).
bool RunFrameTasksUntilDone(RealMacroCommand* command) {
  // Both conditions are needed. After cancel() or detachOn() the status is already final while the
  // script host is still at work, and before the host has even started only the pending status
  // shows that something is to come.
  while (command->status() == COMMAND_PENDING || command->waitingForHost()) {
    std::function<void()> task = scripting_test::FrameTasks::next();
    // An empty task means that the queue had nothing to give, so the wait ends with false and the
    // caller's ASSERT_TRUE fails instead of looping on.
    if (!task) return false;
    task();
  }
  return true;
}

// Global because the frame hooks are plain function pointers: the lambdas installed in SetUp can
// capture nothing, so they reach the folder and the list below this way.
std::string g_workspaceFolder;
// Commands handed to the executeCommand hook. Each entry carries the reference that the hook took
// over, so whoever clears the list must first release the entries or take over their references.
std::vector<Command*> g_executed;

// Gives each test a factory thread, a frame task queue, a general and a workspace folder, and
// hooks that only collect commands. TearDown undoes this roughly in reverse, and the scripts have
// to be stopped while the thread and the queue are still there.
class RealMacroCommandTest : public registry::testing_support::PrivateConfigTest {
 protected:
  void SetUp() override {
    PrivateConfigTest::SetUp();
    // The pause window is a dialog of the UI thread.
    ui_test::EnsureUiThread();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ITypeLib* library = scripting_test::LoadProgramTypeLibrary();
    ASSERT_NE(library, nullptr);
    SetWrapperTypeLibrary(library);
    library->Release();
    // Completions posted by the hosts land in the test's queue and run on the test's own thread,
    // when RunFrameTasksUntilDone or runUntilQuiet takes them out.
    InstallFrameTaskPoster(&scripting_test::FrameTasks::post);
    // The makers for the script host and for the Scripting and Application objects are in place
    // before the factory thread starts, so no run can meet an empty slot.
    SetFactoryMaker(FactorySlot::kScript, &MakeScriptFactory);
    SetFactoryMaker(FactorySlot::kMScripting, &MakeScriptingFactory);
    SetFactoryMaker(FactorySlot::kMApplication, &MakeApplicationFactory);
    ASSERT_TRUE(StartFactoryThread());

    general_ = testing_env::makeTempFolder("general");
    g_workspaceFolder = testing_env::makeTempFolder("workspace");
    // General macros are looked up in the folder this setting names, which is how the files
    // written to general_ are found by their bare names.
    ASSERT_EQ(SetRegistryString("Shared Macro Directory", "", general_.c_str(), nullptr),
              registry::kSuccess);
    MacroFrameHooks hooks;
    hooks.workspaceMacroFolder = [] { return g_workspaceFolder; };
    // The command is only kept, not run, so a test can look at its context first and then call
    // run() itself and check the result.
    hooks.executeCommand = [](Command* command) { g_executed.push_back(command); };
    InstallMacroFrameHooks(hooks);
  }
  void TearDown() override {
    // Commands that a test left in the list lose the hook's reference here. Tests that release
    // entries themselves therefore clear the list, or a reference would be given up twice.
    for (Command* command : g_executed) command->Release();
    g_executed.clear();
    // A test that stopped at a failed ASSERT may leave endless scripts playing. They are cancelled
    // before the factory thread goes down.
    RealMacroCommand::stopAll();
    // The stopped macros' ends are told through the frame's queue.
    scripting_test::FrameTasks::runUntilQuiet(std::chrono::milliseconds(200));
    // A default-made value has every hook null, so no later call reaches the lambdas or the
    // globals behind them.
    InstallMacroFrameHooks(MacroFrameHooks());
    StopFactoryThread();
    for (int slot = 0; slot < kFactorySlotCount; ++slot) {
      SetFactoryMaker(static_cast<FactorySlot>(slot), nullptr);
    }
    InstallFrameTaskPoster(nullptr);
    SetWrapperTypeLibrary(nullptr);
    CoUninitialize();
  }

  static void write(const std::string& path, const std::string& text) {
    // Binary mode keeps the \r\n line ends of the macro texts just as the tests spell them.
    std::ofstream(path, std::ios::binary) << text;
  }
  // The caller owns the BSTR that statusText() hands out, so it is copied and then freed. A null
  // text gives an empty line, and SysFreeString accepts null.
  static std::u16string statusLine(RealMacroCommand* command) {
    BSTR text = nullptr;
    command->statusText(&text);
    std::u16string line = text != nullptr ? std::u16string(text) : u"";
    SysFreeString(text);
    return line;
  }
  // Works as statusLine() does, but reads the error text. The number that errorText() returns is
  // dropped, so the tests compare only the words.
  static std::u16string errorLine(RealMacroCommand* command) {
    BSTR text = nullptr;
    (void)command->errorText(&text);
    std::u16string line = text != nullptr ? std::u16string(text) : u"";
    SysFreeString(text);
    return line;
  }
  // A new command of the name at the location, run; the caller releases it.
  static RealMacroCommand* play(const std::u16string& name, int location, HRESULT* started) {
    // The destructor is private, so a command has to live on the heap and ends through Release().
    // The null format file means that there is no database to ask.
    auto* command = new RealMacroCommand(nullptr);
    command->setName(name, location);
    *started = command->run();
    return command;
  }

  std::string general_;
  // The error table's texts.
  uitest::LibraryStrings strings_;
};

TEST_F(RealMacroCommandTest, APlayedMacroRunsToItsEndWithTheTextAfterTheCommaAsItsCommandLine) {
  // The script sets the status line and then appends the command line to it, so the final status
  // shows what was passed: "shown,params" first gives "x" and then "xparams".
  write(general_ + "/shown.qvs", "StatusText = \"x\" : StatusText = StatusText & CommandLine\r\n");
  write(g_workspaceFolder + "/inwork.qvs",
        "' Description: d\r\nStatusText = \"w\" & CommandLine\r\n");
  // Only the first comma splits: "inwork,a,b" plays inwork with the command line "a,b", so the
  // status is "wa,b". "shown," passes an empty command line but still counts as having parameters,
  // unlike "shown". INWORK is expected to find inwork.qvs in spite of its case.
  struct Case {
    const char16_t* given;
    int location;
    const char16_t* status;
    bool parameters;
  } cases[] = {
      {u"shown,params", kPlayGeneral, u"xparams", true},
      {u"shown", kPlayAny, u"x", false},
      {u"shown,", kPlayAny, u"x", true},
      {u"inwork,a,b", kPlayWorkspace, u"wa,b", true},
      {u"INWORK", kPlayAny, u"w", false},
  };
  for (const Case& c : cases) {
    HRESULT started = E_FAIL;
    RealMacroCommand* command = play(c.given, c.location, &started);
    EXPECT_EQ(started, S_OK) << Utf16ToUtf8(c.given);
    ASSERT_TRUE(RunFrameTasksUntilDone(command));
    EXPECT_EQ(command->status(), S_OK) << Utf16ToUtf8(c.given);
    EXPECT_TRUE(command->completed());
    EXPECT_EQ(statusLine(command), c.status) << Utf16ToUtf8(c.given);
    EXPECT_EQ(command->hasParameters(), c.parameters) << Utf16ToUtf8(c.given);
    // The command has left the running stack by its end, although the test still holds a reference
    // to it.
    EXPECT_EQ(RealMacroCommand::runningCount(), 0);
    command->Release();
  }
}

TEST_F(RealMacroCommandTest, AMacroFileNamedByItsPathPlaysWhateverTheLocation) {
  // The file lies one folder below the general one, so its bare name would not lead to it; only
  // the full path does.
  const std::string file = general_ + "/elsewhere/test.qvs";
  ASSERT_EQ(::mkdir((general_ + "/elsewhere").c_str(), 0700), 0);
  write(file, "StatusText = \"x\" : CommandLine\r\n");
  HRESULT started = E_FAIL;
  // The path takes precedence over kPlayGeneral. It has no comma, so the run gets no command line
  // and the status stays "x".
  RealMacroCommand* command = play(Utf8ToUtf16(file), kPlayGeneral, &started);
  EXPECT_EQ(started, S_OK);
  ASSERT_TRUE(RunFrameTasksUntilDone(command));
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_EQ(statusLine(command), u"x");
  command->Release();
}

TEST_F(RealMacroCommandTest, NamesThatFindNoMacroAndLevelsThatPlayNothingReportMacroNotFound) {
  write(general_ + "/known.qvs", "StatusText = \"ran\"\r\n");
  // A directory with the name of a macro file exists on disk but must not count as a macro.
  ASSERT_EQ(::mkdir((general_ + "/folder.qvs").c_str(), 0700), 0);
  // A name that is not valid reaches no file, even one that exists.
  write(general_ + "/a:b.qvs", "StatusText = \"ran\"\r\n");
  // Each row fails for its own reason: no such file, the file being in the other folder, a
  // directory, a colon in the name, a step up in the name, level 1 for a file that does exist, and
  // a path that leads nowhere.
  struct Case {
    const char16_t* name;
    int location;
    int level;
  } cases[] = {
      {u"missing", kPlayAny, 5},    {u"known", kPlayWorkspace, 5}, {u"folder", kPlayAny, 5},
      {u"a:b", kPlayAny, 5},        {u"../known", kPlayAny, 5},    {u"known", kPlayAny, 1},
      {u"/no/such/file.qvs", 0, 5},
  };
  for (const Case& c : cases) {
    auto* command = new RealMacroCommand(nullptr);
    command->setName(c.name, c.location);
    command->setLevel(c.level);
    // The failure comes straight from run(), without any wait, and the refused command does not
    // stay on the running stack.
    EXPECT_EQ(command->run(), kHresultMacroNotFound) << Utf16ToUtf8(c.name);
    EXPECT_EQ(RealMacroCommand::runningCount(), 0);
    EXPECT_EQ(errorLine(command), u"Macro not found.") << Utf16ToUtf8(c.name);
    command->Release();
  }
}

// Answers a fixed trust level, so a test can decide how far the macros of its format file may go.
class TrustedFormatFile final : public FormatFile {
 public:
  explicit TrustedFormatFile(int level) : level_(level) {}
  int macroTrustLevel() override { return level_; }

 private:
  int level_;
};

TEST_F(RealMacroCommandTest, AFormatFilesUntrustedButtonPlaysNothingAndTheLocalSourcePlaysAtFive) {
  write(general_ + "/button.qvs", "StatusText = \"pressed\"\r\n");
  // Lives on the stack while the queued commands hold it, so those commands have to be released
  // before the test returns.
  TrustedFormatFile untrusted(1);
  // Only the last argument differs between this call and the next. With false the command plays at
  // the format file's level 1 and finds nothing; with true it gets level 5 and plays the same
  // file.
  ASSERT_EQ(PlayMacroFromFormatFile(&untrusted, u"button", true, false), S_OK);
  ASSERT_EQ(g_executed.size(), 1u);
  EXPECT_EQ(g_executed[0]->run(), kHresultMacroNotFound);

  ASSERT_EQ(PlayMacroFromFormatFile(&untrusted, u"button", true, true), S_OK);
  ASSERT_EQ(g_executed.size(), 2u);
  // The hook passes plain Command pointers. The cast relies on PlayMacroFromFormatFile having made
  // a RealMacroCommand.
  auto* local = static_cast<RealMacroCommand*>(g_executed[1]);
  EXPECT_EQ(local->context()->level(), 5);
  EXPECT_EQ(local->run(), S_OK);
  ASSERT_TRUE(RunFrameTasksUntilDone(local));
  EXPECT_EQ(local->status(), S_OK);
  EXPECT_EQ(statusLine(local), u"pressed");

  // An empty name plays nothing at all.
  EXPECT_EQ(PlayMacroFromFormatFile(&untrusted, u"", true, true), S_OK);
  EXPECT_EQ(g_executed.size(), 2u);
  // The commands hold the format file, which lives in this frame only.
  for (Command* command : g_executed) command->Release();
  // The references are gone, so the list is emptied to keep TearDown from releasing the same
  // commands again.
  g_executed.clear();
}

TEST_F(RealMacroCommandTest, TheEleventhMacroRunningAtOnceIsRefused) {
  std::vector<RealMacroCommand*> running;
  for (int i = 0; i < kMaxRunningMacros; ++i) {
    auto* command = new RealMacroCommand(nullptr);
    // An endless loop keeps each macro on the running stack until it is cancelled, so all ten are
    // active when the eleventh asks to run.
    command->setText(u"Do : Loop", u"VBScript");
    ASSERT_EQ(command->run(), S_OK) << i;
    running.push_back(command);
  }
  EXPECT_EQ(RealMacroCommand::runningCount(), kMaxRunningMacros);
  auto* eleventh = new RealMacroCommand(nullptr);
  eleventh->setText(u"StatusText = \"ran\"", u"VBScript");
  EXPECT_EQ(eleventh->run(), kHresultTooManyMacros);
  // rfind with position 0 finds the text only at the very start, so this checks how the message
  // begins and leaves the rest open.
  EXPECT_EQ(errorLine(eleventh).rfind(u"Too many macros are active simultaneously.", 0), 0u);
  eleventh->Release();

  // Each stops with the user's cancel and leaves the stack at once.
  for (RealMacroCommand* command : running) {
    command->cancel();
    EXPECT_EQ(command->status(), kHresultMacroCancelled);
  }
  // The places on the stack are free as soon as cancel() returns, before any host has reported its
  // end.
  EXPECT_EQ(RealMacroCommand::runningCount(), 0);
  // Their hosts' completions still arrive and find the commands ended.
  for (RealMacroCommand* command : running) {
    ASSERT_TRUE(RunFrameTasksUntilDone(command));
    command->Release();
  }
}

TEST_F(RealMacroCommandTest, TheRecorderRecordsNothingWhileAMacroPlays) {
  ui_test::EnsureUiThread();
  MacroRecorder recorder;
  recorder.startRecording();
  auto* command = new RealMacroCommand(nullptr);
  command->setText(u"Do : Loop", u"VBScript");
  ASSERT_EQ(command->run(), S_OK);
  // A running macro makes notRecording() nonzero, so what the macro does itself is not recorded a
  // second time as the user's work.
  EXPECT_NE(recorder.notRecording(), 0);
  recorder.recordTypedChar(u'a');
  recorder.recordStatement("Windows.Tile");
  EXPECT_EQ(recorder.script(), u"");
  command->cancel();
  ASSERT_TRUE(RunFrameTasksUntilDone(command));
  command->Release();
  // Playing only suspends the recording: once the macro has ended the recorder takes statements
  // again without a new startRecording().
  EXPECT_EQ(recorder.notRecording(), 0);
  recorder.recordStatement("Windows.Tile");
  EXPECT_EQ(recorder.script(), u"Windows.Tile\r\n");
}

TEST_F(RealMacroCommandTest, StopOnAPausedMacroEndsItAsCancelledByTheUser) {
  auto* command = new RealMacroCommand(nullptr);
  command->setText(u"Do : StatusText = \"looping\" : Loop", u"VBScript");
  ASSERT_EQ(command->run(), S_OK);
  command->pauseOn(u"Waiting for you");
  EXPECT_TRUE(command->isPaused());
  EXPECT_EQ(RealMacroCommand::pausedCount(), 1);
  EXPECT_TRUE(ThePauseWindow().visible()) << "a pause with a message shows it";
  EXPECT_EQ(GetDlgItemText(ThePauseWindow().window, kPauseMessageControl), u"Waiting for you");
  // Cancelling has to undo the pause as well: the macro leaves the paused list and its window
  // closes, and the command completes at once with the cancelled status.
  command->cancel();
  EXPECT_FALSE(command->isPaused());
  EXPECT_FALSE(ThePauseWindow().visible());
  EXPECT_EQ(RealMacroCommand::pausedCount(), 0);
  EXPECT_TRUE(command->completed());
  EXPECT_EQ(command->status(), kHresultMacroCancelled);
  EXPECT_EQ(errorLine(command), u"The user has cancelled this command.");
  // A second Stop does nothing more.
  command->cancel();
  // The status of the first cancel stands, and the host's end is still outstanding after both
  // calls.
  EXPECT_EQ(command->status(), kHresultMacroCancelled);
  ASSERT_TRUE(RunFrameTasksUntilDone(command));
  command->Release();
}

// The pause window drags by its body and ends where the button comes up,
// also when no move came between the pointer's last place and the release.
TEST_F(RealMacroCommandTest, ThePauseWindowDragEndsWhereTheButtonComesUp) {
  auto* command = new RealMacroCommand(nullptr);
  command->setText(u"Do : StatusText = \"looping\" : Loop", u"VBScript");
  ASSERT_EQ(command->run(), S_OK);
  command->pauseOn(u"Waiting for you");
  const WindowHandle pause = ThePauseWindow().window;
  Rect before;
  ASSERT_TRUE(GetWindowRect(pause, &before));
  // The messages below carry zeros for a position, so the drag has to follow the cursor itself. It
  // starts 20 right of and 10 below the window's corner.
  QCursor::setPos(before.left + 20, before.top + 10);
  SendMessage(pause, kMsgLButtonDown, 0, 0);
  // The only move message comes with the cursor 30 to the left and 25 up from where the button
  // went down.
  QCursor::setPos(before.left + 20 - 30, before.top + 10 - 25);
  SendMessage(pause, kMsgMouseMove, 0, 0);
  // The cursor jumps on to 80 left and 60 up with no move message in between, so the release has
  // to read the position once more.
  QCursor::setPos(before.left + 20 - 80, before.top + 10 - 60);
  SendMessage(pause, kMsgLButtonUp, 0, 0);
  Rect after;
  ASSERT_TRUE(GetWindowRect(pause, &after));
  // The window has moved by the whole way, 80 and 60. Had the release been ignored it would stand
  // at the 30 and 25 of the last move.
  EXPECT_EQ(after.left, before.left - 80);
  EXPECT_EQ(after.top, before.top - 60);
  // Moves after the release no longer drag it.
  QCursor::setPos(before.left, before.top);
  // The cursor is back at the window's old corner, so a drag that was still active would pull the
  // window away from its new place.
  SendMessage(pause, kMsgMouseMove, 0, 0);
  ASSERT_TRUE(GetWindowRect(pause, &after));
  EXPECT_EQ(after.left, before.left - 80);
  command->cancel();
  ASSERT_TRUE(RunFrameTasksUntilDone(command));
  command->Release();
}

TEST_F(RealMacroCommandTest, Command9014PausesAndResumesTheNewestMacroAndStopEndsAPausedOne) {
  // Comes before the services and the handler for the pause command are looked up below.
  InstallScripting();
  ScriptingServices& services = norvane::Scripting();
  write(general_ + "/looping.qvs", "Do : StatusText = \"looping\" : Loop\r\n");
  HRESULT started = E_FAIL;
  RealMacroCommand* command = play(u"looping", kPlayGeneral, &started);
  ASSERT_EQ(started, S_OK);
  CommandHandler* handler = FindCommandHandler(kPauseMacroCommand);
  ASSERT_NE(handler, nullptr);
  EXPECT_FALSE(services.macroPaused(nullptr));
  // The macro is running but not paused, so there is nothing for Stop to act on and the result is
  // 0.
  EXPECT_EQ(services.stopCurrentMacro(), 0) << "only a paused macro is stopped";

  Command* none = nullptr;
  // The handler does the pausing itself and reports the command number as handled with 1. It hands
  // back no command, so there is nothing to run or release.
  EXPECT_EQ(handler->execute(0, kPauseMacroCommand, &none), 1);
  EXPECT_EQ(none, nullptr);
  std::u16string name;
  EXPECT_TRUE(services.macroPaused(&name));
  EXPECT_EQ(name, u"looping");
  EXPECT_EQ(handler->execute(0, kPauseMacroCommand, &none), 1);
  EXPECT_FALSE(services.macroPaused(nullptr)) << "the second press resumes it";

  // The third press pauses the macro again, since the second one resumed it and stopCurrentMacro()
  // needs a paused macro.
  EXPECT_EQ(handler->execute(0, kPauseMacroCommand, &none), 1);
  EXPECT_EQ(services.stopCurrentMacro(), 1);
  EXPECT_EQ(command->status(), kHresultMacroCancelled);
  EXPECT_FALSE(services.macroPaused(nullptr));
  EXPECT_EQ(RealMacroCommand::runningCount(), 0);
  ASSERT_TRUE(RunFrameTasksUntilDone(command));
  command->Release();
}

TEST_F(RealMacroCommandTest, ADetachedMacroCompletesForItsCallerAndStopAllEndsPausedThenDetached) {
  auto* detached = new RealMacroCommand(nullptr);
  detached->setText(u"Do : Loop", u"VBScript");
  ASSERT_EQ(detached->run(), S_OK);
  // Detaching splits the two ends of a run: the command completes with S_OK for its caller while
  // the endless script goes on and waitingForHost() stays true.
  detached->detachOn(u"On its own");
  EXPECT_TRUE(detached->completed()) << "whoever waited for it carries on";
  EXPECT_EQ(detached->status(), S_OK);
  EXPECT_TRUE(detached->waitingForHost()) << "the run goes on";
  EXPECT_EQ(RealMacroCommand::detachedCount(), 1);

  auto* paused = new RealMacroCommand(nullptr);
  paused->setText(u"Do : Loop", u"VBScript");
  ASSERT_EQ(paused->run(), S_OK);
  // A pause without a message shows no window.
  paused->pauseOn(nullptr);
  EXPECT_FALSE(ThePauseWindow().visible());
  paused->pauseOff();
  // Paused for the second time, the macro is still counted once, because pauseOff() took it off
  // the list before.
  paused->pauseOn(u"Look at record 3");
  EXPECT_TRUE(ThePauseWindow().visible());
  EXPECT_EQ(RealMacroCommand::pausedCount(), 1);

  // One call has to clear all three lists and close the pause window, whichever state each macro
  // is in.
  RealMacroCommand::stopAll();
  EXPECT_EQ(RealMacroCommand::pausedCount(), 0);
  EXPECT_EQ(RealMacroCommand::detachedCount(), 0);
  EXPECT_EQ(RealMacroCommand::runningCount(), 0);
  EXPECT_FALSE(ThePauseWindow().visible());
  // The detached command is not checked for this status, as it had already completed with S_OK
  // when it was detached.
  EXPECT_EQ(paused->status(), kHresultMacroCancelled);
  for (RealMacroCommand* command : {paused, detached}) {
    ASSERT_TRUE(RunFrameTasksUntilDone(command));
    command->Release();
  }
}

// A format file over a conversation, at a trust level of its own.
class LinkedFormatFile final : public FormatFile {
 public:
  // Keeps the conversation as a plain pointer without a reference of its own, so the test must
  // hold the conversation for as long as this object is used.
  LinkedFormatFile(RFORMATFILE* conversation, int level)
      : conversation_(conversation), level_(level) {}
  RFORMATFILE* conversation() override { return conversation_; }
  int macroTrustLevel() override { return level_; }

 private:
  RFORMATFILE* conversation_;
  int level_;
};

// The server's answer to a C_MACRO_GET of that full name.
std::vector<std::uint8_t> MacroReply(RFORMATFILE* file, const std::string& fullName,
                                     const std::string& body, bool found) {
  wire::MacroGetReply reply;
  reply.conversation = file->convId();
  // The body flag is set in every reply. The found flag alone tells a macro with a text from a
  // name the server does not have.
  reply.flags = wire::kMacroGetBody | (found ? wire::kMacroGetFound : 0);
  reply.name = fullName;
  reply.body = body;
  return wire::BuildMacroGetReply(reply);
}

TEST_F(RealMacroCommandTest, ADatabaseMacroPlaysFromTheServersReplyAndADamagedReplyFailsIt) {
  linktest::QueueServer* server = linktest::QueueServer::create();
  ASSERT_NE(server, nullptr);
  server->signOn();
  RFORMATFILE* file = nullptr;
  ASSERT_EQ(RFORMATFILE::openOnServer(&file, server, "/data/cards.fmt", nullptr, 0, false, nullptr,
                                      nullptr),
            S_OK);
  wire::FmtFileOpenReply opened;
  opened.conversation = file->convId();
  // The open is answered before any macro is asked for, so the conversation is ready when the
  // commands use it.
  server->dispatch(wire::BuildFmtFileOpenReply(opened, wire::S_FMTFILE_OPEN));
  // Drops what the open sent, so that the next takeSent() holds macro requests only.
  server->takeSent();
  write(general_ + "/local.qvs", "StatusText = \"general\"\r\n");

  // Level 1 and the name with a colon are refused before anything is sent, so the server sees no
  // request. The other rows go to the server, and "local" falls back to the file in the general
  // folder after both lists have said no.
  struct Case {
    const char* name;
    int location;
    int trust;
    // What the server answers: the body, absent, or damaged.
    enum { kText, kAbsent, kDamaged, kNothingAsked } reply;
    HRESULT result;
    const char16_t* status;
  } cases[] = {
      {"Greet", kPlayDatabase, 5, Case::kText, S_OK, u"from the database"},
      {"Greet2", kPlayAnyDatabase, 3, Case::kText, S_OK, u"from the database"},
      {"Damaged", kPlayDatabase, 5, Case::kDamaged, hresultFrom(0x800480E4u), nullptr},
      {"Gone", kPlayAnyDatabase, 5, Case::kAbsent, kHresultMacroNotFound, nullptr},
      // Not with the database: the general macros are asked next.
      {"local", kPlayAny, 5, Case::kAbsent, S_OK, u"general"},
      {"Greet", kPlayDatabase, 1, Case::kNothingAsked, kHresultMacroNotFound, nullptr},
      {"a:b", kPlayDatabase, 5, Case::kNothingAsked, kHresultMacroNotFound, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and held by the command, so both ways out of the loop body release
    // the command first.
    LinkedFormatFile format(file, c.trust);
    auto* command = new RealMacroCommand(&format);
    command->setName(Utf8ToUtf16(c.name), c.location);
    command->setLevel(c.trust);
    const HRESULT started = command->run();
    std::vector<linktest::Message> out = server->takeSent();
    if (c.reply == Case::kNothingAsked) {
      EXPECT_EQ(started, c.result);
      EXPECT_TRUE(out.empty());
      command->Release();
      continue;
    }
    ASSERT_EQ(started, COMMAND_PENDING);
    // The database's own list, and for the wider searches the group's.
    std::vector<std::string> names = {std::string("./") + c.name};
    // Greet at kPlayDatabase asks only for "./Greet". Greet2 at kPlayAnyDatabase asks for
    // "./Greet2" and then for "Greet2", in that order.
    if (c.location != kPlayDatabase) names.push_back(c.name);
    ASSERT_EQ(out.size(), names.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::optional<wire::MacroGetCommand> asked = wire::ParseMacroGetCommand(out[i]);
      ASSERT_TRUE(asked);
      EXPECT_EQ(asked->name, names[i]);
    }
    // The group has no such macro; the database answers as the case says.
    if (names.size() > 1) server->dispatch(MacroReply(file, names[1], "", false));
    // A damaged reply is first built as a found one with a good body; only its length field is
    // then overwritten.
    std::vector<std::uint8_t> reply =
        MacroReply(file, names[0], "StatusText = \"from the database\"", c.reply != Case::kAbsent);
    // The body's length runs past the message.
    if (c.reply == Case::kDamaged) putLe32(reply.data() + 23, 5000);
    server->dispatch(reply);
    ASSERT_TRUE(RunFrameTasksUntilDone(command));
    EXPECT_TRUE(command->completed());
    EXPECT_EQ(command->status(), c.result);
    // The failing cases have no status line to compare, so they leave it null.
    if (c.status != nullptr) {
      EXPECT_EQ(statusLine(command), c.status);
    }
    command->Release();
  }
  // Every command has been released by now, so nothing uses the conversation any more when it
  // goes, and the server goes after it.
  file->Release();
  server->release();
}

// The level the settings give every database's macros in the engine test.
int g_engineLevel = 0;

TEST_F(RealMacroCommandTest, AMacroSavedThroughTheEnginePlaysFromItsDatabaseUnlessUntrusted) {
  const std::string base = formattest::WriteSampleForEngine();
  RFORMATFILE* conversation = nullptr;
  ASSERT_EQ(OpenFormatFileSync(&conversation, (base + ".fmt").c_str(), nullptr, 0, false, nullptr,
                               nullptr, nullptr),
            kStatusOk);
  MacroListHolder& list = conversation->databaseMacros();
  MacroListItemDatabase* item = conversation->findOrAddMacro(list, "Greeting");
  ASSERT_NE(item, nullptr);
  IRConv* lock = nullptr;
  // The macro is opened for editing and the conversation waited for before save() is called, so
  // the text is stored on an entry that is already open.
  ASSERT_EQ(item->openForEdit(&lock, false, true, false), S_OK);
  ASSERT_EQ(WaitForConversation(lock, nullptr), kStatusOk);
  lock->Release();
  ASSERT_EQ(item->save("says hello", "StatusText = \"from the engine \" & CommandLine\r\n"), S_OK);

  formats::FormatFile* file = formats::FormatFile::createForConversation(conversation, 0);
  ASSERT_NE(file, nullptr);
  // The lookup is a plain function, so the level that each case wants reaches it through a global.
  InstallMacroTrustLookup([](const char*, const char*) { return g_engineLevel; });
  struct Case {
    int level;
    HRESULT result;
  } cases[] = {{1, kHresultMacroNotFound}, {4, S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    g_engineLevel = c.level;
    // The list asks the settings once; each case asks anew.
    list.setTrustLevel(0);
    // The part after the comma travels with the name: the saved text appends CommandLine to "from
    // the engine ", which gives "from the engine hi".
    ASSERT_EQ(PlayMacroFromFormatFile(file, u"Greeting,hi", false, false), S_OK);
    ASSERT_EQ(g_executed.size(), 1u);
    auto* command = static_cast<RealMacroCommand*>(g_executed[0]);
    // Cleared without a release: the reference passes to the local pointer and is given up at the
    // end of the loop body.
    g_executed.clear();
    const HRESULT started = command->run();
    if (FAILED(c.result)) {
      EXPECT_EQ(started, c.result);
      EXPECT_EQ(errorLine(command), u"Macro not found.");
    } else {
      EXPECT_EQ(started, COMMAND_PENDING) << "the text comes from the engine";
      // The run starts only when the text has arrived, and until then the frame queue may be
      // empty, which RunFrameTasksUntilDone would report as a failure. So the link is pumped first
      // until the host is at work.
      ASSERT_TRUE(formattest::PumpUntil([&] { return command->waitingForHost(); }));
      ASSERT_TRUE(RunFrameTasksUntilDone(command));
      EXPECT_EQ(command->status(), S_OK);
      EXPECT_EQ(statusLine(command), u"from the engine hi");
      // The level looked up for the database becomes both the level and the upper limit of the
      // run.
      EXPECT_EQ(command->context()->level(), 4);
      EXPECT_EQ(command->context()->maxLevel(), 4);
    }
    command->Release();
  }
  InstallMacroTrustLookup(nullptr);
  // The format file is let go before the conversation it was made for is released and the engine
  // ended.
  formats::FormatFile::release(file);
  formattest::ReleaseAndEndEngine(conversation);
}

// Keeps what a command records.
class TextRecorder final : public norvane::MacroRecorder {
 public:
  // Zero means that recording is on, so the command does write its statement.
  int notRecording() override { return 0; }
  void appendText(const char* text) override { recorded += text; }
  void appendQuoted(const char16_t* text) override { recorded += "\"" + Utf16ToUtf8(text) + "\""; }
  // The bar marks where a statement ends, so a missing or doubled end would show in the compared
  // text.
  void endStatement(int) override { recorded += "|"; }
  std::string recorded;
};

TEST_F(RealMacroCommandTest, APlayedMacroRecordsItsPlayStatementWithTheLocationConstant) {
  // The name and its parameters are recorded as one quoted string, just as given. kPlayAny adds no
  // constant to the statement, while every other location names its own.
  struct Case {
    int location;
    const char* recorded;
  } cases[] = {
      {kPlayGeneral, "Play \"m,p\",qvxPlayGeneral|"},
      {kPlayWorkspace, "Play \"m,p\",qvxPlayWorkspace|"},
      {kPlayRelated, "Play \"m,p\",qvxPlayRelated|"},
      {kPlayDatabase, "Play \"m,p\",qvxPlayDatabase|"},
      {kPlayAnyDatabase, "Play \"m,p\",qvxPlayAnyDatabase|"},
      {kPlayAny, "Play \"m,p\"|"},
  };
  for (const Case& c : cases) {
    auto* command = new RealMacroCommand(nullptr);
    command->setName(u"m,p", c.location);
    TextRecorder recorder;
    // The command is never run here: the name and the location are enough to record it.
    command->record(&recorder);
    EXPECT_EQ(recorder.recorded, c.recorded) << c.location;
    command->Release();
  }
  auto* text = new RealMacroCommand(nullptr);
  // A command made from a text records the text itself in place of a Play statement, with the line
  // ends at its close removed: "Beep\r\n\r\n" becomes "Beep" and one end of statement.
  text->setText(u"Beep\r\n\r\n", u"VBScript");
  TextRecorder recorder;
  text->record(&recorder);
  EXPECT_EQ(recorder.recorded, "Beep|");
  text->Release();
}

}  // namespace
}  // namespace norvane::scripting
