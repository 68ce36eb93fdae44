/*
 * Drives a real view inside a test parent window and checks its layout, scroll positions, drawn
 * pixels and the messages it passes on. The parent's procedure records keys and commands in
 * globals, which the fixture clears before each test. Pictures are built from serialized bytes
 * with one palette entry per tile, so the colour of a pixel tells which tile lies there. The
 * fixture releases the pictures only after the parent, and with it the view, is destroyed, because
 * the view still takes its observer off its picture then.
 */
#include "Client/Program/Source/pictures/viewer/ImageView.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/viewer/CustomZoomDialog.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane {
namespace {

using picturetest::Description;
using picturetest::Serialized;
using picturetest::SerializedPicture;

// A point as a pair, to compare.
std::pair<int, int> At(Point point) { return {point.x, point.y}; }

// A 32 x 32 picture of 4 x 4 tiles of 8 x 8 at the screen's resolution
// (cells of three tiles each way), the tile in row r and column c in
// palette entry 4 r + c. Tiles are stored down the columns.
RIMAGE* TiledPicture() {
  std::vector<picturetest::Bytes> entries{{0}};
  // t runs down the columns, so the row is t % 4 and the column t / 4: t = 6 is row 2, column 1
  // and gets palette entry 4 * 2 + 1 = 9.
  for (int t = 0; t < 16; ++t) entries.push_back({static_cast<std::uint8_t>(4 * (t % 4) + t / 4)});
  return SerializedPicture(Serialized(Description(32, 32, 4, 4, 24, 24), entries));
}

// A single-tile picture of width x height in one colour.
RIMAGE* PlainPicture(int width, int height, std::uint8_t colour) {
  return SerializedPicture(
      Serialized(Description(width, height, 1, 1, width, height), {{0}, {colour}}));
}

// Reads what is on the window now, so a test has to let the view paint before it asks, as show
// does or by calling UpdateWindow.
ColorRef ViewPixel(WindowHandle window, int x, int y) {
  const DcHandle dc = GetDC(window);
  const ColorRef colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

int CountPixels(WindowHandle window, ColorRef colour) {
  Rect client;
  GetClientRect(window, &client);
  const DcHandle dc = GetDC(window);
  int count = 0;
  for (int y = 0; y < client.bottom; ++y) {
    for (int x = 0; x < client.right; ++x) count += GetPixel(dc, x, y) == colour ? 1 : 0;
  }
  ReleaseDC(window, dc);
  return count;
}

// What the parent heard: the keys the view passed on and the commands.
std::vector<WParam> gParentKeys;
std::vector<WParam> gParentCommands;
// With both of these set the parent answers Page Up by showing gPreviousPicture in gPagedView;
// while either is null it only records the key.
ImageView* gPagedView = nullptr;
RIMAGE* gPreviousPicture = nullptr;

LResult ViewParentProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgKeyDown) {
    gParentKeys.push_back(wParam);
    // As the image window's browse tool: Page Up at the top goes back.
    if (wParam == 0x21 && gPagedView != nullptr && gPreviousPicture != nullptr) {
      // A copy of the shown state in which only the picture changes, so the field stays one that
      // paint draws.
      ShownPicture shown = gPagedView->shown();
      shown.picture = gPreviousPicture;
      // Runs inside the view's own SendMessage, while the view still remembers that it is paging
      // back; that makes this show start at the bottom.
      gPagedView->show(shown);
    }
    return 0;
  }
  if (message == kMsgCommand) {
    gParentCommands.push_back(wParam);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class ImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{"ImageViewTestParent", ViewParentProc, 1});
    parent_ =
        CreateWindowEx(0, "ImageViewTestParent", "pictures", 0, 0, 0, 400, 300, 0, 0, nullptr);
    ShowWindow(parent_, kSwShow);
    // The globals outlive a test, so what an earlier one recorded is dropped here.
    gParentKeys.clear();
    gParentCommands.clear();
    barWidth_ = GetSystemMetrics(kSmCxVScroll);
    barHeight_ = GetSystemMetrics(kSmCyHScroll);
  }
  void TearDown() override {
    // The chooser of the menu test refers to that test's local variables and must not stay
    // installed after it.
    InstallPopupMenuChooser(nullptr);
    gPagedView = nullptr;
    gPreviousPicture = nullptr;
    // The view goes with its parent and calls removeObserver on its picture while doing so.
    // Releasing the pictures first could leave it with one that no longer exists.
    DestroyWindow(parent_);
    for (RIMAGE* picture : pictures_) picture->release();
  }

  // The view keeps the address of zoom_, so a test sets the zoom by writing to the fixture's
  // member before the view lays out. The view belongs to its window and is not deleted by the
  // tests.
  ImageView* makeView(int width, int height) {
    ImageView* view = ImageView::create(parent_, &zoom_, Rect{0, 0, width, height});
    EXPECT_NE(view, nullptr);
    return view;
  }
  // Takes over the caller's reference, which TearDown releases.
  RIMAGE* keep(RIMAGE* picture) {
    EXPECT_NE(picture, nullptr);
    pictures_.push_back(picture);
    return picture;
  }
  void show(ImageView* view, RIMAGE* picture, bool editMode = false) {
    ShownPicture shown;
    // paint draws a picture only for a field of 0 or more; the default of -1 would leave the view
    // black.
    shown.field = 1;
    shown.picture = picture;
    shown.editMode = editMode;
    view->show(shown);
    // Paints, runs the messages waiting in the queue and paints again, so that pixels read
    // afterwards include what those messages changed.
    UpdateWindow(view->window());
    ui_test::Pump();
    UpdateWindow(view->window());
  }

  WindowHandle parent_ = 0;
  ImageZoom zoom_;
  int barWidth_ = 0;
  int barHeight_ = 0;
  std::vector<RIMAGE*> pictures_;
};

