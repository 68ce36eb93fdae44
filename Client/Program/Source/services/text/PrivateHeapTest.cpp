/*
 * Checks the promises callers of the private heap build on: zeroed blocks, distinct blocks for
 * size 0, and null on exhaustion.
 */
#include "Client/Program/Source/services/text/PrivateHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace norvane {
namespace {

TEST(PrivateHeap, BlocksAreZeroFilledAlsoWhenMemoryIsReused) {
  for (int round = 0; round < 50; ++round) {
    auto* block = static_cast<unsigned char*>(PrivateHeapAlloc(4096));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i) {
      ASSERT_EQ(block[i], 0) << "round " << round << " byte " << i;
    }
    // Dirties the block before it is freed, so that reused memory handed out without zeroing fails
    // the check in a later round.
    std::memset(block, 0xA5, 4096);
    PrivateHeapFree(block);
  }
}

TEST(PrivateHeap, ZeroBytesGiveDistinctBlocksAndNullIsIgnored) {
  void* a = PrivateHeapAlloc(0);
  void* b = PrivateHeapAlloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  PrivateHeapFree(a);
  PrivateHeapFree(b);
  PrivateHeapFree(nullptr);
}

TEST(PrivateHeap, InjectedExhaustionGivesNullThenRecovers) {
  PrivateHeapFailNext(2);
  EXPECT_EQ(PrivateHeapAlloc(16), nullptr);
  // PrivateHeapNew takes its block from PrivateHeapAlloc, so it uses up the second injected
  // failure and the next allocation succeeds.
  EXPECT_EQ(PrivateHeapNew<std::vector<int>>(), nullptr);
  void* block = PrivateHeapAlloc(16);
  EXPECT_NE(block, nullptr);
  PrivateHeapFree(block);
}

}  // namespace
}  // namespace norvane
