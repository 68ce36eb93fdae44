/*
 * Tests descriptions and generation values on database files in temporary folders. Values are read
 * back in the same open file and again after a flush, release and open, so both the change in
 * memory and the stored form are checked. Refusals are tested with a version 3 file and with a
 * version 4 file opened read-only.
 */
#include "Engine/storage/DatabaseDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/NamedItems.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::OpenPlain;

// Reads in two steps as a caller would: the length alone, then the text into a buffer of length +
// 1 bytes. The filler 0x7F shows that the closing 0 was written by ReadDescription.
std::string Description(DataFile* file) {
  const uint32_t length = ReadDescription(file, nullptr);
  std::vector<char> buffer(length + 1, '\x7F');
  EXPECT_EQ(ReadDescription(file, buffer.data()), length);
  EXPECT_EQ(buffer[length], 0);
  return std::string(buffer.data(), length);
}

TEST(DatabaseDescription, WrittenReplacedAndRemoved) {
  const std::string path = testing_env::makeTempFolder() + "/d.fil";
  ASSERT_EQ(CreateDatabase(path, 1, 4), kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, path), kStatusOk);
  EXPECT_EQ(ReadDescription(f, nullptr), 0u);
  // Null text succeeds and changes nothing, even with a length of 5.
  EXPECT_TRUE(WriteDescription(f, nullptr, 5));
  const std::string long_(3000, 'L');
  // Lengths of 15, 3000 and 11 bytes make the object grow and then shrink, so remains of a longer
  // text would show.
  for (const std::string& text :
       {std::string("Letters of 1850"), long_, std::string("short again")}) {
    ASSERT_TRUE(WriteDescription(f, text.data(), static_cast<uint32_t>(text.size())));
    EXPECT_EQ(Description(f), text);
  }
  ASSERT_EQ(DataFile::flush(f), kStatusOk);
  DataFile::release(f);
  ASSERT_EQ(OpenPlain(&f, path), kStatusOk);
  EXPECT_EQ(Description(f), "short again");
  // Text that is not null with length 0 removes the description.
  ASSERT_TRUE(WriteDescription(f, "", 0));
  EXPECT_EQ(ReadDescription(f, nullptr), 0u);
  DataFile::release(f);
}

TEST(DatabaseDescription, OlderAndReadOnlyFilesRefuse) {
  const std::string folder = testing_env::makeTempFolder();
  testing_support::CreateVersion3And4(folder);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, folder + "/v3.fil"), kStatusOk);
  EXPECT_FALSE(WriteDescription(f, "x", 1));
  EXPECT_EQ(ReadDescription(f, nullptr), 0u);
  DataFile::release(f);
  ASSERT_EQ(OpenDataFile(&f, (folder + "/v4.fil").c_str(), kRoleDatabase, kOpenReadOnly, nullptr, 0,
                         nullptr, nullptr, kStatusOk),
            kStatusOk);
  // The version would allow a description here, so the refusal comes from the read-only open.
  EXPECT_FALSE(WriteDescription(f, "x", 1));
  EXPECT_FALSE(DbWriteProfileString("S", "K", "v", f));
  DataFile::release(f);
}

TEST(DataFileGeneration, NewGenerationsDifferAndAreReadBack) {
  const std::string folder = testing_env::makeTempFolder();
  ASSERT_EQ(CreateDatabase(folder + "/g.fil", 1, 4), kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, folder + "/g.fil"), kStatusOk);
  uint8_t first[kGenerationBytes];
  // A new database has no generation until newGeneration makes one.
  EXPECT_FALSE(DataFile::readGeneration(f, first));
  ASSERT_TRUE(DataFile::newGeneration(f));
  ASSERT_TRUE(DataFile::readGeneration(f, first));
  // Made in the same second, still different.
  ASSERT_TRUE(DataFile::newGeneration(f));
  uint8_t second[kGenerationBytes];
  ASSERT_TRUE(DataFile::readGeneration(f, second));
  EXPECT_NE(std::string(first, first + 20), std::string(second, second + 20));
  ASSERT_EQ(DataFile::flush(f), kStatusOk);
  DataFile::release(f);
  ASSERT_EQ(OpenPlain(&f, folder + "/g.fil"), kStatusOk);
  uint8_t again[kGenerationBytes];
  ASSERT_TRUE(DataFile::readGeneration(f, again));
  EXPECT_EQ(std::string(again, again + 20), std::string(second, second + 20));
  // A shorter stored value is padded with zeros.
  DataFile::release(f);
  ASSERT_EQ(OpenPlain(&f, folder + "/g.fil"), kStatusOk);
  // Overwrites the item that readGeneration reads with only two bytes, so the other 18 of the 20
  // compared must be zeros.
  ASSERT_TRUE(DbWriteProfileBinary(f, "Properties", "Generation",
                                   reinterpret_cast<const uint8_t*>("ab"), 2));
  ASSERT_TRUE(DataFile::readGeneration(f, again));
  EXPECT_EQ(std::string(again, again + 20), std::string("ab") + std::string(18, '\0'));
  DataFile::release(f);
}

}  // namespace
}  // namespace norvane
