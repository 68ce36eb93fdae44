/*
 * Checks the message name table first, its order and the uniqueness of its names, and then the
 * lookup by number, on listed numbers, on gaps between them and on the largest 32-bit value.
 */
#include "Client/Program/Source/search/WindowMessageNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace norvane {
namespace {

TEST(WindowMessageName, GivesListedNamesAndTheNearestLowerOneWithTheDifference) {
  size_t count = 0;
  const WindowMessageNameRow* table = WindowMessageNameTable(&count);
  ASSERT_EQ(count, 164u);
  EXPECT_EQ(table[0].number, 0u);
  std::set<std::string> names;
  // Each row is compared with the one before it, so the loop starts at 1.
  for (size_t i = 1; i < count; ++i) {
    EXPECT_LT(table[i - 1].number, table[i].number) << table[i].name;
    EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
  }

  // For a number not listed the difference is decimal: 0xC123 less 0xC000 is 291.
  const struct {
    uint32_t number;
    const char* name;
  } cases[] = {
      {0x0000, "WM_NULL"},
      {0x000F, "WM_PAINT"},
      {0x0004, "WM_MOVE+1"},
      {0x0113, "WM_TIMER"},
      {0x0400, "WM_USER"},
      {0x0405, "WM_USER+5"},
      {1124, "WM_LINK_CLEAR_TO_SEND"},
      {1125, "WM_LINK_CLEAR_TO_READ"},
      {1126, "WM_LINK_CLEAR_TO_READ+1"},
      {0xC123, "WM_REGISTERED+291"},
      {0xFFFFFFFFu, "WM_REGISTERED+4294918143"},
  };
  for (const auto& row : cases) EXPECT_STREQ(WindowMessageName(row.number), row.name);
}

}  // namespace
}  // namespace norvane
