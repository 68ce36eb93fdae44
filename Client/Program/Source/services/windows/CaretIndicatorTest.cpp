/*
 * Tests the caret indicator over a real popup window with a caret, and the fading icon by itself.
 * The fixture replaces the indicator's clock with g_now, so a test moves time by setting that
 * variable and sending the timer message; nothing waits. What was painted is read back as the
 * opacity of a pixel, and messages for the editor are posted and pumped rather than sent. TearDown
 * hides the indicator and removes the fake clock, so that neither carries over into the next test.
 */
#include "Client/Program/Source/services/windows/CaretIndicator.h"

#include <gtest/gtest.h>

#include <QImage>

#include "Platform/ui/Caret.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

std::uint32_t g_now = 0;
std::uint32_t FakeClock() { return g_now; }

// Packs x into the low 16 bits and y into the next 16, as mouse messages carry them. The masks
// keep a negative x from spilling into y: x = -1, y = 2 gives 0x0002FFFF.
LParam PointLParam(Point p) { return static_cast<LParam>((p.x & 0xFFFF) | ((p.y & 0xFFFF) << 16)); }

class CaretIndicatorTest : public ::testing::Test {
 protected:
  // The editor needs its caret before a test calls show, which fails without one. The clock starts
  // at 50000, the base from which the tests count elapsed time.
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{"CaretTestEdit", DefWindowProc, 1});
    editor_ = CreateWindowEx(0, "CaretTestEdit", "", kWsPopup | kWsVisible, 100, 100, 300, 200, 0,
                             0, nullptr);
    ASSERT_TRUE(CreateCaret(editor_, 1, 16));
    SetCaretPos(40, 30);
    g_now = 50000;
    CaretIndicator::setClockForTests(FakeClock);
  }
  void TearDown() override {
    if (CaretIndicator::window() != 0) ShowWindow(CaretIndicator::window(), kSwHide);
    CaretIndicator::setClockForTests(nullptr);
    DestroyCaret();
    DestroyWindow(editor_);
    ui_test::Pump();
  }

  Point caretOnScreen() {
    Point caret;
    GetCaretPos(&caret);
    MapWindowPoints(editor_, 0, &caret, 1);
    return caret;
  }
  bool shown() { return IsWindowVisible(CaretIndicator::window()); }
  void timer() { SendMessage(CaretIndicator::window(), kMsgTimer, 1, 0); }
  // The opacity painted at a point of the indicator.
  int alphaAt(int x, int y) {
    const WindowHandle indicator = CaretIndicator::window();
    InvalidateRect(indicator, nullptr, true);
    SendMessage(indicator, kMsgPaint, 0, 0);
    const DcHandle dc = GetDC(indicator);
    const int alpha = qAlpha(DcImage(dc)->pixel(x, y));
    ReleaseDC(indicator, dc);
    return alpha;
  }
  // A message for the editor as the queue would hand it out.
  void feed(uint32_t message, WParam wParam, LParam lParam) {
    PostLocalMessage(editor_, message, wParam, lParam);
    ui_test::Pump();
  }

  WindowHandle editor_ = 0;
};

TEST_F(CaretIndicatorTest, ShowsCentredOnTheCaretAndLetsTheMouseThrough) {
  ASSERT_NE(CaretIndicator::show(editor_, kIndicatorNotFound), 0);
  const WindowHandle indicator = CaretIndicator::window();
  EXPECT_TRUE(shown());
  const Point caret = caretOnScreen();
  const int cx = GetSystemMetrics(kSmCxIcon), cy = GetSystemMetrics(kSmCyIcon);
  Rect rect;
  ASSERT_TRUE(GetWindowRect(indicator, &rect));
  // The far edges use cx - cx / 2 so that an odd size keeps its full width: with cx = 33 the icon
  // reaches 16 to the left and 17 to the right.
  EXPECT_EQ(rect, (Rect{caret.x - cx / 2, caret.y - cy / 2, caret.x + cx - cx / 2,
                        caret.y + cy - cy / 2}));
  const auto exStyle = static_cast<uint32_t>(GetWindowLongPtr(indicator, kGwlExStyle));
  EXPECT_EQ(exStyle & (kWsExToolWindow | kWsExTopmost | kWsExLayered | kWsExTransparent),
            kWsExToolWindow | kWsExTopmost | kWsExLayered | kWsExTransparent);
  EXPECT_EQ(SendMessage(indicator, kMsgNcHitTest, 0, PointLParam(caret)), kHtTransparent);
  ui_test::Pump();
  EXPECT_EQ(WindowFromPoint(caret), editor_) << "a click at the icon reaches the editor";
  EXPECT_EQ(alphaAt(0, 0), 0) << "the icon's transparent corner stays see-through";
}

