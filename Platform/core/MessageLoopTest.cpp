/*
 * Checks the message loop and the windows it serves against real queues, pipes, timers and
 * threads. Most tests use a fixture whose window procedure writes what it receives into a recorder
 * reached through a thread-local pointer, so a worker thread must set its own pointer before it
 * makes a window. The tests share the main thread's queue and the process's table of window
 * classes, so messages, timers, watches and class names left behind by one would reach the next.
 * The last tests use procedures of their own for input order and for messages forwarded between
 * windows.
 */
#include "Platform/core/MessageLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <thread>
#include <vector>

#include "Platform/testing/SoftAssertCapture.h"

namespace norvane {
namespace {

// Drains every message that is already there.
std::vector<Msg> drainQueue(WindowHandle window = 0, uint32_t first = 0, uint32_t last = 0) {
  // Never waits, as it only peeks. Tasks and watch callbacks that are ready still run inside these
  // calls, whatever the filter.
  std::vector<Msg> got;
  Msg msg;
  while (PeekMessage(&msg, window, first, last, kPeekRemove)) got.push_back(msg);
  return got;
}

// Keeps only the message numbers, so that a whole queue can be compared with a plain list.
std::vector<uint32_t> numbers(const std::vector<Msg>& messages) {
  std::vector<uint32_t> out;
  for (const Msg& m : messages) out.push_back(m.message);
  return out;
}

// A window procedure that records what it receives.
struct Recorder {
  std::vector<uint32_t> messages;
  void* createParamAtNcCreate = nullptr;
  void* createParamAtCreate = nullptr;
  // The two default results let a creation succeed; 0 for kMsgNcCreate or -1 for kMsgCreate
  // refuses it.
  LResult ncCreateResult = 1;
  LResult createResult = 0;
};
// One pointer for each thread, because a window's procedure runs on the thread that owns the
// window. It must be set whenever such a window may get a message, including its destruction at
// the thread's end.
thread_local Recorder* t_recorder = nullptr;

// Records each message before acting on it, so refused creations show up too. It uses t_recorder
// without a null check.
LResult recordingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  Recorder& r = *t_recorder;
  r.messages.push_back(message);
  if (message == kMsgNcCreate) {
    r.createParamAtNcCreate = reinterpret_cast<CreateInfo*>(lParam)->createParam;
    return r.ncCreateResult;
  }
  if (message == kMsgCreate) {
    r.createParamAtCreate = reinterpret_cast<CreateInfo*>(lParam)->createParam;
    return r.createResult;
  }
  // Doubling wParam gives a result that DefWindowProc would not give by chance: a sent 21 comes
  // back as 42, which proves that this procedure answered.
  if (message == kMsgUser) return static_cast<LResult>(wParam * 2);
  return DefWindowProc(window, message, wParam, lParam);
}

class MessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_recorder = &recorder_;
    // The class stays registered for the rest of the process, so every fixture test after the
    // first one gets kPlatformExists. The 2 is the number of data slots in each window.
    PlatformStatus status = RegisterClass(WindowClass{"LoopTestWindow", recordingProc, 2});
    ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    drainQueue();
  }
  void TearDown() override {
    // Drained while the recorder is still set, since callbacks run by the drain could reach
    // recordingProc. A test must destroy its windows before this point, or their later messages
    // would find a null recorder.
    drainQueue();
    t_recorder = nullptr;
  }
  Recorder recorder_;
};

TEST_F(MessageLoopTest, PostQuitMessageEndsGetMessageWithItsCodeAfterMessagesAlreadyPosted) {
  ASSERT_EQ(PostMessage(0, kMsgUser + 1, 10, 0), kPlatformOk);
  ASSERT_EQ(PostMessage(0, kMsgUser + 2, 20, 0), kPlatformOk);
  // The quit message waits behind both posts, so GetMessage returns 1 twice and only then 0 with
  // code 7.
  PostQuitMessage(7);
  Msg msg;
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  EXPECT_EQ(msg.message, kMsgUser + 1u);
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  EXPECT_EQ(msg.wParam, 20u);
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 0);
  EXPECT_EQ(msg.message, kMsgQuit);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, kPeekRemove)) << "the quit is taken once";
}

