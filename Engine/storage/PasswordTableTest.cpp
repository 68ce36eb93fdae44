/*
 * Tests the password table against real files in temporary folders. The fixture makes a new
 * database for each test, still without a password table, and the tests write digests, then check
 * them by reading, by lookup or by a challenge and its answer. Absence has two meanings that the
 * tests keep apart: a file without a table lets every check pass, while a table without the wanted
 * marker refuses.
 */
#include "Engine/storage/PasswordTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/Hash64.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::OpenPlain;

constexpr uint8_t kDigestA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint8_t kDigestB[8] = {9, 9, 9, 9, 9, 9, 9, 9};

// The answer a client that knows digest gives to challenge.
void Answer(const uint8_t* digest, uint32_t challenge, uint8_t out[8]) {
  // Computes the answer from the hash itself, not through VerifyPasswordDigest, so a mistake there
  // cannot hide by appearing on both sides.
  uint8_t bytes[4];
  putLe32(bytes, challenge);
  HashBytes64(out, bytes, 4);
  for (int i = 0; i < 8; ++i) out[i] ^= digest[i];
}

class PasswordTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateDatabase(path_, 1, 4), kStatusOk);
    ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
  }
  void TearDown() override { DataFile::release(file_); }
  // Marker entries, counted by digest.
  int markers() {
    // Meaningful only after the first write: without a table HasPasswordEntry is true for each
    // digest, and the count would be 3.
    int n = 0;
    for (const uint8_t* d : {kDigestA, kDigestB, kNoPasswordDigest})
      n += HasPasswordEntry(file_, d) ? 1 : 0;
    return n;
  }
  std::string path_ = testing_env::makeTempFolder() + "/p.fil";
  DataFile* file_ = nullptr;
};

TEST_F(PasswordTableTest, SettingTwiceLeavesOneMarkerAndClearingOpensTheDatabase) {
  uint8_t digest[8];
  // A missing table is reported as absent, yet the digest is still filled with the no-password
  // one.
  EXPECT_EQ(ReadPasswordDigest(file_, digest), kStatusAbsent);
  EXPECT_EQ(std::memcmp(digest, kNoPasswordDigest, 8), 0);
  EXPECT_TRUE(CheckDatabasePassword(file_, nullptr, 0));  // no table yet

  ASSERT_EQ(WritePasswordDigest(file_, kDigestA), kStatusOk);
  ASSERT_EQ(WritePasswordDigest(file_, kDigestB), kStatusOk);
  // Writing the same digest again removes the marker and inserts it anew, so the count stays at
  // one.
  ASSERT_EQ(WritePasswordDigest(file_, kDigestB), kStatusOk);
  EXPECT_EQ(markers(), 1);
  ASSERT_EQ(ReadPasswordDigest(file_, digest), kStatusOk);
  EXPECT_EQ(std::memcmp(digest, kDigestB, 8), 0);
  // A null answer asks for the no-password digest, which is no longer the marker's key.
  EXPECT_FALSE(CheckDatabasePassword(file_, nullptr, 0));

  // Clearing the password does not remove the table: the marker moves to the no-password digest,
  // so one marker remains.
  ASSERT_EQ(WritePasswordDigest(file_, nullptr), kStatusOk);
  EXPECT_EQ(markers(), 1);
  EXPECT_TRUE(HasPasswordEntry(file_, nullptr));
  EXPECT_TRUE(CheckDatabasePassword(file_, nullptr, 0));
}

TEST_F(PasswordTableTest, ChallengeAnswerProvesThePassword) {
  ASSERT_EQ(WritePasswordDigest(file_, kDigestA), kStatusOk);
  ASSERT_EQ(DataFile::flush(file_), kStatusOk);
  // Closed and opened again so that the answers are checked against what was stored in the file.
  // TearDown releases the newly opened one.
  DataFile::release(file_);
  ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
  uint8_t answer[8];
  Answer(kDigestA, 0x12345678, answer);
  EXPECT_TRUE(CheckDatabasePassword(file_, answer, 0x12345678));
  // An answer holds for its own challenge alone, since another number gives another hash.
  EXPECT_FALSE(CheckDatabasePassword(file_, answer, 0x12345679));
  Answer(kDigestB, 0x12345678, answer);
  EXPECT_FALSE(CheckDatabasePassword(file_, answer, 0x12345678));

  uint8_t copy[8];
  std::memcpy(copy, kDigestA, 8);
  Answer(kDigestA, 77, answer);
  EXPECT_TRUE(VerifyPasswordDigest(copy, answer, 77));
  EXPECT_EQ(std::memcmp(copy, answer, 8), 0);  // the caller's copy now holds the answer
}

TEST_F(PasswordTableTest, SamePasswordOfDatabaseAndFormatFile) {
  const std::string other = testing_env::makeTempFolder() + "/p.fmt";
  ASSERT_EQ(CreateDatabase(other, 1, 4, kRoleFormatFile), kStatusOk);
  DataFile* format = nullptr;
  ASSERT_EQ(OpenPlain(&format, other, kRoleFormatFile), kStatusOk);
  EXPECT_TRUE(SamePassword(file_, format));  // no marker in file_
  ASSERT_EQ(WritePasswordDigest(file_, kDigestA), kStatusOk);
  // The first file now has a marker and the format file still has no table, which counts as a
  // mismatch in this direction.
  EXPECT_FALSE(SamePassword(file_, format));
  ASSERT_EQ(WritePasswordDigest(format, kDigestA), kStatusOk);
  EXPECT_TRUE(SamePassword(file_, format));
  DataFile::release(format);
}

TEST(PasswordTableOlder, Version3HasNoTableAndReadOnlyRefuses) {
  const std::string folder = testing_env::makeTempFolder();
  testing_support::CreateVersion3And4(folder);
  DataFile* v3 = nullptr;
  ASSERT_EQ(OpenPlain(&v3, folder + "/v3.fil"), kStatusOk);
  uint8_t digest[8];
  EXPECT_EQ(ReadPasswordDigest(v3, digest), kStatusBadHeader);
  EXPECT_EQ(std::memcmp(digest, kNoPasswordDigest, 8), 0);
  // The write reports success but stores nothing, so the checks below pass for any digest, even
  // one never written.
  EXPECT_EQ(WritePasswordDigest(v3, kDigestA), kStatusOk);
  EXPECT_TRUE(HasPasswordEntry(v3, kDigestB));
  EXPECT_TRUE(CheckDatabasePassword(v3, digest, 1));
  DataFile::release(v3);

  DataFile* v4 = nullptr;
  ASSERT_EQ(OpenDataFile(&v4, (folder + "/v4.fil").c_str(), kRoleDatabase, kOpenReadOnly, nullptr,
                         0, nullptr, nullptr, kStatusOk),
            kStatusOk);
  // This file is new enough for the table, so the write gets past the version check and is refused
  // for being read-only.
  EXPECT_EQ(WritePasswordDigest(v4, kDigestA), kStatusReadOnly);
  DataFile::release(v4);
}

}  // namespace
}  // namespace norvane
