#include "Client/Program/Source/windows/PagePaint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/GrowthCache.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/windows/BackPanePaint.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Client/Program/Source/windows/TagMarker.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;
using formats_test::LayoutWriter;
using selection::testing_support::MakeBitmap;

constexpr ColorRef kPaper = Rgb(236, 236, 236);
constexpr ColorRef kFieldPaper = Rgb(255, 255, 192);
constexpr QRgb kFieldPaperPixel = 0xFFFFFFC0;
constexpr int kLine = 16;  // the face's line height; cells are 8 pixels wide
constexpr int kPaneWidth = 400;
constexpr int kPaneHeight = 300;

// Fields 0 (the extra text), 1 and 2 of a format file.
Bytes FieldsBlob() {
  const std::uint8_t attributes[] = {0x80, 0x80, 0x80, 0x80};
  const char names[] = "Notes\0Name\0Town\0Extra\0";
  return WrittenBlob([&](BlobWriter* w) {
    WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                        reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
  });
}

// The item of field 0, the extra text, which the face does not show.
void HiddenExtraText(LayoutWriter* w) {
  w->raw([](BlobWriter* b) {
    FieldLayoutItemValues item;
    item.flags = 0;
    item.field = 0;
    item.left = 0, item.top = 0, item.right = 1, item.bottom = 1;
    WriteFieldLayoutItem(b, item);
  });
}

// A 40 x 4 card: Name on line 1 and Town on line 2, from column 2.
LayoutWriter CardLayout() {
  LayoutWriter w(40, 4);
  HiddenExtraText(&w);
  w.field(1, 2, 1, 20, 2);
  w.field(2, 2, 2, 30, 3);
  return w;
}

// A list layout of the lines given: a growing merge item of field 2 over
// lines 0-1 that moves field 3's item.
LayoutWriter ListLayout(std::uint16_t lines) {
  LayoutWriter w(40, lines);
  w.merge(0, 2, 0, 0, 40, 2, 0, 1, formats::kMergeGrows | 0x08);
  w.field(3, 0, 2, 40, 3, 2);
  w.growth(2, {0}, {{}, {1, 2}});
  return w;
}

