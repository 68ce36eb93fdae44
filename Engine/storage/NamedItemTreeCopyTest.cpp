/*
 * Checks CopyNamedItemTrees through the password calls, on databases created in a temporary
 * folder: a copy between two files of version 4, and the cases where the source or the target is
 * older.
 */
#include "Engine/storage/NamedItemTreeCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/PasswordTable.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::OpenPlain;

class NamedItemTreeCopyTest : public ::testing::Test {
 protected:
  // Creates the database on disk and then opens it. The fixture keeps the handle and releases it
  // in TearDown, so a test must not release it.
  DataFile* open(const std::string& name, uint8_t version) {
    const std::string path = folder_ + "/" + name;
    EXPECT_EQ(CreateDatabase(path, 1, version), kStatusOk);
    DataFile* f = nullptr;
    EXPECT_EQ(OpenPlain(&f, path), kStatusOk);
    files_.push_back(f);
    return f;
  }
  void TearDown() override {
    for (DataFile* f : files_) DataFile::release(f);
  }
  std::string folder_ = testing_env::makeTempFolder();
  std::vector<DataFile*> files_;
};

TEST_F(NamedItemTreeCopyTest, TheRebuiltDatabaseKeepsThePassword) {
  const uint8_t digest[kPasswordDigestBytes] = {1, 2, 3, 4, 5, 6, 7, 8};
  DataFile* source = open("s.fil", 4);
  ASSERT_EQ(WritePasswordDigest(source, digest), kStatusOk);
  DataFile* target = open("t.fil", 4);
  ASSERT_EQ(CopyNamedItemTrees(target, source), kStatusOk);
  uint8_t read[kPasswordDigestBytes] = {};
  ASSERT_EQ(ReadPasswordDigest(target, read), kStatusOk);
  EXPECT_EQ(std::memcmp(read, digest, sizeof digest), 0);
  // The source's table is still its own.
  ASSERT_EQ(WritePasswordDigest(target, nullptr), kStatusOk);
  EXPECT_TRUE(HasPasswordEntry(source, digest));
}

// The target starts with a digest of its own, so the test also shows that the old table is
// replaced and not added to. The last call swaps the roles: the version 3 file is then the target,
// and the copy returns kStatusOk at the version check.
TEST_F(NamedItemTreeCopyTest, AnOlderSourceGivesTheNoPasswordTable) {
  DataFile* source = open("old.fil", 3);
  DataFile* target = open("new.fil", 4);
  const uint8_t digest[kPasswordDigestBytes] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(WritePasswordDigest(target, digest), kStatusOk);
  ASSERT_EQ(CopyNamedItemTrees(target, source), kStatusOk);
  EXPECT_TRUE(HasPasswordEntry(target, nullptr));
  EXPECT_FALSE(HasPasswordEntry(target, digest));
  // A target below version 4 is left alone.
  EXPECT_EQ(CopyNamedItemTrees(source, target), kStatusOk);
}

}  // namespace
}  // namespace norvane
