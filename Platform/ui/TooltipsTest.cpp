/*
 * Drives the tooltip control with messages alone, the way a tool window would, and checks which
 * tool it takes as current and when its tip shows. The fixture makes an owner window and a tip
 * control for each test. A test adds tools, relays made-up mouse messages, then reads the current
 * tool or forces the tip with kTtmPopup, so nothing waits for the initial delay. The owner's
 * window procedure answers text requests from g_answer and records what it hears in g_requests and
 * g_heard. These globals outlive a test, so SetUp resets them.
 */
#include "Platform/ui/Tooltips.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The tool window: answers text requests with the text of its tool id.
std::u16string g_answer;
// Counts text requests only, so a test can tell a tip that asked its window from one that used
// stored text or never asked.
int g_requests = 0;
// The show and pop notifications heard, with their tool ids.
std::vector<std::pair<uint32_t, uintptr_t>> g_heard;

LResult ToolOwnerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNotify) {
    auto* info = reinterpret_cast<ToolTipDispInfoW*>(lParam);
    if (info->header.code == kTtnShow || info->header.code == kTtnPop) {
      g_heard.emplace_back(info->header.code, info->header.id);
      return 0;
    }
    if (info->header.code == kTtnGetDispInfoW) {
      ++g_requests;
      // Leaves room for the terminator: of an answer of 100 units, 79 are copied and buffer[79]
      // becomes 0.
      const size_t n = std::min<size_t>(g_answer.size(), kToolTipBufferSize - 1);
      std::copy_n(g_answer.data(), n, info->buffer);
      info->buffer[n] = 0;
      return 0;
    }
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class TooltipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InitCommonControls();
    RegisterClassOnce(WindowClass{"TooltipOwner", ToolOwnerProc, 1});
    owner_ = CreateWindowEx(0, "TooltipOwner", "", kWsPopup | kWsVisible, 10, 10, 300, 200, 0, 0,
                            nullptr);
    // kTtsAlwaysTip lets tips show though no test activates the owner, and kTtsNoPrefix keeps an
    // '&' in the text.
    tip_ =
        CreateWindowEx(0, kTooltipClass, "", kWsPopup | kTtsNoPrefix | kTtsAlwaysTip, kCwUseDefault,
                       kCwUseDefault, kCwUseDefault, kCwUseDefault, 0, 0, nullptr);
    ASSERT_NE(tip_, 0u);
    g_answer.clear();
    g_requests = 0;
    g_heard.clear();
  }
  void TearDown() override {
    DestroyWindow(tip_);
    DestroyWindow(owner_);
    ui_test::Pump();
  }
  void add(uintptr_t id, Rect rect, char16_t* text = kTextCallback) {
    ToolInfo info;
    info.window = owner_;
    info.id = id;
    info.rect = rect;
    info.text = text;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(SendMessage(tip_, kTtmAddTool, 0, reinterpret_cast<LParam>(&info)), 1);
  }
  void remove(uintptr_t id) {
    ToolInfo info;
    info.window = owner_;
    info.id = id;
    SendMessage(tip_, kTtmDelTool, 0, reinterpret_cast<LParam>(&info));
  }
  void relay(uint32_t message, int x, int y) {
    // Packs x into the low and y into the high 16 bits. Masking keeps negative values apart: (20,
    // -10) gives 0xFFF60014 in the low 32 bits.
    Msg msg{owner_, message, 0, static_cast<LParam>((x & 0xFFFF) | ((y & 0xFFFF) << 16)), 0};
    SendMessage(tip_, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&msg));
  }
  // The id of the tool the mouse is on, -1 for none.
  intptr_t current() {
    ToolInfo info;
    // A tool whose id is uintptr_t(-1) would read the same as no tool, so this helper suits only
    // tests with other ids.
    if (SendMessage(tip_, kTtmGetCurrentTool, 0, reinterpret_cast<LParam>(&info)) == 0) return -1;
    return static_cast<intptr_t>(info.id);
  }
  intptr_t count() { return SendMessage(tip_, kTtmGetToolCount, 0, 0); }

  WindowHandle owner_ = 0;
  WindowHandle tip_ = 0;
};

