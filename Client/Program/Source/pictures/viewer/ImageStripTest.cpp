/*
 * Runs a real strip inside a small frame window whose procedure records what the strip sends it.
 * Tests fill field 1 of a record with storeObjects, show it, then either call the strip's methods
 * or send mouse and key messages to its list box, and compare the field's order, the ticks and the
 * notices. Pictures are told apart by pointer: rememberPictures must run after storing and before
 * a move, so that fieldColours can name them afterwards. The recorded notices are global and are
 * emptied in SetUp.
 */
#include "Client/Program/Source/pictures/viewer/ImageStrip.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <vector>

#include "Client/Program/Source/pictures/FieldObjectServices.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/viewer/ImageView.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using fieldobjects::FieldObjectList;
using picturetest::Description;
using picturetest::Serialized;
using picturetest::SerializedPicture;

// The colour number is what lets the drawing test recognise each picture by its pixels.
RIMAGE* StripPicture(std::uint8_t colour) {
  return SerializedPicture(Serialized(Description(24, 16, 1, 1, 24, 16), {{0}, {colour}}));
}

// What the frame heard.
struct FrameNotice {
  std::uint32_t message;
  WParam wParam;
  MovedPicture moved;
};
// Global because the window procedure is a plain function and has no fixture to write to.
std::vector<FrameNotice> gFrameNotices;

LResult StripFrameProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgPictureShown || message == kMsgPictureCount || message == kMsgPictureMoved ||
      message == kMsgPictureChosen || message == kMsgCommand) {
    FrameNotice notice{message, wParam, {}};
    // Copied at once, as the pointer leads to a local variable of the strip's move and is no
    // longer good after the message returns.
    if (message == kMsgPictureMoved) notice.moved = *reinterpret_cast<const MovedPicture*>(lParam);
    gFrameNotices.push_back(notice);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Holds one frame, one strip and one record for a test. The record outlives the strip, which only
// points to it.
class ImageStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallFieldObjectServices();
    RegisterClassOnce(WindowClass{"ImageStripTestFrame", StripFrameProc, 1});
    frame_ = CreateWindowEx(0, "ImageStripTestFrame", "frame", 0, 0, 0, 300, 400, 0, 0, nullptr);
    // The same window serves as parent and as frame, so its procedure hears the notices. There is
    // no view, so selecting changes only the list and the current position.
    strip_ = ImageStrip::create(frame_, frame_, nullptr, Rect{0, 0, 120, 380});
    ASSERT_NE(strip_, nullptr);
    // Emptied last, so that a test counts only what it causes itself.
    gFrameNotices.clear();
  }
  void TearDown() override {
    // The window goes first: its child strip then gives up its items, with their observers and
    // references, while the field still holds its pictures.
    DestroyWindow(frame_);
    fieldobjects::FreeFieldObjectTable(&record_);
  }

  // Field 1 holds pictures of the colours, an embedded object for 0.
  void storeObjects(const std::vector<int>& colours) {
    auto* list = new FieldObjectList;
    for (int colour : colours) {
      if (colour == 0) {
        list->items.push_back(fieldobjects::FieldOleObject::make("Stg1"));
      } else {
        list->items.push_back(
            fieldobjects::FieldPicture::make(StripPicture(static_cast<std::uint8_t>(colour))));
      }
    }
    // The list is put in as the stored one. The working list stays null until something is
    // changed, which lets tests see whether a drag has touched the field.
    fieldobjects::AddFieldObjectEntry(&record_, 1, fieldobjects::kPictureReferences)->stored = list;
  }
  // The colours of the field's pictures in its current list.
  std::vector<int> fieldColours() {
    std::vector<int> colours;
    for (std::int32_t i = 0; i < fieldobjects::CountFieldObjects(&record_, 1); ++i) {
      RIMAGE* picture = fieldobjects::GetFieldImage(&record_, 1, i);
      colours.push_back(picture == nullptr ? 0 : colourOf(picture));
    }
    return colours;
  }
  // The number is the remembered index plus 1, so it equals the stored colour only when a test
  // numbers its pictures 1, 2, 3 in order, with any embedded objects between them.
  int colourOf(RIMAGE* picture) {
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
      if (pictures_[i] == picture) return static_cast<int>(i) + 1;
    }
    return -1;
  }
  // Embedded objects are passed over, so {1, 0, 2, 3} still leaves colour 2 at index 1.
  void rememberPictures() {
    pictures_.clear();
    for (std::int32_t i = 0; i < fieldobjects::CountFieldObjects(&record_, 1); ++i) {
      if (RIMAGE* picture = fieldobjects::GetFieldImage(&record_, 1, i))
        pictures_.push_back(picture);
    }
  }
  int noticesOf(std::uint32_t message) const {
    int n = 0;
    for (const FrameNotice& notice : gFrameNotices) n += notice.message == message ? 1 : 0;
    return n;
  }

  WindowHandle frame_ = 0;
  ImageStrip* strip_ = nullptr;
  selection::RECHDR record_;
  std::vector<RIMAGE*> pictures_;  // colour i + 1 at i
};

