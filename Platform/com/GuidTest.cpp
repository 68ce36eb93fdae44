/*
 * Checks that GuidToString and GuidFromString undo each other and that the comparisons agree with
 * them. Both the narrow and the UTF-16 overloads are run against one known GUID, then a second
 * GUID goes through text and back. The last test feeds malformed texts and checks that the output
 * keeps its old value.
 */
#include "Platform/com/Guid.h"

#include <gtest/gtest.h>

namespace {

// Data4 supplies the last two groups of the text: its first two bytes give 8FB7, the other six
// AA0004004D05.
constexpr GUID kEngineClass = {
    0xF06B7AF7, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};

TEST(Guid, FormatsWithBracesDashesAndCapitals) {
  EXPECT_EQ(GuidToString(kEngineClass), "{F06B7AF7-66DD-1069-8FB7-AA0004004D05}");
  EXPECT_EQ(GuidToU16String(kEngineClass), u"{F06B7AF7-66DD-1069-8FB7-AA0004004D05}");
  EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParsesEitherCaseAndRoundTrips) {
  GUID g{};
  ASSERT_TRUE(GuidFromString("{f06b7af7-66dd-1069-8fb7-aa0004004d05}", &g));
  EXPECT_EQ(g, kEngineClass);
  ASSERT_TRUE(GuidFromString(u"{F06B7AF7-66DD-1069-8FB7-AA0004004D05}", &g));
  EXPECT_EQ(g, kEngineClass);
  // The sixteen bytes all differ, so a swapped byte or field would show.
  GUID other = {0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  ASSERT_TRUE(GuidFromString(GuidToString(other), &g));
  EXPECT_EQ(g, other);
  EXPECT_FALSE(g == kEngineClass);
  EXPECT_TRUE(GUID_NULL < kEngineClass);
  EXPECT_FALSE(kEngineClass < kEngineClass);
}

TEST(Guid, RefusesMalformedTextAndLeavesTheOutputAlone) {
  const char* bad[] = {
      "",
      "F06B7AF7-66DD-1069-8FB7-AA0004004D05",     // no braces
      "{F06B7AF7-66DD-1069-8FB7-AA0004004D05",    // no closing brace
      "{F06B7AF7-66DD-1069-8FB7-AA0004004D05}x",  // trailing text
      "{F06B7AF766DD-1069-8FB7-AA0004004D05-}",   // dash moved
      "{F06B7AF7-66DD-1069-8FB7-AA0004004D0G}",   // not hexadecimal
      "{F06B7AF7-66DD-1069-8FB7-AA0004004D5}",    // group too short
      "{+06B7AF7-66DD-1069-8FB7-AA0004004D05}",   // sign
  };
  for (const char* text : bad) {
    // Starts from a non-null value, so that clearing the output on failure would be caught.
    GUID g = kEngineClass;
    EXPECT_FALSE(GuidFromString(text, &g)) << text;
    EXPECT_EQ(g, kEngineClass) << text;
  }
}

}  // namespace
