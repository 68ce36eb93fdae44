/*
 * Tests the heap slots through their life: unset, created by the first allocation, and general
 * from the start. Block addresses and contents show whether memory was reused and cleared, and
 * slot values show when a heap was made.
 */
#include "Engine/storage/shared/PoolAlloc.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace norvane {
namespace {

bool allZero(const void* block, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(PoolAlloc, FirstAllocationCreatesTheHeapAndBlocksComeZeroed) {
  HeapSlot slot = kHeapSlotUnset;
  // The address is no heap block, so this call must return before it looks at any block head.
  PoolFree(&slot, &slot);  // nothing happens while the heap does not exist
  EXPECT_EQ(slot, kHeapSlotUnset);
  std::vector<void*> blocks;
  for (int i = 0; i < 25; ++i) {  // past the first reserve of 10
    void* block = PoolAlloc(&slot, 72);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(allZero(block, 72));
    // Dirties the block, so that the zero check after reuse can fail if clearing is left out.
    std::memset(block, 0xAB, 72);
    blocks.push_back(block);
  }
  EXPECT_NE(slot, kHeapSlotUnset);
  EXPECT_NE(slot, kHeapSlotGeneral);
  HeapSlot created = slot;
  void* reused = blocks.back();
  PoolFree(&slot, reused);
  void* again = PoolAlloc(&slot, 72);
  // The block freed last is the first one reused for its size.
  EXPECT_EQ(again, reused);
  EXPECT_TRUE(allZero(again, 72)) << "a reused block is zero-filled again";
  EXPECT_EQ(slot, created);
  // The reused block is in the list once, under the same address, so each block is freed once.
  for (void* block : blocks) PoolFree(&slot, block);
}

TEST(PoolAlloc, ClassesGetHeapsOfTheirOwnAndTheGeneralSlotUsesTheHeap) {
  HeapSlot first = kHeapSlotUnset, second = kHeapSlotUnset;
  void* a = PoolAllocRaw(&first, 40);
  void* b = PoolAllocRaw(&second, 40);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Equal sizes do not make two slots share a heap.
  EXPECT_NE(first, second);
  PoolFree(&first, a);
  PoolFree(&second, b);
  HeapSlot general = kHeapSlotGeneral;
  void* c = PoolAlloc(&general, 100);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(allZero(c, 100));
  EXPECT_EQ(general, kHeapSlotGeneral);
  PoolFree(&general, c);
}

TEST(PoolAlloc, ProcessHeapGrowsBlocks) {
  EXPECT_EQ(ProcessHeapCreate(), 1);
  char* block = static_cast<char*>(ProcessHeapAlloc(4));
  ASSERT_NE(block, nullptr);
  // Four bytes take the terminator too, so the text can be compared after growing.
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(ProcessHeapReAlloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  ProcessHeapFree(block);
}

}  // namespace
}  // namespace norvane
