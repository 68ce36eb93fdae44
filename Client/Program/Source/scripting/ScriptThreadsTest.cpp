#include "Client/Program/Source/scripting/ScriptThreads.h"

#include <gtest/gtest.h>

#include <atomic>

#include "Client/Program/Source/scripting/InvokePacket.h"
#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

using scripting::InvokePacket;
using scripting::MacroContext;
using scripting_test::FakeScriptDispatch;
using scripting_test::TestScriptThread;

// Generous bound for anything that should happen "at once": the tests run
// beside sanitized builds on a loaded machine.
constexpr std::uint32_t kSoon = 20000;

struct ScriptThreads : testing::Test {
  MacroContext* context = new MacroContext(nullptr);
  ~ScriptThreads() override { context->Release(); }

  // Fires event "P_E" at the script from another thread, as an object's
  // connection point does.
  HRESULT fire(FakeScriptDispatch* script) {
    InvokePacket packet(context, script, u"P_E",
                        {IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr});
    return packet.queue();
  }
};

TEST_F(ScriptThreads, TheInterruptWinsWhenBothEventsAreSet) {
  platform::Event interrupt(platform::Event::Reset::kManual, true);
  platform::Event handle(platform::Event::Reset::kManual, true);
  ThreadLocal::setInterruptEvent(&interrupt);
  EXPECT_EQ(WaitOrInterrupt(&handle, 0), kHresultCancelled);
  interrupt.reset();
  EXPECT_EQ(WaitOrInterrupt(&handle, 0), 0);
  handle.reset();
  EXPECT_EQ(WaitOrInterrupt(&handle, 0), kWaitTimedOut);
  ThreadLocal::setInterruptEvent(nullptr);
  EXPECT_EQ(WaitOrInterrupt(nullptr, 0), kWaitFailed);
}

TEST_F(ScriptThreads, AnEventFiredWhileTheMacroRunsCodeIsRefusedAndNeverArrives) {
  FakeScriptDispatch script({u"P_E"}, [](const std::u16string&) { return S_OK; });
  platform::Event busyUntil(platform::Event::Reset::kManual, false);
  TestScriptThread thread(context);
  thread.start([&] { busyUntil.wait(platform::kInfinite); });
  // Refused after the slot's short wait, not held up until the code ends.
  EXPECT_EQ(fire(&script), scripting::kPacketRefused);
  busyUntil.set();
  ASSERT_TRUE(thread.ended(kSoon));
  EXPECT_EQ(script.calls, 0);
}

TEST_F(ScriptThreads, SleepZeroRunsTheWaitingPacketsOnceAndReturnsZero) {
  std::atomic<ThreadId> handlerThread{0};
  FakeScriptDispatch script({u"P_E"}, [&](const std::u16string&) {
    handlerThread = GetCurrentThreadId();
    return S_OK;
  });
  // The slot was left open, as a Sleep leaves it while it runs a packet.
  ASSERT_EQ(context->takePacket(true), nullptr);
  std::atomic<HRESULT> fired{E_FAIL};
  platform::Thread firing;
  ASSERT_EQ(firing.start([&] { fired = fire(&script); }), platform::kErrorSuccess);
  ASSERT_EQ(context->packetPosted().wait(kSoon), platform::WaitResult::kSignaled);

  HRESULT slept = E_FAIL;
  TestScriptThread thread(context);
  thread.start([&] { slept = ThreadLocal::WaitForObject(0); });
  ASSERT_TRUE(thread.ended(kSoon));
  ASSERT_EQ(firing.wait(kSoon), platform::WaitResult::kSignaled);
  EXPECT_EQ(slept, 0);
  EXPECT_EQ(fired, S_OK);
  EXPECT_EQ(script.calls, 1);
  EXPECT_EQ(handlerThread, thread.id);
  // The Sleep closed the slot behind it.
  EXPECT_EQ(fire(&script), scripting::kPacketRefused);
}

TEST_F(ScriptThreads, EventsFromAMessageLoopReachTheScriptWhileItSleepsAndWakeEndsTheSleep) {
  // The handler of the third event wakes the macro.
  std::atomic<int> handled{0};
  FakeScriptDispatch script({u"P_E"}, [&](const std::u16string&) {
    if (++handled == 3) Wake();
    return handled == 2 ? scripting::kScriptErrorReported : S_OK;
  });
  HRESULT slept = E_FAIL;
  TestScriptThread thread(context);
  thread.start([&] { slept = ThreadLocal::WaitForObject(600000); });

  // The firing object lives on a thread with a message loop (as the frame
  // thread's objects do) and fires from inside its loop.
  std::atomic<ThreadId> loopThread{0};
  std::vector<HRESULT> results;
  platform::Thread loop;
  ASSERT_EQ(loop.start([&] {
    loopThread = MessageLoop::attachCurrentThread();
    Msg msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
  }),
            platform::kErrorSuccess);
  while (loopThread == 0) RelaxProcessor();
  platform::Event allFired(platform::Event::Reset::kManual, false);
  ASSERT_EQ(MessageLoop::postTask(loopThread,
                                  [&] {
                                    for (int i = 0; i < 3; ++i) {
                                      // Each waits until the slot opens again.
                                      HRESULT hr = scripting::kPacketRefused;
                                      for (int tries = 0;
                                           hr == scripting::kPacketRefused && tries < 5000; ++tries)
                                        hr = fire(&script);
                                      results.push_back(hr);
                                    }
                                    allFired.set();
                                    PostQuitMessage(0);
                                  }),
            kPlatformOk);
  ASSERT_EQ(allFired.wait(kSoon * 3), platform::WaitResult::kSignaled);
  ASSERT_TRUE(thread.ended(kSoon));
  ASSERT_EQ(loop.wait(kSoon), platform::WaitResult::kSignaled);
  EXPECT_EQ(slept, 0);
  EXPECT_EQ(handled, 3);
  // An error the engine reported already counts as handled.
  EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK, S_OK}));
  EXPECT_EQ(script.callThread, thread.id);
}

TEST_F(ScriptThreads, AnInterruptEndsASleepAndTheWaitOfAPausedMacro) {
  for (bool paused : {false, true}) {
    if (paused) context->pause(nullptr);
    HRESULT waited = E_FAIL;
    TestScriptThread thread(context);
    thread.start([&] { waited = paused ? WaitWhilePaused() : ThreadLocal::WaitForObject(600000); });
    EXPECT_FALSE(thread.ended(50)) << paused;
    thread.interrupt.set();
    ASSERT_TRUE(thread.ended(kSoon)) << paused;
    EXPECT_EQ(waited, kHresultCancelled) << paused;
  }
  // Resumed, the paused macro goes on at once.
  HRESULT waited = E_FAIL;
  TestScriptThread thread(context);
  thread.start([&] { waited = WaitWhilePaused(); });
  context->resume();
  ASSERT_TRUE(thread.ended(kSoon));
  EXPECT_EQ(waited, 0);
  // Without a macro there is nothing to wait for.
  EXPECT_EQ(WaitWhilePaused(), 0);
}

}  // namespace
}  // namespace norvane
