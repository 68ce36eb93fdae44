#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordSink.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;
using selection::testing_support::MakeBitmap;

LResult PlainProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// Fields 0 to 3 of a format file; field 1 is the key field when asked.
Bytes fieldsBlob(bool keyField) {
  const std::uint8_t attributes[] = {0x80, 0x80, 0x80, 0x80};
  const char names[] = "Notes\0Photo\0Name\0Town\0";
  return WrittenBlob([&](BlobWriter* w) {
    WriteFieldTableItem(w, keyField ? 1 : -1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                        reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
  });
}

// The merge text "To " and the code given (27 names field 0, 3 field 3).
Bytes mergeText(std::uint8_t mergeCode) { return {'T', 'o', ' ', 0, mergeCode, 0, 0}; }

// A record window's data over a window of its own, whose extra bytes lead
// back to the data as a record window's do, showing a selection.
class RecordSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    const PlatformStatus status =
        RegisterClass(WindowClass{"SlotTestWindow", PlainProc, 0, kRecordWindowExtraBytes});
    ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    data_ = PerWindow::create();
    ASSERT_NE(data_, nullptr);
    window_ = CreateWindowEx(0, "SlotTestWindow", "", kWsOverlapped, 0, 0, 50, 50, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    data_->window = window_;
    SetWindowLong(window_, kPerWindowLong, static_cast<std::int32_t>(data_->serialNumber));
    SetWindowWord(window_, kRecordMarkWord, kRecordWindowMark);
  }
  void TearDown() override {
    data_->currentLevel = nullptr;
    if (level_ != nullptr) Level::release(level_);
    data_->setFormat(nullptr);
    data_->setFormatFile(nullptr);
    data_->release();
    if (IsWindow(window_)) DestroyWindow(window_);
    ui_test::Pump();
  }
  // The selection shows records 10, 20, ... (count of them).
  void showRecords(int count) {
    std::vector<std::uint32_t> records;
    for (int i = 1; i <= count; ++i) records.push_back(static_cast<std::uint32_t>(10 * i));
    level_ = Level::create();
    BMCB* bitmap = MakeBitmap(records);
    Level::setBitmap(level_, bitmap);
    Scan::attach(level_->records, nullptr, bitmap);
    BMCB::release(bitmap);
    data_->currentLevel = level_;
  }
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
  std::vector<std::int32_t> wanted() {
    std::vector<std::int32_t> out;
    for (int i = 0; i < data_->slotCount(); ++i) out.push_back(data_->slot(i)->wantedRecord);
    return out;
  }
  // A record being added (one use, the window's).
  RECHDR* addNewRecord() {
    auto* record = new RECHDR;
    record->recordNumber = RECHDR::kNewRecord;
    data_->newRecord = record;
    return record;
  }

  PerWindow* data_ = nullptr;
  WindowHandle window_ = 0;
  Level* level_ = nullptr;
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
  const Row rows[] = {
      {"middle page", 9, false, 7, {70, 80, 90}, 1},
      {"the new record just past the last", 7, true, 7, {70, -2, -1}, 1},
      {"past the end without a new record", 7, false, 7, {70, -1, -1}, 1},
      {"first page of a short selection", 2, false, 2, {10, 20, -1}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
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
  data_->browsePosition = 2;
  PerWindow::fillPage(data_);
  EXPECT_EQ(wanted(), (std::vector<std::int32_t>{10, 20, 30}));
  EXPECT_EQ(PerWindow::findSlotByRecord(data_, 20), 1);
  EXPECT_EQ(PerWindow::findSlotByRecord(data_, 70), 0xFFFF);
}

TEST_F(RecordSlots, AReplacedRecordStartsWithNoScrollOffsetsAndZerosMakeNoNode) {
  ASSERT_TRUE(data_->setSlotCount(2));
  showRecords(4);
  addNewRecord();
  data_->browsePosition = 4;  // the new record in slot 0
  ASSERT_EQ(PerWindow::getRecord(data_, 0), data_->newRecord);
  formats::RecordDisplayState& state = data_->slot(0)->displayState;
  ASSERT_EQ(state.setFieldScroll(2, 0, 0), 0);
  EXPECT_EQ(state.nodesInUse(), 0) << "zeros make no node";
  ASSERT_EQ(state.setFieldScroll(2, 12, 30), 1);
  ASSERT_EQ(state.setFieldScroll(3, 0, 8), 1);

  data_->browsePosition = 2;  // records 30 and 40
  PerWindow::fillPage(data_);
  PerWindow::getTextGenerator(data_, 0);
  for (int field = 0; field < 4; ++field) {
    std::int32_t h = -1, v = -1;
    state.getFieldScroll(field, &h, &v);
    EXPECT_EQ(h, 0) << "field " << field;
    EXPECT_EQ(v, 0) << "field " << field;
  }
  EXPECT_EQ(data_->newRecord->useCount, 1u) << "the slot let go of the record it showed";
  EXPECT_EQ(data_->slot(0)->shownRecord, 30);
  EXPECT_NE(data_->slot(0)->flags & kSlotFirstDisplay, 0u);
}

TEST_F(RecordSlots, SlotsKeepTheirRecordsWhenTheArrayGrowsAndReleaseThemWhenDropped) {
  ASSERT_TRUE(data_->setSlotCount(2));
  showRecords(3);
  RECHDR* added = addNewRecord();
  data_->browsePosition = 3;  // the new record in slot 1
  ASSERT_EQ(PerWindow::getRecord(data_, 1), added);
  ASSERT_EQ(added->useCount, 2u);
  ASSERT_NE(data_->slot(1)->sink, nullptr);
  ASSERT_TRUE(data_->setSlotCount(4));
  EXPECT_EQ(data_->slot(1)->record, added);
  EXPECT_EQ(added->useCount, 2u);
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
    RECSINK sink(window_, row.slot);
    sink.FieldsArrived(row.fields.data(), static_cast<std::int32_t>(row.fields.size()));
    EXPECT_EQ(data_->updateFlags, row.requests);
    EXPECT_EQ(data_->slot(row.slot)->changedFields, row.changed);
  }
}

TEST_F(RecordSlots, AHeaderForASlotThatIsNotCurrentAsksOnlyForTheFrontRepaint) {
  ASSERT_TRUE(data_->setSlotCount(3));
  data_->browsePosition = 1;
  data_->relationalDependents = 1;
  RECSINK other(window_, 2);
  other.HeaderArrived();
  EXPECT_EQ(data_->updateFlags, 0x200u);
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
  data_->slot(0)->paintedMarks |= kSlotRecordChanged;
  sink.RecordTouched();
  EXPECT_EQ(data_->updateFlags, 0u) << "the changed mark is painted already";

  SetWindowWord(window_, kRecordMarkWord, 0);  // no longer a record window
  sink.HeaderArrived();
  EXPECT_EQ(data_->updateFlags, 0u);
}

}  // namespace
}  // namespace norvane::windows
