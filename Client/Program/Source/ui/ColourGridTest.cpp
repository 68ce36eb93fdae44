/*
 * Tests the colour grid, the diff marker and the unit conversions through real windows and a
 * device context with fixed metrics. The fixture makes a parent window whose procedure counts
 * commands, and grid() puts a child into it; the tests then talk to the control by messages, as a
 * dialog would, and check the replies. Registration has to come before the first CreateWindowEx,
 * and the command count starts again at 0 with each fixture test.
 */
#include "Client/Program/Source/ui/ColourGrid.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/ui/DeviceUnits.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace ui_test;

// SetUp resets this count but not g_lastCommand, so look at g_lastCommand only after the count
// shows that a command arrived.
int g_commands = 0;
WParam g_lastCommand = 0;
constexpr const char* kParentClass = "C18GridParent";
// Returning 0 keeps a counted command from DefWindowProc; other messages go through to it
// unchanged.
LResult parentProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgCommand) {
    ++g_commands;
    g_lastCommand = wParam;
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class ColourGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiThread();
    RegisterClassOnce(WindowClass{kParentClass, parentProc, 1});
    ASSERT_EQ(RegisterColourGridClass(), 1);
    ASSERT_EQ(RegisterDiffMarkerClass(), 1);
    parent_ = CreateWindowEx(0, kParentClass, "parent", 0, 0, 0, 800, 600, 0, 0, nullptr);
    g_commands = 0;
  }
  void TearDown() override { DestroyWindow(parent_); }
  WindowHandle grid(int width, int height, int cells) {
    // The child id 77 comes back in the low word of the command that
    // ArrowKeysStopAtTheEdgesAndClicksNotifyTheParent checks.
    WindowHandle made = CreateWindowEx(0, kColourGridClass, "", kWsChild | kWsVisible, 0, 0, width,
                                       height, parent_, 77, nullptr);
    SendMessage(made, kHueSetCount, static_cast<WParam>(cells), 0);
    return made;
  }
  WindowHandle parent_ = 0;
};

TEST_F(ColourGrid, SixteenCellsLieInOneRowWhenWideAndInFourRowsWhenSquare) {
  const ColourGridLayout wide = LayOutColourGrid(16, 644, 34);
  EXPECT_EQ(wide.columns, 16);
  EXPECT_EQ(wide.rows, 1);
  const ColourGridLayout square = LayOutColourGrid(16, 204, 204);
  EXPECT_EQ(square.columns, 4);
  EXPECT_EQ(square.rows, 4);
  // 204 / 4 would be 51, so the expected 50 shows that a few pixels of the width are kept out of
  // the cells.
  EXPECT_EQ(square.cellWidth, 50);
  WindowHandle window = grid(204, 204, 16);
  EXPECT_EQ(SendMessage(window, kHueGetCount, 0, 0), 16);
  // With lParam 1 the count may be changed to fill the rows: 15 asked for gives 16.
  EXPECT_EQ(SendMessage(window, kHueSetCount, 15, 1), 16);  // fitted to 4 x 4
}

TEST_F(ColourGrid, TheTwoHundredFiftySeventhColourEvictsTheLeastRecentIntoTheLastCell) {
  WindowHandle window = grid(512, 512, 256);
  // Fills the grid so that cell i holds red i; the next new colour must then push one out.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(SendMessage(window, kHueAddRecent, 0, static_cast<LParam>(Rgb(i, 0, 0))), i);
  }
  SendMessage(window, kHueTouch, 0, 0);  // red 0 is used now; red 1 is the oldest
  EXPECT_EQ(SendMessage(window, kHueNextByUse, 0, static_cast<LParam>(kEmptyCell)), Rgb(1, 0, 0));
  EXPECT_EQ(SendMessage(window, kHueAddRecent, 0, static_cast<LParam>(Rgb(0, 0, 255))), 255);
  EXPECT_EQ(SendMessage(window, kHueGetColour, 255, 0), Rgb(0, 0, 255));
  EXPECT_EQ(SendMessage(window, kHueGetColour, 0, 0), Rgb(0, 0, 0));
  // Red 1 left cell 1 and the later cells moved down by one, so red 2 is now in cell 1 and red 5
  // in cell 4.
  EXPECT_EQ(SendMessage(window, kHueGetColour, 1, 0), Rgb(2, 0, 0));
  EXPECT_EQ(SendMessage(window, kHueFind, 1, static_cast<LParam>(Rgb(1, 0, 0))), -1);
  // An existing colour is found again, not added.
  EXPECT_EQ(SendMessage(window, kHueAddRecent, 0, static_cast<LParam>(Rgb(5, 0, 0))), 4);
}

