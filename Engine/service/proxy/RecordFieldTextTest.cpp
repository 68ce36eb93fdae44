#include "Engine/service/proxy/RecordFieldText.h"

#include <gtest/gtest.h>

namespace norvane::engine {
namespace {

TEST(RecordFieldText, TwoByteTextIsNarrowedWithItsSeparatorsMarked) {
  // {character, attribute}: a space with attribute low bits 2 is the
  // indexed separator 2, with other bits the unindexed 3; a tab (6) keeps
  // or loses its lowest bit the same way; other characters stay.
  const uint8_t text[] = {' ', 2, ' ', 0, 'a', 2, 6, 1, 7, 6, 'b', 0};
  EXPECT_EQ(NarrowTwoByteText(text, 6), (std::vector<uint8_t>{2, 3, 'a', 7, 6, 'b'}));
}

TEST(RecordFieldText, TextIsBroughtIntoTheDatabaseEncoding) {
  struct Case {
    const char* name;
    std::vector<uint8_t> text;
    bool utf8;
    int databaseKind;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"UTF-8 into Windows-1252", {2, 'C', 0xC3, 0xA9}, true, 3, {2, 'C', 0xE9}},
      {"Windows-1252 into UTF-8", {2, 0x80}, false, 0, {2, 0xE2, 0x82, 0xAC}},
      {"UTF-8 kept", {2, 0xC3, 0xA9}, true, 0, {2, 0xC3, 0xA9}},
      {"Windows-1252 kept", {2, 0xE9}, false, 3, {2, 0xE9}},
      {"ASCII UTF-8 into Windows-1252", {2, 'a', 4, 0, '?'}, true, 3, {2, 'a', 4, 0, '?'}},
      {"ASCII Windows-1252 into UTF-8", {2, 'a', 7, 0x7F}, false, 0, {2, 'a', 7, 0x7F}},
      {"one byte past ASCII at the end", {2, 'a', 0xC3, 0xA9}, true, 3, {2, 'a', 0xE9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextInDatabaseEncoding(c.text.data(), c.text.size(), c.utf8, c.databaseKind),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace norvane::engine