TEST_F(MessageLoopTest, PeekMessageWithRangeLeavesMessagesOutsideItQueued) {
  // The range [1125, 1125] takes the third message past two older ones, and [1126, 1499] matches
  // nothing. The peek at 1124 removes nothing, so 1124, 1500 and 1124 remain in their first order.
  for (uint32_t number : {1124u, 1500u, 1125u, 1124u}) ASSERT_EQ(PostMessage(0, number, 0, 0), 0);
  Msg msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 1125, 1125, kPeekRemove));
  EXPECT_EQ(msg.message, 1125u);
  EXPECT_FALSE(PeekMessage(&msg, 0, 1126, 1499, kPeekRemove));
  ASSERT_TRUE(PeekMessage(&msg, 0, 1124, 1124, kPeekNoRemove));
  EXPECT_EQ(msg.message, 1124u);
  EXPECT_EQ(numbers(drainQueue()), (std::vector<uint32_t>{1124, 1500, 1124}));
}

TEST_F(MessageLoopTest, WindowFilterSeparatesWindowAndThreadMessages) {
  WindowHandle a = CreateWindow("LoopTestWindow", "a", nullptr);
  WindowHandle b = CreateWindow("LoopTestWindow", "b", nullptr);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  PostLocalMessage(a, kMsgUser, 1, 0);
  PostLocalMessage(0, kMsgUser, 2, 0);
  PostLocalMessage(b, kMsgUser, 3, 0);
  Msg msg;
  // Takes the message with wParam 2 although the one for window a is older: kThreadMessagesOnly
  // skips messages that belong to a window.
  ASSERT_TRUE(PeekMessage(&msg, kThreadMessagesOnly, 0, 0, kPeekRemove));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, kPeekRemove));
  EXPECT_EQ(msg.wParam, 3u);
  // A handle that is not this thread's must give -1 at once; a wait on it would hang the test.
  EXPECT_EQ(GetMessage(&msg, 0xFFFFFF00u, 0, 0), -1) << "not a window of this thread";
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
  EXPECT_EQ(msg.window, a);
  EXPECT_TRUE(DestroyWindow(a));
  EXPECT_TRUE(DestroyWindow(b));
}

TEST_F(MessageLoopTest, ExtraBytesHoldLongsAndWordsByOffsetWithinTheClassSize) {
  PlatformStatus status =
      RegisterClass(WindowClass{"LoopTestExtraBytes", recordingProc, 0, /*extraBytes=*/6});
  ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
  WindowHandle window = CreateWindow("LoopTestExtraBytes", "extra", nullptr);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(GetWindowLong(window, 0), 0) << "zeroed at creation";
  // The setters return the value held before, here the zero from creation. The long takes bytes 0
  // to 3 and the word bytes 4 and 5, which fills the six.
  EXPECT_EQ(SetWindowLong(window, 0, -2), 0);
  EXPECT_EQ(SetWindowWord(window, 4, 1), 0);
  EXPECT_EQ(GetWindowLong(window, 0), -2);
  EXPECT_EQ(GetWindowWord(window, 4), 1);
  // -2 is 0xFFFFFFFE, stored as FE FF FF FF, so the word at offset 2 reads the last two bytes.
  EXPECT_EQ(GetWindowWord(window, 2), 0xFFFF) << "the long's high half, little-endian";
  // Fields that run past the six bytes, or start before them, are refused.
  EXPECT_EQ(SetWindowLong(window, 4, 7), 0);
  // A long at offset 4 would need bytes 4 to 7. The word there is still 1, so the refused write
  // changed nothing, not even the part that would fit.
  EXPECT_EQ(GetWindowWord(window, 4), 1);
  // A word at offset 5 would need byte 6, one past the end, so it reads as 0.
  EXPECT_EQ(GetWindowWord(window, 5), 0);
  EXPECT_EQ(GetWindowLong(window, -1), 0);
  EXPECT_EQ(RegisterClass(WindowClass{"LoopTestTooManyBytes", recordingProc, 0, 257}),
            kPlatformBadArgument);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(GetWindowLong(window, 0), 0);
}

