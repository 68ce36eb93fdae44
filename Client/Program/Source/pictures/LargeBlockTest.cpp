/*
 * Drives the allocator through each of its three sources, making the private heap refuse to force
 * the fallbacks. The fixture installs an observer that keeps the last tag and counts calls, so a
 * test can tell a real release from a free that did nothing. The remaining tests cover an unknown
 * tag and a size too large to carry one.
 */
#include "Client/Program/Source/pictures/LargeBlock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {
namespace {

std::uint32_t g_tagAtRelease = 0;
int g_releases = 0;

void RecordRelease(std::uint32_t tag) {
  g_tagAtRelease = tag;
  ++g_releases;
}

class LargeBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_releases = 0;
    SetLargeBlockReleaseObserver(RecordRelease);
  }
  void TearDown() override {
    SetLargeBlockReleaseObserver(nullptr);
    // A test that stops early could leave a refusal pending, which would then hit an allocation of
    // the next test.
    PrivateHeapFailNext(0);
  }
};

TEST_F(LargeBlockTest, SmallBlockComesFromThePrivateHeapAndFreeingBlanksTagAndClearsPointer) {
  void* block = nullptr;
  AllocLargeBlock(&block, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(LargeBlockTag(block), kLargeBlockHeapTag);
  // If the tag lay inside these bytes, the free below would read 0xABABABAB, find no source and
  // release nothing.
  std::memset(block, 0xAB, 100);  // all of it is the caller's
  FreeLargeBlock(&block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(g_releases, 1);
  EXPECT_EQ(g_tagAtRelease, kLargeBlockFreedTag);
  FreeLargeBlock(&block);  // the cleared pointer frees nothing a second time
  EXPECT_EQ(g_releases, 1);
}

TEST_F(LargeBlockTest, RefusedPrivateHeapFallsBackByTotalSize) {
  // The tag's 4 bytes count: 49,147 + 4 stays below 49,152, 49,148 + 4 does not.
  const struct {
    const char* edge;
    std::size_t size;
    std::uint32_t tag;
  } cases[] = {
      {"largest general-heap block", 49147, kLargeBlockMallocTag},
      {"smallest page block", 49148, kLargeBlockVirtualTag},
      {"large page block", std::size_t{8} << 20, kLargeBlockVirtualTag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    PrivateHeapFailNext(1);
    char* block = nullptr;
    AllocLargeBlock(&block, c.size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LargeBlockTag(block), c.tag);
    block[0] = 1;
    block[c.size - 1] = 2;
    FreeLargeBlock(&block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(g_tagAtRelease, kLargeBlockFreedTag);
  }
}

TEST_F(LargeBlockTest, UnknownTagFreesNothingButClearsThePointer) {
  // The four X bytes match no source tag. The array is on the stack, so a release call would hand
  // an allocator memory it never issued.
  alignas(8) unsigned char bytes[16] = {'X', 'X', 'X', 'X'};
  void* block = bytes + kLargeBlockTagSize;
  FreeLargeBlock(&block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(g_releases, 0);
}

TEST_F(LargeBlockTest, ImpossibleSizeGivesNull) {
  // Starts non-null so that the check proves the function itself writes null before its early
  // return.
  void* block = reinterpret_cast<void*>(1);
  AllocLargeBlock(&block, SIZE_MAX - 1);
  EXPECT_EQ(block, nullptr);
}

}  // namespace
}  // namespace norvane
