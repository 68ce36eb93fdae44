/*
 * Counts black pixels in a real window to see when the caret is on its image. The window procedure
 * paints white, so inverted pixels come out black, and a caret of 2 x 16 makes 32 of them. The
 * fixture creates and paints a window for each test; the blinking test calls BlinkCaret itself
 * instead of waiting for the timer.
 */
#include "Platform/ui/Caret.h"

#include <gtest/gtest.h>

#include <QImage>

#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane {
namespace {

// Paints its whole client area white.
LResult WhiteProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgPaint) {
    PaintInfo paint;
    const DcHandle dc = BeginPaint(window, &paint);
    FillRect(dc, Rect{0, 0, 100, 60}, GetStockObject(kWhiteBrush));
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class CaretOnAWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_TRUE(windowClass_.registered());
    window = CreateWindowEx(0, "CaretTestWindow", "", kWsPopup | kWsVisible, 0, 0, 100, 60, 0, 0,
                            nullptr);
    ASSERT_NE(window, 0u);
    ui_test::Pump();
    // Sent directly so that the image is white before the first count.
    SendMessage(window, kMsgPaint, 0, 0);
  }
  void TearDown() override {
    // Comes first, while the owner still exists and its image can be restored.
    DestroyCaret();
    DestroyWindow(window);
    ui_test::Pump();
  }
  // The number of black window pixels in the rectangle.
  int blackPixels(const Rect& area) {
    const DcHandle dc = GetDC(window);
    int count = 0;
    // Right and bottom are exclusive: 10, 5, 12, 21 covers 2 columns and 16 rows.
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) count += GetPixel(dc, x, y) == Rgb(0, 0, 0);
    }
    ReleaseDC(window, dc);
    return count;
  }

  // Built before SetUp and destroyed after TearDown, so the class outlasts the window.
  ui_test::ScopedWindowClass windowClass_{WindowClass{"CaretTestWindow", WhiteProc, 0}};
  WindowHandle window = 0;
};

TEST_F(CaretOnAWindow, AShownCaretBlinksByInvertingItsPixels) {
  const Rect all{0, 0, 100, 60};
  const Rect caret{10, 5, 12, 21};
  ASSERT_TRUE(CreateCaret(window, 2, 16));
  ASSERT_TRUE(SetCaretPos(10, 5));
  EXPECT_EQ(blackPixels(all), 0) << "a new caret is hidden";
  BlinkCaret();
  EXPECT_EQ(blackPixels(all), 0) << "a hidden caret does not blink";
  ASSERT_TRUE(ShowCaret(window));
  EXPECT_EQ(blackPixels(caret), 32);
  EXPECT_EQ(blackPixels(all), 32);
  BlinkCaret();
  EXPECT_EQ(blackPixels(all), 0) << "blinked off";
  BlinkCaret();
  EXPECT_EQ(blackPixels(caret), 32) << "and on";
  // Moved, it leaves nothing where it was.
  ASSERT_TRUE(SetCaretPos(40, 20));
  EXPECT_EQ(blackPixels(caret), 0);
  EXPECT_EQ(blackPixels(Rect{40, 20, 42, 36}), 32);
  // Two hides need two shows.
  ASSERT_TRUE(HideCaret(window));
  // The hide count is now 2, so the first show below only brings it to 1 and draws nothing.
  ASSERT_TRUE(HideCaret(0));
  EXPECT_EQ(blackPixels(all), 0);
  ASSERT_TRUE(ShowCaret(window));
  EXPECT_EQ(blackPixels(all), 0);
  ASSERT_TRUE(ShowCaret(window));
  EXPECT_EQ(blackPixels(all), 32);
  EXPECT_EQ(kCaretBlinkMs, 530);
}

TEST_F(CaretOnAWindow, APaintOrScrollUnderTheCaretLeavesNoStalePixels) {
  ASSERT_TRUE(CreateCaret(window, 2, 16));
  ASSERT_TRUE(SetCaretPos(10, 5));
  ASSERT_TRUE(ShowCaret(window));
  // The paint whites over everything; the caret is put back once, inverted
  // on the new pixels.
  InvalidateRect(window, nullptr, false);
  SendMessage(window, kMsgPaint, 0, 0);
  EXPECT_TRUE(CaretIsDrawn());
  EXPECT_EQ(blackPixels(Rect{0, 0, 100, 60}), 32);
  // Had the paint whitened a caret still marked as drawn, this hide would invert white pixels and
  // leave 32 black ones.
  ASSERT_TRUE(HideCaret(window));
  EXPECT_EQ(blackPixels(Rect{0, 0, 100, 60}), 0) << "nothing stays behind";
  ASSERT_TRUE(ShowCaret(window));
  // The pixels move; the caret stays where it is.
  ScrollWindow(window, 0, 10);
  // A caret carried down with the pixels would cover rows 15 to 30, of which only 15 to 20 fall in
  // this rectangle: 12 pixels, not 32.
  EXPECT_EQ(blackPixels(Rect{10, 5, 12, 21}), 32);
  EXPECT_EQ(blackPixels(Rect{0, 0, 100, 60}), 32) << "and no moved copy of it";
}

TEST_F(CaretOnAWindow, ACaretOfAnotherWindowGoesWhenOneIsMade) {
  const WindowHandle other =
      CreateWindowEx(0, "CaretTestWindow", "", kWsPopup | kWsVisible, 0, 0, 100, 60, 0, 0, nullptr);
  ASSERT_NE(other, 0u);
  ui_test::Pump();
  SendMessage(other, kMsgPaint, 0, 0);
  ASSERT_TRUE(CreateCaret(window, 2, 16));
  ASSERT_TRUE(ShowCaret(window));
  EXPECT_EQ(blackPixels(Rect{0, 0, 100, 60}), 32);
  // No HideCaret comes before this: making the second caret has to take the first off its image.
  ASSERT_TRUE(CreateCaret(other, 2, 16));
  EXPECT_EQ(blackPixels(Rect{0, 0, 100, 60}), 0) << "the first window's caret is off its image";
  EXPECT_EQ(CaretOwner(), other);
  EXPECT_FALSE(ShowCaret(window)) << "not its caret";
  DestroyWindow(other);
  // The test makes no DestroyCaret call here; CaretOwner asks IsWindow, so a destroyed owner
  // counts as none.
  EXPECT_EQ(CaretOwner(), 0u);
}

}  // namespace
}  // namespace norvane