// A record window's data over a window of its own with a front pane and a
// back pane, on a database open on the server queue. Every window paints
// on its recording device; the font set has lines 16 pixels high and
// cells 8 wide, field text on pale yellow, the page light grey.
class PagePaintTest : public selection::testing_support::OpenDatabaseTest {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    ui_test::EnsureUiThread();
    PaintWindowsOnRecordingDevice(true);
    formats::SetLineBreakFunction(formats_test::CharacterBreaker);
    formats::LineTable::instance().resetToInline();
    for (const char* name : {"PagePaintWindow", "PagePaintPane"}) {
      const PlatformStatus status = RegisterClass(WindowClass{
          name, DefWindowProc, 0, name[8] == 'W' ? kRecordWindowExtraBytes : kPaneExtraBytes});
      ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    }
    data_ = PerWindow::create();
    ASSERT_NE(data_, nullptr);
    window_ = CreateWindowEx(0, "PagePaintWindow", "", kWsOverlapped, 0, 0, kPaneWidth + 20,
                             2 * kPaneHeight, 0, 0, nullptr);
    data_->window = window_;
    SetWindowLong(window_, kPerWindowLong, static_cast<std::int32_t>(data_->serialNumber));
    SetWindowWord(window_, kRecordMarkWord, kRecordWindowMark);
    front_ = CreateWindowEx(0, "PagePaintPane", "", kWsChild | kWsVisible | kWsVScroll, 0, 0,
                            kPaneWidth, kPaneHeight, window_, kFrontPaneId, nullptr);
    back_ = CreateWindowEx(0, "PagePaintPane", "", kWsChild | kWsVisible, 0, kPaneHeight,
                           kPaneWidth, 100, window_, kBackPaneId, nullptr);
    data_->hFront = front_;
    data_->hBack = back_;
    data_->setDatabase(openDatabase());
    file_.reset(formats::FormatFile::create());
    const Bytes fields = FieldsBlob();
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file_.get()), kStatusOk);
    data_->setFormatFile(file_.get());
    useLayout(CardLayout());
    makeFontSet("Arial");
    data_->faceWidth = 40 * 8;
    data_->faceHeight = 4 * kLine;
    data_->lineHeight = 12;
    data_->lineMetric = 12;
  }
  void TearDown() override {
    data_->currentLevel = nullptr;
    if (level_ != nullptr) Level::release(level_);
    data_->setFormat(nullptr);
    data_->setFormatFile(nullptr);
    data_->release();
    layouts_.clear();
    file_.reset();
    DestroyWindow(window_);
    ui_test::Pump();
    FontSet::release(set_);
    formats::GrowthCache::discard(nullptr, nullptr);
    formats::SetLineBreakFunction(nullptr);
    formats::LineTable::instance().resetToInline();
    TagMarker::releaseMasks();
    PaintWindowsOnRecordingDevice(false);
    OpenDatabaseTest::TearDown();
  }

  void useLayout(const LayoutWriter& writer) {
    layouts_.emplace_back(formats::Format::create(file_.get(), u"Card"));
    const Bytes blob = writer.blob();
    ASSERT_EQ(formats::ReadFormatBlob(layouts_.back().get(), blob.data(), blob.size()), kStatusOk);
    data_->setFormat(layouts_.back().get());
  }
  void makeFontSet(const char* face) {
    FontSet::release(set_);
    const DcHandle screen = GetDC(0);
    FontSetDescription d = DefaultFontSetDescription();
    for (StoredFont& font : d.fonts) font = formats_test::MakeStoredFont(face, -180);
    for (ColorRef& b : d.backgrounds) b = kPaper;
    for (ColorRef& t : d.textColours) t = Rgb(0, 0, 0);
    d.backgrounds[1] = kFieldPaper;
    d.textColours[1] = Rgb(0, 0, 128);
    set_ = CreateFontSet(screen, d, false);
    ReleaseDC(0, screen);
    ASSERT_NE(set_, nullptr);
    for (int group = 0; group < 3; ++group) {
      set_->words[kWordNominalWidth + group] = 8;
      set_->words[kWordLineHeight + group] = kLine;
      set_->words[kWordAscent + group] = 13;
    }
    data_->setFontSet(set_);
  }
  // The selection shows the records, the page at position.
  void show(const std::vector<std::uint32_t>& records, std::int32_t position = 0) {
    level_ = Level::create();
    BMCB* bitmap = MakeBitmap(records);
    Level::setBitmap(level_, bitmap);
    Scan::attach(level_->records, nullptr, bitmap);
    BMCB::release(bitmap);
    data_->currentLevel = level_;
    data_->browsePosition = position;
    data_->pageFirst = -1;
    PerWindow::fillPage(data_);
  }

  // The front pane of the record window's own class, whose paint message
  // paints the page, showing three cards with the given one current.
  void showThreeCardsInARecordPane(std::int32_t current) {
    ASSERT_TRUE(RegisterPaneClasses());
    DestroyWindow(front_);
    front_ = CreateWindowEx(0, kFrontPaneClassName, "", kWsChild | kWsVisible | kWsVScroll, 0, 0,
                            kPaneWidth, kPaneHeight, window_, kFrontPaneId, nullptr);
    ASSERT_NE(front_, 0u);
    data_->hFront = front_;
    ShowWindow(window_, kSwShowNa);
    ASSERT_TRUE(data_->setSlotCount(3));
    show({10, 20, 30}, current);
    paintAnswered();
    data_->frontReady = true;
    ui_test::Pump();
  }

  // Which of the three cards show their face on the pane.
  std::vector<bool> facesShown() {
    const int pitch = 4 * kLine + 1;
    const QImage image = picture(front_);
    std::vector<bool> shown;
    for (int slot = 0; slot < 3; ++slot) {
      const QRect face(1, slot * pitch + 1, 40 * 8, 4 * kLine);
      shown.push_back(firstPixel(image, kFieldPaperPixel, face).x() >= 0);
    }
    return shown;
  }

  bool paint(bool paintMessage = true) {
    const DcHandle dc = GetDC(front_);
    const bool complete = PaintFront(data_, front_, dc, paintMessage);
    ReleaseDC(front_, dc);
    return complete;
  }
  // The header and then the data of every loaded slot's record: "Name n"
  // and "Town n" for record n, "Notes n" in field 0.
  void answerRecords(bool withExtraText = true) {
    for (int i = 0; i < data_->slotCount(); ++i) {
      RecordSlot* slot = data_->slot(i);
      if (slot->record == nullptr || slot->record->recordCopy == nullptr) continue;
      server_->dispatch(
          wire::BuildRecordHeaderReply({slot->record->recordCopy->convId(), {0, 1, 2, 3}, 0}));
    }
    for (int i = 0; i < data_->slotCount(); ++i) {
      RecordSlot* slot = data_->slot(i);
      if (slot->record == nullptr || slot->record->recordCopy == nullptr) continue;
      const std::string n = std::to_string(slot->wantedRecord);
      std::vector<wire::RecordDataEntry> entries{{1, recordtest::stored("Name " + n)},
                                                 {2, recordtest::stored("Town " + n)},
                                                 {3, recordtest::stored("x")}};
      if (withExtraText) entries.push_back({0, recordtest::stored("Notes " + n)});
      server_->dispatch(
          wire::BuildRecordDataReply({slot->record->recordCopy->convId(), std::move(entries)}));
    }
    server_->takeSent();
  }
  // A paint, the records answered and the page painted again.
  void paintAnswered() {
    paint();
    answerRecords();
    paint();
  }
  // A split window showing record 10, its header answered with the
  // fields and reason given; its slot, or null.
  RecordSlot* splitWithHeader(const std::vector<std::uint16_t>& fields, std::uint16_t reason) {
    data_->splitY = kPaneHeight;
    show({10});
    paint();
    RecordSlot* slot = data_->slot(0);
    if (slot->record == nullptr || slot->record->recordCopy == nullptr) return nullptr;
    server_->dispatch(
        wire::BuildRecordHeaderReply({slot->record->recordCopy->convId(), fields, reason}));
    server_->takeSent();
    ClearWindowRecording(back_);
    return slot;
  }
  bool paintBack(bool force) {
    const DcHandle dc = GetDC(back_);
    const bool done = PaintBack(data_, back_, dc, force);
    ReleaseDC(back_, dc);
    return done;
  }
  // The field lists of the data requests sent since the last look.
  std::vector<std::vector<std::uint16_t>> sentFieldRequests() {
    std::vector<std::vector<std::uint16_t>> requests;
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) == wire::C_RECORD_DATA_FIELDS) {
        requests.push_back(*wire::ParseRecordDataFields(m.data(), m.size()));
      }
    }
    return requests;
  }
  QImage picture(WindowHandle pane) const {
    const DcHandle dc = GetDC(pane);
    QImage copy = DcImage(dc)->copy();
    ReleaseDC(pane, dc);
    return copy;
  }
  // The first point of the colour, scanning rows from the top; (-1, -1)
  // when there is none.
  static QPoint firstPixel(const QImage& image, QRgb colour, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (image.pixel(x, y) == colour) return QPoint(x, y);
    return QPoint(-1, -1);
  }
  static int count(const std::vector<std::string>& calls, const std::string& prefix) {
    int n = 0;
    for (const std::string& call : calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::vector<std::u16string> textsOn(WindowHandle pane) const {
    std::vector<std::u16string> out;
    for (const RecordedText& text : RecordedWindowTexts(pane)) out.push_back(text.text);
    return out;
  }

  PerWindow* data_ = nullptr;
  WindowHandle window_ = 0;
  WindowHandle front_ = 0;
  WindowHandle back_ = 0;
  Level* level_ = nullptr;
  formats_test::FileRef file_;
  std::vector<formats_test::FormatRef> layouts_;
  FontSet* set_ = nullptr;
};

TEST_F(PagePaintTest, ASingleSlotShowsItsFaceAtTheScrollOriginWithNoOutlineOrHeading) {
  data_->pageHeight = 40;  // a heading would take the page's top
  data_->layoutFlags = 1 << 3;
  show({10});
  paintAnswered();
  const std::vector<std::u16string> texts = textsOn(front_);
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Name 10"), texts.end());
  const std::vector<std::string> calls = RecordedWindowCalls(front_);
  EXPECT_EQ(count(calls, "LineTo"), 0) << "no separators and no outline";
  const QRect pane(0, 0, kPaneWidth, kPaneHeight);
  EXPECT_EQ(firstPixel(picture(front_), kFieldPaperPixel, pane), QPoint(2 * 8, kLine))
      << "the Name field at its cells from (0, 0)";

  SetWindowLong(front_, 0, 5);
  SetWindowLong(front_, 4, 9);
  data_->slot(0)->changedFields |= kChangedFront;
  paint();
  EXPECT_EQ(firstPixel(picture(front_), kFieldPaperPixel, pane), QPoint(2 * 8 - 5, kLine - 9));
}

TEST_F(PagePaintTest, SlotsPastTheSelectionShowTheBackgroundAndNoTagMarker) {
  ASSERT_EQ(tag(data_->database, 10, true), kStatusOk);
  ASSERT_EQ(tag(data_->database, 20, true, ROpenDataFile::kTagRed), kStatusOk);
  ASSERT_TRUE(data_->setSlotCount(4));
  show({10, 20});
  paintAnswered();
  const QImage image = picture(front_);
  const int pitch = 4 * kLine + 1;
  for (int slot = 0; slot < 4; ++slot) {
    const QRect face(1, slot * pitch + 1, 40 * 8, 4 * kLine);
    const bool holdsRecord = slot < 2;
    EXPECT_EQ(firstPixel(image, kFieldPaperPixel, face).x() >= 0, holdsRecord) << slot;
    // The marker's corner pixel: black for record 10, red for record 20,
    // the page's grey where there is no record.
    const QRgb corner = image.pixel(face.left() + 3, face.top() + 1) & 0xFFFFFF;
    const QRgb expected = slot == 0 ? 0x131313 : slot == 1 ? 0xEC1313 : 0xECECEC;
    EXPECT_EQ(corner, expected) << "slot " << slot;
    if (slot >= 2) {
      int other = 0;
      for (int y = face.top(); y <= face.bottom(); ++y)
        for (int x = face.left(); x <= face.right(); ++x)
          other += (image.pixel(x, y) & 0xFFFFFF) != 0xECECEC;
      EXPECT_EQ(other, 0) << "slot " << slot << " is all background";
    }
  }
}

TEST_F(PagePaintTest, ATagChangeRepaintsOnlyTheMarkerAndTwoChangesRestoreThePixels) {
  ASSERT_TRUE(data_->setSlotCount(3));
  show({10, 20, 30});
  paintAnswered();
  paint(false);
  const QImage before = picture(front_);
  const int pitch = 4 * kLine + 1;
  const QRect marker(1, pitch + 1, data_->lineHeight, data_->lineMetric);  // slot 1's
  for (bool tagged : {true, false}) {
    ClearWindowRecording(front_);
    ASSERT_EQ(tag(data_->database, 20, tagged), kStatusOk);
    PerWindow::noteTagsChanged(data_, 20);
    EXPECT_TRUE(paint(false));
    EXPECT_TRUE(RecordedWindowTexts(front_).empty()) << "no face was drawn again";
    const QImage after = picture(front_);
    int changed = 0;
    int outside = 0;
    for (int y = 0; y < after.height(); ++y) {
      for (int x = 0; x < after.width(); ++x) {
        if (after.pixel(x, y) == before.pixel(x, y)) continue;
        ++changed;
        outside += marker.contains(x, y) ? 0 : 1;
      }
    }
    if (tagged) {
      EXPECT_GT(changed, 10) << "the black marker is XOR-ed in";
      EXPECT_EQ(outside, 0) << "nothing but the marker changes";
    } else {
      EXPECT_EQ(changed, 0) << "XOR-ed away again, the pixels are as before";
    }
  }
}

TEST_F(PagePaintTest, TheOutlineFollowsTheCurrentRecordAndLeavesTheOldOneAsBackground) {
  ASSERT_TRUE(data_->setSlotCount(3));
  show({10, 20, 30});
  paintAnswered();
  const int pitch = 4 * kLine + 1;
  const int right = 40 * 8 + 1;
  // Black where the outline runs: the columns beside the slot and the
  // lines at its top and at the next slot's top.
  auto outlined = [&](const QImage& image, int slot) {
    std::vector<bool> shown;
    for (int y : {slot * pitch + 5, (slot + 1) * pitch - 5})
      for (int x : {0, right}) shown.push_back((image.pixel(x, y) & 0xFFFFFF) == 0);
    for (int y : {slot * pitch, (slot + 1) * pitch})
      shown.push_back((image.pixel(100, y) & 0xFFFFFF) == 0);
    return shown;
  };
  const std::vector<bool> all(6, true);
  const std::vector<bool> none(6, false);
  EXPECT_EQ(outlined(picture(front_), 0), all);
  EXPECT_EQ(outlined(picture(front_), 2), none);

  data_->browsePosition = 2;
  EXPECT_TRUE(paint(false));
  const QImage moved = picture(front_);
  EXPECT_EQ(outlined(moved, 2), all);
  std::vector<bool> old = outlined(moved, 0);
  EXPECT_EQ(old, none) << "slot 0's outline is the page's background again";
}

TEST_F(PagePaintTest, AKeyWaitingStopsThePaintAfterTheSlotInProgressAndTheNextPaintFinishes) {
  ASSERT_TRUE(data_->setSlotCount(10));
  data_->faceHeight = 2 * kLine;
  show({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3);
  PostLocalMessage(window_, kMsgKeyDown, 'A', 0);
  EXPECT_FALSE(paint(false));
  std::vector<int> loaded;
  for (int i = 0; i < 10; ++i) {
    if (data_->slot(i)->record != nullptr) loaded.push_back(i);
  }
  EXPECT_EQ(loaded, std::vector<int>{3}) << "the current slot first, then the key is seen";

  ui_test::Pump();  // the key is taken
  EXPECT_TRUE(paint(false));
  for (int i = 0; i < 10; ++i) {
    EXPECT_NE(data_->slot(i)->record, nullptr) << i;
    EXPECT_EQ(data_->slot(i)->changedFields & kChangedFront, 0) << i;
  }
}

TEST_F(PagePaintTest, APaneInvalidatedWithAKeyReleaseQueuedPaintsEveryCardOfThePage) {
  // The front pane of the record window's own class, whose paint message
  // paints the page: as after a format chosen with Enter, whose release
  // comes after the dialog closed and the pane was invalidated.
  ASSERT_NO_FATAL_FAILURE(showThreeCardsInARecordPane(0));
  ASSERT_EQ(facesShown(), std::vector<bool>(3, true));
  ASSERT_EQ(MessageLoop::postInput(Msg{window_, kMsgKeyUp, 0x0D, 0xC01C0001, GetTickCount()}),
            kPlatformOk);
  InvalidateRect(front_, nullptr, true);  // erased: a card not painted shows none
  ui_test::Pump();
  EXPECT_EQ(facesShown(), std::vector<bool>(3, true))
      << "the cards after the current one are painted too";
}

TEST_F(PagePaintTest, APagePaintedWhileACommandHoldsTypedAheadKeysIsFinishedOnceTheyAreTaken) {
  // A running command's wait takes posts and paints but leaves the keys
  // typed ahead queued: the pane's paint stops after the current card, and
  // the idle pass that follows once the command is over and the keys are
  // taken paints the cards it left, with nothing else invalidating the
  // pane.
  ASSERT_NO_FATAL_FAILURE(showThreeCardsInARecordPane(1));
  ASSERT_EQ(facesShown(), std::vector<bool>(3, true));
  for (std::uint32_t message : {kMsgKeyDown, kMsgKeyUp}) {
    ASSERT_EQ(MessageLoop::postInput(Msg{window_, message, 0x22, 0x01510001, GetTickCount()}),
              kPlatformOk);
  }
  InvalidateRect(front_, nullptr, true);  // erased: a card not painted shows none
  MessageLoop::waitForMessages(0, false);
  ASSERT_EQ(facesShown(), (std::vector<bool>{false, true, false}))
      << "the paint inside the command's wait stops after the current card";

  EXPECT_NE(data_->updateFlags & kUpdateStyleFlags, 0u) << "the idle pass is asked to finish";

  ui_test::Pump();        // the command is over: the keys are taken
  RunIdleRepaint(data_);  // the idle pass that follows them
  EXPECT_EQ(facesShown(), std::vector<bool>(3, true))
      << "the cards the stopped paint left are painted";
  EXPECT_EQ(data_->updateFlags & kUpdateStyleFlags, 0u);
}

TEST_F(PagePaintTest, AListLayoutsFaceHeightSetsThePanesVerticalRange) {
  useLayout(ListLayout(30));
  show({10});
  paintAnswered();
  const int tall = data_->faceHeight;
  EXPECT_GT(tall, kPaneHeight);
  int minimum = 0;
  int maximum = 0;
  ASSERT_TRUE(GetScrollRange(front_, kSbVert, &minimum, &maximum));
  EXPECT_EQ(maximum, tall - kPaneHeight);
  EXPECT_TRUE(IsScrollBarEnabled(front_, kSbVert));

  useLayout(ListLayout(4));
  data_->slot(0)->empty();  // the slot takes its record through the new layout
  paint();
  EXPECT_LT(data_->faceHeight, kPaneHeight);
  EXPECT_FALSE(IsScrollBarEnabled(front_, kSbVert));
}

TEST_F(PagePaintTest, TheBackPaneAsksForExtraTextNotYetHereAndPaintsItWhenItArrives) {
  RecordSlot* slot = splitWithHeader({0, 1, 2, 3}, 0);
  ASSERT_NE(slot, nullptr);
  const std::uint32_t conversation = slot->record->recordCopy->convId();
  EXPECT_TRUE(paintBack(true));
  EXPECT_EQ(sentFieldRequests(), std::vector<std::vector<std::uint16_t>>{{0}});
  EXPECT_TRUE(RecordedWindowTexts(back_).empty());
  EXPECT_TRUE(RecordedWindowFills(back_).empty()) << "the text area is left, not cleared";

  server_->dispatch(wire::BuildRecordDataReply({conversation, {{0, recordtest::stored("Met")}}}));
  EXPECT_NE(slot->changedFields & kChangedExtraText, 0);
  EXPECT_TRUE(paintBack(false));
  EXPECT_EQ(textsOn(back_), std::vector<std::u16string>{u"Met"});
}

TEST_F(PagePaintTest, ADeletedRecordsBackPaneIsHatchedWithoutAskingForItsText) {
  ASSERT_NE(splitWithHeader({}, wire::kRecordUnreadableSlotFree), nullptr);
  EXPECT_TRUE(paintBack(true));
  EXPECT_TRUE(sentFieldRequests().empty());
  const QImage image = picture(back_);
  int ink = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < kPaneWidth; ++x) ink += (image.pixel(x, y) & 0xFFFFFF) == 0 ? 1 : 0;
  EXPECT_GT(ink, 500) << "the back-diagonal hatch in the text colour";
  EXPECT_TRUE(RecordedWindowTexts(back_).empty());
}

// The front pane's own procedure, its paint messages counted.
int g_frontPaintMessages = 0;
LResult CountingFrontPane(WindowHandle pane, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgPaint) ++g_frontPaintMessages;
  return FrontPaneProc(pane, message, wParam, lParam);
}

