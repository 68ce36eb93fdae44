#include "Client/Program/Source/services/localfiles/LocalPageCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/PageCache.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

using testing_support::FileBytes;
using testing_support::RecordingAlerts;
using testing_support::TempBlockFile;

// Fills the file with sectors whose bytes are all their sector number.
void WriteNumberedSectors(TempBlockFile& t, uint32_t sectors) {
  std::vector<uint8_t> bytes(sectors * 256);
  for (uint32_t s = 0; s < sectors; ++s)
    std::memset(bytes.data() + s * 256, static_cast<int>(s), 256);
  ASSERT_EQ(WriteAllAt(t.file().osFile_->handle_, bytes.data(), bytes.size(), 0),
            static_cast<int64_t>(bytes.size()));
  t.file().osFile_->logicalLength_ = bytes.size();
}

TEST(LocalPageCache, TwentyFirstBlockReusesTheLeastRecentlyUsedUnheldEntry) {
  TempBlockFile t;
  WriteNumberedSectors(t, 48);
  BlockHandle h = nullptr;
  BlockHandle read[20] = {};
  for (uint32_t block = 0; block < 20; ++block) {
    ASSERT_EQ(CBRead(&t.file(), 2 * block + 1, CBR_LOAD, &read[block]), kStatusOk);
  }
  EXPECT_EQ(BlockData(read[19])[0], 39);
  std::vector<LocalCacheBlockView> order = LocalCacheBlocksInOrder();
  ASSERT_EQ(order.size(), 20u);
  EXPECT_EQ(order.back().block, 0u);
  // Both sectors of a block come in with one read.
  EXPECT_EQ(order.back().state[0] & kEntryLoaded, kEntryLoaded);
  EXPECT_EQ(order.back().state[1] & kEntryLoaded, kEntryLoaded);

  ASSERT_EQ(CBRead(&t.file(), 40, CBR_LOAD, &h), kStatusOk);
  order = LocalCacheBlocksInOrder();
  EXPECT_EQ(order.front().block, 40u);
  for (const LocalCacheBlockView& v : order) EXPECT_NE(v.block, 0u);

  // The oldest block now is 2; held, it is passed by and 4 goes instead.
  HoldBlock(read[1]);
  ASSERT_EQ(CBRead(&t.file(), 42, CBR_LOAD, &h), kStatusOk);
  ReleaseBlock(read[1]);
  std::vector<uint32_t> cached;
  for (const LocalCacheBlockView& v : LocalCacheBlocksInOrder()) cached.push_back(v.block);
  EXPECT_NE(std::find(cached.begin(), cached.end(), 2u), cached.end());
  EXPECT_EQ(std::find(cached.begin(), cached.end(), 4u), cached.end());
  CBDiscardFile(&t.file());
}

TEST(LocalPageCache, SectorsAtAndBeyondTheEndOfTheFile) {
  TempBlockFile t;
  WriteNumberedSectors(t, 4);
  // 128 bytes of sector 4 exist; sector 5 does not.
  std::vector<uint8_t> half(128, 0xAB);
  ASSERT_EQ(WriteAllAt(t.file().osFile_->handle_, half.data(), half.size(), 4 * 256), 128);
  t.file().osFile_->logicalLength_ = 4 * 256 + 128;
  BlockHandle h = nullptr;
  EXPECT_EQ(CBRead(&t.file(), 5, CBR_LOAD, &h), kStatusReadBeyondEnd);
  ASSERT_EQ(CBRead(&t.file(), 4, CBR_LOAD, &h), kStatusOk);
  std::vector<uint8_t> expected(256, 0);
  std::memset(expected.data(), 0xAB, 128);
  EXPECT_EQ(std::vector<uint8_t>(BlockData(h), BlockData(h) + 256), expected);

  ASSERT_EQ(CBRead(&t.file(), 9, CBR_FRESH, &h), kStatusOk);
  expected.assign(256, 0);
  expected[0] = 0xFF;
  EXPECT_EQ(std::vector<uint8_t>(BlockData(h), BlockData(h) + 256), expected);
  EXPECT_NE(h->flags_ & kEntryDirty, 0);
  CBDiscardFile(&t.file());
}

TEST(LocalPageCache, WriteBackWritesTheWholeBlockAndFlushClearsDirtyBits) {
  TempBlockFile t;
  WriteNumberedSectors(t, 8);
  BlockHandle h = testing_support::DirtyCachedSector(t.file(), 6, 0x5A);  // sector 7 not read
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(CBHasDirty(&t.file()));
  EXPECT_EQ(CBFlush(&t.file()), kStatusOk);
  EXPECT_FALSE(CBHasDirty(&t.file()));
  EXPECT_EQ(CBFlush(&t.file()), kStatusNothingToDo);
  std::vector<uint8_t> bytes = FileBytes(t.path());
  ASSERT_EQ(bytes.size(), 8u * 256);
  EXPECT_EQ(bytes[6 * 256], 0x5A);
  EXPECT_EQ(bytes[7 * 256 + 255], 7);  // read first, written back unchanged

  // A block new to the cache whose second sector lies beyond the end goes
  // out with that sector zero, whatever its entry held before.
  for (uint32_t s = 1; s < 8; s += 2) ASSERT_EQ(CBRead(&t.file(), s, CBR_LOAD, &h), kStatusOk);
  CBDiscardFile(&t.file());  // the entries keep their bytes
  ASSERT_NE(testing_support::DirtyCachedSector(t.file(), 8, 0x66), nullptr);
  EXPECT_EQ(CBFlush(&t.file()), kStatusOk);
  bytes = FileBytes(t.path());
  ASSERT_EQ(bytes.size(), 10u * 256);
  EXPECT_EQ(bytes[8 * 256 + 255], 0x66);
  EXPECT_EQ(std::count(bytes.begin() + 9 * 256, bytes.end(), 0), 256);
  CBDiscardFile(&t.file());
}

class BufferCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EnableBufferCheck()); }
  void TearDown() override { CBDiscardFile(&t_.file()); }

  // Caches sector (a change of the layer, which checks first).
  BlockHandle cache(uint32_t sector) {
    BlockHandle h = nullptr;
    EXPECT_EQ(CBRead(&t_.file(), sector, CBR_LOAD, &h), kStatusOk);
    return h;
  }

  TempBlockFile t_;
};

TEST_F(BufferCheckTest, EachAlterationIsReportedOnceWithOneBoxPerCheck) {
  WriteNumberedSectors(t_, 8);
  BlockHandle two = cache(2);
  BlockHandle five = cache(5);
  RecordingAlerts alerts;
  BlockData(two)[0x10] ^= 0xFF;
  BlockData(five)[0x21] ^= 0xFF;
  EXPECT_EQ(CheckCacheShadow(), 2u);
  ASSERT_EQ(alerts.boxes.size(), 1u);
  EXPECT_EQ(alerts.boxes[0].caption, "Buffer Illegally Altered");
  EXPECT_EQ(alerts.boxes[0].text,
            "An internal error has occurred.  See NORVANE.LOG for details.\n"
            "Please note what you have been doing and contact Norvane Software Ltd.");
  EXPECT_EQ(alerts.boxes[0].style, kAlertSystemModal | kAlertStopIcon);
  EXPECT_EQ(alerts.breakpoints, 2);
  // Per block: the byte's line, the file's name, 32 dump lines and the new
  // bytes of the one line that changed.
  ASSERT_EQ(alerts.logLines.size(), 2u * 35);
  // Each block's report: the byte's line (its place in the file), the
  // file's name, the dump with the changed byte marked, the new bytes.
  const std::vector<std::string>& l = alerts.logLines;
  for (const char* where : {"(     210), 02=>FD", "(     521), 05=>FA"}) {
    SCOPED_TRACE(where);
    auto at = std::find_if(l.begin(), l.end(), [&](const std::string& line) {
      return line.rfind("BUFFER ALTERED: ", 0) == 0 && line.find(where) != std::string::npos;
    });
    ASSERT_NE(at, l.end());
    EXPECT_EQ(at[1], t_.path());
  }
  auto report = std::find(l.begin(), l.end(), t_.path()) - 1;
  if (report->find("(     210)") == std::string::npos) report += 35;
  EXPECT_EQ(report[2], "00000200: 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02");
  EXPECT_EQ(report[3], "00000210:*02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02");
  EXPECT_EQ(report[4].substr(report[4].find(':')),
            ": FD 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02");
  EXPECT_EQ(report[4].rfind("    ", 0), 0u);
  EXPECT_EQ(report[5], "00000220: 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02");

  EXPECT_EQ(CheckCacheShadow(), 0u);
  EXPECT_EQ(alerts.boxes.size(), 1u);
}

TEST_F(BufferCheckTest, ChangesOfTheLayerAreNotReportedButAnEarlierAlterationIs) {
  WriteNumberedSectors(t_, 8);
  RecordingAlerts alerts;
  BlockHandle h = testing_support::DirtyCachedSector(t_.file(), 3, 0x11);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(CheckCacheShadow(), 0u);
  BlockData(h)[7] = 0x99;
  // The next change of the layer checks first.
  testing_support::DirtyCachedSector(t_.file(), 6, 0x22);
  EXPECT_EQ(alerts.breakpoints, 1);
  EXPECT_EQ(alerts.boxes.size(), 1u);
  EXPECT_EQ(CheckCacheShadow(), 0u);
}

TEST_F(BufferCheckTest, TheCheckWindowsTimerFindsAnAlteration) {
  WriteNumberedSectors(t_, 4);
  BlockHandle one = cache(1);
  RecordingAlerts alerts;
  BlockData(one)[3] ^= 0xFF;
  Msg msg;
  for (int timers = 0; alerts.boxes.empty() && timers < 3 && GetMessage(&msg, 0, 0, 0) > 0;) {
    if (msg.message == kMsgTimer) ++timers;
    DispatchMessage(&msg);
  }
  EXPECT_EQ(alerts.boxes.size(), 1u);
  EXPECT_EQ(alerts.breakpoints, 1);
}

}  // namespace
}  // namespace norvane