TEST_F(ImageViewTest, AFourByFourTilePictureAtTwoHundredPercentStartsWithItsFirstTile) {
  zoom_.numerator = 2;
  // The bars' sizes are added so that 40 x 30 of the picture stay visible. At 200% the picture
  // measures 64 x 64, which leaves ranges of 64 - 40 = 24 and 64 - 30 = 34.
  ImageView* view = makeView(40 + barWidth_, 30 + barHeight_);
  show(view, keep(TiledPicture()));
  const ImageViewLayout& layout = view->layout();
  EXPECT_EQ(layout.display, (Size{64, 64}));
  ASSERT_TRUE(layout.horizontal);
  ASSERT_TRUE(layout.vertical);
  EXPECT_EQ(layout.rangeX, 24);
  EXPECT_EQ(layout.rangeY, 34);
  // Each tile is 16 x 16 on screen; the first lies at the scroll origin.
  const WindowHandle window = view->window();
  // 16 x 16 = 256 pixels: the first tile is visible as a whole and its colour appears nowhere
  // else.
  EXPECT_EQ(CountPixels(window, picturetest::DescriptionColour(0)), 256);
  EXPECT_EQ(ViewPixel(window, 15, 15), picturetest::DescriptionColour(0));
  EXPECT_EQ(ViewPixel(window, 16, 0), picturetest::DescriptionColour(1));
  EXPECT_EQ(ViewPixel(window, 0, 16), picturetest::DescriptionColour(4));
  // Column 39 / 16 = 2 and row 29 / 16 = 1 give entry 4 * 1 + 2 = 6.
  EXPECT_EQ(ViewPixel(window, 39, 29), picturetest::DescriptionColour(6));
  // Scrolled to the far corner the last tile shows at the client's.
  view->scroll(kSbHorz, kScrollToEnd);
  view->scroll(kSbVert, kScrollToEnd);
  UpdateWindow(window);
  // The same client point is now (39 + 24, 29 + 34) = (63, 63), the last pixel of the enlarged
  // picture, in row 3 and column 3: entry 15.
  EXPECT_EQ(ViewPixel(window, 39, 29), picturetest::DescriptionColour(15));
  EXPECT_EQ(ViewPixel(window, 0, 0),
            picturetest::DescriptionColour(9));  // (24, 34) on screen: (12, 17)
}

