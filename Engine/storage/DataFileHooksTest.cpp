/*
 * Drives real record operations and checks that the installed hooks reach the open file's own
 * members: a saved field change makes cached orders stale, and a delete or undelete moves the live
 * count. The fixture installs the hooks once the base fixture is set up and removes them before it
 * is torn down.
 */
#include "Engine/storage/DataFileHooks.h"

#include <gtest/gtest.h>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/RecordIndexingTestSupport.h"

namespace norvane {
namespace {

using testing_support::FieldText;

class DataFileHooksTest : public testing_support::RecordFileFixture {
 protected:
  void SetUp() override {
    RecordFileFixture::SetUp();
    InstallDataFileHooks();
  }
  void TearDown() override {
    RemoveDataFileHooks();
    RecordFileFixture::TearDown();
  }
  int16_t stateOf(uint16_t key) const {
    return testing_support::OrderStateOf(file_->orderCache_, key);
  }
};

TEST_F(DataFileHooksTest, SavingAFieldMakesTheCachedOrdersOverItStale) {
  DiskAddress tree;
  tree.offsetByte = 1;
  tree.sector = 40;
  const uint16_t byTitle = 3;
  const uint16_t byPlaceDescending = 4 | kSortDescending;
  ASSERT_EQ(file_->orderCache_.setCustom(1, &byTitle, kOrderCurrent, &tree), 1);
  ASSERT_EQ(file_->orderCache_.setTree(1, &byPlaceDescending, &tree), 1);
  // Cleared after the set-up, so that the check below can only see a change made by the save.
  file_->orderCache_.customChanged_ = false;

  DbRecord* r = storedRecord(1, {{3, FieldText("red car")}, {4, FieldText("oslo")}});
  edit(r, 3, FieldText("green car"));
  ASSERT_EQ(UpdateRecordIndex(r, kIndexSave, &format_), kStatusOk);
  file_->orderCache_.invalidateChanged();
  EXPECT_EQ(stateOf(byTitle), kOrderStale);
  // Only field 3 was edited, so the order over field 4 must stay current: staleness goes by field,
  // not by record.
  EXPECT_EQ(stateOf(byPlaceDescending), kOrderCurrent);
  EXPECT_TRUE(file_->orderCache_.customChanged_);

  // The descending key of the same field counts too.
  edit(r, 4, FieldText("bergen"));
  ASSERT_EQ(UpdateRecordIndex(r, kIndexSave, &format_), kStatusOk);
  file_->orderCache_.invalidateChanged();
  EXPECT_EQ(stateOf(byPlaceDescending), kOrderStale);
}

TEST_F(DataFileHooksTest, DeletingARecordTakesItOutOfTheLiveSetAndUndeletingPutsItBack) {
  DbRecord* r = storedRecord(1, {{3, FieldText("red car")}});
  // Added by hand before the count is taken, so that the delete has a member to take out.
  ASSERT_EQ(file_->baseset_.addRecord(1), kStatusOk);
  const uint32_t live = file_->baseset_.liveCount();
  ASSERT_EQ(MarkRecordDeleted(&format_, r, kDeleteRecord), kStatusOk);
  EXPECT_EQ(file_->baseset_.liveCount(), live - 1);
  ASSERT_EQ(MarkRecordDeleted(&format_, r, kUndeleteRecord), kStatusOk);
  EXPECT_EQ(file_->baseset_.liveCount(), live);
}

}  // namespace
}  // namespace norvane
