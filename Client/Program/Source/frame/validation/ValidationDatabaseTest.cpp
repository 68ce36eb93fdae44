/*
 * Checks how a rule's database name is resolved against the path of its format file, and how
 * objects are shared by the resolved name. The first test compares names with expected paths in a
 * table. The second takes and gives back uses through the global list of databases, which it must
 * leave empty. Nothing is opened here.
 */
#include "Client/Program/Source/frame/validation/ValidationDatabase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norvane {
namespace {

TEST(ValidationDatabaseNames, ResolveAgainstTheRulesFormatFile) {
  const struct {
    const char* name;
    const char* base;
    std::optional<std::string> expected;
  } rows[] = {
      {".", "/data/cards.fmt", "/data/cards.fmt"},
      {"./lookup", "/data/cards.fmt", "/data/lookup"},
      {".\\lookup", "/data/cards.fmt", "/data\\lookup"},
      {"./lookup", "C:\\data\\cards.fmt", "C:\\data/lookup"},
      {"./", "/data/cards.fmt", "/data/"},
      {"./lookup", "cards.fmt", std::nullopt},
      {"..", "/data/cards.fmt", std::nullopt},
      {".hidden", "/data/cards.fmt", std::nullopt},
      {"../lookup", "/data/cards.fmt", std::nullopt},
      {"/other/lookup", "/data/cards.fmt", "/other/lookup"},
      {"lookup", "/data/cards.fmt", "lookup"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ValidationDatabase::resolveName(row.name, row.base), row.expected)
        << row.name << " on " << row.base;
  }
}

TEST(ValidationDatabaseNames, OneObjectPerResolvedPath) {
  ValidationDatabase* same = ValidationDatabase::find(".", "/data/lookup");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->openStatus(), kValidationNotOpened);
  ValidationDatabase* full = ValidationDatabase::find("/data/lookup", "/data/cards.fmt");
  ValidationDatabase* relative = ValidationDatabase::find("./lookup", "/data/cards.fmt");
  EXPECT_EQ(full, same);
  EXPECT_EQ(relative, same);
  // Creation gives one use and the two later finds of "/data/lookup" and "./lookup" add one each:
  // 3.
  EXPECT_EQ(same->useCount(), 3u);
  // Paths compare exactly.
  ValidationDatabase* other = ValidationDatabase::find("/data/LOOKUP", "/data/cards.fmt");
  EXPECT_NE(other, same);
  EXPECT_EQ(ValidationDatabase::find(".x", "/data/cards.fmt"), nullptr);
  EXPECT_EQ(ValidationDatabase::first(), other);
  other->release();
  relative->release();
  full->release();
  // The list runs from the newest on, so once other's only use is given back, same is its head
  // again.
  EXPECT_EQ(ValidationDatabase::first(), same);
  same->release();
  EXPECT_EQ(ValidationDatabase::first(), nullptr);
}

}  // namespace
}  // namespace norvane