TEST_F(ImageViewTest, ScrollRangesStepsAndEndsAtAGivenClientSize) {
  ImageView* view = makeView(200, 150);
  show(view, keep(PlainPicture(400, 300, 3)));
  const ImageViewLayout& layout = view->layout();
  EXPECT_EQ(layout.client, (Size{200 - barWidth_, 150 - barHeight_}));
  EXPECT_EQ(layout.rangeX, 400 - layout.client.cx);
  EXPECT_EQ(layout.rangeY, 300 - layout.client.cy);
  const WindowHandle window = view->window();
  // Sent as messages, as a real scroll bar does, so the way through handle is tested too; later
  // requests call scroll directly for its result.
  SendMessage(window, kMsgHScroll, kScrollLineForward, 0);
  EXPECT_EQ(GetScrollPos(window, kSbHorz), HorizontalLineStep(barWidth_));
  SendMessage(window, kMsgVScroll, kScrollPageForward, 0);
  // One page can be longer than the whole range, and the position then stops at the end.
  EXPECT_EQ(GetScrollPos(window, kSbVert), std::min(PageStep(layout.client.cy), layout.rangeY));
  // If the page before already reached the end, nothing is left to move and the result is 0.
  EXPECT_EQ(view->scroll(kSbVert, kScrollToEnd),
            layout.rangeY == PageStep(layout.client.cy) ? 0 : 1);
  EXPECT_EQ(view->scroll(kSbVert, kScrollLineForward), 0);  // at the end: not moved
  EXPECT_EQ(GetScrollPos(window, kSbVert), layout.rangeY);
  EXPECT_EQ(view->scroll(kSbHorz, kScrollThumbPosition, 50), 1);
  EXPECT_EQ(GetScrollPos(window, kSbHorz), 50);
  // A picture smaller than the view is centred without bars.
  show(view, keep(PlainPicture(100, 50, 3)));
  EXPECT_FALSE(view->layout().horizontal);
  EXPECT_FALSE(view->layout().vertical);
  EXPECT_EQ(view->scroll(kSbVert, kScrollLineForward), 0);
  // The picture covers 50 to 149 across, from (200 - 100) / 2, and 50 to 99 down, from (150 - 50)
  // / 2. This point lies inside it, and the three below lie one pixel beyond its left, right and
  // upper edges.
  EXPECT_EQ(ViewPixel(window, 100, 75), picturetest::DescriptionColour(3));
  EXPECT_EQ(ViewPixel(window, 49, 75), Rgb(0, 0, 0));
  EXPECT_EQ(ViewPixel(window, 150, 75), Rgb(0, 0, 0));
  EXPECT_EQ(ViewPixel(window, 100, 49), Rgb(0, 0, 0));
}

TEST_F(ImageViewTest, ADragMovesThePictureWithinTheRangesAndNoFurther) {
  ImageView* view = makeView(200, 150);
  show(view, keep(PlainPicture(400, 300, 3)));
  const WindowHandle window = view->window();
  const ImageViewLayout layout = view->layout();
  // Packs a point the way mouse messages carry it, x in the low word and y in the high one. The
  // masks keep a negative coordinate within its own word, and the view reads it back with its
  // sign.
  auto at = [](int x, int y) {
    return static_cast<LParam>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(x & 0xFFFF));
  };
  SendMessage(window, kMsgLButtonDown, 1, at(100, 100));
  SendMessage(window, kMsgMouseMove, 1, at(90, 95));
  EXPECT_EQ(At(view->scrollPosition()), At(Point{10, 5}));
  // Far beyond the bounds: the position stops at the ends of both ranges.
  SendMessage(window, kMsgMouseMove, 1, at(-3000, -3000));
  EXPECT_EQ(At(view->scrollPosition()), At(Point{layout.rangeX, layout.rangeY}));
  // Back the other way from where the point was kept, not from -3000.
  SendMessage(window, kMsgMouseMove, 1, at(100 - layout.rangeX + 7, 100 - layout.rangeY + 3));
  // The drag had stopped with its anchor at (100 - rangeX, 100 - rangeY). The new point lies 7 to
  // the right of it and 3 below, so the position goes back by exactly that much.
  EXPECT_EQ(At(view->scrollPosition()), At(Point{layout.rangeX - 7, layout.rangeY - 3}));
  // The release moves the picture as well, to its own point, here all the way back to the start.
  SendMessage(window, kMsgLButtonUp, 0, at(3000, 3000));
  EXPECT_EQ(At(view->scrollPosition()), At(Point{0, 0}));
  // Without the button down a move is only a move.
  SendMessage(window, kMsgMouseMove, 0, at(0, 0));
  EXPECT_EQ(At(view->scrollPosition()), At(Point{0, 0}));
  // The release also has to give up the capture taken when the button went down.
  EXPECT_EQ(GetCapture(), static_cast<WindowHandle>(0));
}