TEST_F(ColourGrid, NearestCellIsFoundByDistanceAndWhiteFindsTheLastBlackCell) {
  WindowHandle window = grid(200, 50, 4);
  const ColorRef cells[] = {Rgb(0, 0, 0), Rgb(100, 100, 100), Rgb(200, 0, 0), Rgb(0, 200, 0)};
  for (int i = 0; i < 4; ++i) SendMessage(window, kHueSetColour, i, static_cast<LParam>(cells[i]));
  // wParam 0 asks for the nearest cell: grey 110 is 10 away from cell 1 in each channel. wParam 1
  // asks for an exact match, and the same grey gives -1.
  EXPECT_EQ(SendMessage(window, kHueFind, 0, static_cast<LParam>(Rgb(110, 110, 110))), 1);
  EXPECT_EQ(SendMessage(window, kHueFind, 1, static_cast<LParam>(Rgb(110, 110, 110))), -1);
  for (int i = 0; i < 4; ++i)
    SendMessage(window, kHueSetColour, i, static_cast<LParam>(Rgb(0, 0, 0)));
  // Four black cells are equally far from white; the expected answer is the last index, 3, not the
  // first.
  EXPECT_EQ(SendMessage(window, kHueFind, 0, static_cast<LParam>(Rgb(255, 255, 255))), 3);
}

TEST_F(ColourGrid, ArrowKeysStopAtTheEdgesAndClicksNotifyTheParent) {
  WindowHandle window = grid(204, 204, 16);   // 4 x 4
  // Cells count along the rows, so index = row * 4 + column, and lParam carries the repeat count.
  // The first row ends at 3, and two rows down is 3 + 2 * 4 = 11.
  SendMessage(window, kMsgKeyDown, 0x27, 9);  // Right x 9 stops at the row's end
  EXPECT_EQ(SendMessage(window, kHueGetCurrent, 0, 0), 3);
  SendMessage(window, kMsgKeyDown, 0x28, 2);  // Down x 2
  EXPECT_EQ(SendMessage(window, kHueGetCurrent, 0, 0), 11);
  SendMessage(window, kMsgKeyDown, 0x28, 5);  // Down beyond the last row steps back
  EXPECT_EQ(SendMessage(window, kHueGetCurrent, 0, 0), 15);
  SendMessage(window, kMsgKeyDown, 0x25, 9);  // Left stops at the row's start
  EXPECT_EQ(SendMessage(window, kHueGetCurrent, 0, 0), 12);
  SendMessage(window, kMsgKeyDown, 0x20, 1);  // Space clicks
  EXPECT_EQ(g_commands, 1);
  // The low word is the child's id, the high word the notification code.
  EXPECT_EQ(g_lastCommand, MakeWParam(77, 2));
}

TEST_F(ColourGrid, DiffMarkerClickPostsOneCommand) {
  WindowHandle marker = CreateWindowEx(0, kDiffMarkerClass, "", kWsChild | kWsVisible | kWsTabStop,
                                       0, 0, 9, 9, parent_, 1446, nullptr);
  // The tab stop asked for at creation must be gone from the window's style afterwards.
  EXPECT_EQ(GetWindowLongPtr(marker, kGwlStyle) & kWsTabStop, 0);
  SendMessage(marker, kMsgLButtonDown, 0, 0);
  SendMessage(marker, kMsgLButtonUp, 0, 0);
  EXPECT_EQ(g_commands, 0);  // posted, not sent
  // The posted command reaches parentProc only once the message queue is run.
  Pump();
  EXPECT_EQ(g_commands, 1);
  EXPECT_EQ(LowWord(g_lastCommand), 1446u);
}

TEST(DeviceUnits, ConversionsRoundAndKeepTheSign) {
  EnsureUiThread();
  // At 96 pixels an inch a pixel is 1440 / 96 = 15 twips, and 12 points are 12 * 96 / 72 = 16
  // pixels.
  DcHandle dc = CreateFixedMetricDc(100, 100, 96, 24);
  EXPECT_EQ(TwipsToPixelsY(-1440, dc), -96);
  EXPECT_EQ(TwipsToPixelsX(1440, dc), 96);
  EXPECT_EQ(PixelsToTwipsY(-96, dc), -1440);
  EXPECT_EQ(PixelsToTwipsX(1, dc), 15);
  EXPECT_EQ(PointsToPixels(dc, 12), 16);
  EXPECT_EQ(PixelsToPoints(dc, 16), 12);
  DeleteDC(dc);
  EXPECT_EQ(TwipsToPixelsY(-1440, 0), -96);  // the screen is 96 dpi offscreen
}

}  // namespace
}  // namespace norvane
