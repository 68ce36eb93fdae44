/*
 * Tests a command's path from run to completion, the functions that choose among a group of
 * commands, the modal loop that waits for one command, and the lookup of handlers by id. Scripted
 * commands write their callbacks to a log owned by the test, so both the calls and their order can
 * be compared. Each loop test runs on its own thread and queues its first message before the loop
 * starts. Commands are created with new and given up with Release.
 */
#include "Client/Program/Source/services/commands/Command.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

// A command whose start returns a chosen status and which logs its calls.
class ScriptedCommand : public Command {
 public:
  // The log is borrowed and must outlive the command, because the logging callbacks write through
  // it without a null check. A null destroyed pointer means that the test does not watch the
  // destruction.
  ScriptedCommand(HRESULT startResult, std::vector<std::string>* log, bool* destroyed = nullptr)
      : startResult_(startResult), log_(log), destroyed_(destroyed) {}
  ~ScriptedCommand() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  HRESULT start() override { return startResult_; }
  void cancel() override { log_->push_back("cancel"); }
  void onSuccess() override { log_->push_back("success"); }
  void onFinished() override { log_->push_back("finished"); }
  void interact(WindowHandle owner) override {
    log_->push_back("interact " + std::to_string(owner) + " depth " +
                    std::to_string(interactionDepth()));
    // Cleared before afterInteract runs, so that a loop asking needsInteraction again is not told
    // to interact a second time.
    wantsInteraction_ = false;
    if (afterInteract) afterInteract();
  }
  bool needsInteraction() override { return wantsInteraction_; }
  void statusText(BSTR* out) override { *out = SysAllocString(name_.c_str()); }
  void progress(std::int32_t* done, std::int32_t* total) override {
    *done = 3;
    *total = 9;
  }

  // Plays the part of a reply that arrives later. The status is set first because complete acts on
  // it: S_OK logs "success" and then "finished", while a failure logs "finished" alone.
  void finish(HRESULT status) {
    setStatus(status);
    complete();
  }

  std::u16string name_ = u"scripted";
  std::function<void()> afterInteract;
  bool wantsInteraction_ = false;

 private:
  HRESULT startResult_;
  std::vector<std::string>* log_;
  bool* destroyed_;
};

// Counts the notifications and keeps the last command as a bare pointer, without a reference of
// its own.
class CommandCountingSink : public CommandSink {
 public:
  void onCommandComplete(Command* command) override {
    ++calls;
    last = command;
  }
  bool canInteract() override { return false; }
  int calls = 0;
  Command* last = nullptr;
};

