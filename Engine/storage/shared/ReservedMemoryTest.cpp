#include "Engine/storage/shared/ReservedMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

namespace norvane {
namespace {

TEST(ReservedArray, GrowsInPlaceToItsBoundAndRefusesPastItKeepingWhatItHolds) {
  ReservedArray<uint32_t> array;
  EXPECT_FALSE(array);
  ASSERT_TRUE(array.reserve(5000));
  const uint32_t* const start = array.data();
  for (uint32_t i = 0; i < 4000; ++i) array.push_back(i * 3);
  std::vector<uint32_t> more(999, 7);
  array.append(more.data(), more.size());
  array.push_back(1);
  ASSERT_EQ(array.size(), 5000u);
  EXPECT_EQ(array.data(), start);  // nothing moved

  // Full: a push or an append past the bound adds nothing.
  EXPECT_THROW(array.push_back(2), std::bad_alloc);
  EXPECT_THROW(array.append(more.data(), 1), std::bad_alloc);
  EXPECT_THROW(array.growZeroed(5001), std::bad_alloc);
  ASSERT_EQ(array.size(), 5000u);
  EXPECT_EQ(array[3999], 3999u * 3);
  EXPECT_EQ(array[4000], 7u);
  EXPECT_EQ(array[4999], 1u);
}

TEST(ReservedArray, GrownElementsReadAsZeroUntilWrittenAndAReservationStartsAfresh) {
  ReservedArray<uint64_t> array;
  ASSERT_TRUE(array.reserve(1 << 20));
  array.growZeroed(1000);
  for (size_t i = 0; i < 1000; ++i) array[i] = i + 1;
  // Growing leaves what is held and adds zeros; never shrinks.
  array.growZeroed(300000);
  array.growZeroed(10);
  ASSERT_EQ(array.size(), 300000u);
  EXPECT_EQ(array[999], 1000u);
  EXPECT_EQ(array[1000], 0u);
  EXPECT_EQ(array[299999], 0u);

  // Released and reserved again: empty, its memory zero again.
  array.release();
  EXPECT_FALSE(array);
  EXPECT_EQ(array.size(), 0u);
  ASSERT_TRUE(array.reserve(1 << 20));
  array.growZeroed(1000);
  EXPECT_EQ(array[0], 0u);
  EXPECT_EQ(array[999], 0u);
}

}  // namespace
}  // namespace norvane
