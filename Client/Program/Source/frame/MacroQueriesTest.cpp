/*
 * Checks the macro queries against a fake scripting service and the wait pump against a real
 * window with posted messages. The window procedure and the pump test share globals: the procedure
 * records what arrives, and on one chosen message pumps again and clears the busy flag. The order
 * of the posted messages therefore decides what the test expects.
 */
#include "Client/Program/Source/frame/MacroQueries.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

class PausableMacro final : public MacroContext {
 public:
  bool isPaused() override { return paused; }
  bool paused = false;
};

class OneMacro final : public ScriptingServices {
 public:
  MacroContext* currentMacroContext() override { return current ? &macro : nullptr; }
  bool current = false;
  PausableMacro macro;
};

TEST(MacroQueries, FollowTheCurrentMacroAndWhetherItsThreadRuns) {
  OneMacro scripting;
  const ScopedNeighbour<ScriptingServices> installed(&scripting);
  struct Case {
    bool current, paused;
    bool running, threadRunning, waiting;
  };
  // A paused macro still counts as running: in the last row only the thread query turns false, and
  // the waiting query takes its place.
  const Case cases[] = {
      {false, false, false, false, false},
      {true, false, true, true, false},
      {true, true, true, false, true},
  };
  for (const Case& c : cases) {
    scripting.current = c.current;
    scripting.macro.paused = c.paused;
    EXPECT_EQ(IsMacroRunning(), c.running) << c.current << c.paused;
    EXPECT_EQ(IsMacroThreadRunning(), c.threadRunning) << c.current << c.paused;
    EXPECT_EQ(MacroWaitingInUIThread(), c.waiting) << c.current << c.paused;
  }
}

// What the pump's window was given, and the busy flag it clears.
std::vector<std::uint32_t> g_pumped;
int g_busy = 0;
// Starts at -1, which WaitPump does not return, so the final check also proves that the nested
// call took place.
int g_nested = -1;
constexpr std::uint32_t kNestAndStop = kMsgUser + 3;

LResult PumpedProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message >= kMsgUser && message < kMsgUser + 10) {
    g_pumped.push_back(message);
    if (message == kNestAndStop) {
      // Called while g_busy is still 1, so the result 1 can only come from the nesting mark.
      // Clearing the flag first would not stop the mark from answering, but would no longer show
      // that a busy nested pump takes nothing.
      g_nested = WaitPump(&g_busy);
      g_busy = 0;
    }
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(WaitPump, DispatchesWhileBusyPassesIdleNoticesOverAndDoesNotNest) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"WaitPumpTest", PumpedProc, 0});
  const WindowHandle window = CreateWindowEx(0, "WaitPumpTest", "", 0, 0, 0, 10, 10, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(PostMessage(window, kMsgUser + 1, 0, 0), kPlatformOk);
  ASSERT_EQ(PostMessage(window, kMsgEnterIdle, 0, 0), kPlatformOk);
  ASSERT_EQ(PostMessage(window, kMsgUser + 2, 0, 0), kPlatformOk);
  ASSERT_EQ(PostMessage(window, kNestAndStop, 0, 0), kPlatformOk);
  ASSERT_EQ(PostMessage(window, kMsgUser + 4, 0, 0), kPlatformOk);
  g_pumped.clear();
  g_busy = 1;
  // Not busy: nothing is taken.
  const int idle = 0;
  EXPECT_EQ(WaitPump(&idle), 0);
  EXPECT_TRUE(g_pumped.empty());
  EXPECT_EQ(WaitPump(&g_busy), 0);
  // The nested pump returned at once; the message that cleared the flag
  // was the last one taken.
  EXPECT_EQ(g_nested, 1);
  EXPECT_EQ(g_pumped, (std::vector<std::uint32_t>{kMsgUser + 1, kMsgUser + 2, kNestAndStop}));
  // The message posted after kNestAndStop must still be queued, which shows that the pump stopped
  // for the flag and not for an empty queue.
  Msg left;
  EXPECT_TRUE(PeekMessage(&left, window, 0, 0, kPeekRemove));
  EXPECT_EQ(left.message, kMsgUser + 4u);
  DestroyWindow(window);
}

}  // namespace
}  // namespace norvane