TEST_F(MessageLoopTest, CreationDeliversCreateParamAndDestructionEndsTheWindow) {
  int marker = 0;
  // The class was registered as LoopTestWindow; the lower-case spelling shows that class names
  // ignore case. The address of marker must arrive unchanged in both creation messages.
  WindowHandle window = CreateWindow("looptestwindow", "life", &marker);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(recorder_.createParamAtNcCreate, &marker);
  EXPECT_EQ(recorder_.createParamAtCreate, &marker);
  EXPECT_EQ(SetWindowData(window, 1, 42), 0);
  EXPECT_EQ(GetWindowData(window, 1), 42);
  // Slots count from 0, so index 2 is the first one outside the class's two and reads as 0.
  EXPECT_EQ(GetWindowData(window, 2), 0) << "the class has two slots";
  EXPECT_EQ(SendMessage(window, kMsgUser, 21, 0), 42);
  EXPECT_EQ(FindWindow("LoopTestWindow", "LIFE"), window);

  PostLocalMessage(window, kMsgUser, 1, 0);
  // Forgets the creation messages, so that the list below holds only what the destruction sends.
  recorder_.messages.clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(recorder_.messages, (std::vector<uint32_t>{kMsgDestroy, kMsgNcDestroy}));
  EXPECT_TRUE(drainQueue().empty()) << "messages for a destroyed window are dropped";
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(SendMessage(window, kMsgUser, 21, 0), 0);
  EXPECT_EQ(FindWindow("LoopTestWindow", "life"), 0u);
  EXPECT_EQ(PostMessage(window, kMsgUser, 0, 0), kPlatformOk) << "dropped without error";
}

// The window procedure runs on the worker while that thread ends, so the recorder is a local of
// the test, which lives until after the join. The join also makes the two handles safe to read
// here.
TEST_F(MessageLoopTest, EndingThreadDestroysTheWindowsItStillOwns) {
  // Without kMsgDestroy and kMsgNcDestroy at the thread's end, what a window
  // procedure frees there (its window data) would be lost.
  Recorder workerRecorder;
  WindowHandle first = 0;
  WindowHandle second = 0;
  std::thread worker([&] {
    t_recorder = &workerRecorder;
    first = CreateWindow("LoopTestWindow", "first", nullptr);
    second = CreateWindow("LoopTestWindow", "second", nullptr);
  });
  worker.join();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // Both creations come first, then one pair of destruction messages for each window. The list
  // does not tell which of the two windows goes first.
  EXPECT_EQ(workerRecorder.messages,
            (std::vector<uint32_t>{kMsgNcCreate, kMsgCreate, kMsgNcCreate, kMsgCreate, kMsgDestroy,
                                   kMsgNcDestroy, kMsgDestroy, kMsgNcDestroy}));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(IsWindow(second));
  EXPECT_EQ(FindWindow("LoopTestWindow", "first"), 0u) << "gone from the window table too";
}

TEST_F(MessageLoopTest, ASendToAnotherThreadsWindowCallsNothingAndSaysSo) {
  Recorder workerRecorder;
  WindowHandle theirs = 0;
  // The store to made publishes the plain variable theirs, and sent keeps the worker, and with it
  // the window, alive until the send was tried.
  std::atomic<bool> made{false};
  std::atomic<bool> sent{false};
  std::thread worker([&] {
    t_recorder = &workerRecorder;
    theirs = CreateWindow("LoopTestWindow", "theirs", nullptr);
    made = true;
    while (!sent) std::this_thread::yield();
  });
  while (!made) std::this_thread::yield();
  EXPECT_TRUE(IsWindow(theirs));
  // The worker only spins on sent by now and no longer writes to its recorder, so reading the size
  // here does not race.
  const std::size_t heard = workerRecorder.messages.size();
  std::vector<std::string> lines;
  {
    // The capture has its own block so that it ends before the worker is released; the lines are
    // copied out to be checked afterwards.
    testing_env::SoftAssertCapture capture;
    EXPECT_EQ(SendMessage(theirs, kMsgUser, 21, 0), 0);
    lines = capture.lines();
  }
  sent = true;
  worker.join();
  // The two more are kMsgDestroy and kMsgNcDestroy from the thread's end; a third would mean that
  // the send ran the procedure.
  EXPECT_EQ(workerRecorder.messages.size(), heard + 2) << "only its destruction reached it";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("SendMessage"), std::string::npos) << lines[0];

  // A send to a window that no longer exists also returns 0, but without a soft assertion: only a
  // live window of another thread is reported.
  testing_env::SoftAssertCapture none;
  EXPECT_EQ(SendMessage(theirs, kMsgUser, 21, 0), 0) << "a window that is gone";
  EXPECT_TRUE(none.lines().empty());
}

