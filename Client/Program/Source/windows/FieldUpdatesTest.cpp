/*
 * Checks scroll ranges, field rectangles, repaints, highlights, current-field requests and text
 * scrolling on a record window. The fixture builds a window with three records, a field table and
 * a fake server queue; a test then sets a layout, delivers record data where it needs text, and
 * compares the painted area or the fields asked for. Layouts depend on the field table, so SetUp
 * reads the table before a test calls use. Expected rectangles are worked out from cells of 10 by
 * 20 pixels and the slot positions.
 */
#include "Client/Program/Source/windows/FieldUpdates.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/GrowthCache.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PaneScrolling.h"
#include "Client/Program/Source/windows/RecordSink.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {
namespace {

// The first row gives 3 x 16 - 100 = -52 and the second exactly 0; both are raised to 1. Only the
// third, 140 - 100, exceeds the floor.
TEST(ExtraTextScroll, TheRangeIsWhatDoesNotFitAndAtLeastOne) {
  struct Row {
    const char* name;
    int lines, lineHeight, clientHeight, expected;
  } rows[] = {
      {"three lines in a taller pane", 3, 16, 100, 1},
      {"exactly filling the pane", 5, 20, 100, 1},
      {"two lines too many", 7, 20, 100, 40},
      {"no lines", 0, 16, 100, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExtraTextScrollMax(row.lines, row.lineHeight, row.clientHeight), row.expected);
  }
}

// The flag must survive the early return, because it is what brings the measurement back once the
// text is there. The null call only has to return.
TEST(ExtraTextScroll, NothingIsMeasuredBeforeTheExtraTextArrives) {
  ui_test::EnsureUiThread();
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  data->updateFlags = kUpdateBackResized;
  UpdateExtraTextScroll(data);  // no record, no sink
  EXPECT_EQ(data->updateFlags, kUpdateBackResized);
  UpdateExtraTextScroll(nullptr);
  data->release();
}

// ---- the fields of a record window's page

using Bytes = std::vector<std::uint8_t>;

// A picture button ('P' item) of the id over the cells.
void WritePictureButton(formats_test::LayoutWriter* w, std::uint16_t id, std::int16_t left,
                        std::int16_t top, std::int16_t right, std::int16_t bottom) {
  // The order and widths of these writes are the item's stored form, so none can be moved or
  // resized alone.
  w->raw([=](BlobWriter* b) {
    b->put8(format_blob::kPictureItemTag);
    b->put8(0);
    b->put16(format_blob::PictureLayoutItem::kFixedLength);
    b->put16(0);
    b->put16(id);
    for (std::int16_t v : {left, top, right, bottom}) b->put16(static_cast<std::uint16_t>(v));
    // The remainder from the picture slot on is zero-filled, so the item is as long as the fixed
    // length it declares.
    b->putZeros(format_blob::PictureLayoutItem::kFixedLength -
                format_blob::PictureLayoutItem::kPictureSlotOffset);
  });
}

// A record window on a database of the server queue, 3 records to a page
// showing records 10, 20 and 30 (heading top 20, pitch 101, separator 1),
// with cells 10 pixels wide and lines 20 high. The format file's fields
// are 0 "Notes", 1 "Photo" (the key field, a picture field), 2 "Name" and
// 3 "Town".
class FieldsOfARecordWindow : public selection::testing_support::OpenDatabaseTest,
                              protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    ASSERT_TRUE(makeRecordWindow());
    // The break function is global to the formats code, not part of the window, so TearDown has to
    // put it back to null.
    formats::SetLineBreakFunction(formats_test::CharacterBreaker);
    data->setDatabase(openDatabase());
    data->setFontSet(&face_.set);
    data->viewFlags &= ~kViewNotInitialised;
    ASSERT_TRUE(data->setSlotCount(3));
    data->faceWidth = 200;
    // 100 pixels of face and 1 of separator make the pitch of 101; with the heading of 20, the
    // slots' faces start at 21, 122 and 223.
    data->faceHeight = 100;
    data->pageHeight = 20;
    show({10, 20, 30});
    MoveWindow(data->hFront, 0, 0, 400, 400, false);
    ShowWindow(data->hFront, kSwShowNa);
    const std::uint8_t attributes[] = {0x80, 0x80, 0x80, 0x80};
    const char names[] = "Notes\0Photo\0Name\0Town\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      // The second argument makes field 1 the key field. The literal ends in its own zero, so the
      // size less one leaves out the extra zero the compiler adds.
      WriteFieldTableItem(w, 1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                          reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file_.get()), kStatusOk);
    data->setFormatFile(file_.get());
  }
  void TearDown() override {
    // The window lets go of the layout and field table before it is destroyed, and both outlive
    // it. The caches are emptied next, and the layout goes before the file it was created on.
    data->setFormat(nullptr);
    data->setFormatFile(nullptr);
    destroyRecordWindow();
    formats::GrowthCache::discard(nullptr, nullptr);
    formats::SetLineBreakFunction(nullptr);
    formats::LineTable::instance().resetToInline();
    layout_.reset();
    file_.reset();
    OpenDatabaseTest::TearDown();
  }
  // Field 2 on line 0 from column 1 to 11, field 3 on lines 1-7 from column
  // 0 to 10, the key field 1 on lines 0-4 from column 12 to 18 and button 5
  // below it on line 4.
  void useCard() {
    // In pixels of the face, field 2 covers 10 to 110 by 0 to 20, field 3 covers 0 to 100 by 20 to
    // 140, field 1 covers 120 to 180 by 0 to 80, and the button 120 to 180 by 80 to 100.
    formats_test::LayoutWriter writer(20, 8);
    writer.field(2, 1, 0, 11, 1);
    writer.field(3, 0, 1, 10, 7);
    writer.field(1, 12, 0, 18, 4);
    WritePictureButton(&writer, 5, 12, 4, 18, 5);
    use(writer);
  }
  void use(const formats_test::LayoutWriter& writer) {
    // The window drops the old layout first, because the reset on the next line destroys it. The
    // new one is attached only after its blob has been read.
    data->setFormat(nullptr);
    layout_.reset(formats::Format::create(file_.get(), u"Card"));
    const Bytes blob = writer.blob();
    ASSERT_EQ(formats::ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
    data->setFormat(layout_.get());
  }
  // The slot's record gets its header (fields 0 to 3) and the texts given.
  void deliver(int slot, const std::vector<wire::RecordDataEntry>& entries) {
    RECHDR* record = PerWindow::getRecord(data, slot);
    ASSERT_NE(record, nullptr);
    // Both replies carry the record's own conversation number, which ties them to this record
    // among the three on the page.
    const std::uint32_t conversation = record->recordCopy->convId();
    // The header goes first, since it tells the record which fields exist before any of them is
    // wanted.
    server_->dispatch(wire::BuildRecordHeaderReply({conversation, {0, 1, 2, 3}, 0}));
    RRECREQUEST* requester = data->slot(slot)->sink->blocks().requester();
    for (const wire::RecordDataEntry& entry : entries) {
      EXPECT_EQ(requester->wantField(entry.field), kStatusOk);
    }
    (void)requester->requestMissing();
    server_->dispatch(wire::BuildRecordDataReply({conversation, entries}));
    // Throws away the requests made while delivering, so that fieldsAskedFor reports only what the
    // code under test sends afterwards.
    server_->takeSent();
  }
  // The fields the messages sent since the last look asked for.
  std::vector<std::uint16_t> fieldsAskedFor() {
    std::vector<std::uint16_t> asked;
    // Taking the messages empties the queue, so a second call with nothing sent between returns an
    // empty list. Messages of other numbers are dropped with the rest.
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) != wire::C_RECORD_DATA_FIELDS) continue;
      const auto fields = wire::ParseRecordDataFields(m.data(), m.size());
      if (fields) asked.insert(asked.end(), fields->begin(), fields->end());
    }
    return asked;
  }
  // Slot 1's rectangle starts at (1, 20 + 1 + 101).
  static Rect inSlot1(Rect face) {
    return Rect{face.left + 1, face.top + 122, face.right + 1, face.bottom + 122};
  }

  formats_test::TestFace face_;
  // Declared before layout_, which is created on it: members are destroyed in reverse order, so
  // the file also outlasts the layout there.
  formats_test::FileRef file_{formats::FormatFile::create()};
  formats_test::FormatRef layout_;
};