// A region to draw again follows the picture when the view scrolls between
// the drawing's notice and its turn.
TEST_F(ImageViewTest, ARegionToRefreshIsInvalidatedWhereThePictureLiesByItsTurn) {
  ImageView* view = makeView(200, 150);
  show(view, keep(PlainPicture(400, 300, 3)));
  const WindowHandle window = view->window();
  ASSERT_EQ(view->scroll(kSbHorz, kScrollThumbPosition, 5), 1);
  // Paints what the scroll invalidated, so that the update region is empty before the notice is
  // sent.
  UpdateWindow(window);
  ASSERT_FALSE(GetUpdateRect(window, nullptr));
  const GdiHandle region = CreateRectRgn(10, 10, 30, 30);
  SendMessage(window, kImageRegionRefresh, region, 0);
  EXPECT_FALSE(GetUpdateRect(window, nullptr));  // not yet: its turn comes later
  // The view scrolls on while the posted message is still waiting; this is the case the two-step
  // message exists for.
  ASSERT_EQ(view->scroll(kSbHorz, kScrollThumbPosition, 20), 1);
  // Clears the second scroll's own update region, so that only the refreshed region is measured
  // below.
  UpdateWindow(window);
  Msg posted;
  // Taken from the queue by hand, not pumped, so that its lParam can be looked at before it is
  // dispatched.
  ASSERT_TRUE(PeekMessage(&posted, window, kImageRegionRefresh, kImageRegionRefresh, kPeekRemove));
  EXPECT_EQ(posted.lParam, 1);
  DispatchMessage(&posted);
  Rect waiting;
  ASSERT_TRUE(GetUpdateRect(window, &waiting));
  // Across, 10 + 5 - 20 = -5 to 30 + 5 - 20 = 15, cut off at the client's edge 0. Down nothing was
  // scrolled, so 10 to 30 stays.
  EXPECT_EQ(waiting, (Rect{0, 10, 15, 30}));
  EXPECT_EQ(GetObjectType(region), 0);  // the view deleted it
  // Handling the posted message posts no further one, or the region would go round without end.
  EXPECT_FALSE(PeekMessage(&posted, window, kImageRegionRefresh, kImageRegionRefresh, kPeekRemove));
}

// Zoom > Custom...: the dialog stands on the view's corner showing the zoom;
// OK takes a percentage in its range and the radios, Cancel nothing.
TEST_F(ImageViewTest, TheCustomZoomDialogSetsAPercentageAndWhatAHundredShows) {
  ImageView* view = makeView(200, 150);
  show(view, keep(PlainPicture(400, 300, 3)));
  const WindowHandle window = view->window();
  struct Case {
    const char16_t* typed;
    bool pixels;
    int button;
    int percent;  // afterwards
    int pixelCount;
  };
  // The cases share one zoom, so each starts from what the last one left. OK with 9, 10001 or abc
  // keeps the 10 percent but still takes the radios, while Cancel keeps both: its pixelCount of 1
  // comes from the case before. Spaces around a number do no harm.
  const Case cases[] = {
      {u"250", false, kIdOk, 250, 0},       {u"10", true, kIdOk, 10, 1},
      {u"9", false, kIdOk, 10, 0},          {u"10001", false, kIdOk, 10, 0},
      {u"abc", true, kIdOk, 10, 1},         {u"400", false, kIdCancel, 10, 1},
      {u" 10000 ", false, kIdOk, 10000, 0},
  };
  // Starts in a fit mode, so that the first OK can be seen to end it.
  zoom_.fitMode = kFitWidth;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    std::u16string shownPercent;
    Rect frame{};
    Point corner{0, 150};
    MapWindowPoints(window, 0, &corner, 1);
    // The SendMessage below returns only when the dialog is closed, so the steps that fill it in
    // and close it are queued beforehand and run inside the dialog's own message loop. The
    // captured locals are still alive then.
    QTimer::singleShot(0, [&] {
      const WindowHandle dialog = RunningCustomZoomDialog();
      ASSERT_NE(dialog, 0u);
      shownPercent = GetDlgItemText(dialog, 1099);
      GetWindowRect(dialog, &frame);
      SetDlgItemText(dialog, 1099, std::u16string(c.typed));
      SendMessage(GetDlgItem(dialog, 1100), kBmSetCheck, c.pixels ? 0 : 1, 0);
      SendMessage(GetDlgItem(dialog, 1101), kBmSetCheck, c.pixels ? 1 : 0, 0);
      SendMessage(dialog, kMsgCommand, static_cast<WParam>(c.button), 0);
    });
    // Read before the dialog changes it; this is the percentage the dialog must have shown on
    // opening.
    const int before = ZoomPercent(zoom_);
    SendMessage(window, kMsgCommand, kZoomCustomCommand, 0);
    EXPECT_EQ(RunningCustomZoomDialog(), 0u);
    const std::string expected = std::to_string(before);
    EXPECT_EQ(shownPercent, std::u16string(expected.begin(), expected.end()));
    // The dialog's bottom left corner stands on that of the view, the client point (0, 150) in
    // screen coordinates.
    EXPECT_EQ(frame.left, corner.x);
    EXPECT_EQ(frame.bottom, corner.y);
    EXPECT_EQ(ZoomPercent(zoom_), c.percent);
    EXPECT_EQ(zoom_.pixelCount, c.pixelCount);
    if (c.button == kIdOk) {
      EXPECT_EQ(zoom_.fitMode, kFitNone);
    }
  }
  // The last case left 10000 percent, a hundredfold: 400 * 100 by 300 * 100.
  EXPECT_EQ(view->layout().display, (Size{40000, 30000}));
}