TEST_F(PagePaintTest, TheIdleRepaintOfOneChangedSlotPaintsThatFaceOnceAndNoPaintMessageFollows) {
  ASSERT_TRUE(data_->setSlotCount(3));
  show({10, 20, 30});
  paintAnswered();
  SetWindowLongPtr(front_, kGwlpWndProc, reinterpret_cast<intptr_t>(&CountingFrontPane));
  data_->frontReady = true;
  g_frontPaintMessages = 0;
  ClearWindowRecording(front_);
  ShowWindow(window_, kSwShowNa);
  ui_test::Pump();
  ASSERT_EQ(g_frontPaintMessages, 1) << "shown: one paint message";
  const auto faces = [&](const std::u16string& name) {
    const std::vector<std::u16string> texts = textsOn(front_);
    return std::count(texts.begin(), texts.end(), name);
  };
  EXPECT_EQ(faces(u"Name 10") + faces(u"Name 20") + faces(u"Name 30"), 3);

  ClearWindowRecording(front_);
  g_frontPaintMessages = 0;
  data_->slot(1)->changedFields |= kChangedFront;
  data_->updateFlags |= kUpdateStyleFlags;  // what the idle pass repaints the front pane for
  RunIdleRepaint(data_);
  ui_test::Pump();
  EXPECT_EQ(g_frontPaintMessages, 0) << "drawing through the pane's DC invalidates nothing";
  EXPECT_EQ(faces(u"Name 20"), 1) << "the changed slot, once";
  EXPECT_EQ(faces(u"Name 10") + faces(u"Name 30"), 0) << "the others stay as they were";
  EXPECT_EQ(firstPixel(WidgetOfWindow(front_)->grab().toImage(), kFieldPaperPixel,
                       QRect(0, 0, kPaneWidth, kPaneHeight)),
            QPoint(2 * 8 + 1, kLine + 1))
      << "the pane shows its page";
}