// The expected rectangles are the card's pixel rectangles moved by slot 1's origin, (1, 122).
// Field 0 is not placed on the card, yet yields the slot's own rectangle, while an unplaced field
// 9 or button 6 yields an empty one.
TEST_F(FieldsOfARecordWindow, AFieldOrButtonLiesAtItsCellsInsideItsSlot) {
  useCard();
  Rect rect;
  EXPECT_EQ(RecordWindowGetFieldRect(window, 1, 2, &rect), data->hFront);
  EXPECT_EQ(rect, inSlot1({10, 0, 110, 20}));
  PerWindow::getFieldRect(data, 1, 3, &rect);
  EXPECT_EQ(rect, inSlot1({0, 20, 100, 140}));
  Rect slot;
  PerWindow::slotRect(data, 1, false, &slot);
  PerWindow::getFieldRect(data, 1, 0, &rect);
  EXPECT_EQ(rect, slot) << "field 0 is the whole slot";
  PerWindow::getFieldRect(data, 1, 9, &rect);
  EXPECT_EQ(rect, Rect{}) << "a field the layout does not show";
  EXPECT_EQ(RecordWindowGetButtonRect(window, 1, 5, &rect), data->hFront);
  EXPECT_EQ(rect, inSlot1({120, 80, 180, 100}));
  RecordWindowGetButtonRect(window, 1, 6, &rect);
  EXPECT_EQ(rect, Rect{});
  // Scrolled down, everything moves up.
  SetWindowLong(data->hFront, 4, 30);
  RecordWindowGetFieldRect(window, 1, 2, &rect);
  EXPECT_EQ(rect, inSlot1({10, -30, 110, -10}));
  SetWindowLong(data->hFront, 4, 0);
  // Given the frame instead of the record window, the calls return no pane, and the field call
  // also empties the rectangle left from before.
  EXPECT_EQ(RecordWindowGetFieldRect(frame, 1, 2, &rect), 0u);
  EXPECT_EQ(rect, Rect{});
  EXPECT_EQ(RecordWindowGetButtonRect(frame, 1, 5, &rect), 0u);
}