TEST_F(ImageViewTest, CtrlAndOneWheelNotchForwardZoomsOutOneStep) {
  ImageView* view = makeView(200, 150);
  show(view, keep(PlainPicture(400, 300, 3)));
  const WindowHandle window = view->window();
  // The high word is one notch forward, 120, and the low word is the Ctrl key's flag. The zoom is
  // posted as a command, so it takes effect only in the Pump that follows.
  SendMessage(window, kMsgMouseWheel, (120u << 16) | 0x0008u, 0);
  ui_test::Pump();
  EXPECT_EQ(ZoomPercent(zoom_), 75);
  // Three quarters of 400 x 300.
  EXPECT_EQ(view->layout().display, (Size{300, 225}));
  // Without Ctrl a notch back scrolls a line down.
  SendMessage(window, kMsgMouseWheel, (static_cast<std::uint32_t>(-120) & 0xFFFF) << 16, 0);
  ui_test::Pump();
  EXPECT_EQ(GetScrollPos(window, kSbVert),
            std::min(VerticalLineStep(barHeight_), view->layout().rangeY));
  EXPECT_EQ(ZoomPercent(zoom_), 75);
}

TEST_F(ImageViewTest, PageUpAtTheTopShowsThePreviousPictureFromItsBottom) {
  ImageView* view = makeView(200, 150);
  RIMAGE* previous = keep(PlainPicture(200, 600, 5));
  show(view, keep(PlainPicture(200, 600, 3)));
  gPagedView = view;
  gPreviousPicture = previous;
  // Not at the top: Page Up scrolls.
  view->scroll(kSbVert, kScrollToEnd);
  // From the bottom there is room for a page up, so the view takes the key itself and the parent
  // hears nothing.
  SendMessage(view->window(), kMsgKeyDown, 0x21, 0);
  EXPECT_TRUE(gParentKeys.empty());
  view->scroll(kSbVert, kScrollToStart);
  // At the top the scroll cannot move, so the key goes to the parent, which shows the previous
  // picture before this call returns.
  SendMessage(view->window(), kMsgKeyDown, 0x21, 0);
  ASSERT_EQ(gParentKeys.size(), 1u);
  EXPECT_EQ(view->shown().picture, previous);
  EXPECT_EQ(GetScrollPos(view->window(), kSbVert), view->layout().rangeY);
  // Makes sure the check before it means something: with a range of 0 the top and the bottom would
  // be the same place.
  EXPECT_GT(view->layout().rangeY, 0);
  // Page Down at the end of the previous one shows it from the top.
  gPreviousPicture = nullptr;
  SendMessage(view->window(), kMsgKeyDown, 0x22, 0);
  // The view still stands at the bottom, so Page Down cannot move it and becomes the second key
  // the parent hears.
  EXPECT_EQ(gParentKeys.size(), 2u);
}

