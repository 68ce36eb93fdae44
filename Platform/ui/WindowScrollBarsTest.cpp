/*
 * Tests the scroll bar state, the scrolling of the backing image and the rich text control on a
 * popup window of 100 by 80. The window's procedure notes the rectangle of each paint in a global
 * list, which tests clear before the step they measure, so the list shows exactly what that step
 * caused to be painted.
 */
#include "Platform/ui/WindowScrollBars.h"

#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/RichText.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

std::vector<Rect> g_painted;

// Draws nothing between BeginPaint and EndPaint, so pixels that a test puts into the image are not
// covered by content of the procedure's own.
LResult PaintNotingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgPaint) {
    PaintInfo paint;
    BeginPaint(window, &paint);
    g_painted.push_back(paint.paint);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class WindowScrolling : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{"ScrollTestWindow", PaintNotingProc, 1});
    window = CreateWindowEx(0, "ScrollTestWindow", "", kWsPopup | kWsVisible, 0, 0, 100, 80, 0, 0,
                            nullptr);
    ASSERT_NE(window, 0u);
    ShowWindow(window, kSwShow);
    // Lets the first paint happen and then forgets it, so each test starts with an empty list.
    ui_test::Pump();
    g_painted.clear();
  }
  void TearDown() override {
    DestroyWindow(window);
    ui_test::Pump();
  }
  WindowHandle window = 0;
};

TEST_F(WindowScrolling, RangesClampThePositionAndAnEmptyRangeTakesTheBarAway) {
  int minimum = -1, maximum = -1;
  ASSERT_TRUE(GetScrollRange(window, kSbVert, &minimum, &maximum));
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 0);
  ASSERT_TRUE(SetScrollRange(window, kSbVert, 0, 50, true));
  EXPECT_NE(GetWindowLongPtr(window, kGwlStyle) & kWsVScroll, 0);
  // Returns the old position 0, while the 80 asked for is cut to the maximum, 50.
  EXPECT_EQ(SetScrollPos(window, kSbVert, 80, true), 0);
  EXPECT_EQ(GetScrollPos(window, kSbVert), 50);
  // Shrinking the range pulls the position along, from 50 to 20, without a call to SetScrollPos.
  SetScrollRange(window, kSbVert, 0, 20, true);
  EXPECT_EQ(GetScrollPos(window, kSbVert), 20);
  SetScrollRange(window, kSbVert, 0, 0, true);
  EXPECT_EQ(GetWindowLongPtr(window, kGwlStyle) & kWsVScroll, 0);
  EXPECT_EQ(GetScrollPos(window, kSbHorz), 0);  // the other bar is untouched
  // Only the horizontal bar is disabled, and the vertical one must still read enabled, as state is
  // kept per bar.
  EXPECT_TRUE(EnableScrollBar(window, kSbHorz, false));
  EXPECT_FALSE(IsScrollBarEnabled(window, kSbHorz));
  EXPECT_TRUE(IsScrollBarEnabled(window, kSbVert));
  EXPECT_FALSE(SetScrollRange(window, 7, 0, 10, true));
  EXPECT_FALSE(SetScrollRange(0x7FFFFFF0u, kSbVert, 0, 10, true));
}

// Puts one red pixel on white and follows it through a scroll; the list of painted rectangles
// shows that the moved part was not painted again.
TEST_F(WindowScrolling, ScrollWindowMovesTheImageAndRepaintsOnlyTheUncoveredStrip) {
  const DcHandle dc = GetDC(window);
  QImage* image = DcImage(dc);
  ASSERT_NE(image, nullptr);
  image->fill(Qt::white);
  image->setPixelColor(10, 10, Qt::red);
  ReleaseDC(window, dc);
  // Handles whatever the drawing and release left pending, so that the list holds only the
  // scroll's paint.
  ui_test::Pump();
  g_painted.clear();
  ASSERT_TRUE(ScrollWindow(window, 0, 20));
  ui_test::Pump();
  EXPECT_EQ(g_painted, std::vector<Rect>{(Rect{0, 0, 100, 20})})
      << "the moved part is shown, not painted again";
  const DcHandle after = GetDC(window);
  // The pixel from (10, 10) is found 20 rows lower, at (10, 30).
  EXPECT_EQ(DcImage(after)->pixel(10, 30), qRgb(255, 0, 0));
  ReleaseDC(window, after);
  ui_test::Pump();
  g_painted.clear();
  ASSERT_TRUE(ScrollWindow(window, -30, 0));
  ui_test::Pump();
  // Moving left by 30 uncovers the right edge, from 100 - 30 = 70 to 100, at full height.
  EXPECT_EQ(g_painted, std::vector<Rect>{(Rect{70, 0, 100, 80})});
}

TEST_F(WindowScrolling, RichTextKeepsItsBoldRunsColoursAndIndents) {
  const WindowHandle rich =
      CreateWindowEx(0, kRichTextClassName, "", kWsChild | kWsVisible | kEsReadOnly, 0, 0, 100, 80,
                     window, 4444, nullptr);
  ASSERT_NE(rich, 0u);
  EXPECT_TRUE(RichTextSetIndents(rich, 240, 360));
  EXPECT_TRUE(RichTextSetCharFormat(rich, 0x0000FF, 240, "MS Shell Dlg"));
  RichTextInsert(rich, u"\r\n", false);
  RichTextInsert(rich, u"Bold", true);
  RichTextInsert(rich, u" plain", false);
  RichTextInsert(rich, u" and more", false);
  const std::vector<RichTextRun> runs = RichTextRuns(rich);
  // Four insertions make three runs: the two plain pieces after the bold one share a format and
  // are joined, while the line break before it stays a run of its own.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1], (RichTextRun{u"Bold", true, 0x0000FF, 240}));
  EXPECT_EQ(runs[2].text, u" plain and more");
  int left = 0, right = 0;
  ASSERT_TRUE(RichTextIndents(rich, &left, &right));
  EXPECT_EQ(left, 240);
  EXPECT_EQ(right, 360);
  EXPECT_EQ(GetWindowText(rich), u"");  // the title stays empty
  RichTextClear(rich);
  EXPECT_TRUE(RichTextRuns(rich).empty());
  // A window of another class is refused, even though its handle is valid.
  EXPECT_FALSE(RichTextInsert(window, u"not rich text", false));
}

}  // namespace
}  // namespace norvane