TEST_F(ImageStripTest, EmbeddedObjectsGiveNoItemsSoStripAndFieldPositionsDiffer) {
  storeObjects({1, 0, 2});
  strip_->show(&record_, 1, true, false, 0);
  ASSERT_EQ(strip_->count(), 2);
  EXPECT_EQ(strip_->item(0)->fieldPosition, 0);
  // The object at field position 1 has no item, so the second item stands for position 2.
  EXPECT_EQ(strip_->item(1)->fieldPosition, 2);
  EXPECT_TRUE(strip_->isShown(&record_, 1));
  EXPECT_FALSE(strip_->isShown(&record_, 2));
  // Showing nothing empties it.
  strip_->show(nullptr, -1, false, false, 0);
  EXPECT_EQ(strip_->count(), 0);
  EXPECT_FALSE(strip_->isShown(&record_, 1));
}

TEST_F(ImageStripTest, SavingARecordRefillsTheStripOnlyWhenItShowsThatRecord) {
  storeObjects({1, 2});
  strip_->show(&record_, 1, true, false, 1);
  selection::RECHDR other;
  fieldobjects::FieldObjectList* list = fieldobjects::GetFieldObjectsForEdit(&record_, 1);
  ASSERT_NE(list, nullptr);
  // The picture is added to the field behind the strip's back, so the count of 2 changes only when
  // the strip is filled again.
  ASSERT_TRUE(fieldobjects::AppendFieldPicture(list, StripPicture(5)));
  // Both calls answer 0 because a strip exists; only the item count shows which of them filled it.
  EXPECT_EQ(Pictures().refreshImageStripIfShowing(nullptr, &other, 0), 0);
  EXPECT_EQ(strip_->count(), 2);
  EXPECT_EQ(Pictures().refreshImageStripIfShowing(nullptr, &record_, 0), 0);
  EXPECT_EQ(strip_->count(), 3);
  // The strip was shown at position 1; refreshing starts again from the first picture.
  EXPECT_EQ(strip_->current(), 0);
}

TEST_F(ImageStripTest, FillingPastTheEndSelectsTheLastAndTellsTheFrame) {
  storeObjects({1, 2, 3});
  strip_->show(&record_, 1, true, false, 0);
  // show has already sent one pair of notices, which would spoil the counts below.
  gFrameNotices.clear();
  // Position 7 among three items is cut to 2, and the frame must be told 2 and not 7.
  strip_->fill(7);
  EXPECT_EQ(strip_->current(), 2);
  EXPECT_EQ(SendMessage(strip_->list(), kLbGetCurSel, 0, 0), 2);
  ASSERT_EQ(noticesOf(kMsgPictureShown), 1);
  ASSERT_EQ(noticesOf(kMsgPictureCount), 1);
  for (const FrameNotice& notice : gFrameNotices) {
    if (notice.message == kMsgPictureShown) {
      EXPECT_EQ(notice.wParam, 2u);
    } else if (notice.message == kMsgPictureCount) {
      EXPECT_EQ(notice.wParam, 3u);
    }
  }
}

