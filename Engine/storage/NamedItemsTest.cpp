/*
 * Runs the named-item calls against real database files and checks what they return and what can
 * be read back. Each fixture test gets a fresh database from SetUp, writes through file_, and
 * reads with get or with the Db calls directly; two of them call reopen in between, so that the
 * answers come from the stored file. The last test opens its own files, because it needs an older
 * database and a format file.
 */
#include "Engine/storage/NamedItems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::OpenPlain;

// A database of format version 4, open.
class NamedItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateDatabase(path_, 1, 4), kStatusOk);
    ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
  }
  void TearDown() override { DataFile::release(file_); }
  void reopen() {
    // Flushing comes first so that the writes are in the file before the handle goes. file_ then
    // holds the new handle, which is the one TearDown releases.
    ASSERT_EQ(DataFile::flush(file_), kStatusOk);
    DataFile::release(file_);
    ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
  }
  std::string get(const char* section, const char* key, uint32_t size = 300) {
    // The filler is not zero, so a zero found at an n below size was put there by the call and is
    // not left over from the buffer.
    std::string buffer(size, '\x7F');
    const uint32_t n = DbGetProfileString(section, key, "(default)", buffer.data(), size, file_);
    EXPECT_EQ(buffer[n], 0);
    return buffer.substr(0, n);
  }
  std::string path_ = testing_env::makeTempFolder() + "/n.fil";
  DataFile* file_ = nullptr;
};

TEST_F(NamedItemsTest, NamesAreCaseInsensitiveAndValuesSurviveReopening) {
  ASSERT_TRUE(DbWriteProfileString("Properties", "Name", "first", file_));
  ASSERT_TRUE(DbWriteProfileString("PROPERTIES", "NAME", "second", file_));
  // In Latin-1, C9 and E9 are the upper and lower case of one accented letter, so folding must
  // reach beyond ASCII for the lookup after reopening to match.
  ASSERT_TRUE(DbWriteProfileString("Caf\xC9", "\xC9t\xC9", "accented", file_));
  reopen();
  EXPECT_EQ(get("properties", "name"), "second");
  EXPECT_EQ(get("caf\xE9", "\xE9t\xE9"), "accented");
  EXPECT_EQ(get("Properties", "Other"), "(default)");
  EXPECT_EQ(get("Missing", "Name"), "(default)");
  // One key only.
  EXPECT_EQ(DbGetProfileSection(file_, nullptr, "Properties"), 6u + 4u + 6u);
}

TEST_F(NamedItemsTest, ValueOf255BytesFitsAnd256Fails) {
  const std::string fits(255, 'v');
  const std::string tooLong(256, 'w');
  ASSERT_TRUE(DbWriteProfileString("S", "K", fits.c_str(), file_));
  EXPECT_FALSE(DbWriteProfileString("S", "K", tooLong.c_str(), file_));
  EXPECT_FALSE(DbWriteProfileString("S", "New", tooLong.c_str(), file_));
  reopen();
  EXPECT_EQ(get("S", "K"), fits);
  EXPECT_EQ(get("S", "New"), "(default)");
  uint8_t binary[300];
  EXPECT_EQ(DbGetProfileBinary(file_, "S", "K", binary, sizeof binary), 255u);
  // The count returned is what fits the buffer: of the 255 stored bytes, 10 with size 10 and none
  // with size 0.
  EXPECT_EQ(DbGetProfileBinary(file_, "S", "K", binary, 10), 10u);
  EXPECT_EQ(DbGetProfileBinary(file_, "S", "K", binary, 0), 0u);
}