TEST_F(FieldsOfARecordWindow, AFieldIsRepaintedAloneAndInAListLayoutTheWholePane) {
  useCard();
  notePaints();
  PerWindow::invalidateField(data, 1, 2);
  EXPECT_EQ(paintedArea(), inSlot1({10, 0, 110, 20}));
  // The area noted is that since the last look, so an empty one here proves that 0x8002 was not
  // taken as field 2.
  PerWindow::invalidateField(data, 1, 0x8002);
  EXPECT_EQ(paintedArea(), Rect{}) << "bit 15 set";
  PerWindow::invalidateKeyFields(data, 1);
  // Field 0 would have widened this area to the whole slot, so the exact match also shows that
  // non-picture fields are left alone.
  EXPECT_EQ(paintedArea(), inSlot1({120, 0, 180, 80})) << "the key field";

  formats_test::LayoutWriter list(20, 4);
  list.field(2, 1, 0, 11, 1);
  // The growth entry is what makes this a list layout; the assertion below guards that, since the
  // test would otherwise check the wrong branch.
  list.growth(1, {}, {{}});
  use(list);
  ASSERT_TRUE(layout_->isListLayout());
  Rect client;
  GetClientRect(data->hFront, &client);
  PerWindow::invalidateField(data, 1, 2);
  EXPECT_EQ(paintedArea(), client);
}