TEST(Command, AStartThatSucceedsEndsTheCommandOnceButTellsTheSinkEachTime) {
  std::vector<std::string> log;
  bool destroyed = false;
  auto* command = new ScriptedCommand(S_OK, &log, &destroyed);
  ASSERT_NE(command, nullptr);
  CommandCountingSink sink;
  command->setSink(&sink);
  EXPECT_EQ(command->run(), S_OK);
  EXPECT_EQ(log, (std::vector<std::string>{"success", "finished"}));
  EXPECT_TRUE(command->completed());
  EXPECT_EQ(sink.calls, 1);
  // Completing again leaves the log at two entries, so the command's own callbacks ran once, yet
  // the sink's count goes from 1 to 2.
  command->complete();
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(sink.calls, 2);
  EXPECT_EQ(sink.last, command);
  command->setSink(nullptr);
  // A new command starts with one reference, so this single Release must return 0 and run the
  // destructor, which sets the flag.
  EXPECT_EQ(command->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST(Command, StartResultsThatAreNotFinal) {
  std::vector<std::string> log;
  CommandCountingSink sink;
  // The value 1 is neither S_OK nor COMMAND_PENDING. The command stays incomplete and logs
  // nothing, but run still notifies the sink.
  auto* positive = new ScriptedCommand(1, &log);
  positive->setSink(&sink);
  EXPECT_EQ(positive->run(), 1);
  EXPECT_FALSE(positive->completed());
  EXPECT_EQ(sink.calls, 1);  // told, though nothing ended
  // The failure ends the command. The whole log is compared, which also proves that neither the
  // earlier run nor this failure called onSuccess.
  positive->finish(hresultFrom(0x80041201u));
  EXPECT_TRUE(positive->completed());
  EXPECT_EQ(log, (std::vector<std::string>{"finished"}));
  positive->setSink(nullptr);
  positive->Release();

  // A fresh sink starts its count at 0, so any notification sent for the pending result would
  // show.
  CommandCountingSink quiet;
  auto* pending = new ScriptedCommand(COMMAND_PENDING, &log);
  pending->setSink(&quiet);
  EXPECT_EQ(pending->run(), COMMAND_PENDING);
  EXPECT_EQ(quiet.calls, 0);
  EXPECT_FALSE(pending->completed());
  pending->setSink(nullptr);
  pending->Release();
}

TEST(Command, BaseSlotsAnswerTheirDefaults) {
  std::vector<std::string> log;
  auto* command = new ScriptedCommand(COMMAND_PENDING, &log);
  EXPECT_EQ(command->status(), COMMAND_PENDING);
  EXPECT_EQ(command->getResult(nullptr), E_POINTER);
  // The junk value proves that getResult itself writes the null. It is only compared, never
  // dereferenced or freed.
  BSTR text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(command->getResult(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  command->Command::source(&text);
  EXPECT_EQ(std::u16string(text), u"Norvane");
  SysFreeString(text);
  SharedText* description = command->description();
  EXPECT_TRUE(description->isSharedEmpty());
  description->release();
  std::int32_t done = 7;
  // The qualified call runs the base version instead of the override, which would write 3 and 9
  // through both pointers. The base accepts a null total and replaces the 7 with 0.
  command->Command::progress(&done, nullptr);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(command->reportsFailureAtOnce());
  EXPECT_FALSE(command->isPaused());
  EXPECT_FALSE(command->sinkCanInteract());
  command->sinkYield();  // no sink: nothing happens
  command->Release();

  // With the next private heap allocation failing, the new expression yields null instead of
  // throwing, so code that creates commands has to check the pointer.
  PrivateHeapFailNext(1);
  EXPECT_EQ(new ScriptedCommand(S_OK, &log), nullptr);
}

// A command that keeps a string id for its description and status line.
class StringCommand : public Command {
 public:
  explicit StringCommand(std::uint32_t stringId) : stringId_(stringId) {}
  HRESULT start() override { return S_OK; }
  SharedText* description() override { return descriptionFromString(stringId_); }
  void statusText(BSTR* out) override { statusTextFromString(stringId_, out); }

 private:
  std::uint32_t stringId_;
};

TEST(Command, DescriptionsAndStatusLinesFromStringIds) {
  uitest::StringTable strings({{6516, "Requesting file"}});
  auto* named = new StringCommand(6516);
  SharedText* description = named->description();
  EXPECT_EQ(std::u16string(description->text()), u"Requesting file");
  description->release();
  BSTR text = nullptr;
  named->statusText(&text);
  EXPECT_EQ(std::u16string(text), u"Requesting file");
  SysFreeString(text);
  named->Release();

  // Id 0 stands for no string: the description is the shared empty text and the status line is
  // null, which must overwrite the junk value set below.
  auto* unnamed = new StringCommand(0);
  description = unnamed->description();
  EXPECT_TRUE(description->isSharedEmpty());
  description->release();
  text = reinterpret_cast<BSTR>(1);
  unnamed->statusText(&text);
  EXPECT_EQ(text, nullptr);
  unnamed->Release();
}

TEST(Command, GroupsSelectTheFirstFailureElseTheFirstPending) {
  // The outputs start with values other than null and 0, so the checks show that an empty group
  // still writes every one of them.
  BSTR text = reinterpret_cast<BSTR>(1);
  std::int32_t done = 5;
  std::int32_t total = 5;
  EXPECT_EQ(CommandGroupSelect(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  CommandGroupStatusText(&text, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(CommandGroupDescription(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  CommandGroupProgress(&done, &total, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(CommandGroupStatus(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(CommandGroupErrorText(&text, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(text, nullptr);

  std::vector<std::string> log;
  // None of these is run: a new command already has the status COMMAND_PENDING, and finish gives
  // two of them their final status.
  auto* pending = new ScriptedCommand(COMMAND_PENDING, &log);
  auto* failed = new ScriptedCommand(COMMAND_PENDING, &log);
  auto* done0 = new ScriptedCommand(COMMAND_PENDING, &log);
  pending->name_ = u"pending";
  failed->name_ = u"failed";
  failed->finish(hresultFrom(0x80041206u));
  done0->finish(S_OK);

  // A failure wins over a pending command even when it comes later in the list. Null entries and
  // commands that ended with S_OK are passed over, so a group of only those selects nothing.
  EXPECT_EQ(CommandGroupSelect(pending, failed), failed);
  EXPECT_EQ(CommandGroupSelect(done0, pending), pending);
  EXPECT_EQ(CommandGroupSelect(done0, nullptr, done0), nullptr);
  EXPECT_EQ(CommandGroupStatus(pending, failed), hresultFrom(0x80041206u));
  EXPECT_EQ(CommandGroupStatus(done0, pending), COMMAND_PENDING);
  EXPECT_EQ(CommandGroupStatus(done0, done0), S_OK);
  // The text comes from the selected command, here the failed one, and belongs to the caller, who
  // frees it before the variable is used again.
  CommandGroupStatusText(&text, pending, failed);
  EXPECT_EQ(std::u16string(text), u"failed");
  SysFreeString(text);
  // The pending command is the one selected, so its 3 and 9 replace the zeros left by the empty
  // group.
  CommandGroupProgress(&done, &total, nullptr, pending);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(total, 9);
  EXPECT_EQ(CommandGroupErrorText(&text, done0, pending, failed), 0u);
  EXPECT_NE(text, nullptr);  // the cancel code's text (empty without strings)
  SysFreeString(text);
  for (Command* c : {static_cast<Command*>(pending), static_cast<Command*>(failed),
                     static_cast<Command*>(done0)}) {
    c->Release();
  }
}

// A display without a window that records what the loop asked of it.
class FakeDisplay : public StubProgressDisplay {
 public:
  int isCancelled() override { return cancelled; }
  // An arbitrary handle that can be recognised in the log entry written by interact.
  WindowHandle window() override { return 4711; }
  int show(int visible) override {
    shows.push_back(visible);
    return 0;
  }
  void setTextFormat(std::uint32_t id, ...) override { textId = id; }

  int cancelled = 0;
  std::uint32_t textId = 0;
  std::vector<int> shows;
};

// Runs body on a thread of its own, so that its queue and quit state start
// empty and end with it.
template <class Body>
void onOwnThread(Body body) {
  // The thread is attached before body runs, because body posts to its own thread and pumps that
  // queue. The join keeps this frame, and with it body, in place while the thread uses it by
  // reference.
  std::thread thread([&] {
    MessageLoop::attachCurrentThread();
    body();
  });
  thread.join();
}

TEST(ModalCommandLoop, PumpsUntilAPostedReplyCompletesTheCommand) {
  onOwnThread([] {
    std::vector<std::string> log;
    auto* command = new ScriptedCommand(COMMAND_PENDING, &log);
    EXPECT_EQ(command->run(), COMMAND_PENDING);
    // The first message dispatched lets the command ask the user; the
    // answer ends it with a reply that arrives as a posted task, and a
    // message after it wakes the loop.
    command->wantsInteraction_ = true;
    command->afterInteract = [command] {
      // Posting the completion instead of calling finish here lets interact return first, so the
      // command ends in a later turn of the loop.
      const PlatformStatus posted = MessageLoop::postTask(GetCurrentThreadId(), [command] {
        command->finish(S_OK);
        EXPECT_EQ(PostThreadMessage(GetCurrentThreadId(), kMsgUser + 1, 0, 0), kPlatformOk);
      });
      EXPECT_EQ(posted, kPlatformOk);
    };
    FakeDisplay display;
    HRESULT result = 0;
    {
      // The inner scope ends the loop before the checks that follow: the loop is the command's
      // sink while it lives, and the sink must be null again afterwards.
      ModalCommandLoop loop(command, &display, 6000);
      EXPECT_EQ(command->sink(), &loop);
      EXPECT_TRUE(command->sinkCanInteract());
      EXPECT_EQ(PostThreadMessage(GetCurrentThreadId(), kMsgUser, 0, 0), kPlatformOk);
      result = loop.run();
    }
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(command->sink(), nullptr);
    // The display is shown once and hidden once.
    EXPECT_EQ(display.shows, (std::vector<int>{1, 0}));
    EXPECT_EQ(display.textId, 6000u);
    ASSERT_GE(log.size(), 3u);
    // The window comes from the display, and depth 1 shows that the count had been raised before
    // interact was called.
    EXPECT_EQ(log[0], "interact 4711 depth 1");
    // Counted from the end, where "finished" is last, so entries between the interaction and the
    // completion do not matter.
    EXPECT_EQ(log[log.size() - 2], "success");
    command->Release();
  });
}

TEST(ModalCommandLoop, ACancelOnTheDisplayCancelsTheCommand) {
  onOwnThread([] {
    std::vector<std::string> log;
    auto* command = new ScriptedCommand(COMMAND_PENDING, &log);
    (void)command->run();
    FakeDisplay display;
    display.cancelled = 1;
    EXPECT_EQ(PostThreadMessage(GetCurrentThreadId(), kMsgUser, 0, 0), kPlatformOk);
    ModalCommandLoop loop(command, &display, 0);
    // The scripted cancel only logs and completes nothing. The loop must therefore return because
    // of the cancel itself, with the status still pending.
    EXPECT_EQ(loop.run(), COMMAND_PENDING);
    EXPECT_EQ(log, (std::vector<std::string>{"cancel"}));
    command->Release();
  });
}

TEST(ModalCommandLoop, QuittingCancelsTheCommandAndLeavesTheQuitForTheProgram) {
  onOwnThread([] {
    std::vector<std::string> log;
    auto* command = new ScriptedCommand(COMMAND_PENDING, &log);
    (void)command->run();
    // The quit is queued before the loop starts, and the 7 lets the test recognise it afterwards.
    PostQuitMessage(7);
    {
      ModalCommandLoop loop(command, nullptr, 0);
      // Without a display the loop says it cannot interact; with one, as in the first loop test,
      // it can.
      EXPECT_FALSE(command->sinkCanInteract());
      EXPECT_EQ(loop.run(), COMMAND_PENDING);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"cancel"}));
    // The program's own loop still sees the quit, with its exit code.
    Msg msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
    EXPECT_EQ(msg.message, kMsgQuit);
    EXPECT_EQ(msg.wParam, 7u);
    command->Release();
  });
}

class IdHandler : public CommandHandler {
 public:
  IdHandler(std::uint32_t id, HRESULT result) : id_(id), result_(result) {}
  // Creates no command; the returned number only tells which handler was reached.
  HRESULT execute(WindowHandle, std::uint32_t, Command** out) override {
    *out = nullptr;
    return result_;
  }
  bool handles(std::uint32_t id) override { return id == id_; }

 private:
  std::uint32_t id_;
  HRESULT result_;
};

// Handlers are static objects that live for the whole process.
IdHandler g_older(9101, 10);
// Objects like these are constructed in the order of their definitions within one source file, so
// this one comes after g_older. Swapping the two would change the handler found for 9101.
IdHandler g_newer(9101, 20);
IdHandler g_other(9102, 30);

TEST(CommandHandler, TheHandlerConstructedLastWinsForAnIdTwoClaim) {
  Command* out = nullptr;
  ASSERT_EQ(FindCommandHandler(9101), &g_newer);
  EXPECT_EQ(FindCommandHandler(9101)->execute(0, 9101, &out), 20);
  EXPECT_EQ(FindCommandHandler(9102), &g_other);
  EXPECT_EQ(FindCommandHandler(9103), nullptr);
  // IdHandler does not override state, so this 0 is the base's answer.
  EXPECT_EQ(g_other.state(9102), 0u);
}

}  // namespace
}  // namespace norvane