TEST_F(NamedItemsTest, NamesLongerThan80BytesAreRefused) {
  const std::string name80(80, 'n');
  const std::string name81(81, 'n');
  EXPECT_TRUE(DbWriteProfileString(name80.c_str(), name80.c_str(), "ok", file_));
  EXPECT_FALSE(DbWriteProfileString(name81.c_str(), "k", "x", file_));
  EXPECT_FALSE(DbWriteProfileString("s", name81.c_str(), "x", file_));
  EXPECT_EQ(get(name80.c_str(), name80.c_str()), "ok");
  char next[100] = "";
  ASSERT_TRUE(DbNextSectionName(next, sizeof next, file_));
  EXPECT_EQ(std::string(next), name80);
  // The call takes the current name and replaces it with the following one. Both refused section
  // names sort after the 80 letters, so a section left behind by either failed write would turn up
  // here.
  EXPECT_FALSE(DbNextSectionName(next, sizeof next, file_));
}

TEST_F(NamedItemsTest, SmallBuffersAndKeyListings) {
  ASSERT_TRUE(DbWriteProfileString("S", "alpha", "1", file_));
  ASSERT_TRUE(DbWriteProfileString("S", "beta", "2", file_));
  ASSERT_TRUE(DbWriteProfileString("S", "gamma", "3", file_));
  char buffer[32];
  std::memset(buffer, 0x7F, sizeof buffer);
  // Size 0 leaves the buffer untouched, size 1 has room for the terminator alone, and a null
  // buffer still gives the value's length, here 1.
  EXPECT_EQ(DbGetProfileString("S", "alpha", "d", buffer, 0, file_), 0u);
  EXPECT_EQ(buffer[0], 0x7F);
  EXPECT_EQ(DbGetProfileString("S", "alpha", "d", buffer, 1, file_), 0u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(DbGetProfileString("S", "alpha", "d", nullptr, 10, file_), 1u);

  // A null key lists the key names, each ended by a zero: 6 + 5 + 6 = 17 bytes. One more zero
  // closes the list and is not counted, which is why 18 bytes are compared.
  EXPECT_EQ(DbGetProfileString("S", nullptr, "", buffer, sizeof buffer, file_), 17u);
  EXPECT_EQ(std::string(buffer, 18), std::string("alpha\0beta\0gamma\0\0", 18));
  // Room for "alpha", "beta" and "g": the last name is cut.
  std::memset(buffer, 0x7F, sizeof buffer);
  EXPECT_EQ(DbGetProfileString("S", nullptr, "", buffer, 14, file_), 12u);
  EXPECT_EQ(std::string(buffer, 14), std::string("alpha\0beta\0g\0\0", 14));

  EXPECT_EQ(DbGetProfileInt("S", "beta", 7, file_), 2);
  // Leading blanks are skipped and reading stops at the x. The default 7 stands in for an empty
  // value as well as for an absent key.
  ASSERT_TRUE(DbWriteProfileString("S", "num", "  -42xyz", file_));
  EXPECT_EQ(DbGetProfileInt("S", "num", 7, file_), -42);
  ASSERT_TRUE(DbWriteProfileString("S", "empty", "", file_));
  EXPECT_EQ(DbGetProfileInt("S", "empty", 7, file_), 7);
  EXPECT_EQ(DbGetProfileInt("S", "none", 7, file_), 7);
}

TEST_F(NamedItemsTest, DeletingKeysAndSections) {
  ASSERT_TRUE(DbWriteProfileString("A", "k", "v", file_));
  ASSERT_TRUE(DbWriteProfileString("B", "k1", "v1", file_));
  ASSERT_TRUE(DbWriteProfileString("B", "k2", "v2", file_));
  // A null value deletes the key; doing so for a key that is not there also succeeds.
  ASSERT_TRUE(DbWriteProfileString("A", "k", nullptr, file_));
  ASSERT_TRUE(DbWriteProfileString("A", "never", nullptr, file_));
  // The emptied section stays.
  char name[16] = "";
  ASSERT_TRUE(DbNextSectionName(name, sizeof name, file_));
  EXPECT_STREQ(name, "A");
  // Listing the keys of an existing section that has none gives an empty list, not the default
  // text.
  EXPECT_EQ(get("A", nullptr), "");
  ASSERT_TRUE(DbWriteProfileString("B", nullptr, nullptr, file_));
  EXPECT_EQ(get("B", "k1"), "(default)");
  name[0] = 0;
  ASSERT_TRUE(DbNextSectionName(name, sizeof name, file_));
  EXPECT_STREQ(name, "A");
  EXPECT_FALSE(DbNextSectionName(name, sizeof name, file_));
  EXPECT_TRUE(DbWriteProfileString("Gone", nullptr, nullptr, file_));
}

TEST_F(NamedItemsTest, SectionEnumerationByPrefix) {
  for (const char* s : {"%Profile2", "%Profile1", "Automatic Number", "%Profile10"}) {
    ASSERT_TRUE(DbWriteProfileString(s, "k", "v", file_));
  }
  std::string found;
  char name[32] = "%Profile";
  // No section is named %Profile itself, so the first step lands on %Profile1. The letter A sorts
  // after the percent sign, so Automatic Number comes last and the prefix check ends the loop
  // there.
  while (DbNextSectionName(name, sizeof name, file_) && std::strncmp(name, "%Profile", 8) == 0) {
    found += std::string(name) + ",";
  }
  EXPECT_EQ(found, "%Profile1,%Profile10,%Profile2,");
}

TEST_F(NamedItemsTest, ManyKeysAndACopyToAnotherFile) {
  for (int i = 0; i < 300; ++i) {
    const std::string key = "key" + std::to_string(i);
    // Values run from 1 to 200 bytes. For i = 259 the key goes to Odd with 259 % 200 + 1 = 60
    // bytes, and the copy must report that length.
    ASSERT_TRUE(DbWriteProfileString(i % 2 ? "Odd" : "Even", key.c_str(),
                                     std::string(i % 200 + 1, 'x').c_str(), file_));
  }
  const std::string other = testing_env::makeTempFolder() + "/copy.fil";
  ASSERT_EQ(CreateDatabase(other, 2, 4), kStatusOk);
  DataFile* copy = nullptr;
  ASSERT_EQ(OpenPlain(&copy, other), kStatusOk);
  ASSERT_EQ(DbCopyNamedItems(copy, file_), kStatusOk);
  for (int i = 0; i < 300; i += 37) {
    const std::string key = "KEY" + std::to_string(i);
    char value[256];
    EXPECT_EQ(
        DbGetProfileString(i % 2 ? "odd" : "even", key.c_str(), "?", value, sizeof value, copy),
        static_cast<uint32_t>(i % 200 + 1));
  }
  EXPECT_EQ(DbGetProfileSection(copy, nullptr, "Odd"), DbGetProfileSection(file_, nullptr, "Odd"));
  DataFile::release(copy);
}

TEST(NamedItemsOlderDatabase, HasNoNamedItemsAndFormatFileHasThemInSlotTwo) {
  const std::string folder = testing_env::makeTempFolder();
  ASSERT_EQ(CreateDatabase(folder + "/v3.fil", 1, 3), kStatusOk);
  ASSERT_EQ(CreateDatabase(folder + "/f.fmt", 1, 3, kRoleFormatFile), kStatusOk);
  DataFile* v3 = nullptr;
  DataFile* format = nullptr;
  ASSERT_EQ(OpenPlain(&v3, folder + "/v3.fil"), kStatusOk);
  ASSERT_EQ(OpenPlain(&format, folder + "/f.fmt", kRoleFormatFile), kStatusOk);
  EXPECT_FALSE(DbWriteProfileString("S", "K", "v", v3));
  char buffer[8];
  EXPECT_EQ(DbGetProfileString("S", "K", "dflt", buffer, sizeof buffer, v3), 4u);
  EXPECT_TRUE(DbWriteProfileString("S", "K", "v", format));
  EXPECT_EQ(DbGetProfileString("S", "K", "dflt", buffer, sizeof buffer, format), 1u);
  // With no file the write reports success, unlike the version 3 database above, which refuses it.
  EXPECT_TRUE(DbWriteProfileString("S", "K", "v", nullptr));
  DataFile::release(format);
  DataFile::release(v3);
}

}  // namespace
}  // namespace norvane
