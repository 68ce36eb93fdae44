/*
 * Exercises the number table through its three public functions, using the addresses of two local
 * ints as objects, since the table stores pointers without reading through them.
 */
#include "Client/Program/Source/automation/LiveObjectIds.h"

#include <gtest/gtest.h>

namespace norvane::automation {
namespace {

TEST(LiveObjectIds, ANumberFindsItsObjectOnlyForItsKindAndOnlyWhileItLives) {
  int records = 0;
  int image = 0;
  const std::int32_t recordsId = AddLiveObjectId(LiveObjectKind::kRecords, &records);
  const std::int32_t imageId = AddLiveObjectId(LiveObjectKind::kImage, &image);
  EXPECT_NE(recordsId, 0);
  EXPECT_NE(imageId, recordsId) << "the kinds share one space of numbers";
  EXPECT_EQ(FindLiveObject(recordsId, LiveObjectKind::kRecords), &records);
  EXPECT_EQ(FindLiveObject(imageId, LiveObjectKind::kImage), &image);
  EXPECT_EQ(FindLiveObject(recordsId, LiveObjectKind::kImage), nullptr) << "the kind is checked";
  EXPECT_EQ(FindLiveObject(imageId, LiveObjectKind::kRecords), nullptr);
  EXPECT_EQ(FindLiveObject(0, LiveObjectKind::kImage), nullptr);
  EXPECT_EQ(FindLiveObject(imageId + 1000, LiveObjectKind::kImage), nullptr) << "made up";

  RemoveLiveObjectId(imageId);
  EXPECT_EQ(FindLiveObject(imageId, LiveObjectKind::kImage), nullptr) << "gone";
  // The counter has moved past imageId although its entry is erased: with 1 and 2 given out
  // before, this one is 3.
  const std::int32_t next = AddLiveObjectId(LiveObjectKind::kImage, &image);
  EXPECT_NE(next, imageId) << "a number is not given out again";
  EXPECT_EQ(FindLiveObject(imageId, LiveObjectKind::kImage), nullptr);
  // The table outlives the test, so both entries must go before the locals they point to leave
  // scope.
  RemoveLiveObjectId(next);
  RemoveLiveObjectId(recordsId);
  RemoveLiveObjectId(recordsId);  // a second time is ignored
}

}  // namespace
}  // namespace norvane::automation
