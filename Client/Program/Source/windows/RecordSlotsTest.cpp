/*
 * Checks the slots of a record window's page through PerWindow's functions and the record sinks.
 * SlotWindow builds a window and its data for two fixtures: RecordSlots has no database, so the
 * record being added is the one record it can load, while RecordSlotsOnADatabase opens a database
 * whose server replies the tests dispatch themselves. A test sets the slot count, the selection
 * and the browse position, fills the page or asks for a slot, and then mostly reads changedFields
 * and updateFlags. Table tests rebuild the fixture for each row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/GrowthCache.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordSink.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/Window.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;
using selection::testing_support::MakeBitmap;

// Fields 0 to 3 of a format file; field 1 is the key field when asked.
Bytes fieldsBlob(bool keyField) {
  const std::uint8_t attributes[] = {0x80, 0x80, 0x80, 0x80};
  // Each name carries its own closing zero, so the size passed below leaves out the extra zero
  // that the literal adds.
  const char names[] = "Notes\0Photo\0Name\0Town\0";
  return WrittenBlob([&](BlobWriter* w) {
    WriteFieldTableItem(w, keyField ? 1 : -1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                        reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
  });
}

// The merge text "To " and the code given (27 names field 0, 3 field 3).
Bytes mergeText(std::uint8_t mergeCode) { return {'T', 'o', ' ', 0, mergeCode, 0, 0}; }

// A record window's data over a window of its own, whose extra bytes lead
// back to the data as a record window's do.
struct SlotWindow {
  SlotWindow() {
    ui_test::EnsureUiThread();
    // The class stays registered after the first SlotWindow, so later ones get kPlatformExists,
    // which is as good as success here.
    const PlatformStatus status =
        RegisterClass(WindowClass{"SlotTestWindow", DefWindowProc, 0, kRecordWindowExtraBytes});
    EXPECT_TRUE(status == kPlatformOk || status == kPlatformExists);
    data = PerWindow::create();
    window = CreateWindowEx(0, "SlotTestWindow", "", kWsOverlapped, 0, 0, 50, 50, 0, 0, nullptr);
    data->window = window;
    // These two values are what leads from the window handle back to the data. Without them calls
    // that start from the handle, such as fillCurrentPage and the sink's notices, would find no
    // record window.
    SetWindowLong(window, kPerWindowLong, static_cast<std::int32_t>(data->serialNumber));
    SetWindowWord(window, kRecordMarkWord, kRecordWindowMark);
  }
  // The data must not point at the level once it is released, so currentLevel is cleared first.
  // The layout and the format file are let go before the data itself, and the window is destroyed
  // last, if it is still there.
  ~SlotWindow() {
    data->currentLevel = nullptr;
    if (level != nullptr) Level::release(level);
    data->setFormat(nullptr);
    data->setFormatFile(nullptr);
    data->release();
    if (IsWindow(window)) DestroyWindow(window);
    ui_test::Pump();
  }
  // The selection shows the records.
  void show(const std::vector<std::uint32_t>& records) {
    // Call this once per SlotWindow: the destructor releases just the level stored last. The local
    // use of the bitmap is given up at the end, when level and scan have been set up with it.
    level = Level::create();
    BMCB* bitmap = MakeBitmap(records);
    Level::setBitmap(level, bitmap);
    Scan::attach(level->records, nullptr, bitmap);
    BMCB::release(bitmap);
    data->currentLevel = level;
  }
  std::vector<std::int32_t> wanted() const {
    std::vector<std::int32_t> out;
    for (int i = 0; i < data->slotCount(); ++i) out.push_back(data->slot(i)->wantedRecord);
    return out;
  }

  PerWindow* data = nullptr;
  WindowHandle window = 0;
  // Owned here; data->currentLevel merely points to it.
  Level* level = nullptr;
};

// A window showing records 10, 20, ... (no database).
class RecordSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    made_ = std::make_unique<SlotWindow>();
    data_ = made_->data;
    window_ = made_->window;
    ASSERT_NE(data_, nullptr);
    ASSERT_NE(window_, 0u);
  }
  // Table tests call this in the middle of their body and the framework calls it again at the end,
  // so it has to leave a state from which SetUp can start afresh.
  void TearDown() override {
    layout_.reset();
    file_.reset();
    made_.reset();
  }
  // The selection shows records 10, 20, ... (count of them).
  void showRecords(int count) {
    std::vector<std::uint32_t> records;
    for (int i = 1; i <= count; ++i) records.push_back(static_cast<std::uint32_t>(10 * i));
    made_->show(records);
  }
  // The layout is created from the file, so the file is read first. A failed ASSERT leaves this
  // helper but not the test that called it.
  void useFormat(bool keyField, std::uint8_t mergeCode) {
    file_.reset(formats::FormatFile::create());
    const Bytes fields = fieldsBlob(keyField);
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file_.get()), kStatusOk);
    layout_.reset(formats::Format::create(file_.get(), u"Card"));
    const Bytes blob = formats_test::FieldAndMergeLayoutBlob(mergeText(mergeCode), 0x08);
    ASSERT_EQ(formats::ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
    data_->setFormatFile(file_.get());
    data_->setFormat(layout_.get());
  }
  std::vector<std::int32_t> wanted() const { return made_->wanted(); }
  // A record being added (one use, the window's).
  RECHDR* addNewRecord() {
    // The record's first use passes to the window, so a useCount of 1 later means that no slot
    // holds it.
    auto* record = new RECHDR;
    record->recordNumber = RECHDR::kNewRecord;
    data_->newRecord = record;
    return record;
  }

  std::unique_ptr<SlotWindow> made_;
  // data_ and window_ are borrowed from made_ and go stale when TearDown resets it. SetUp fetches
  // them again, so no slot or data pointer may be kept from one table row to the next.
  PerWindow* data_ = nullptr;
  WindowHandle window_ = 0;
  formats_test::FileRef file_;
  formats_test::FormatRef layout_;
};

TEST_F(RecordSlots, ThePageStartsAtAMultipleOfTheSlotCountAndRunsPastTheEndWithEmptySlots) {
  struct Row {
    const char* name;
    int records;
    bool newRecord;
    std::int32_t browse;
    std::vector<std::int32_t> wanted;
    int current;
  };
  // Position 7 with 3 slots starts the page at 3 * (7 / 3) = 6 and makes slot 7 % 3 = 1 current.
  // With 7 records, index 6 is record 70, index 7 is the place of the record being added, and
  // index 8 is empty. In the last row the current slot itself is an empty one.
  const Row rows[] = {
      {"middle page", 9, false, 7, {70, 80, 90}, 1},
      {"the new record just past the last", 7, true, 7, {70, -2, -1}, 1},
      {"past the end without a new record", 7, false, 7, {70, -1, -1}, 1},
      {"first page of a short selection", 2, false, 2, {10, 20, -1}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh window for each row: the page start, selection and added record of one row must not
    // reach the next.
    TearDown();
    SetUp();
    ASSERT_TRUE(data_->setSlotCount(3));
    showRecords(row.records);
    if (row.newRecord) addNewRecord();
    data_->browsePosition = row.browse;
    PerWindow::fillPage(data_);
    EXPECT_EQ(wanted(), row.wanted);
    EXPECT_EQ(data_->pageFirst, 3 * (row.browse / 3));
    EXPECT_EQ(data_->currentSlotIndex(), row.current);
    EXPECT_EQ(PerWindow::getCurrentRecordNumber(data_), row.wanted[row.current]);
  }
}

TEST_F(RecordSlots, ASecondFillWithoutAMoveDoesNothingAndAMoveRefillsThePage) {
  ASSERT_TRUE(data_->setSlotCount(3));
  showRecords(9);
  data_->browsePosition = 7;
  PerWindow::fillPage(data_);
  data_->slot(0)->wantedRecord = 12345;  // what a refill would overwrite
  PerWindow::fillPage(data_);
  EXPECT_EQ(wanted(), (std::vector<std::int32_t>{12345, 80, 90}));
  // Position 2 starts the page at 0 instead of 6, so this time fillPage does not return early and
  // the planted 12345 goes.
  data_->browsePosition = 2;
  PerWindow::fillPage(data_);
  EXPECT_EQ(wanted(), (std::vector<std::int32_t>{10, 20, 30}));
  EXPECT_EQ(PerWindow::findSlotByRecord(data_, 20), 1);
  EXPECT_EQ(PerWindow::findSlotByRecord(data_, 70), 0xFFFF);

  // A page of one slot becomes a page of three at the same start.
  data_->browsePosition = 0;
  ASSERT_TRUE(data_->setSlotCount(1));
  // Goes in through the window handle, which also checks the way from the window's extra bytes to
  // its data.
  PerWindow::fillCurrentPage(window_);
  ASSERT_EQ(wanted(), (std::vector<std::int32_t>{10}));
  // Both pages start at 0, so this passes only if changing the slot count makes the next fillPage
  // refill despite the equal start. Slots 1 and 2 are new and would otherwise not get 20 and 30.
  ASSERT_TRUE(data_->setSlotCount(3));
  PerWindow::fillPage(data_);
  EXPECT_EQ(wanted(), (std::vector<std::int32_t>{10, 20, 30}));
  // The page is filled and slot 0 wants record 10, yet the flag alone makes the answer -1.
  data_->viewFlags |= kViewNotInitialised;
  EXPECT_EQ(PerWindow::getCurrentRecordNumber(data_), -1) << "a window not yet initialised";
}

TEST_F(RecordSlots, ChangeNoticesMarkTheSlotsOfTheRecordAndAskForTheirRepaints) {
  struct Row {
    const char* name;
    std::int32_t record;
    int field;
    std::uint32_t requests;
    std::vector<std::uint16_t> changed;
  };
  // A match asks for 0x200, the current slot adds 0x400, and a picture change adds 0x800: record
  // 60 with field 1 gives 0x200 + 0x800 = 0xA00. In the last column 3 is the front and extra-text
  // bits, and 7 has the picture bit too. Record 0 matches all three slots, the current one
  // included, hence 0x600.
  const Row rows[] = {
      {"a record on the page", 40, 2, 0x200, {3, 0, 0}},
      {"the current record", 50, 2, 0x600, {0, 3, 0}},
      {"a picture field", 60, 1, 0xA00, {0, 0, 7}},
      {"any field of a file with a key field", 60, -1, 0xA00, {0, 0, 7}},
      {"every record", 0, 2, 0x600, {3, 3, 3}},
      {"a record not on the page", 99, 2, 0, {0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(data_->setSlotCount(3));
    showRecords(9);
    useFormat(true, 3);
    data_->browsePosition = 4;  // records 40, 50 and 60; 50 current
    PerWindow::fillPage(data_);
    // Setting up the window may already have made requests; from here on only those of the notice
    // count.
    data_->updateFlags = 0;
    PerWindow::noteRecordChanged(data_, row.record, row.field);
    EXPECT_EQ(data_->updateFlags, row.requests);
    std::vector<std::uint16_t> changed;
    for (int i = 0; i < 3; ++i) changed.push_back(data_->slot(i)->changedFields);
    EXPECT_EQ(changed, row.changed);
  }
}

TEST_F(RecordSlots, ARefreshedSlotShowsItsFieldsAgainWithAFreshGeneration) {
  ASSERT_TRUE(data_->setSlotCount(1));
  showRecords(2);
  // With no database a stored record could not be loaded, and the test needs a slot that does hold
  // its record.
  addNewRecord();
  useFormat(true, 3);
  data_->browsePosition = 2;  // the new record
  PerWindow::fillPage(data_);
  formats::TextGenerator* generator = PerWindow::getTextGenerator(data_, 0);
  ASSERT_NE(generator, nullptr);
  RecordSlot* slot = data_->slot(0);
  ASSERT_EQ(slot->record, data_->newRecord) << "a slot without its record makes a new generator";
  EXPECT_EQ(slot->changedFields, kChangedFront | kChangedExtraText) << "shown for the first time";
  // Cleared so that the next check sees only what refresh sets.
  slot->changedFields = 0;
  const std::int32_t generation = generator->generation();
  // The sink's notice marks all three kinds of field. The generator object stays and merely gets
  // another generation, so a caller holding the pointer can go on using it.
  slot->refresh(false);
  EXPECT_EQ(slot->changedFields, kChangedAll);
  EXPECT_NE(generator->generation(), generation);
  EXPECT_EQ(PerWindow::getTextGenerator(data_, 0), generator) << "the same record keeps it";
}

// A field scroll holds the slot's generator while a paint asks for it
// again: while the slot's record cannot be had (here: no database, or the
// record being added not there yet) the generator and the field offsets
// stay until the record arrives or the slot is asked for another record.
TEST_F(RecordSlots, ASlotWhoseRecordIsMissingKeepsItsGeneratorUntilItsRecordChanges) {
  struct Row {
    const char* name;
    bool newRecordWanted;  // slot 0 asks for the record being added, not there yet
    std::function<void()> between;
    bool kept;
  };
  // The step in between runs after the first generator is made and a scroll offset is stored.
  // Where the wanted record stays the same and stays missing, loadSlot leaves the slot alone. A
  // record that arrives, or another wanted number such as 20 at position 1, makes it empty the
  // slot, and generator and offsets go.
  const Row rows[] = {
      {"the record is still missing", false, [] {}, true},
      {"its record asked for again in between", false,
       [this] { EXPECT_EQ(PerWindow::getRecord(data_, 0), nullptr); }, true},
      {"the record arrives", true, [this] { addNewRecord(); }, false},
      {"the slot is moved to another missing record", false,
       [this] {
         data_->browsePosition = 1;
         PerWindow::fillPage(data_);
       },
       false},
      {"the slot is moved to the record being added", false,
       [this] {
         addNewRecord();
         data_->browsePosition = 2;
         PerWindow::fillPage(data_);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(data_->setSlotCount(1));
    showRecords(2);
    useFormat(true, 3);
    PerWindow::fillPage(data_);
    RecordSlot* slot = data_->slot(0);
    // Set by hand because fillPage gives -2 only while a record is being added. It stays, since
    // getTextGenerator does not fill the page.
    if (row.newRecordWanted) slot->wantedRecord = RECHDR::kNewRecord;
    formats::TextGenerator* first = PerWindow::getTextGenerator(data_, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(slot->record, nullptr);
    first->invalidate();  // tells this generator from a fresh one at the same address
    const std::int32_t generation = first->generation();
    // A vertical offset of 8 for field 2 makes a display-state node, whose survival shows whether
    // the slot was emptied.
    ASSERT_EQ(slot->displayState.setFieldScroll(2, 0, 8), 1);
    row.between();
    slot->changedFields = 0;
    data_->updateFlags = 0;

    formats::TextGenerator* second = PerWindow::getTextGenerator(data_, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->record(), slot->record);
    // Holds for each row: both are null where no record was added, and both are the added record
    // in the other two.
    EXPECT_EQ(slot->record, data_->newRecord);
    EXPECT_EQ(slot->shownRecord, slot->wantedRecord);
    // The mark comes about in different ways. A missing record is marked by getTextGenerator on
    // each call, and so is a changed wanted record. When the record arrives, the number was
    // already noted as shown, so the mark comes from the end of loadSlot.
    EXPECT_NE(slot->changedFields & kChangedFront, 0) << "the slot is painted again";
    EXPECT_NE(data_->updateFlags & kUpdateStyleFlags, 0u);
    std::int32_t h = -1, v = -1;
    slot->displayState.getFieldScroll(2, &h, &v);
    if (row.kept) {
      EXPECT_EQ(second, first);
      EXPECT_EQ(second->generation(), generation);
      EXPECT_EQ(v, 8) << "what the slot shows stays";
      // The holder of the first generator goes on using it.
      first->selectField(2);
      EXPECT_EQ(first->record(), nullptr);
    } else {
      EXPECT_NE(second->generation(), generation) << "a generator made for the new record";
      EXPECT_EQ(v, 0);
    }
  }
}

TEST_F(RecordSlots, AReplacedRecordStartsWithNoScrollOffsetsAndZerosMakeNoNode) {
  ASSERT_TRUE(data_->setSlotCount(2));
  showRecords(4);
  addNewRecord();
  // With 4 records and 2 slots the page starts at 4, one past the last record at index 3, so slot
  // 0 wants -2.
  data_->browsePosition = 4;  // the new record in slot 0
  ASSERT_EQ(PerWindow::getRecord(data_, 0), data_->newRecord);
  // The reference stays good through the test because the slot count does not change again and so
  // the slots are not moved.
  formats::RecordDisplayState& state = data_->slot(0)->displayState;
  ASSERT_EQ(state.setFieldScroll(2, 0, 0), 0);
  EXPECT_EQ(state.nodesInUse(), 0) << "zeros make no node";
  ASSERT_EQ(state.setFieldScroll(2, 12, 30), 1);
  ASSERT_EQ(state.setFieldScroll(3, 0, 8), 1);

  data_->browsePosition = 2;  // records 30 and 40
  PerWindow::fillPage(data_);
  // Filling the page only changed the wanted number. This call loads the slot, and although record
  // 30 cannot be had without a database, the slot is emptied because it held a different record.
  PerWindow::getTextGenerator(data_, 0);
  for (int field = 0; field < 4; ++field) {
    std::int32_t h = -1, v = -1;
    state.getFieldScroll(field, &h, &v);
    EXPECT_EQ(h, 0) << "field " << field;
    EXPECT_EQ(v, 0) << "field " << field;
  }
  EXPECT_EQ(data_->newRecord->useCount, 1u) << "the slot let go of the record it showed";
  EXPECT_EQ(data_->slot(0)->shownRecord, 30);
  // getRecord does not touch shownRecord, so it was still -1 when the generator was asked for, and
  // that call counts as the first display.
  EXPECT_NE(data_->slot(0)->flags & kSlotFirstDisplay, 0u);
}

TEST_F(RecordSlots, SlotsKeepTheirRecordsWhenTheArrayGrowsAndReleaseThemWhenDropped) {
  ASSERT_TRUE(data_->setSlotCount(2));
  showRecords(3);
  RECHDR* added = addNewRecord();
  // Position 3 with 2 slots starts the page at 2: slot 0 wants record 30, and slot 1, at index 3,
  // is just past the last record.
  data_->browsePosition = 3;  // the new record in slot 1
  ASSERT_EQ(PerWindow::getRecord(data_, 1), added);
  // One use is the window's, the other the slot's.
  ASSERT_EQ(added->useCount, 2u);
  ASSERT_NE(data_->slot(1)->sink, nullptr);
  // Growing moves the slots into another array. The move hands the use over and leaves null
  // behind, so the count stays at 2.
  ASSERT_TRUE(data_->setSlotCount(4));
  EXPECT_EQ(data_->slot(1)->record, added);
  EXPECT_EQ(added->useCount, 2u);
  // Slot 1 is dropped, and its destructor releases the record.
  ASSERT_TRUE(data_->setSlotCount(1));
  EXPECT_EQ(added->useCount, 1u);
}

// Which update requests a notice of the record sink makes.
TEST_F(RecordSlots, FieldsArrivedAsksForTheRepaintsTheArrivedFieldsNeed) {
  struct Row {
    const char* name;
    bool keyField;
    std::uint8_t mergeCode;  // 27 shows field 0
    int slot;                // the current slot is 1
    std::vector<std::uint16_t> fields;
    std::uint32_t requests;
    std::uint16_t changed;
  };
  // For the current slot each changed bit has its request: 0x1 goes with 0x200, 0x2 with 0x440 and
  // 0x4 with 0x800. Field 0 in a file without a key field sets 0x2 and 0x4, so 0x440 + 0x800 =
  // 0xC40. The last row sets the same two bits on slot 0, but that slot is not current and neither
  // bit asks for anything there.
  const Row rows[] = {
      {"field 0 alone, key field, field 0 not merged", true, 3, 1, {0}, 0x440, 0x2},
      {"field 0 alone, no key field", false, 3, 1, {0}, 0xC40, 0x6},
      {"field 0 shown by a merge item", true, 27, 1, {0}, 0x640, 0x3},
      {"a text field", true, 3, 1, {2}, 0x200, 0x1},
      {"the key field", true, 3, 1, {1}, 0xA00, 0x5},
      {"no field number", true, 3, 1, {0xFFFF}, 0x200, 0x1},
      {"everything stops at all three flags", false, 27, 1, {1, 0, 2}, 0xE40, 0x7},
      {"a slot that is not current", false, 3, 0, {0}, 0, 0x6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(data_->setSlotCount(3));
    data_->browsePosition = 1;
    useFormat(row.keyField, row.mergeCode);
    data_->updateFlags = 0;
    // Built on the window handle and a slot number, not taken from the slot, so its notices can be
    // sent without loading a record.
    RECSINK sink(window_, row.slot);
    sink.FieldsArrived(row.fields.data(), static_cast<std::int32_t>(row.fields.size()));
    EXPECT_EQ(data_->updateFlags, row.requests);
    EXPECT_EQ(data_->slot(row.slot)->changedFields, row.changed);
  }
}

TEST_F(RecordSlots, AHeaderForASlotThatIsNotCurrentAsksOnlyForTheFrontRepaint) {
  ASSERT_TRUE(data_->setSlotCount(3));
  data_->browsePosition = 1;
  // A window with a dependent, so that the pending flag tells the two headers apart: it must stay
  // false for slot 2 and become true for the current slot 1.
  data_->relationalDependents = 1;
  RECSINK other(window_, 2);
  other.HeaderArrived();
  EXPECT_EQ(data_->updateFlags, 0x200u);
  // The slot that is not current is marked in full all the same; only the requests differ.
  EXPECT_EQ(data_->slot(2)->changedFields, kChangedAll);
  EXPECT_FALSE(data_->relationalUpdatePending);

  data_->updateFlags = 0;
  RECSINK current(window_, 1);
  current.HeaderArrived();
  EXPECT_EQ(data_->updateFlags, 0x200u | 0xC40u | kUpdateCurrentRecordChanged)
      << "the current slot's header also reaches the windows that follow it";
  EXPECT_TRUE(data_->relationalUpdatePending);
}

TEST_F(RecordSlots, NoticesForASlotOrWindowThatHasGoneDoNothing) {
  ASSERT_TRUE(data_->setSlotCount(2));
  data_->updateFlags = 0;
  // With 2 slots the valid numbers are 0 and 1, so this sink's slot does not exist and its three
  // notices must have no effect.
  RECSINK beyond(window_, 2);
  beyond.HeaderArrived();
  beyond.RecordTouched();
  const std::uint16_t field = 0;
  beyond.FieldsArrived(&field, 1);
  EXPECT_EQ(data_->updateFlags, 0u);

  RECSINK sink(window_, 0);
  sink.RecordTouched();
  EXPECT_EQ(data_->updateFlags, 0x200u);
  EXPECT_NE(data_->slot(0)->flags & kSlotRecordChanged, 0u);
  data_->updateFlags = 0;
  // Bit 0x80 has the same meaning in flags and paintedMarks. With it set in the painted marks the
  // window already shows the change, and a second notice needs no repaint.
  data_->slot(0)->paintedMarks |= kSlotRecordChanged;
  sink.RecordTouched();
  EXPECT_EQ(data_->updateFlags, 0u) << "the changed mark is painted already";

  // The window itself still exists; clearing the mark is enough for the sink not to find its data
  // any more.
  SetWindowWord(window_, kRecordMarkWord, 0);  // no longer a record window
  sink.HeaderArrived();
  EXPECT_EQ(data_->updateFlags, 0u);
}

// The same window on a database open on the server queue, with tag lists.
class RecordSlotsOnADatabase : public selection::testing_support::OpenDatabaseTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, since openDatabase depends on it.
    OpenDatabaseTest::SetUp();
    made_ = std::make_unique<SlotWindow>();
    ASSERT_NE(made_->data, nullptr);
    made_->data->setDatabase(openDatabase());
  }
  void TearDown() override {
    // The window and its slots let go of their records and database before the base fixture takes
    // the database down.
    made_.reset();
    OpenDatabaseTest::TearDown();
  }
  PerWindow* data() { return made_->data; }

  std::unique_ptr<SlotWindow> made_;
};

TEST_F(RecordSlotsOnADatabase, EachSlotCarriesItsRecordsTagBitsAndTheNoticesReadThemAgain) {
  LFCB* database = data()->database;
  ASSERT_EQ(tag(database, 20, true), kStatusOk);
  ASSERT_EQ(tag(database, 30, true), kStatusOk);
  ASSERT_EQ(tag(database, 30, true, ROpenDataFile::kTagRed), kStatusOk);
  ASSERT_TRUE(data()->setSlotCount(3));
  made_->show({10, 20, 30});
  PerWindow::fillPage(data());
  std::vector<std::uint32_t> bits;
  for (int i = 0; i < 3; ++i) bits.push_back(data()->slot(i)->flags & kSlotTagBits);
  // Record 10 has no tag, 20 has the black one (bit 0), and 30 has black and red (1 + 2 = 3).
  EXPECT_EQ(bits, (std::vector<std::uint32_t>{0, 1, 3}));

  ASSERT_EQ(tag(database, 20, false), kStatusOk);
  // Stands in for a paint: noteTagsChanged compares the new bits, now 0, with this 1 and so finds
  // a repaint due.
  data()->slot(1)->paintedMarks = 1;  // painted with the black tag
  data()->updateFlags = 0;
  PerWindow::noteTagsChanged(data(), 20);
  EXPECT_EQ(data()->slot(1)->flags & kSlotTagBits, 0u);
  EXPECT_EQ(data()->updateFlags, kUpdateStyleFlags) << "slot 1 is not the current one";
}

TEST_F(RecordSlotsOnADatabase, ALoadedSlotHearsItsRecordsHeaderAndFieldsThroughItsSink) {
  ASSERT_TRUE(data()->setSlotCount(2));
  made_->show({10, 20});
  // With 2 slots the page still starts at 0, but slot 1 is current, so the notices for slot 0 must
  // leave the back pane alone.
  data()->browsePosition = 1;
  RECHDR* record = PerWindow::getRecord(data(), 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->recordNumber, 10);
  ASSERT_NE(record->recordCopy, nullptr);
  RecordSlot* slot = data()->slot(0);
  ASSERT_NE(slot->sink, nullptr);
  ASSERT_NE(slot->sink->blocks().requester(), nullptr);
  EXPECT_EQ(PerWindow::getRecord(data(), 0), record) << "a loaded slot is not loaded again";
  server_->takeSent();

  data()->updateFlags = 0;
  const std::uint32_t conversation = record->recordCopy->convId();
  // The reply is matched by the conversation number of the record's copy. loadSlot connected the
  // slot's sink to that copy, which is how the header reaches the slot.
  server_->dispatch(wire::BuildRecordHeaderReply({conversation, {0, 2}, 0}));
  EXPECT_EQ(slot->changedFields, kChangedAll);
  EXPECT_EQ(data()->updateFlags, kUpdateStyleFlags) << "slot 0 is not the current one";

  slot->changedFields = 0;
  data()->updateFlags = 0;
  // The field must be wanted and then requested before the data reply is dispatched.
  RRECREQUEST* requester = slot->sink->blocks().requester();
  ASSERT_EQ(requester->wantField(2), kStatusOk);
  ASSERT_EQ(requester->requestMissing(), kStatusOk);
  server_->dispatch(wire::BuildRecordDataReply({conversation, {{2, {5, 'B', 'o'}}}}));
  EXPECT_EQ(slot->changedFields, kChangedFront | kChangedPicture) << "the file has no key field";
  EXPECT_EQ(data()->updateFlags, kUpdateStyleFlags);
}

// Field 2's and field 3's lines of a face drawn on a recording device:
// the texts drawn on each line, left to right, with the first one's x.
struct FaceLines {
  std::map<int, std::pair<int, std::u16string>> byBaseline;
};

FaceLines DrawSlotFace(PerWindow* window, int slot, FontSet* set) {
  const DcHandle dc = CreateRecordingDc(400, 100, 96);
  DrawingSurface surface;
  surface.init(dc);
  formats::RecordFaceDrawing face;
  face.surface = &surface;
  face.flags = formats::kFaceBackDrawn;
  face.fontSet = set;
  // Asked for ahead of the requester below, because this call loads the slot and loading is what
  // makes its sink.
  face.generator = PerWindow::getTextGenerator(window, slot);
  face.availableWidth = 320;
  face.request = window->slot(slot)->sink->blocks().requester();
  formats::DrawRecordFace(face);
  std::vector<RecordedText> texts = RecordedTexts(dc);
  // Sorting by x first means that the first text met on a baseline gives the line its starting x,
  // and the later ones are appended from left to right.
  std::sort(texts.begin(), texts.end(), [](auto& a, auto& b) { return a.at.x < b.at.x; });
  FaceLines lines;
  for (const RecordedText& t : texts) {
    auto [at, fresh] = lines.byBaseline.try_emplace(t.at.y, t.at.x, u"");
    at->second.second += t.text;
  }
  DeleteDC(dc);
  return lines;
}

TEST_F(RecordSlotsOnADatabase, AFaceOfASlotsRecordShowsEachFieldsLabelAheadOfItsText) {
  formats_test::FileRef file(formats::FormatFile::create());
  const Bytes fields = fieldsBlob(false);
  ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file.get()), kStatusOk);
  formats_test::LayoutWriter writer(40, 3);
  writer.field(2, 1, 0, 30, 1, 0, "Name: ");
  writer.field(3, 2, 1, 30, 2, 0, "Town: ");
  formats_test::FormatRef layout(formats::Format::create(file.get(), u"Card"));
  const Bytes blob = writer.blob();
  ASSERT_EQ(formats::ReadFormatBlob(layout.get(), blob.data(), blob.size()), kStatusOk);
  data()->setFormatFile(file.get());
  data()->setFormat(layout.get());
  made_->show({10});
  // Cells 8 pixels wide and lines 16 high (ascent 13).
  const DcHandle screen = CreateRecordingDc(10, 10, 96);
  FontSetDescription description = DefaultFontSetDescription();
  for (StoredFont& font : description.fonts) font = formats_test::MakeStoredFont("Arial", -240);
  FontSet* set = CreateFontSet(screen, description, false);
  ASSERT_NE(set, nullptr);
  // Fixed sizes in all three groups keep the expected positions independent of the font that was
  // really found.
  for (int group = 0; group < 3; ++group) {
    set->words[kWordNominalWidth + group] = 8;
    set->words[kWordLineHeight + group] = 16;
    set->words[kWordAscent + group] = 13;
  }

  RECHDR* record = PerWindow::getRecord(data(), 0);
  ASSERT_NE(record, nullptr);
  const std::uint32_t conversation = record->recordCopy->convId();
  server_->dispatch(wire::BuildRecordHeaderReply({conversation, {2, 3}, 0}));
  // Throws away what loading the record sent, so that the check after the drawing sees the field
  // request alone.
  server_->takeSent();
  EXPECT_TRUE(DrawSlotFace(data(), 0, set).byBaseline.empty()) << "no data yet";
  EXPECT_FALSE(server_->takeSent().empty()) << "the fields asked for through the slot's sink";
  server_->dispatch(wire::BuildRecordDataReply(
      {conversation, {{2, recordtest::stored("Ann")}, {3, recordtest::stored("Lund")}}}));

  const FaceLines lines = DrawSlotFace(data(), 0, set);
  ASSERT_EQ(lines.byBaseline.count(13), 1u);
  EXPECT_EQ(lines.byBaseline.at(13), std::pair(8, std::u16string(u"Name: Ann")));
  ASSERT_EQ(lines.byBaseline.count(16 + 13), 1u);
  EXPECT_EQ(lines.byBaseline.at(16 + 13), std::pair(16, std::u16string(u"Town: Lund")));

  // The window and its slots are taken down before the font set and the device context that the
  // test made for drawing.
  data()->setFormat(nullptr);
  data()->setFormatFile(nullptr);
  made_.reset();
  FontSet::release(set);
  DeleteDC(screen);
}

TEST_F(RecordSlotsOnADatabase, AListLayoutIsPlacedOnlyOnceItsGrowingItemsHaveTheirData) {
  // The break function is shared state outside the fixture, so the end of the test sets it back to
  // null.
  formats::SetLineBreakFunction(formats_test::CharacterBreaker);
  formats_test::TestFace face;
  formats_test::FileRef file(formats::FormatFile::create());
  const Bytes fields = fieldsBlob(false);
  ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file.get()), kStatusOk);
  // A growing merge item of field 2 on lines 0-1 moving field 3's item.
  formats_test::LayoutWriter writer(40, 4);
  writer.merge(0, 2, 0, 0, 40, 2, 0, 1, formats::kMergeGrows | 0x08);
  writer.field(3, 0, 2, 40, 3, 2);
  writer.growth(2, {0}, {{}, {1, 2}});
  formats_test::FormatRef layout(formats::Format::create(file.get(), u"List"));
  const Bytes blob = writer.blob();
  ASSERT_EQ(formats::ReadFormatBlob(layout.get(), blob.data(), blob.size()), kStatusOk);
  ASSERT_TRUE(layout->isListLayout());
  data()->setFontSet(&face.set);
  data()->setFormatFile(file.get());
  made_->show({10});

  EXPECT_EQ(PerWindow::layoutListItem(data()), nullptr) << "not a list layout yet";
  data()->setFormat(layout.get());
  RECHDR* record = PerWindow::getRecord(data(), 0);
  ASSERT_NE(record, nullptr);
  const std::uint32_t conversation = record->recordCopy->convId();
  server_->dispatch(wire::BuildRecordHeaderReply({conversation, {2, 3}, 0}));
  // The header has arrived and the layout is a list, but the growing item still waits for field 2,
  // so no placement is made yet.
  EXPECT_EQ(PerWindow::layoutListItem(data()), nullptr) << "field 2 has not arrived";

  RRECREQUEST* requester = data()->slot(0)->sink->blocks().requester();
  ASSERT_EQ(requester->wantField(2), kStatusOk);
  ASSERT_EQ(requester->requestMissing(), kStatusOk);
  server_->dispatch(wire::BuildRecordDataReply({conversation, {{2, {5, 'a', 4, 'b', 4, 'c'}}}}));
  formats::GrowthRecord* growth = PerWindow::layoutListItem(data());
  ASSERT_NE(growth, nullptr);
  EXPECT_EQ(formats::GrowthCache::shift(growth, 2), 1) << "three lines in a two-line item";

  data()->setFormat(nullptr);
  data()->setFormatFile(nullptr);
  made_.reset();  // the slots' generators let go of their growth
  // The cache and the line table are shared too. They are cleared after the window has gone, since
  // its slots' generators still held growth from them until then.
  formats::GrowthCache::discard(nullptr, nullptr);
  formats::SetLineBreakFunction(nullptr);
  formats::LineTable::instance().resetToInline();
}

}  // namespace
}  // namespace norvane::windows