TEST_F(MessageLoopTest, RefusedCreationLeavesNoWindow) {
  struct Case {
    LResult ncCreate;
    LResult create;
    std::vector<uint32_t> seen;
  };
  // A window refused at kMsgNcCreate gets only kMsgNcDestroy, as it never saw kMsgCreate. One
  // refused at kMsgCreate gets both destruction messages, so its procedure can free what it set
  // up.
  for (const Case& c : {Case{0, 0, {kMsgNcCreate, kMsgNcDestroy}},
                        Case{1, -1, {kMsgNcCreate, kMsgCreate, kMsgDestroy, kMsgNcDestroy}}}) {
    // A fresh recorder for each case clears the messages of the case before and puts back the
    // accepting results.
    recorder_ = Recorder{};
    recorder_.ncCreateResult = c.ncCreate;
    recorder_.createResult = c.create;
    EXPECT_EQ(CreateWindow("LoopTestWindow", "refused", nullptr), 0u);
    EXPECT_EQ(recorder_.messages, c.seen);
    EXPECT_EQ(FindWindow("LoopTestWindow", "refused"), 0u);
  }
}

TEST_F(MessageLoopTest, ClassesAreRegisteredOnceByName) {
  // The same name in capitals is taken, even though the slot count differs from the first
  // registration.
  EXPECT_EQ(RegisterClass(WindowClass{"LOOPTESTWINDOW", recordingProc, 1}), kPlatformExists);
  EXPECT_EQ(RegisterClass(WindowClass{"", recordingProc, 1}), kPlatformBadArgument);
  EXPECT_EQ(RegisterClass(WindowClass{"NoProc", nullptr, 1}), kPlatformBadArgument);
  EXPECT_EQ(CreateWindow("NeverRegistered", "", nullptr), 0u);
}

TEST_F(MessageLoopTest, AnUnregisteredClassMakesNoWindowsButLeavesItsOldOnesWorking) {
  // Must be kPlatformOk, not kPlatformExists, so the test needs the name to be free; it
  // unregisters the class again at its end for that reason.
  ASSERT_EQ(RegisterClass(WindowClass{"Passing", recordingProc, 1}), kPlatformOk);
  WindowHandle before = CreateWindow("Passing", "", nullptr);
  ASSERT_NE(before, 0u);
  EXPECT_EQ(UnregisterClass("PASSING"), kPlatformOk);
  EXPECT_EQ(UnregisterClass("Passing"), kPlatformNotFound);
  EXPECT_EQ(GetClassWindowProc("Passing"), nullptr);
  EXPECT_EQ(CreateWindow("Passing", "", nullptr), 0u);
  recorder_.messages.clear();
  // The window keeps its procedure after its class is gone: the message is still recorded before
  // DefWindowProc gets it.
  SendMessage(before, kMsgUser + 3, 0, 0);
  ASSERT_FALSE(recorder_.messages.empty());
  EXPECT_EQ(recorder_.messages.back(), kMsgUser + 3);
  EXPECT_TRUE(DestroyWindow(before));
  // The name is free again.
  EXPECT_EQ(RegisterClass(WindowClass{"Passing", recordingProc, 1}), kPlatformOk);
  EXPECT_EQ(UnregisterClass("Passing"), kPlatformOk);
}