// Counted from 1701, command 1756 is 55 higher: verb offset 5, kind 5. 1703 fails on its verb
// (offset 2) and 1711 on its kind (1), so each half of the check is tried alone; the last two rows
// fail on the window's state.
TEST_F(FieldsOfARecordWindow, TheMatchesOfTheSelectionsSearchAreShownForSearchesThatFindText) {
  const struct {
    const char* name;
    std::int32_t command;
    bool highlighting, editMode, shown;
  } rows[] = {
      {"select by index terms", 1701, true, false, true},
      {"select also by relation", 1742, true, false, true},
      {"step browse by field data", 1756, true, false, true},
      {"exclude", 1703, true, false, false},
      {"select by tags", 1711, true, false, false},
      {"highlighting off", 1701, false, false, false},
      {"edit mode", 1701, true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* entry = new selection::HistoryEntry;
    entry->command = row.command;
    // Each row adds an entry on top of the earlier ones, so a match also shows that the newest
    // entry is the one used.
    Level::addHistory(level, entry);
    data->viewFlags = row.highlighting ? kViewHighlightMatches : 0;
    data->layoutFlags = row.editMode ? kLayoutEditMode : 0;
    EXPECT_EQ(HighlightedSearch(data), row.shown ? &entry->spec : nullptr);
  }
}

TEST_F(FieldsOfARecordWindow, HighlightsAreRepaintedInTheSearchedFieldOrInEveryTextField) {
  useCard();
  auto* entry = new selection::HistoryEntry;
  entry->command = 1701;
  entry->spec.conditions[0].field = 2;
  Level::addHistory(level, entry);
  data->viewFlags = kViewHighlightMatches;
  notePaints();
  data->invalidateHighlights();
  // Field 2 in slots 0 to 2 (tops 21, 122, 223).
  EXPECT_EQ(paintedArea(), (Rect{11, 21, 111, 223 + 20}));
  // Every field but the picture field 1: fields 2 and 3.
  // Through the seam's PerWindow, as the frame and search hold a window.
  entry->spec.conditions[0].field = kConditionAllFields;
  static_cast<norvane::PerWindow*>(data)->invalidateHighlights();
  // Field 3 brings the left edge to 1 and the bottom to 223 + 140. The right edge stays at 111,
  // whereas picture field 1 would have taken it to 181.
  EXPECT_EQ(paintedArea(), (Rect{1, 21, 111, 223 + 140}));
  data->viewFlags = 0;
  data->invalidateHighlights();
  EXPECT_EQ(paintedArea(), Rect{});
}

TEST_F(FieldsOfARecordWindow, TheCurrentFieldOfEachNewRecordIsAskedForOnceAndRepaintedAsItChanges) {
  useCard();
  // Position 1 makes slot 1, with record 20, the current one.
  data->browsePosition = 1;
  // Only field 2 is delivered, so key field 1 is still missing and has to be asked for.
  deliver(1, {{2, recordtest::stored("Ann")}});
  EXPECT_EQ(PerWindow::currentFieldNumber(data), 1) << "the key field";
  data->updateFlags = kUpdateCurrentField;
  PerWindow::updateCurrentField(data);
  EXPECT_EQ(data->updateFlags & kUpdateCurrentField, 0u);
  EXPECT_EQ(fieldsAskedFor(), std::vector<std::uint16_t>{1});
  EXPECT_EQ(data->currentFieldRecordSeen, 20);
  PerWindow::updateCurrentField(data);
  EXPECT_TRUE(fieldsAskedFor().empty()) << "the same record";

  // A changed picture field: its shown object is kept to one it holds.
  formats::RecordDisplayState& state = data->slot(1)->displayState;
  // The record holds no object in field 1, so the stored 3 must fall back to 0. The change bit is
  // needed because the record number is already seen.
  state.setFieldValue(1, 3);
  data->slot(1)->changedFields |= kChangedPicture;
  PerWindow::updateCurrentField(data);
  EXPECT_EQ(state.getFieldValue(1).value_or(-1), 0);
  EXPECT_EQ(data->slot(1)->changedFields & kChangedPicture, 0);

  // Another shown object repaints the field.
  notePaints();
  // No change bit is set this time, so the 2 is not clamped, although the field holds nothing; it
  // differs from the 0 last shown, and that alone causes the repaint.
  state.setFieldValue(1, 2);
  PerWindow::updateCurrentField(data);
  EXPECT_EQ(paintedArea(), inSlot1({120, 0, 180, 80}));
  EXPECT_EQ(data->currentFieldValueShown, 2);

  // The next record's current field is asked for again.
  data->browsePosition = 2;
  PerWindow::updateCurrentField(data);
  EXPECT_EQ(data->currentFieldRecordSeen, 30);
}

// Field 3's box is 120 pixels high, 6 lines of 20, so one step is 2 lines. The text literal is
// split after each line break because a hex escape would otherwise swallow the digit that follows
// it.
TEST_F(FieldsOfARecordWindow, TheWheelTakesAFieldsTextDownAThirdOfItsVisibleLinesAtATime) {
  useCard();
  // Field 3 shows 6 of its 12 lines; field 2's text fits.
  deliver(0, {{2, recordtest::stored("Ann")},
              {3, recordtest::stored("1\x04"
                                     "2\x04"
                                     "3\x04"
                                     "4\x04"
                                     "5\x04"
                                     "6\x04"
                                     "7\x04"
                                     "8\x04"
                                     "9\x04"
                                     "10\x04"
                                     "11\x04"
                                     "12")}});
  PerWindow::getTextGenerator(data, 0);  // as the page's paint has made it
  formats::RecordDisplayState& state = data->slot(0)->displayState;
  std::int32_t across = 0, down = 0;
  notePaints();
  // The result is the new first visible line, while the stored scroll is in pixels: 2 lines make
  // 40.
  EXPECT_EQ(ScrollFieldV(data, 1, 0, 3), 2);
  state.getFieldScroll(3, &across, &down);
  EXPECT_EQ(down, 40);
  EXPECT_EQ(paintedArea(), (Rect{1, 41, 101, 161})) << "field 3 in slot 0";
  EXPECT_EQ(ScrollFieldV(data, 5, 0, 3), 6) << "stops at the last line";
  EXPECT_EQ(ScrollFieldV(data, -1, 0, 3), 4);
  EXPECT_EQ(ScrollFieldV(data, 1, 0, 2), -1) << "one visible line";
  EXPECT_EQ(ScrollFieldH(data, 1, 0, 2), -1) << "its text fits";

  // The wheel over field 3 moves its text and not the pane.
  const int paneBefore = GetWindowLong(data->hFront, 4);
  // The point (20, 60) lies in field 3 of slot 0. A negative turn scrolls down, taking the first
  // line from 4 to 6, hence 120 pixels below.
  HandleMouseWheel(data->hFront, data, 0, -kWheelDelta, 20, 60);
  state.getFieldScroll(3, &across, &down);
  EXPECT_EQ(down, 6 * 20);
  EXPECT_EQ(GetWindowLong(data->hFront, 4), paneBefore);
  // The key field never scrolls by the wheel; an empty place is no field.
  EXPECT_EQ(WheelFieldAt(data, 0, 1 + 130, 20), -1);
  EXPECT_EQ(WheelFieldAt(data, 0, 1 + 30, 1 + 10), 2);
  EXPECT_EQ(WheelFieldAt(data, 0, 1 + 190, 1 + 10), -1);
}

TEST_F(FieldsOfARecordWindow, ASingleLineFieldWhoseTextIsWiderThanItsBoxScrollsAcross) {
  // Field 2 one cell wide on one line, its text kept on that line.
  formats_test::LayoutWriter writer(20, 2);
  // The item is written by hand because it needs the one-line flag, which keeps the text from
  // wrapping inside the 10-pixel box.
  writer.raw([](BlobWriter* w) {
    FieldLayoutItemValues item;
    item.flags = format_blob::kFieldItemShown | formats::kItemOneLine;
    item.field = 2;
    item.left = 1, item.top = 0, item.right = 2, item.bottom = 1;
    WriteFieldLayoutItem(w, item);
  });
  use(writer);
  deliver(0, {{2, recordtest::stored("Annabel Lindqvist")}});
  const int across = ScrollFieldH(data, 1, 0, 2);
  EXPECT_EQ(across, 10) << "a cell's width at a time";
  std::int32_t h = 0, v = 0;
  data->slot(0)->displayState.getFieldScroll(2, &h, &v);
  EXPECT_EQ(h, 10);
  // Three steps back from 10 would give -20, which is held at 0.
  EXPECT_EQ(ScrollFieldH(data, -3, 0, 2), 0) << "never before the text's start";
}

TEST_F(FieldsOfARecordWindow, AThreeLineExtraTextInATallerBackPaneGetsTheScrollMaximumOne) {
  formats_test::LayoutWriter writer(20, 2);
  writer.field(0, 0, 0, 20, 1);
  writer.field(2, 1, 1, 11, 2);
  use(writer);
  MoveWindow(data->hBack, 0, 0, 300, 200, false);
  // The same flag is followed through both calls: the first must leave it set, the second clear
  // it.
  data->updateFlags = kUpdateBackResized;
  UpdateExtraTextScroll(data);
  EXPECT_EQ(data->updateFlags, kUpdateBackResized) << "field 0 has not arrived";
  deliver(0, {{0, recordtest::stored("one\x04two\x04three")}});
  UpdateExtraTextScroll(data);
  EXPECT_EQ(data->updateFlags & kUpdateBackResized, 0u);
  // Starting both at -1 keeps an unfilled result from passing for a range. The range is read from
  // the record window, though the text was measured in the back pane.
  int minimum = -1, maximum = -1;
  ASSERT_TRUE(GetScrollRange(window, kSbVert, &minimum, &maximum));
  EXPECT_EQ(maximum, 1);
}

}  // namespace
}  // namespace norvane::windows
