/*
 * Pins down how ByteBuffer grows, fails and wipes, and how TextBuffer adds a used length on top of
 * such a block. The exact capacities follow from the rule that growth allocates twice the
 * requested size. Failures are forced with ScopedAllocationFault, armed only after the buffer has
 * its first block.
 */
#include "Engine/storage/shared/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/storage/shared/AllocationFault.h"
#include "Engine/storage/shared/TextBuffer.h"

namespace norvane {
namespace {

TEST(ByteBuffer, ReserveZeroOnEmptyBufferAllocatesTwoBytes) {
  ByteBuffer buffer;
  EXPECT_EQ(buffer.capacity(), 0);
  // A request of 0 counts as 1, and twice that gives the 2 bytes.
  ASSERT_NE(buffer.reserve(0), nullptr);
  EXPECT_EQ(buffer.capacity(), 2);
}

TEST(ByteBuffer, ReserveKeepsBlockThatFitsAndDoublesOnGrowthKeepingBytes) {
  ByteBuffer buffer;
  buffer.reserve(10);
  ASSERT_EQ(buffer.capacity(), 20);
  for (int i = 0; i < 20; ++i) buffer.data()[i] = static_cast<std::uint8_t>(i + 1);
  std::uint8_t* block = buffer.data();

  EXPECT_EQ(buffer.reserve(10), block);
  EXPECT_EQ(buffer.reserve(20), block);
  EXPECT_EQ(buffer.capacity(), 20);

  // One byte past the capacity of 20 forces growth to 2 * 21 = 42.
  ASSERT_NE(buffer.reserve(21), nullptr);
  EXPECT_EQ(buffer.capacity(), 42);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buffer.data()[i], i + 1) << i;
}

TEST(ByteBuffer, NegativeReserveReturnsNullAndChangesNothing) {
  ByteBuffer buffer;
  std::uint8_t* block = buffer.reserve(8);
  EXPECT_EQ(buffer.reserve(-1), nullptr);
  EXPECT_EQ(buffer.data(), block);
  EXPECT_EQ(buffer.capacity(), 16);
}

TEST(ByteBuffer, FailedGrowthEmptiesTheBuffer) {
  ByteBuffer buffer;
  buffer.reserve(4);
  ScopedAllocationFault fault(1);
  EXPECT_EQ(buffer.reserve(100), nullptr);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.capacity(), 0);
}

TEST(ByteBuffer, ReserveAboveThe32BitRangeFailsWithoutOverflow) {
  ByteBuffer buffer;
  buffer.reserve(4);
  // 2^31 is one more than the largest 32-bit capacity; the request is refused before anything is
  // freed, so the 8 bytes remain.
  EXPECT_EQ(buffer.reserve(std::int64_t{1} << 31), nullptr);
  EXPECT_EQ(buffer.capacity(), 8);
}

TEST(ByteBuffer, AssignTextCopiesTerminatorAndReportsOutOfMemory) {
  ByteBuffer buffer;
  ASSERT_EQ(buffer.assignText("abc"), 1);
  EXPECT_STREQ(buffer.chars(), "abc");
  // Three letters and the terminator need 4 bytes, doubled to 8.
  EXPECT_EQ(buffer.capacity(), 8);

  ScopedAllocationFault fault(1);
  EXPECT_EQ(buffer.assignText("a text longer than eight"), 0);
  EXPECT_EQ(buffer.capacity(), 0);
}

TEST(ByteBuffer, WipeFillsEveryByteWithEA) {
  ByteBuffer buffer;
  buffer.assignText("secret key");
  buffer.wipe();
  // Runs over the whole capacity, 22 bytes for the 11 of the text, so the part the text never
  // reached must be filled too.
  for (int i = 0; i < buffer.capacity(); ++i) EXPECT_EQ(buffer.data()[i], 0xEA) << i;
}

TEST(TextBuffer, AppendsTextLinesAndBytes) {
  TextBuffer text;
  ASSERT_EQ(text.append("one"), 1);
  ASSERT_EQ(text.appendLine(" two"), 1);
  ASSERT_EQ(text.appendCrLf(), 1);
  // The length is given because the bytes begin with a zero, which would end a C string at once.
  ASSERT_EQ(text.appendBytes("\0x", 2), 1);
  ASSERT_EQ(text.append(""), 1);
  // 3 + 4 + 2 + 2 + 2 + 0 bytes, the CR LF of appendLine included.
  ASSERT_EQ(text.length(), 13);
  EXPECT_EQ(std::memcmp(text.data(), "one two\r\n\r\n\0x", 13), 0);
}

TEST(TextBuffer, EmptyAppendStillHoldsABlock) {
  TextBuffer text;
  ASSERT_EQ(text.append(""), 1);
  EXPECT_EQ(text.length(), 0);
  EXPECT_GE(text.capacity(), 1);
}

TEST(TextBuffer, UsedAsByteVectorThroughReserveAndGrow) {
  TextBuffer bytes;
  for (int k = 0; k < 100; ++k) {
    // Room is made before end() is taken, since growth may move the block; grow then counts the
    // byte just written.
    ASSERT_NE(bytes.reserve(bytes.length() + 1), nullptr);
    *bytes.end() = static_cast<std::uint8_t>(k);
    bytes.grow(1);
  }
  ASSERT_EQ(bytes.length(), 100);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(bytes.data()[k], k);
  bytes.setLength(1 << 30);
  // A length beyond the block is cut to the capacity.
  EXPECT_EQ(bytes.length(), bytes.capacity());
}

TEST(TextBuffer, FailedAppendEmptiesTextAndLineReportsFailure) {
  TextBuffer text;
  text.append("ab");
  {
    ScopedAllocationFault fault(1);
    EXPECT_EQ(text.appendLine("a longer line than fits"), 0);
  }
  // The failed append dropped "ab" along with the block; the fault was spent, so the line end got
  // a new one.
  EXPECT_EQ(text.length(), 2);  // the CR LF after the failure landed
  EXPECT_EQ(std::memcmp(text.data(), "\r\n", 2), 0);
}

}  // namespace
}  // namespace norvane