TEST_F(MessageLoopTest, OtherThreadsReceiveWindowMessagesThreadMessagesAndTasks) {
  ThreadId main = MessageLoop::attachCurrentThread();
  std::atomic<WindowHandle> workerWindow{0};
  std::atomic<ThreadId> workerThread{0};
  // Outlives the thread: its window is destroyed as the thread ends.
  Recorder workerRecorder;
  std::thread worker([&] {
    t_recorder = &workerRecorder;
    workerThread = MessageLoop::attachCurrentThread();
    workerWindow = CreateWindow("LoopTestWindow", "worker", nullptr);
    // Posted only after the thread id and the window are stored, so the main thread may use both
    // once its first GetMessage returns.
    EXPECT_EQ(PostThreadMessage(main, kMsgUser, 0, 0), kPlatformOk);  // ready
    Msg msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
      // Each message is answered with its wParam, a thread message marked 1.
      EXPECT_EQ(PostThreadMessage(main, kMsgUser + (msg.window == 0 ? 1 : 0), msg.wParam, 0),
                kPlatformOk);
    }
    // The loop ended on the quit message, so this sends its code, 9, back under a third number.
    EXPECT_EQ(PostThreadMessage(main, kMsgUser + 2, msg.wParam, 0), kPlatformOk);
  });
  Msg msg;
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  ASSERT_NE(workerWindow.load(), 0u);
  EXPECT_EQ(PostMessage(workerWindow, kMsgUser, 5, 0), kPlatformOk);
  EXPECT_EQ(PostThreadMessage(workerThread, kMsgUser, 6, 0), kPlatformOk);
  // The task may run before the worker retrieves the two posts, but the quit message comes only
  // after posted messages, so the answers still arrive as 5, 6, 9.
  EXPECT_EQ(MessageLoop::postTask(workerThread, [] { PostQuitMessage(9); }), kPlatformOk);
  std::vector<std::pair<uint32_t, WParam>> answers;
  while (answers.size() < 3 && GetMessage(&msg, 0, 0, 0) > 0) {
    answers.emplace_back(msg.message, msg.wParam);
  }
  worker.join();
  EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, WParam>>{
                         {kMsgUser, 5}, {kMsgUser + 1, 6}, {kMsgUser + 2, 9}}));
  // The queue ends with its thread, so the old id is reported as not found.
  EXPECT_EQ(PostThreadMessage(workerThread, kMsgUser, 0, 0), kPlatformNotFound)
      << "the thread has ended";
  EXPECT_EQ(FindWindow("LoopTestWindow", "worker"), 0u) << "its window went with it";
}

TEST_F(MessageLoopTest, ALoopInsideATaskRunsTheTasksQueuedBehindItInOrderAndEachOnce) {
  const ThreadId self = MessageLoop::attachCurrentThread();
  std::vector<int> ran;
  bool released = false;
  // The first task is a modal wait for what the second does; all three are
  // queued before the loop looks.
  ASSERT_EQ(MessageLoop::postTask(self,
                                  [&] {
                                    ran.push_back(1);
                                    // Ends after at most 200 waits of 10 ms, about two seconds, so
                                    // that a loop that never runs the second task fails the test
                                    // and does not hang it.
                                    for (int i = 0; i < 200 && !released; ++i)
                                      MessageLoop::waitForMessages(10, false);
                                    ran.push_back(10);
                                  }),
            kPlatformOk);
  ASSERT_EQ(MessageLoop::postTask(self,
                                  [&] {
                                    ran.push_back(2);
                                    // Set while the first task is still in its wait. The task
                                    // posted next joins the queue behind the third and is left for
                                    // a later wait.
                                    released = true;
                                    (void)MessageLoop::postTask(self, [&] { ran.push_back(4); });
                                  }),
            kPlatformOk);
  ASSERT_EQ(MessageLoop::postTask(self, [&] { ran.push_back(3); }), kPlatformOk);
  // Runs the first task, whose inner wait runs the second and third before it returns: 1, 2, 3,
  // then 10.
  MessageLoop::waitForMessages(0, false);
  EXPECT_TRUE(released) << "the wait inside the first task never saw the second";
  // Picks up the task that the second one posted, which puts 4 after 10. Nothing already run may
  // run again here.
  MessageLoop::waitForMessages(0, false);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 10, 4}));
}