TEST_F(ImageStripTest, DraggingReordersTheWorkingListAndKeepsTheTicks) {
  storeObjects({1, 2, 3});
  rememberPictures();
  strip_->show(&record_, 1, true, false, 0);
  strip_->toggle(1);
  // Onto the next item or itself: nothing moves.
  for (int target : {1, 2}) {
    // Targets 1 and 2 are the gaps on either side of item 1, so a drop on either leaves it in
    // place and sends no notice of a move.
    ASSERT_TRUE(strip_->beginDrag(1));
    strip_->drop(target);
    EXPECT_EQ(fieldColours(), (std::vector<int>{1, 2, 3})) << target;
  }
  EXPECT_EQ(noticesOf(kMsgPictureMoved), 0);
  // Below the last item: to the end.
  ASSERT_TRUE(strip_->beginDrag(1));
  // Target 3 is the count. Item 1 is taken out and put in at index 2, which turns 1, 2, 3 into 1,
  // 3, 2.
  strip_->drop(3);
  EXPECT_EQ(strip_->dragSource(), -1);
  EXPECT_EQ(fieldColours(), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(colourOf(strip_->item(2)->picture), 2);
  // The tick was set on item 1 and must now be found at index 2, with its picture.
  EXPECT_TRUE(strip_->isSelected(2));
  EXPECT_FALSE(strip_->isSelected(1));
  // The move has made a working list for the field.
  EXPECT_EQ(fieldobjects::FindFieldObjectEntry(&record_, 1)->working != nullptr, true);
  ASSERT_EQ(noticesOf(kMsgPictureMoved), 1);
  for (const FrameNotice& notice : gFrameNotices) {
    if (notice.message != kMsgPictureMoved) continue;
    EXPECT_EQ(notice.moved.record, &record_);
    EXPECT_EQ(notice.moved.field, 1);
    EXPECT_EQ(notice.moved.oldPosition, 1);
    // The new position is the one the picture has after the move, 2, and not the drop target 3.
    EXPECT_EQ(notice.moved.newPosition, 2);
  }
  EXPECT_EQ(noticesOf(kMsgCommand), 1);
  // Back to the front.
  ASSERT_TRUE(strip_->beginDrag(2));
  // Upward, the target needs no correction: colour 2 goes from index 2 to 0 and the others move
  // down by one.
  strip_->drop(0);
  EXPECT_EQ(fieldColours(), (std::vector<int>{2, 1, 3}));
}

TEST_F(ImageStripTest, AMoveAcrossAnEmbeddedObjectMovesThePictureNotTheObject) {
  storeObjects({1, 0, 2, 3});
  rememberPictures();
  strip_->show(&record_, 1, true, false, 0);
  ASSERT_TRUE(strip_->beginDrag(0));
  // The moved picture has field position 0 and the last one 3. Taking out the first moves the
  // object to 0 and the pictures after it to 1 and 2, which leaves 3 for the moved one.
  strip_->drop(3);  // below the last
  EXPECT_EQ(fieldColours(), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_EQ(strip_->item(2)->fieldPosition, 3);
  EXPECT_EQ(colourOf(strip_->item(2)->picture), 1);
}

TEST_F(ImageStripTest, ARecordThatCannotChangeStartsNoDrag) {
  storeObjects({1, 2, 3});
  struct Case {
    bool editMode;
    bool readOnly;
    bool starts;
  };
  for (const Case& c :
       {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    // The strip is emptied between cases, as showing the same record and field again would not
    // fill it anew.
    strip_->show(nullptr, -1, false, false, 0);
    strip_->show(&record_, 1, c.editMode, c.readOnly, 0);
    EXPECT_EQ(strip_->beginDrag(0), c.starts) << c.editMode << c.readOnly;
    // Called in the cases where no drag began as well; it then has nothing to undo.
    strip_->cancelDrag();
  }
  // Starting and giving up a drag must not make a working list, or the field would look changed.
  EXPECT_EQ(fieldobjects::FindFieldObjectEntry(&record_, 1)->working, nullptr);
}

TEST_F(ImageStripTest, CtrlClickAndTheTickBoxTickWithoutChangingTheCurrentPicture) {
  storeObjects({1, 2, 3});
  strip_->show(&record_, 1, true, false, 0);
  Rect item;
  SendMessage(strip_->list(), kLbGetItemRect, 1, reinterpret_cast<LParam>(&item));
  // Five pixels in from the upper left corner is well away from the tick box, which sits at the
  // lower right.
  const Point inside{item.left + 5, item.top + 5};
  EXPECT_TRUE(strip_->clickTicks(1, inside, true));
  EXPECT_FALSE(strip_->clickTicks(2, inside, false));  // a plain click selects instead
  const Rect box = strip_->tickBox(2);
  // The box's upper left corner belongs to it, so this is the outermost point that still ticks.
  EXPECT_TRUE(strip_->clickTicks(2, Point{box.left, box.top}, false));
  EXPECT_EQ(strip_->selectedCount(), 2);
  EXPECT_TRUE(strip_->isSelected(1));
  EXPECT_TRUE(strip_->isSelected(2));
  EXPECT_FALSE(strip_->isSelected(0));
  EXPECT_EQ(strip_->current(), 0);
  // The list box's own selection is checked beside current(), since the two are kept separately.
  EXPECT_EQ(SendMessage(strip_->list(), kLbGetCurSel, 0, 0), 0);
  // A second Ctrl click takes the tick off again.
  EXPECT_TRUE(strip_->clickTicks(1, inside, true));
  EXPECT_EQ(strip_->selectedCount(), 1);
}

TEST_F(ImageStripTest, TheListTicksOnCtrlClickAndMovesAnItemDroppedBelowTheLast) {
  storeObjects({1, 2, 3});
  rememberPictures();
  strip_->show(&record_, 1, true, false, 0);
  const int height = static_cast<int>(SendMessage(strip_->list(), kLbGetItemHeight, 0, 0));
  ASSERT_GT(height, 0);
  // Packs a point as a mouse message does, with y in the high 16 bits and x in the low ones.
  auto at = [](int x, int y) {
    return static_cast<LParam>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(x & 0xFFFF));
  };
  const WindowHandle list = strip_->list();
  // The left button with Ctrl held, at a point inside the second item. The tick must keep the
  // click from the list box, so neither the current picture nor the drag source changes.
  SendMessage(list, kMsgLButtonDown, 0x0001 | 0x0008, at(5, height + 5));
  SendMessage(list, kMsgLButtonUp, 0x0008, at(5, height + 5));
  EXPECT_TRUE(strip_->isSelected(1));
  EXPECT_EQ(strip_->current(), 0);
  EXPECT_EQ(strip_->dragSource(), -1);
  // Pressed on the first item, released below the last.
  SendMessage(list, kMsgLButtonDown, 0x0001, at(5, 5));
  EXPECT_EQ(strip_->dragSource(), 0);
  // Below the third row the item index is capped at the count, 3, so the first picture goes to the
  // end.
  SendMessage(list, kMsgLButtonUp, 0, at(5, 3 * height + 40));
  EXPECT_EQ(fieldColours(), (std::vector<int>{2, 3, 1}));
  EXPECT_TRUE(strip_->isSelected(0));  // the ticked picture moved up with its item
  // The moved item stays current; the space bar ticks it.
  EXPECT_EQ(strip_->current(), 2);
  EXPECT_FALSE(strip_->isSelected(2));
  // Space acts on the item the list box has selected, which is the moved one at index 2.
  SendMessage(list, kMsgChar, 32, 0);
  EXPECT_TRUE(strip_->isSelected(2));
}

// The colours down the middle of item i as the strip draws it: its top
// row, the row below the mark's thickness, and its bottom row.
struct ItemEdges {
  ColorRef top, belowTop, bottom;
};
// Sends the strip the draw message itself, with a bitmap as the target, so the result does not
// depend on when or whether the window paints. The column at 40 of 80 misses the notches at both
// ends. The mark is 2 thick and covers rows 0 and 1, so row 3 shows plain background when only the
// mark is there.
ItemEdges DrawnEdges(ImageStrip* strip, int i) {
  const int height = strip->itemHeight();
  const int width = 80;
  const DcHandle screen = CreateScreenDc();
  const DcHandle image = CreateCompatibleDC(screen);
  const GdiHandle bitmap = CreateCompatibleBitmap(screen, width, height);
  const GdiHandle old = SelectObject(image, bitmap);
  DrawItemInfo info;
  info.controlType = kOdtListBox;
  info.controlId = kImageStripListId;
  info.itemId = static_cast<std::uint32_t>(i);
  info.itemAction = kOdaDrawEntire;
  info.item = strip->list();
  info.dc = image;
  info.area = Rect{0, 0, width, height};
  info.itemData = reinterpret_cast<uintptr_t>(strip->item(i));
  SendMessage(strip->window(), kMsgDrawItem, kImageStripListId, reinterpret_cast<LParam>(&info));
  const ItemEdges edges{GetPixel(image, width / 2, 0), GetPixel(image, width / 2, 3),
                        GetPixel(image, width / 2, height - 1)};
  // The bitmap must be out of the device context before it can be deleted.
  SelectObject(image, old);
  DeleteObject(bitmap);
  DeleteDC(image);
  DeleteDC(screen);
  return edges;
}

TEST_F(ImageStripTest, ADragDrawsTheInsertionMarkWhereTheDropWouldGoAndTakesItAway) {
  storeObjects({1, 2, 3});
  rememberPictures();
  strip_->show(&record_, 1, true, false, 0);
  const int height = strip_->itemHeight();
  const ColorRef mark = GetSysColor(kColorWindowText);
  const ColorRef face = GetSysColor(kColorBtnFace);
  auto at = [](int x, int y) {
    return static_cast<LParam>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(x & 0xFFFF));
  };
  const WindowHandle list = strip_->list();
  EXPECT_EQ(strip_->insertMark(), -1);
  EXPECT_EQ(DrawnEdges(strip_, 2).top, face);
  SendMessage(list, kMsgLButtonDown, 0x0001, at(5, 5));
  // Five pixels into the third row marks item 2, whose top row then has the mark's colour while
  // its neighbour stays plain.
  SendMessage(list, kMsgMouseMove, 0x0001, at(5, 2 * height + 5));
  EXPECT_EQ(strip_->insertMark(), 2);
  EXPECT_EQ(DrawnEdges(strip_, 2).top, mark);
  EXPECT_EQ(DrawnEdges(strip_, 2).belowTop, face);
  EXPECT_EQ(DrawnEdges(strip_, 1).top, face);
  // Below the last item the mark is at the last one's foot.
  SendMessage(list, kMsgMouseMove, 0x0001, at(5, 3 * height + 40));
  EXPECT_EQ(strip_->insertMark(), 3);
  EXPECT_EQ(DrawnEdges(strip_, 2).top, face);
  EXPECT_EQ(DrawnEdges(strip_, 2).bottom, mark);
  // A move without the button is no drag.
  SendMessage(list, kMsgMouseMove, 0, at(5, 5));
  EXPECT_EQ(strip_->insertMark(), 3);
  // Drops the first picture after the last and takes the mark away.
  SendMessage(list, kMsgLButtonUp, 0, at(5, 3 * height + 40));
  EXPECT_EQ(strip_->insertMark(), -1);
  EXPECT_EQ(DrawnEdges(strip_, 2).bottom, face);
  EXPECT_EQ(fieldColours(), (std::vector<int>{2, 3, 1}));
  // A drag given up above the list leaves no mark and moves nothing.
  SendMessage(list, kMsgLButtonDown, 0x0001, at(5, 5));
  SendMessage(list, kMsgMouseMove, 0x0001, at(5, height + 5));
  EXPECT_EQ(strip_->insertMark(), 1);
  // A negative y gives no item, so the release cancels the drag instead of dropping at the mark
  // left at 1.
  SendMessage(list, kMsgLButtonUp, 0, at(5, -10));
  EXPECT_EQ(strip_->insertMark(), -1);
  EXPECT_EQ(fieldColours(), (std::vector<int>{2, 3, 1}));
}

TEST_F(ImageStripTest, ADragPastTheListsEdgeScrollsItAnItemAtATime) {
  storeObjects({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  strip_->show(&record_, 1, true, false, 0);
  const WindowHandle list = strip_->list();
  Rect client;
  GetClientRect(list, &client);
  // Scrolling can only be tested when the twelve rows do not all fit in the list.
  ASSERT_LT(client.bottom, 12 * strip_->itemHeight());
  auto at = [](int x, int y) {
    return static_cast<LParam>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(x & 0xFFFF));
  };
  SendMessage(list, kMsgLButtonDown, 0x0001, at(5, 5));
  SendMessage(list, kMsgMouseMove, 0x0001, at(5, client.bottom + 5));
  EXPECT_EQ(SendMessage(list, kLbGetTopIndex, 0, 0), 1);
  // The very same point scrolls once more, as it is the message that counts and not a change of
  // place.
  SendMessage(list, kMsgMouseMove, 0x0001, at(5, client.bottom + 5));
  EXPECT_EQ(SendMessage(list, kLbGetTopIndex, 0, 0), 2);
  SendMessage(list, kMsgMouseMove, 0x0001, at(5, -5));
  EXPECT_EQ(SendMessage(list, kLbGetTopIndex, 0, 0), 1);
  // The mark follows the scroll: the top went from 2 to 1, and the mark goes to the new first
  // item.
  EXPECT_EQ(strip_->insertMark(), 1);
  // No button release is sent in this test, so the drag is ended by hand.
  strip_->cancelDrag();
  EXPECT_EQ(strip_->insertMark(), -1);
}

TEST_F(ImageStripTest, ThreeThumbnailsOneTickedAreDrawnAndKeptAsAPicture) {
  storeObjects({3, 6, 9});
  strip_->show(&record_, 1, true, false, 1);
  strip_->toggle(2);
  const int height = strip_->itemHeight();
  // The thumbnail with its margins and borders, plus 24 pixels at the right for the tick box.
  const int width = strip_->thumbnailBox().cx + 2 * (GetSystemMetrics(kSmCxBorder) + 4) + 24;
  const DcHandle screen = CreateScreenDc();
  const DcHandle image = CreateCompatibleDC(screen);
  const GdiHandle bitmap = CreateCompatibleBitmap(screen, width, 3 * height);
  const GdiHandle old = SelectObject(image, bitmap);
  for (int i = 0; i < 3; ++i) {
    DrawItemInfo info;
    info.controlType = kOdtListBox;
    info.controlId = kImageStripListId;
    info.itemId = static_cast<std::uint32_t>(i);
    info.itemAction = kOdaDrawEntire;
    // The selected state is what makes the strip draw a highlighted number; here that is item 1,
    // while item 2 has the tick.
    info.itemState = i == strip_->current() ? kOdsSelected : 0;
    info.item = strip_->list();
    info.dc = image;
    // The items are drawn below one another in one bitmap, so this also tests that drawing follows
    // an area that does not begin at 0.
    info.area = Rect{0, i * height, width, (i + 1) * height};
    info.itemData = reinterpret_cast<uintptr_t>(strip_->item(i));
    SendMessage(strip_->window(), kMsgDrawItem, kImageStripListId, reinterpret_cast<LParam>(&info));
  }
  // Each thumbnail is its picture's colour in its box (24 x 16 fitted).
  const Size box = strip_->thumbnailBox();
  const int bx = GetSystemMetrics(kSmCxBorder);
  const int by = GetSystemMetrics(kSmCyBorder);
  for (int i = 0; i < 3; ++i) {
    // The centre of the thumbnail, 4 being the strip's margin: with 1-pixel borders and a 32-pixel
    // box this is column 21. The fitted picture is centred, so its colour is found there even
    // where it leaves bands at the edges of the box.
    const int cx = 4 + bx + box.cx / 2;
    const int cy = i * height + 4 + by + box.cy / 2;
    EXPECT_EQ(GetPixel(image, cx, cy), picturetest::DescriptionColour(3 * (i + 1))) << i;
  }
  const QImage* picture = gdi_internal::BitmapImage(bitmap);
  ASSERT_NE(picture, nullptr);
  // The folder is made first, because saving does not create it.
  QDir().mkpath(NORVANE_ARTEFACT_DIR);
  // Saved while the bitmap still exists, as the image is reached through it. The number, highlight
  // and tick are not asserted and can be seen only in this file.
  EXPECT_TRUE(picture->save(QStringLiteral(NORVANE_ARTEFACT_DIR "/ImageStrip.png"), "PNG"));
  SelectObject(image, old);
  DeleteObject(bitmap);
  DeleteDC(image);
  DeleteDC(screen);
}

}  // namespace
}  // namespace norvane
