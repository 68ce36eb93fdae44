/*
 * Carries one block through allocation, resizing, a refused resize and freeing, then checks packed
 * dates and times against fixed values and field ranges.
 */
#include "Engine/storage/shared/MemoryBlock.h"

#include <cstring>

#include <gtest/gtest.h>

#include "Engine/storage/shared/PackedDate.h"

namespace norvane {
namespace {

TEST(MemoryBlock, SizesAreKeptAndReallocRoundsToKilobytes) {
  void* block = BlockAlloc(kBlockZeroInit, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(BlockSize(block), 10u);
  EXPECT_EQ(static_cast<char*>(block)[9], 0);
  std::memcpy(block, "kept bytes", 10);
  EXPECT_EQ(BlockRealloc(block, 5000, kBlockModify), block);
  EXPECT_EQ(BlockSize(block), 10u);
  // Asking for 1 byte grows the block, since 1 rounds up to 1024, so all ten bytes survive.
  block = BlockRealloc(block, 1, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(BlockSize(block), 1024u);
  EXPECT_EQ(std::memcmp(block, "kept bytes", 10), 0);
  block = BlockRealloc(block, 3000, kBlockZeroInit | 2);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(BlockSize(block), 3072u);
  // Starts at the old size, because the previous resize ran without the zero flag and left bytes
  // 10 to 1023 unspecified.
  for (uint32_t i = 1024; i < 3072; ++i) ASSERT_EQ(static_cast<char*>(block)[i], 0);
  EXPECT_EQ(BlockLock(block), block);
  EXPECT_EQ(BlockUnlock(block), 1);
  // The result is not assigned to block, as null would lose the only pointer to live memory.
  EXPECT_EQ(BlockRealloc(block, UINT32_MAX, 0), nullptr);
  EXPECT_EQ(BlockSize(block), 3072u) << "a failed resize keeps the block";
  EXPECT_EQ(BlockFree(block), block);
  EXPECT_EQ(BlockFree(nullptr), nullptr);
  EXPECT_EQ(BlockSize(nullptr), 0u);
}

TEST(PackedDate, PacksAsStored) {
  // 2009 is 0x07D9 in the upper half; month 2 and day 15 take one byte each.
  EXPECT_EQ(PackDate(2009, 2, 15), 0x07D9020Fu);
  EXPECT_EQ(PackTime(10, 6, 25, 500 / 10), 0x0A061932u);
  uint32_t date = GetPackedDate();
  EXPECT_GE(date >> 16, 2024u);
  EXPECT_GE((date >> 8) & 0xFF, 1u);
  EXPECT_LE((date >> 8) & 0xFF, 12u);
  EXPECT_LE(date & 0xFF, 31u);
  uint32_t time = GetPackedTime();
  EXPECT_LE(time >> 24, 23u);
  EXPECT_LE((time >> 16) & 0xFF, 59u);
  // Admits 60, the value of a leap second.
  EXPECT_LE((time >> 8) & 0xFF, 60u);
  EXPECT_LE(time & 0xFF, 99u);
}

}  // namespace
}  // namespace norvane