TEST_F(MessageLoopTest, WatchedDescriptorCallsBackInsideTheLoopUntilUnwatched) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  int calls = 0;
  ASSERT_EQ(MessageLoop::watchFd(pipeFds[0],
                                 [&](int fd, short) {
                                   char byte;
                                   // The byte must be read, or the descriptor would stay ready and
                                   // the callback would be called again on the next look.
                                   ASSERT_EQ(::read(fd, &byte, 1), 1);
                                   ++calls;
                                   // GetMessage returns only for a message, so the callback posts
                                   // one to end the wait; the byte travels as its wParam.
                                   PostLocalMessage(0, kMsgUser, static_cast<WParam>(byte), 0);
                                 }),
            kPlatformOk);
  ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
  Msg msg;
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  EXPECT_EQ(msg.wParam, static_cast<WParam>('x'));
  // The second byte then stays unread in the pipe, and the peek must neither call back nor find a
  // message.
  MessageLoop::unwatchFd(pipeFds[0]);
  ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
  EXPECT_EQ(calls, 1);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// One wait over several ready descriptors, fewer and more than a wait keeps
// on its stack: each watch is called once, a watch that the first callback
// removes is not called, and the first callback, which removes itself too,
// runs to its end.
TEST_F(MessageLoopTest, OneWaitCallsEveryReadyWatchOnceButNotOnesRemovedMeanwhile) {
  for (const int count : {2, 6, 7, 9}) {
    SCOPED_TRACE(count);
    std::vector<int> reads(count), writes(count), calls(count, 0);
    for (int i = 0; i < count; ++i) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      reads[i] = fds[0];
      writes[i] = fds[1];
    }
    for (int i = 0; i < count; ++i) {
      // i is captured by value because the callbacks run after this loop has ended; the vectors
      // are captured by reference and outlive the watches.
      ASSERT_EQ(MessageLoop::watchFd(reads[i],
                                     [&, i](int fd, short) {
                                       char byte;
                                       ASSERT_EQ(::read(fd, &byte, 1), 1);
                                       if (i == 0) {
                                         // The test relies on the first watch being called before
                                         // the last one. With count 2 these two calls remove both
                                         // watches while one of them is running.
                                         MessageLoop::unwatchFd(reads[count - 1]);
                                         MessageLoop::unwatchFd(reads[0]);
                                       }
                                       // Uses the captured state after the watch has removed
                                       // itself, so the callback object must stay alive until the
                                       // call returns.
                                       ++calls[i];
                                     }),
                kPlatformOk);
      ASSERT_EQ(::write(writes[i], "x", 1), 1);
    }
    Msg msg;
    // The callbacks post nothing, so the peek is false although it ran them. For count 6 the calls
    // are then 1, 1, 1, 1, 1, 0.
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
    std::vector<int> expected(count, 1);
    expected[count - 1] = 0;
    EXPECT_EQ(calls, expected);
    for (int i = 0; i < count; ++i) {
      // Every watch goes before its descriptor is closed and before the vectors its callback
      // refers to end with this round.
      MessageLoop::unwatchFd(reads[i]);
      ::close(reads[i]);
      ::close(writes[i]);
    }
  }
}

