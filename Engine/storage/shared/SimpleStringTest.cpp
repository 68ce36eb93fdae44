/*
 * Checks the text class through its public calls: which texts own a block, that copies are
 * independent, and what remains after an allocation is made to fail. Faults are limited to a
 * scope, so that setup before it allocates normally.
 */
#include "Engine/storage/shared/SimpleString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Engine/storage/shared/AllocationFault.h"

namespace norvane {
namespace {

TEST(SimpleString, EmptyAndNullTextsShareTheEmptyTextAndOwnNothing) {
  SimpleString s("abc");
  EXPECT_TRUE(s.owned());
  for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
    // Gives the string a block again on each pass, so that both the null and the "" case have
    // something to release.
    s.assign("abc");
    s.assign(empty);
    EXPECT_FALSE(s.owned());
    EXPECT_EQ(s.text(), SimpleString::emptyText());
    EXPECT_EQ(s.status(), 0);
  }
  SimpleString fresh;
  EXPECT_EQ(fresh.text(), SimpleString::emptyText());
}

TEST(SimpleString, CopiesAreDeep) {
  SimpleString a("first");
  SimpleString b(a);
  SimpleString c;
  c = a;
  EXPECT_NE(b.text(), a.text());
  EXPECT_NE(c.text(), a.text());
  a.assign("changed");
  EXPECT_STREQ(b.text(), "first");
  EXPECT_STREQ(c.text(), "first");
  SimpleString& same = c;
  c = same;  // assigning a string to itself
  EXPECT_STREQ(c.text(), "first");
  // The source is inside the block being replaced; releasing before copying would read freed
  // memory.
  c.assign(c.text() + 1);  // a text inside its own block
  EXPECT_STREQ(c.text(), "irst");
}

TEST(SimpleString, FailedAssignKeepsOldTextAndRecordsOutOfMemory) {
  SimpleString s("old");
  {
    ScopedAllocationFault fault(1);
    s.assign("new");
  }
  EXPECT_STREQ(s.text(), "old");
  EXPECT_EQ(s.status(), SimpleString::kOutOfMemory);
  EXPECT_EQ(static_cast<std::uint32_t>(s.status()), 0x8007000EU);
  s.assign("new");
  EXPECT_EQ(s.status(), 0);
}

TEST(SimpleString, AppendJoinsAndFailedAppendChangesNothing) {
  SimpleString s;
  s.append("ab");
  s.append(nullptr);
  s.append("");
  s.append("cd");
  EXPECT_STREQ(s.text(), "abcd");
  {
    ScopedAllocationFault fault(1);
    s.append("ef");
  }
  EXPECT_STREQ(s.text(), "abcd");
  // append() reports no failure through the status, which still holds the 0 it had before.
  EXPECT_EQ(s.status(), 0);
}

TEST(SimpleString, FromInt64) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-1, "-1"},
      {7, "7"},
      {1234567890123, "1234567890123"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    SimpleString s;
    s.fromInt64(c.value);
    EXPECT_STREQ(s.text(), c.text);
  }
}

TEST(SimpleString, FormatHoldsTheWholeTextAtEverySize) {
  // The lengths sit around the buffer sizes: 1999 is the last to fit the stack, 2000 the first on
  // the heap, 3999 the last to fit 4000 bytes. 5000 needs one doubling and 20000 needs three, to
  // 32000.
  for (std::size_t length : {0u, 5u, 1999u, 2000u, 3999u, 5000u, 20000u}) {
    const std::string expected = std::string(length, 'x');
    SimpleString s;
    s.format("%s", expected.c_str());
    EXPECT_EQ(std::string(s.text()), expected) << length;
  }
  SimpleString s;
  s.format("%d-%s", 42, "x");
  EXPECT_STREQ(s.text(), "42-x");
}

TEST(SimpleString, FormatThatCannotAllocateGivesTheEmptyString) {
  SimpleString s("old");
  // Too long for the stack buffer, so formatting must ask for a heap block, and that request is
  // the one that fails.
  const std::string big(5000, 'x');
  ScopedAllocationFault fault(1);
  s.format("%s", big.c_str());
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(s.owned());
}

}  // namespace
}  // namespace norvane