TEST_F(CaretIndicatorTest, FadesOverTwoSecondsThenHides) {
  ASSERT_NE(CaretIndicator::show(editor_, kIndicatorNotFound), 0);
  // The expected opacity falls in a straight line, 255 * (1 - elapsed / 2000): 500 ms gives
  // 191.25, 1000 ms gives 127.5 and 1800 ms gives 25.5. The tolerance of 2 below absorbs the
  // rounding.
  const struct {
    std::uint32_t elapsed;
    int alpha;
  } steps[] = {{0, 255}, {500, 191}, {1000, 128}, {1800, 26}};
  for (const auto& step : steps) {
    g_now = 50000 + step.elapsed;
    timer();
    ASSERT_TRUE(shown()) << step.elapsed;
    EXPECT_NEAR(alphaAt(16, 16), step.alpha, 2) << step.elapsed;
  }
  // One millisecond before the end the icon is practically see-through, yet the window is still
  // up; it goes at exactly 2000.
  g_now = 50000 + 1999;
  timer();
  EXPECT_TRUE(shown());
  g_now = 50000 + 2000;
  timer();
  EXPECT_FALSE(shown());
}

TEST_F(CaretIndicatorTest, KeysClicksAndRealMovesHideItButAJitterDoesNot) {
  const int dx = GetSystemMetrics(kSmCxDoubleClk);
  const struct {
    const char* name;
    uint32_t message;
    int moveX, moveY;
    bool staysShown;
  } events[] = {
      {"jitter inside the double-click size", kMsgMouseMove, dx - 1, -(dx - 1), true},
      {"move to the double-click width", kMsgMouseMove, dx, 0, false},
      {"move down by the double-click height", kMsgMouseMove, 0, GetSystemMetrics(kSmCyDoubleClk),
       false},
      {"key press", kMsgKeyDown, 0, 0, false},
      {"character", kMsgChar, 0, 0, false},
      {"left click", kMsgLButtonDown, 0, 0, false},
      {"right click", kMsgRButtonDown, 0, 0, false},
  };
  for (const auto& event : events) {
    ASSERT_NE(CaretIndicator::show(editor_, kIndicatorNotFound), 0);
    ASSERT_TRUE(shown());
    // The offsets are added to the cursor's screen position and the sum is mapped to the editor,
    // since mouse messages carry client coordinates. Key and click rows have no offset, so there
    // the message alone must hide the indicator.
    Point at = GetCursorPos();
    at.x += event.moveX;
    at.y += event.moveY;
    MapWindowPoints(0, editor_, &at, 1);
    feed(event.message, event.message == kMsgKeyDown ? 'A' : 0, PointLParam(at));
    EXPECT_EQ(shown(), event.staysShown) << event.name;
    // Needed after the jitter row, which leaves it visible, so that the next row starts from a
    // hidden window.
    ShowWindow(CaretIndicator::window(), kSwHide);
  }
}

TEST_F(CaretIndicatorTest, ASecondShowRestartsTheFadeAtTheNewCaret) {
  ASSERT_NE(CaretIndicator::show(editor_, kIndicatorNotFound), 0);
  // 1500 ms into the first fade. Without a restart that fade would be over 500 ms later, and the
  // check at 2.5 s would find the window hidden.
  g_now += 1500;
  SetCaretPos(120, 90);
  ASSERT_NE(CaretIndicator::show(editor_, kIndicatorNotFound), 0);
  Rect rect;
  GetWindowRect(CaretIndicator::window(), &rect);
  const Point caret = caretOnScreen();
  EXPECT_EQ(rect.left, caret.x - GetSystemMetrics(kSmCxIcon) / 2);
  EXPECT_EQ(rect.top, caret.y - GetSystemMetrics(kSmCyIcon) / 2);
  EXPECT_NEAR(alphaAt(16, 16), 255, 2) << "full strength again";
  g_now += 1000;  // 2.5 s after the first show
  timer();
  EXPECT_TRUE(shown());
  EXPECT_NEAR(alphaAt(16, 16), 128, 2);
  g_now += 1000;
  timer();
  EXPECT_FALSE(shown());
}

TEST_F(CaretIndicatorTest, ShowsTheLibrarysIconAndRefusesWhatItCannotShow) {
  EXPECT_NE(CaretIndicator::show(editor_, kIndicatorNoMistakes), 0);
  EXPECT_EQ(CaretIndicator::show(editor_, 2), 0) << "no icon of that kind";
  // Hidden first, so that the last check proves the refused call did not bring the window up.
  ShowWindow(CaretIndicator::window(), kSwHide);
  DestroyCaret();
  EXPECT_EQ(CaretIndicator::show(editor_, kIndicatorNotFound), 0) << "no caret to show it at";
  EXPECT_FALSE(shown());
}

TEST(FadingIcon, RefusesANullIconAndDrawsNothingWithoutOne) {
  FadingIcon fading;
  EXPECT_EQ(fading.setIcon(0), 0);
  const DcHandle dc = CreateScreenDc();
  EXPECT_EQ(fading.draw(dc, 0, 0, 1000, 2000), 0);
  DeleteDC(dc);
}

}  // namespace
}  // namespace norvane