TEST_F(MessageLoopTest, ThousandMillisecondTimerFiresAboutFiveTimesInFiveSeconds) {
  WindowHandle window = CreateWindow("LoopTestWindow", "timer", nullptr);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(SetTimer(window, 1, 1000), 1u);
  // For window 0 the id passed in does not count; SetTimer picks one and returns it. This timer
  // ends the loop after five seconds of real time.
  TimerId stop = SetTimer(0, 0, 5000);
  ASSERT_NE(stop, 0u);
  const TimerId second = SetTimer(0, 0, 5000);
  ASSERT_NE(second, stop) << "thread timers get ids of their own";
  int fired = 0;
  Msg msg;
  while (GetMessage(&msg, 0, 0, 0) > 0) {
    if (msg.message != kMsgTimer) continue;
    // The window must be compared too, since timer ids of a window and of the thread are separate
    // and could be equal.
    if (msg.window == 0 && msg.wParam == stop) break;
    if (msg.window == window && msg.wParam == 1) ++fired;
  }
  // 5000 / 1000 gives five, but the fifth tick falls due together with the stop timer and a loaded
  // machine may run late, so one more or less is accepted.
  EXPECT_GE(fired, 4);
  EXPECT_LE(fired, 6);
  EXPECT_TRUE(KillTimer(window, 1));
  EXPECT_FALSE(KillTimer(window, 1));
  EXPECT_EQ(SetTimer(0xFFFFFF00u, 1, 1000), 0u) << "not a window of this thread";
  // The thread's timers would go on firing into the tests after this one.
  EXPECT_TRUE(KillTimer(0, stop));
  EXPECT_TRUE(KillTimer(0, second));
  DestroyWindow(window);
}

TEST(RegisterWindowMessage, SameNameGivesSameNumberInTheRegisteredRange) {
  uint32_t first = RegisterWindowMessage("NorvaneTestFirst");
  uint32_t second = RegisterWindowMessage("NorvaneTestSecond");
  EXPECT_GE(first, kMsgRegisteredFirst);
  EXPECT_LE(second, kMsgRegisteredLast);
  EXPECT_NE(first, second);
  // Only the case differs, so the number must be the same. The empty name and the one with a line
  // break get 0, which is no valid number.
  EXPECT_EQ(RegisterWindowMessage("norvanetestfirst"), first);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage("two\nlines"), 0u);
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// Does not touch t_recorder, which is null here because the test that uses it runs without the
// fixture.
LResult plainInputProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(MessageLoop, InputIsRetrievedAfterThePostedMessagesWaiting) {
  PlatformStatus s = RegisterClass(WindowClass{"InputOrder", plainInputProc, 1});
  ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
  WindowHandle window = CreateWindow("InputOrder", "", nullptr);
  ASSERT_NE(window, 0u);
  constexpr uint32_t kKey = 0x0100;
  // Both inputs are queued before the post, yet the post must come out first; A and B keep their
  // order behind it.
  ASSERT_EQ(MessageLoop::postInput(Msg{window, kKey, 'A', 0, 0}), kPlatformOk);
  ASSERT_EQ(MessageLoop::postInput(Msg{window, kKey, 'B', 0, 0}), kPlatformOk);
  ASSERT_EQ(PostMessage(window, kMsgUser, 1, 0), kPlatformOk);
  // Window 0 is no window of the thread, so this input is refused and C is missing from the three
  // messages below.
  EXPECT_EQ(MessageLoop::postInput(Msg{0, kKey, 'C', 0, 0}), kPlatformNotFound);
  std::vector<Msg> got = drainQueue(window);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, kMsgUser);
  EXPECT_EQ(got[1].wParam, 'A');
  EXPECT_EQ(got[2].wParam, 'B');
  // A destroyed window's input goes with it.
  ASSERT_EQ(MessageLoop::postInput(Msg{window, kKey, 'D', 0, 0}), kPlatformOk);
  DestroyWindow(window);
  EXPECT_TRUE(drainQueue().empty());
}

// Each window of a ring passes the message it gets to the next one (slot 0)
// and counts what it handled (slot 1). With wParam 1 it asks itself a second
// message instead, which answers whether the first is still being handled.
constexpr uint32_t kPassed = kMsgUser + 9;
constexpr uint32_t kAnswered = kMsgUser + 10;

