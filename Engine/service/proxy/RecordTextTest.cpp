/*
 * Checks AppendRecordText() with one row for each pairing of client encoding and database
 * encoding, comparing both the appended bytes and the returned count.
 */
#include "Engine/service/proxy/RecordText.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvane::engine {
namespace {

TEST(RecordText, EachClientAndDatabaseFormGetsItsConversion) {
  struct Case {
    const char* name;
    RecordTextForm form;
    std::vector<uint8_t> stored;
    std::vector<uint8_t> sent;
  };
  // The form's values are clientWantsUtf8, databaseUtf8 and databaseKind, in that order.
  const Case cases[] = {
      {"1252 to UTF-8", {true, false, 3}, {'a', 0x80}, {'a', 0xE2, 0x82, 0xAC}},
      {"437 to UTF-8 by its own table", {true, false, 1}, {0x82}, {0xC3, 0xA9}},
      {"UTF-8 copied", {true, true, 3}, {0xE2, 0x82, 0xAC}, {0xE2, 0x82, 0xAC}},
      {"UTF-8 to 1252", {false, true, 3}, {'x', 0xE2, 0x82, 0xAC}, {'x', 0x80}},
      {"1252 copied", {false, false, 3}, {0x80, 2, 'b'}, {0x80, 2, 'b'}},
      {"437 to 1252 byte by byte", {false, false, 1}, {0x82, 2}, {0xE9, 2}},
  };
  for (const Case& c : cases) {
    // The leading '#' stands for earlier output: the text must be appended behind it, and the
    // returned count must leave it out.
    std::vector<uint8_t> out{'#'};
    const size_t added = AppendRecordText(c.form, c.stored.data(), c.stored.size(), &out);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end()), c.sent) << c.name;
    EXPECT_EQ(added, c.sent.size()) << c.name;
  }
}

}  // namespace
}  // namespace norvane::engine