TEST_F(ImageViewTest, TheContextMenuOffersTheEditOrTheViewingPageWithZoomAndThumbnails) {
  ImageView* view = makeView(200, 150);
  RIMAGE* picture = keep(PlainPicture(400, 300, 3));
  struct Seen {
    std::vector<int> ids;
    std::vector<std::u16string> popups;
  } seen;
  // Takes the place of a user at the open menu: it notes the items of the popup about to be shown
  // and returns the command to choose.
  InstallPopupMenuChooser([&seen](MenuHandle popup, int, int) -> std::uint32_t {
    seen = Seen{};
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
      seen.ids.push_back(GetMenuItemID(popup, i));
      MenuItemInfo info;
      info.mask = kMiimString | kMiimSubMenu;
      GetMenuItemInfoW(popup, static_cast<std::uint32_t>(i), true, &info);
      if (info.subMenu != nullptr) seen.popups.push_back(info.text);
    }
    return 40048;  // 200%
  });
  auto contains = [&seen](int id) {
    for (int i : seen.ids) {
      if (i == id) return true;
    }
    return false;
  };
  for (bool edit : {true, false}) {
    // Back to the default zoom, so that the second round's 200 percent also comes from the menu
    // and not from the first round.
    zoom_ = ImageZoom{};
    show(view, picture, edit);
    // An lParam of -1 makes both coordinates -1, the form a menu asked for by keyboard has.
    SendMessage(view->window(), kMsgContextMenu, view->window(), -1);
    ASSERT_GE(seen.ids.size(), 4u) << edit;
    EXPECT_EQ(seen.ids[2], -1) << edit;  // the Zoom popup at position 2
    ASSERT_EQ(seen.popups.size(), 2u) << edit;
    EXPECT_EQ(seen.popups[0], u"Zoom");
    EXPECT_EQ(seen.popups[1], u"Thumbnails");
    EXPECT_EQ(contains(5000), edit) << "Read only in the editing page";
    EXPECT_TRUE(contains(kFullScreenCommand));
    // The zoom chosen is the view's own; nothing reached the parent.
    EXPECT_EQ(ZoomPercent(zoom_), 200);
    EXPECT_EQ(view->layout().display, (Size{800, 600}));
  }
  EXPECT_TRUE(gParentCommands.empty());
  // Other commands go on to the image window.
  SendMessage(view->window(), kMsgCommand, 5001, 0);
  ASSERT_EQ(gParentCommands.size(), 1u);
  EXPECT_EQ(gParentCommands[0], 5001u);
}

TEST_F(ImageViewTest, WithoutAPictureOrWithOneThatCannotBeDecodedTheViewStaysUsable) {
  ImageView* view = makeView(120, 100);
  show(view, nullptr);
  // The field is valid but there is no picture, so the black fill covers the whole client area.
  EXPECT_EQ(CountPixels(view->window(), Rgb(0, 0, 0)), 120 * 100);
  EXPECT_EQ(view->scroll(kSbVert, kScrollLineForward), 0);
  // Three bytes are no JPEG stream, so the only tile cannot be decoded, while the description
  // still gives the size to lay out.
  RIMAGE* broken = keep(SerializedPicture(
      Serialized(Description(16, 16, 1, 1, 16, 16, kPictureJpegTiles), {{0}, {1, 2, 3}})));
  show(view, broken);
  EXPECT_EQ(view->layout().display, (Size{16, 16}));
  // The undecodable tile shows its error pattern, the rest stays black.
  EXPECT_LT(CountPixels(view->window(), Rgb(0, 0, 0)), 120 * 100);
  // The 16 x 16 picture is centred from (52, 42) on, so this point belongs to the black around it.
  EXPECT_EQ(ViewPixel(view->window(), 5, 5), Rgb(0, 0, 0));
  view->clear();
  // clear only invalidates the window; the painting has to be forced before pixels are counted.
  UpdateWindow(view->window());
  EXPECT_EQ(CountPixels(view->window(), Rgb(0, 0, 0)), 120 * 100);
}

}  // namespace
}  // namespace norvane