TEST_F(PagePaintTest, APageOfThreeInDejaVuIsKeptAsAPicture) {
  // Real glyphs on the screen device, for people to look at.
  PaintWindowsOnRecordingDevice(false);
  formats::SetLineBreakFunction(nullptr);
  makeFontSet("DejaVu Sans");
  for (int group = 0; group < 3; ++group) set_->words[kWordLineHeight + group] = 20;
  data_->faceHeight = 4 * 20;
  data_->lineHeight = 14;
  data_->lineMetric = 14;
  LayoutWriter card(40, 4);
  card.field(1, 1, 0, 30, 1);
  card.field(2, 1, 1, 30, 2);
  card.field(3, 1, 2, 38, 4);
  useLayout(card);
  ASSERT_EQ(tag(data_->database, 20, true), kStatusOk);
  ASSERT_EQ(tag(data_->database, 30, true), kStatusOk);
  ASSERT_EQ(tag(data_->database, 30, true, ROpenDataFile::kTagRed), kStatusOk);
  ASSERT_TRUE(data_->setSlotCount(3));
  show({10, 20, 30}, 1);
  paintAnswered();
  const QImage image = picture(front_);
  QDir().mkpath(NORVANE_ARTEFACT_DIR);
  EXPECT_TRUE(image.save(QStringLiteral(NORVANE_ARTEFACT_DIR "/RecordPage.png"), "PNG"));
  EXPECT_GE(firstPixel(image, kFieldPaperPixel, QRect(0, 2 * 81, 322, 80)).x(), 0)
      << "the third face is drawn";
}

}  // namespace
}  // namespace norvane::windows