TEST_F(TooltipsTest, ToolsAreNamedByWindowAndIdAndReplacedWhenAddedAgain) {
  add(1, Rect{0, 0, 10, 10});
  add(2, Rect{10, 0, 20, 10});
  add(1, Rect{0, 20, 10, 30});
  EXPECT_EQ(count(), 2);
  relay(kMsgMouseMove, 5, 5);
  EXPECT_EQ(current(), -1) << "the replaced rectangle no longer holds the tool";
  relay(kMsgMouseMove, 5, 25);
  EXPECT_EQ(current(), 1);
  remove(1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(current(), -1) << "deleting the current tool forgets it";
  // A default ToolInfo names no window, and the control must answer 0 for it.
  ToolInfo refused;
  EXPECT_EQ(SendMessage(tip_, kTtmAddTool, 0, reinterpret_cast<LParam>(&refused)), 0);
}

TEST_F(TooltipsTest, RelayedMovesFollowTheToolUnderTheMouse) {
  add(7, Rect{0, 0, 50, 20});
  add(8, Rect{0, 20, 50, 40});
  // Right and bottom edges lie outside a tool: x = 50 hits nothing, (0, 20) belongs to tool 8 and
  // not 7, and y = 40 is below both.
  const struct {
    int x, y;
    intptr_t tool;
  } moves[] = {{5, 5, 7}, {49, 39, 8}, {50, 5, -1}, {0, 20, 8}, {10, 40, -1}};
  for (const auto& move : moves) {
    relay(kMsgMouseMove, move.x, move.y);
    EXPECT_EQ(current(), move.tool) << move.x << "," << move.y;
  }
}

TEST_F(TooltipsTest, ShownTipAsksItsWindowForTheTextEachTime) {
  add(3, Rect{0, 0, 50, 20});
  g_answer = u"Open the picture";
  relay(kMsgMouseMove, 5, 5);
  SendMessage(tip_, kTtmPopup, 0, 0);
  EXPECT_TRUE(IsWindowVisible(tip_));
  EXPECT_EQ(GetWindowText(tip_), u"Open the picture");
  relay(kMsgLButtonDown, 5, 5);
  EXPECT_FALSE(IsWindowVisible(tip_)) << "a click hides the tip";
  // The click hid the tip but the tool stays current, so kTtmPopup works without another move and
  // must fetch the new text.
  g_answer = u"Changed";
  SendMessage(tip_, kTtmPopup, 0, 0);
  EXPECT_EQ(GetWindowText(tip_), u"Changed");
  EXPECT_EQ(g_requests, 2);
}

TEST_F(TooltipsTest, EmptyTextOrInactiveControlShowsNoTip) {
  add(3, Rect{0, 0, 50, 20});
  relay(kMsgMouseMove, 5, 5);
  SendMessage(tip_, kTtmPopup, 0, 0);
  EXPECT_FALSE(IsWindowVisible(tip_)) << "no text, no tip";
  g_answer = u"Tip";
  SendMessage(tip_, kTtmActivate, 0, 0);
  SendMessage(tip_, kTtmPopup, 0, 0);
  EXPECT_FALSE(IsWindowVisible(tip_));
  // Still the one request from the first popup: an inactive control does not even ask for the
  // text.
  EXPECT_EQ(g_requests, 1);
  SendMessage(tip_, kTtmActivate, 1, 0);
  SendMessage(tip_, kTtmPopup, 0, 0);
  EXPECT_TRUE(IsWindowVisible(tip_));
}

TEST_F(TooltipsTest, StoredTextIsCopiedWhenTheToolIsAdded) {
  std::u16string text = u"Name & place";
  add(uintptr_t(-1), Rect{0, -50, 300, 0}, text.data());
  // Changes the caller's string after the add, so a control that kept only the pointer could not
  // show the old text.
  text = u"gone";
  relay(kMsgMouseMove, 20, -10);
  SendMessage(tip_, kTtmPopup, 0, 0);
  EXPECT_EQ(GetWindowText(tip_), u"Name & place");
  EXPECT_EQ(g_requests, 0);
}

TEST_F(TooltipsTest, AWindowToolIsThatWindowAndItsOwnerHearsTheTipShowAndPop) {
  const WindowHandle child = CreateWindowEx(0, "TooltipOwner", "", kWsChild | kWsVisible, 100, 100,
                                            20, 20, owner_, 5, nullptr);
  ToolInfo info;
  info.flags = kTtfIdIsHwnd;
  info.window = owner_;
  info.id = static_cast<uintptr_t>(child);
  info.text = kTextCallback;
  ASSERT_EQ(SendMessage(tip_, kTtmAddTool, 0, reinterpret_cast<LParam>(&info)), 1);
  g_answer = u"Child";
  // The move comes from the child itself, not the owner, and its position plays no part in finding
  // a whole-window tool.
  Msg onChild{child, kMsgMouseMove, 0, 0, 0};
  SendMessage(tip_, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&onChild));
  EXPECT_EQ(current(), static_cast<intptr_t>(child)) << "anywhere on the window";
  SendMessage(tip_, kTtmPopup, 0, 0);
  EXPECT_TRUE(IsWindowVisible(tip_));
  relay(kMsgLButtonDown, 5, 5);
  EXPECT_FALSE(IsWindowVisible(tip_));
  // Both notifications carry the child's handle as id, in this order. The text request between
  // them is counted elsewhere and not listed here.
  const std::vector<std::pair<uint32_t, uintptr_t>> heard{{kTtnShow, info.id}, {kTtnPop, info.id}};
  EXPECT_EQ(g_heard, heard);
  DestroyWindow(child);
}

}  // namespace
}  // namespace norvane