// Counts kPassed as 1 and kAnswered as 10 in slot 1, so that the sum tells which ones came. The
// window where forwarding stops returns 100 and each window before it adds 1.
LResult forwardingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kPassed) {
    SetWindowData(window, 1, GetWindowData(window, 1) + 1);
    LResult answer = -1;
    // The window is still handling kPassed here, but kAnswered is another message and so gets
    // through. -5 would show that it was refused.
    if (wParam == 1) return ForwardMessage(window, kAnswered, 0, 0, &answer) ? answer : -5;
    const auto next = static_cast<WindowHandle>(GetWindowData(window, 0));
    // False when the next window is already handling kPassed, which is what ends a trip round the
    // ring.
    if (!ForwardMessage(next, kPassed, wParam, lParam, &answer)) return 100;
    return answer + 1;
  }
  if (message == kAnswered) {
    SetWindowData(window, 1, GetWindowData(window, 1) + 10);
    return IsHandlingMessage(window, kPassed) ? 1 : 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(MessageLoopTest, AForwardedMessageIsHandledOnceByEachWindowItPassesThrough) {
  ASSERT_EQ(RegisterClass(WindowClass{"LoopTestForwarder", forwardingProc, 2}), kPlatformOk);
  struct Ring {
    const char* name;
    int size;
    int firstTarget;
  };
  // A frame and its child passing a key to each other, entered at either end,
  // and a longer ring; a message that goes round ends where it came back.
  const Ring rings[] = {{"two, entered at the first", 2, 0},
                        {"two, entered at the second", 2, 1},
                        {"three", 3, 0},
                        {"one passing to itself", 1, 0}};
  // With two windows the first forwards to the second, whose forward back is refused. The second
  // returns 100 and the first 101, which is 100 + 2 - 1; three windows give 102 and one gives 100.
  for (const Ring& ring : rings) {
    std::vector<WindowHandle> windows;
    for (int i = 0; i < ring.size; ++i)
      windows.push_back(CreateWindow("LoopTestForwarder", ring.name, nullptr));
    for (int i = 0; i < ring.size; ++i)
      SetWindowData(windows[i], 0, static_cast<intptr_t>(windows[(i + 1) % ring.size]));
    // Every window handles the message once; the last one finds the first
    // still handling it and sends nothing.
    EXPECT_EQ(SendMessage(windows[ring.firstTarget], kPassed, 0, 0), 100 + ring.size - 1)
        << ring.name;
    for (WindowHandle window : windows) {
      EXPECT_EQ(GetWindowData(window, 1), 1) << ring.name;
      // The mark of a message being handled must be gone once the send has returned, or the next
      // one would be refused.
      EXPECT_FALSE(IsHandlingMessage(window, kPassed)) << ring.name;
      DestroyWindow(window);
    }
  }
  // The next test registers the same class name and expects kPlatformOk, so the name must be freed
  // here.
  EXPECT_EQ(UnregisterClass("LoopTestForwarder"), kPlatformOk);
}

TEST_F(MessageLoopTest, ForwardingStopsOnlyTheSameMessageToAWindowAlreadyHandlingIt) {
  ASSERT_EQ(RegisterClass(WindowClass{"LoopTestForwarder", forwardingProc, 2}), kPlatformOk);
  WindowHandle window = CreateWindow("LoopTestForwarder", "alone", nullptr);
  // Another message reaches a window that is handling one, and it can see
  // which one it is handling; from outside it is handling none.
  EXPECT_EQ(SendMessage(window, kPassed, 1, 0), 1);
  // 1 for kPassed and 10 for kAnswered: each was handled once.
  EXPECT_EQ(GetWindowData(window, 1), 11);
  // Starts at a value the procedure does not return for kAnswered, so the 0 checked below must
  // have been written by the call.
  LResult answer = -1;
  EXPECT_TRUE(ForwardMessage(window, kAnswered, 0, 0, &answer));
  EXPECT_EQ(answer, 0);
  // Window 0 cannot be forwarded to, so the result is false and the answer reads 0.
  EXPECT_FALSE(ForwardMessage(0, kPassed, 0, 0, &answer));
  EXPECT_EQ(answer, 0);
  DestroyWindow(window);
  EXPECT_EQ(UnregisterClass("LoopTestForwarder"), kPlatformOk);
}

}  // namespace
}  // namespace norvane
