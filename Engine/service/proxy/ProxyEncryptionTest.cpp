// Re-encipherment through the command queue of an in-process client, with a
// clock that the test moves so that the copy takes several slices, and the
// writes of another client landing between them.

#include "Engine/service/proxy/ProxyEncryption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyTestClient.h"
#include "Engine/service/shared/EncryptionMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane::engine {
namespace {

using proxy_testing::kDatabase;
using proxy_testing::TestClient;

// Every reading moves the clock by an eighth of a slice: a slice copies a
// few pieces and then runs out.
uint32_t MovingClock() {
  static uint32_t ticks = 0;
  return ticks += kTimeSliceMs / 8 + 1;
}

using proxy_testing::numberOf;

// Another client's write of one sector through the page cache.
bool WriteSector(DataFile* file, uint32_t sector, uint8_t fill) {
  BlockHandle h = nullptr;
  if (CBRead(file, sector, CBR_LOAD, &h) != kStatusOk) return false;
  CacheWriteBracket bracket;
  std::memset(BlockData(h), fill, kSectorBytes);
  MarkBlockDirty(h);
  return true;
}

class ReencipherSlices : public testing_support::RecordFileFixture {
 protected:
  void SetUp() override {
    RecordFileFixture::SetUp();
    RegisterServiceCommands();
    RegisterProxyCommands();
    // About 720 KB: eleven pieces of the copy.
    for (int i = 0; i < 12; ++i)
      storeObject(std::vector<uint8_t>(60000, static_cast<uint8_t>('a' + i)));
    ASSERT_EQ(DataFile::flush(file_), kStatusOk);
    for (size_t i = 0; i < key_.size(); ++i) key_[i] = static_cast<uint8_t>(i * 7 + 1);
    SetClientTickSource(MovingClock);
  }
  void TearDown() override {
    SetClientTickSource(nullptr);
    RecordFileFixture::TearDown();
  }
  static void makeAdministrator(TestClient& c) {
    c.database->formatFile_->profile_->setRights(0, ~0u, nullptr, 0, false);
  }

  std::array<uint8_t, 32> key_{};
};

TEST_F(ReencipherSlices, WritesBelowAndAboveTheCopiedPartReachTheNewFile) {
  TestClient a(1, 3200, file_);
  makeAdministrator(a);
  std::vector<std::vector<uint8_t>> replies =
      a.run(wire::BuildStartEncryptionCommand(80, kDatabase));
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(numberOf(replies[0]), wire::S_START_ENCRYPTION);

  uint32_t sectors = 0;
  ASSERT_EQ(BlockSectorCount(*file_, &sectors), kStatusOk);
  // Inside the first stored object, copied in the first slice, and inside
  // the last one, copied in a later slice.
  const uint32_t low = 100;
  const uint32_t high = sectors - 100;
  replies = a.run(wire::BuildEncryptionKeyCommand(80, kCipherKindAes, key_.data(), key_.size()));
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(numberOf(replies.back()), wire::S_SEARCH_PROGRESS)
      << "the copy takes more than one slice";
  // Another client's writes: one below the copied part (mirrored into the
  // copy), one above it (copied later).
  ASSERT_TRUE(WriteSector(file_, low, 0x4C));
  ASSERT_TRUE(WriteSector(file_, high, 0x48));
  int slices = 1;
  bool ended = false;
  while (!ended && slices < 50) {
    a.port.replies.clear();
    a.client->run();
    ++slices;
    for (const std::vector<uint8_t>& m : a.port.replies) {
      ASSERT_NE(numberOf(m), wire::S_FAIL);
      ended = ended || numberOf(m) == wire::S_END;
    }
  }
  ASSERT_TRUE(ended);
  EXPECT_GE(slices, 2);
  EXPECT_EQ(access((path_.substr(0, path_.size() - 3) + "tmp").c_str(), F_OK), -1);
  EXPECT_EQ(access((path_.substr(0, path_.size() - 3) + "bak").c_str(), F_OK), -1);

  // Read back through the file object, now on the new file under AES.
  ASSERT_NE(file_->currentCipher_, nullptr);
  EXPECT_EQ(file_->currentCipher_->kind(), kCipherKindAes);
  CBDiscardFile(file_);
  for (const auto& [sector, fill] : {std::pair{low, 0x4C}, std::pair{high, 0x48}}) {
    BlockHandle h = nullptr;
    ASSERT_EQ(CBRead(file_, sector, CBR_LOAD, &h), kStatusOk);
    EXPECT_EQ(BlockData(h)[17], fill) << sector;
  }
  const std::vector<uint8_t> raw = testing_support::FileBytes(path_);
  EXPECT_NE(raw.at(low * kSectorBytes + 17), 0x4C) << "enciphered on disk";
  EXPECT_NE(raw.at(kSectorBytes + kHdrFlags) & kHeaderFlagEncrypted, 0) << "the header stays plain";
}

}  // namespace
}  // namespace norvane::engine
