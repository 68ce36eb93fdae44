// Lockbytes objects on the real engine: saved, opened by their new names
// and copied, with the sample database open on the test's own engine.

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/EngineClientTestSupport.h"
#include "Client/Program/Source/serverlink/MLockBytes.h"
#include "Platform/core/SpillFile.h"

namespace norvane {
namespace {

constexpr std::uint64_t kSize = 262144;

std::vector<std::uint8_t> Pattern(std::uint64_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint64_t i = 0; i < size; ++i) {
    bytes[i] = (i / 1000) % 4 == 0 ? std::uint8_t{0xEE} : static_cast<std::uint8_t>(i * 13 + 1);
  }
  return bytes;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Names in the spill folder, and this process's descriptors open on files
// that were made there.
std::size_t SpillFolderEntries() {
  std::size_t count = 0;
  if (DIR* folder = opendir(platform::SpillFolder().c_str())) {
    while (const dirent* entry = readdir(folder)) {
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++count;
    }
    closedir(folder);
  }
  return count;
}
std::size_t OpenSpillFiles() {
  const std::string folder = platform::SpillFolder() + "/";
  std::size_t count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(fds)) {
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(folder, 0) == 0) ++count;
    }
    closedir(fds);
  }
  return count;
}

class LockBytesEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(client_.open(linktest::LoadCardsIntoEngine("title\nfirst\n")));
    database_ = client_.database;
  }
  void TearDown() override {
    for (MLockBytes* object : objects_) object->Release();
    client_.close();
    EXPECT_TRUE(linktest::PumpUntil([] { return LSERVER::firstLocal() == nullptr; }));
  }
  MLockBytes* make() {
    auto* object = new MLockBytes(database_->server());
    objects_.push_back(object);
    return object;
  }
  MLockBytes* openByName(const std::string& name) {
    MLockBytes* object = make();
    EXPECT_EQ(object->open(database_->convId(), name.c_str()), S_OK) << name;
    return object;
  }
  // Saves the copy; its new name.
  std::string save(MLockBytes* copy) {
    EXPECT_EQ(copy->save(database_->convId()), kStatusOk);
    EXPECT_EQ(WaitForConversation(copy, nullptr), kStatusOk);
    return Narrow(copy->objectName());
  }
  std::vector<std::uint8_t> readAll(MLockBytes* object) {
    std::vector<std::uint8_t> bytes(object->size());
    ULONG read = 0;
    EXPECT_EQ(object->ReadAt(0, bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    EXPECT_EQ(read, bytes.size());
    return bytes;
  }
  // A new object holding the bytes, saved; its name.
  std::string store(const std::vector<std::uint8_t>& bytes) {
    MLockBytes* copy = make();
    EXPECT_EQ(copy->openCopy(make()), S_OK);
    EXPECT_EQ(copy->WriteAt(0, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    return save(copy);
  }

  // The link thread holds the object while it hands it a block, and lets
  // go just after the reader it woke has gone on; so the release in the
  // test may not be the last one. A reply to a later request, read on this
  // thread, came in after the link thread had let go.
  void awaitLinkThreadDone() {
    RRecord* record = nullptr;
    ASSERT_EQ(RRecord::open(&record, database_, 1), kStatusOk);
    (void)WaitForConversation(record, nullptr);
    record->Release();
  }

  linktest::EngineClient client_;
  ROpenDataFile* database_ = nullptr;
  std::vector<MLockBytes*> objects_;
};

TEST_F(LockBytesEngineTest, ANewObjectSavedReadsBackEqualByItsNewName) {
  const std::vector<std::uint8_t> bytes = Pattern(kSize);
  const std::string name = store(bytes);
  ASSERT_FALSE(name.empty());
  MLockBytes* object = openByName(name);
  EXPECT_EQ(object->size(), kSize);
  EXPECT_EQ(readAll(object), bytes);
  std::string missing = name;
  missing.back() = missing.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(make()->open(database_->convId(), missing.c_str()), STG_E_FILENOTFOUND);
}

TEST_F(LockBytesEngineTest, ACopyChangingThreeBytesGetsANewNameAndLeavesTheOldObject) {
  const std::vector<std::uint8_t> bytes = Pattern(kSize);
  const std::string oldName = store(bytes);
  MLockBytes* source = openByName(oldName);
  MLockBytes* copy = make();
  ASSERT_EQ(copy->openCopy(source), S_OK);
  const std::uint8_t abc[3] = {'a', 'b', 'c'};
  ASSERT_EQ(copy->WriteAt(5000, abc, 3, nullptr), S_OK);
  const std::string newName = save(copy);
  ASSERT_FALSE(newName.empty());
  EXPECT_NE(newName, oldName);
  std::vector<std::uint8_t> changed = bytes;
  std::memcpy(changed.data() + 5000, abc, 3);
  EXPECT_EQ(readAll(openByName(newName)), changed);
  EXPECT_EQ(readAll(openByName(oldName)), bytes);
}

TEST_F(LockBytesEngineTest, TheSpillFilesHaveNoNamesAndGoWithTheirObjects) {
  const std::string name = store(Pattern(5000));
  ASSERT_FALSE(name.empty());
  MLockBytes* object = openByName(name);
  std::uint8_t bytes[100];
  ASSERT_EQ(object->ReadAt(4000, bytes, 100, nullptr), S_OK);
  EXPECT_EQ(SpillFolderEntries(), 0u);
  EXPECT_GE(OpenSpillFiles(), 1u);
  for (MLockBytes* held : objects_) held->Release();
  objects_.clear();
  ASSERT_NO_FATAL_FAILURE(awaitLinkThreadDone());
  EXPECT_EQ(OpenSpillFiles(), 0u);
  EXPECT_EQ(SpillFolderEntries(), 0u);
}

}  // namespace
}  // namespace norvane
