#include "Engine/storage/shared/FreeSpaceMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {
namespace {

using testing_support::TempBlockFile;

uint8_t MapByte(BlockFile& file, uint32_t sector) {
  uint8_t* byte = nullptr;
  EXPECT_EQ(MapByteOf(file, sector, &byte), kStatusOk);
  return byte != nullptr ? *byte : 0xEE;
}

// The level-1 summary entry of the group holding sector.
MapSummary Level1Entry(BlockFile& file, uint32_t sector) {
  BlockHandle h = nullptr;
  EXPECT_EQ(CBRead(&file, FreeMapAddress(1, sector), CBR_LOAD, &h), kStatusOk);
  uint32_t offset = (sector >> 7) & 0xFE;
  return {BlockData(h)[offset], BlockData(h)[offset + 1]};
}

uint32_t AllocateOne(BlockFile& file) {
  uint32_t first = 0;
  EXPECT_EQ(AllocateSectors(file, &first, 0, 1, true, nullptr), kStatusOk);
  return first;
}

class FreeSpaceMapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FormatNewFile(file(), 1, 2), kStatusOk); }
  BlockFile& file() { return t_.file(); }
  // Takes sectors 2 to 255, all of group 0.
  void FillGroupZero() {
    for (uint32_t s = 2; s < 256; ++s) ASSERT_EQ(AllocateOne(file()), s);
  }

  TempBlockFile t_;
};

TEST(FreeMapAddressTest, MapSectorsOfEachLevel) {
  struct Case {
    uint32_t level, sector, map;
  } cases[] = {
      {0, 5, 0},     {0, 300, 256},         {1, 5, 257},     {1, 40000, 32769},
      {2, 5, 32770}, {2, 5000000, 4194306}, {3, 5, 4194307}, {3, 0xE0000010u, 0xE0000003u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FreeMapAddress(c.level, c.sector), c.map) << c.level << "," << c.sector;
  for (uint32_t s : {256u, 257u, 32768u, 32769u, 32770u, 4194307u, 4194304u + 2})
    EXPECT_TRUE(IsMapSector(s)) << s;
  for (uint32_t s :
       {0u, 1u, 2u, 258u, 32771u, 512u + 1, 512u + 4, 32768u + 4, 4194304u + 4, 0xE0000004u})
    EXPECT_FALSE(IsMapSector(s)) << s;
  for (uint32_t s : {512u, 65537u, 8388610u, 0xE0000003u}) EXPECT_TRUE(IsMapSector(s)) << s;
}

// A map sector is the one some level's map address of it names; every
// sector of the first regions and around the larger regions' starts is
// judged so.
TEST(FreeMapAddressTest, MapSectorsAreTheirOwnMapAddress) {
  auto byDefinition = [](uint32_t s) {
    if (s == 0) return false;
    for (uint32_t level = 0; level < kMapLevels; ++level) {
      if (FreeMapAddress(level, s) == s) return true;
    }
    return false;
  };
  std::vector<uint32_t> sectors;
  for (uint32_t s = 0; s < 70000; ++s) sectors.push_back(s);
  for (const uint32_t start : {4194304u, 8388608u, 0xE0000000u, 0xFFFFFE00u}) {
    for (uint32_t s = start; s < start + 300 && s >= start; ++s) sectors.push_back(s);
  }
  for (const uint32_t s : sectors) ASSERT_EQ(IsMapSector(s), byDefinition(s)) << s;
}

TEST(SummariseMapSectorTest, LevelZeroGivesTheLowestFillAndTheLongestFreeRun) {
  // The summary byte by byte, as a reference.
  auto reference = [](const uint8_t* bytes) {
    MapSummary s = {255, 0};
    uint32_t run = 0;
    for (uint32_t i = 1; i < kSectorsPerGroup; ++i) {
      s.minFill = std::min(s.minFill, bytes[i]);
      run = bytes[i] == 0 ? run + 1 : 0;
      s.maxRun = static_cast<uint8_t>(std::max<uint32_t>(s.maxRun, run));
    }
    return s;
  };
  std::mt19937 random(7);
  // Sectors from all free to all in use, free bytes in runs that start and
  // end anywhere within the eight-byte steps; byte 0 never counts.
  for (int density : {0, 1, 8, 50, 90, 99, 100}) {
    for (int round = 0; round < 200; ++round) {
      uint8_t bytes[kSectorsPerGroup];
      for (uint32_t i = 0; i < kSectorsPerGroup;) {
        const uint32_t length = 1 + random() % (round % 4 == 0 ? 40 : 6);
        const bool free = static_cast<int>(random() % 100) < density;
        const uint8_t fill = static_cast<uint8_t>(1 + random() % 255);
        for (uint32_t j = 0; j < length && i < kSectorsPerGroup; ++j, ++i)
          bytes[i] = free ? 0 : (round % 3 == 0 ? fill : static_cast<uint8_t>(1 + random() % 255));
      }
      bytes[0] = static_cast<uint8_t>(round % 2);
      const MapSummary want = reference(bytes);
      const MapSummary got = SummariseMapSector(0, bytes);
      ASSERT_EQ(got.minFill, want.minFill) << density << " " << round;
      ASSERT_EQ(got.maxRun, want.maxRun) << density << " " << round;
    }
  }
}

TEST(SummariseMapSectorTest, UpperLevelsGiveTheLowestFillAndTheLongestRunOfTheirEntries) {
  std::mt19937 random(5);
  // Entries (lowest fill, longest run) with the extremes anywhere among the
  // 128, also in the first and the last; a last entry of 0, 0 (a region
  // not made yet) promises a whole free region.
  for (int round = 0; round < 400; ++round) {
    uint8_t bytes[kSectorsPerGroup];
    for (uint32_t i = 0; i < kSectorsPerGroup; i += 2) {
      bytes[i] = static_cast<uint8_t>(round % 2 == 0 ? 1 + random() % 255 : 200 + random() % 56);
      bytes[i + 1] = static_cast<uint8_t>(round % 3 == 0 ? random() % 256 : random() % 40);
    }
    if (round % 5 == 0) bytes[2 * (random() % 128)] = 0;
    if (round % 7 == 0) bytes[round % 2 == 0 ? 0 : 254] = 1;
    if (round % 11 == 0) bytes[round % 2 == 0 ? 1 : 255] = 255;
    if (round == 13) bytes[254] = bytes[255] = 0;
    MapSummary want = {255, 0};
    for (uint32_t i = 0; i < kSectorsPerGroup; i += 2) {
      want.minFill = std::min(want.minFill, bytes[i]);
      want.maxRun = std::max(want.maxRun, bytes[i + 1]);
    }
    if (round == 13) want = {0, 255};
    for (uint32_t level : {1u, 2u}) {
      const MapSummary got = SummariseMapSector(level, bytes);
      ASSERT_EQ(got.minFill, want.minFill) << round;
      ASSERT_EQ(got.maxRun, want.maxRun) << round;
    }
  }
}

TEST(FirstMapByteAtMostTest, FindsTheFirstFitOfEveryBoundAnywhereInTheSector) {
  auto reference = [](const uint8_t* bytes, uint8_t maxFill) {
    for (uint32_t i = 1; i < kSectorsPerGroup; ++i) {
      if (bytes[i] <= maxFill) return static_cast<int>(i);
    }
    return -1;
  };
  std::mt19937 random(11);
  // Full sectors with a few fuller or emptier bytes placed anywhere (inside
  // and across the eight-byte steps, at the ends, in byte 0, which never
  // counts), against bounds on both sides of 128.
  for (const uint8_t maxFill : {0, 1, 100, 126, 127, 128, 129, 200, 254, 255}) {
    for (int round = 0; round < 300; ++round) {
      uint8_t bytes[kSectorsPerGroup];
      std::memset(bytes, 255, sizeof bytes);
      const int placed = round % 5;
      // Values at and beside the bound and beside 128 as well as any.
      const uint8_t near[] = {maxFill,
                              static_cast<uint8_t>(maxFill + 1),
                              static_cast<uint8_t>(maxFill - 1),
                              static_cast<uint8_t>(maxFill ^ 0x80),
                              127,
                              128,
                              static_cast<uint8_t>(random() % 256)};
      for (int k = 0; k < placed; ++k)
        bytes[random() % kSectorsPerGroup] = near[random() % sizeof near];
      if (round % 7 == 0) bytes[round % 2 == 0 ? 255 : 1] = maxFill;
      if (round % 11 == 0) bytes[0] = 0;
      ASSERT_EQ(FirstMapByteAtMost(bytes, maxFill), reference(bytes, maxFill))
          << int{maxFill} << " " << round;
    }
  }
}

TEST_F(FreeSpaceMapTest, FirstAllocationOfANewFileIsSectorTwo) {
  uint32_t first = 0;
  uint8_t* mapByte = nullptr;
  ASSERT_EQ(AllocateSectors(file(), &first, 0, 1, true, &mapByte), kStatusOk);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(*mapByte, 255);
  EXPECT_EQ(file().osFile_->logicalLength_, 3u * 256) << "the file covers the new sector";
  EXPECT_EQ(AllocateOne(file()), 3u);
  EXPECT_EQ(AllocateSectors(file(), &first, 0, 256, true, nullptr), kStatusRunTooLong);
}

TEST_F(FreeSpaceMapTest, FillingGroupZeroCreatesTheNextMapSectors) {
  FillGroupZero();
  EXPECT_EQ(file().header_.mapDepth, 0);
  EXPECT_EQ(AllocateOne(file()), 258u);
  EXPECT_EQ(file().header_.mapDepth, 1);
  EXPECT_TRUE(file().header_.mapDepthDirty);
  EXPECT_EQ(MapByte(file(), 256), 255);
  EXPECT_EQ(MapByte(file(), 257), 255);
  MapSummary group0 = Level1Entry(file(), 0);
  EXPECT_EQ(group0.minFill, 255);
  EXPECT_EQ(group0.maxRun, 0);
  EXPECT_EQ(Level1Entry(file(), 256).maxRun, 254) << "the new group's run, behind its map sectors";
  EXPECT_EQ(Level1Entry(file(), 512).maxRun, 0) << "no group 2 yet";

  // The map and its depth survive the flush.
  ASSERT_EQ(WriteFileHeader(&file()), kStatusOk);
  ASSERT_EQ(WriteMapDepth(&file()), kStatusOk);
  ASSERT_EQ(CBFlush(&file()), kStatusOk);
  ASSERT_EQ(CloseBlockFile(file()), kStatusOk);
  t_.reopen();
  EXPECT_EQ(AllocateOne(file()), 259u);
  EXPECT_EQ(file().header_.mapDepth, 1);
}

TEST_F(FreeSpaceMapTest, RunOf255NeedsAGroupWithoutMapSectors) {
  uint32_t first = 0;
  ASSERT_EQ(AllocateSectors(file(), &first, 0, 255, true, nullptr), kStatusOk);
  EXPECT_EQ(first, 513u) << "not group 0 (header) nor group 1 (level-1 map)";
  EXPECT_EQ(MapByte(file(), 513), 255);
  EXPECT_EQ(MapByte(file(), 767), 255);
  ASSERT_EQ(AllocateSectors(file(), &first, 0, 254, true, nullptr), kStatusOk);
  EXPECT_EQ(first, 2u) << "group 0 has 254 free sectors behind the header";
  ASSERT_EQ(AllocateSectors(file(), &first, 0, 254, true, nullptr), kStatusOk);
  EXPECT_EQ(first, 258u);
}

TEST_F(FreeSpaceMapTest, DiskAddressWidthBoundsTheFile) {
  // Depth 2 with level-1 regions 0 and 1 full: the next free space would
  // be region 2, at sector 65,536.
  for (uint8_t layout : {0, 1}) {
    TempBlockFile t;
    BlockFile& f = t.file();
    ASSERT_EQ(FormatNewFile(f, layout, 2), kStatusOk);
    f.header_.mapDepth = 2;
    BlockHandle root = nullptr;
    ASSERT_EQ(CBRead(&f, FreeMapAddress(2, 0), CBR_FRESH, &root), kStatusOk);
    {
      CacheWriteBracket bracket;
      BlockData(root)[0] = BlockData(root)[2] = 255;
      BlockData(root)[1] = BlockData(root)[3] = 0;
    }
    uint32_t first = 0;
    Status status = AllocateSectors(f, &first, 0, 1, true, nullptr);
    if (layout == 0) {
      EXPECT_EQ(status, kStatusFileFull);
    } else {
      ASSERT_EQ(status, kStatusOk);
      EXPECT_EQ(first, 65536u + 2) << "behind the new region's level-0 and level-1 maps";
    }
    uint32_t probe = 65536;
    EXPECT_EQ(FindSpaceP(f, 0, &probe, 0, 1, nullptr), layout == 0 ? kStatusFileFull : kStatusOk);
  }
}

TEST_F(FreeSpaceMapTest, DamagedMapBytesAreRepairedAndLogged) {
  FillGroupZero();
  EXPECT_EQ(AllocateOne(file()), 258u);
  ASSERT_EQ(FreeSectors(file(), 5, 1), kStatusOk);
  uint8_t* byte = nullptr;
  BlockHandle map1 = nullptr;
  ASSERT_EQ(MapByteOf(file(), 256, &byte, &map1), kStatusOk);
  {
    CacheWriteBracket bracket;
    BlockData(map1)[0] = 0;  // sector 256: the group's own map
    BlockData(map1)[1] = 7;  // sector 257: the level-1 map
  }
  ASSERT_EQ(MapByteOf(file(), 1, &byte), kStatusOk);
  {
    CacheWriteBracket bracket;
    *byte = 0;  // sector 1: the header
  }

  testing_support::EngineLogCapture log;
  const std::vector<std::string>& logLines = log.lines();
  EXPECT_EQ(AllocateOne(file()), 5u) << "not the header";
  EXPECT_EQ(MapByte(file(), 1), 255);
  EXPECT_EQ(logLines, std::vector<std::string>{"FindSpaceP: repairing sec 1 = 00"});
  EXPECT_EQ(AllocateOne(file()), 259u);
  EXPECT_EQ(MapByte(file(), 256), 255);
  EXPECT_EQ(MapByte(file(), 257), 255);
  EXPECT_EQ(logLines, (std::vector<std::string>{"FindSpaceP: repairing sec 1 = 00",
                                                "FindSpaceP: repairing sec 100 = 00",
                                                "FindSpaceP: repairing sec 101 = 07"}));
  EXPECT_EQ(AllocateOne(file()), 260u);
  EXPECT_EQ(logLines.size(), 3u) << "once per repair";
}

TEST_F(FreeSpaceMapTest, SummariesFollowFreedAndFilledSectors) {
  FillGroupZero();
  EXPECT_EQ(AllocateOne(file()), 258u);
  // Freeing a sector raises the summary; fuller values lower it only for
  // a free sector, never for one already in use.
  struct Step {
    const char* name;
    uint8_t value;
    uint8_t minFill, maxRun;
  } steps[] = {
      {"freed", 0, 0, 1},
      {"small item", 200, 200, 0},
      {"fuller item", 250, 200, 0},
      {"emptied to its end marker", 1, 0, 1},
      {"whole-sector item", 253, 253, 0},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(SetMapByte(file(), 9, s.value), kStatusOk) << s.name;
    MapSummary entry = Level1Entry(file(), 9);
    EXPECT_EQ(entry.minFill, s.minFill) << s.name;
    EXPECT_EQ(entry.maxRun, s.maxRun) << s.name;
  }
  EXPECT_EQ(MapByte(file(), 9), 253);
  ASSERT_EQ(SetMapByte(file(), 9, 0), kStatusOk);

  ASSERT_EQ(FreeSectors(file(), 20, 3), kStatusOk);
  EXPECT_EQ(MapByte(file(), 20), 0);
  EXPECT_EQ(MapByte(file(), 22), 0);
  EXPECT_EQ(MapByte(file(), 23), 255);
  EXPECT_EQ(Level1Entry(file(), 20).maxRun, 3);
  uint32_t first = 0;
  ASSERT_EQ(AllocateSectors(file(), &first, 0, 3, true, nullptr), kStatusOk);
  EXPECT_EQ(first, 20u);
}

// Two files given the same steps, one forgetting what it learnt before
// every request, so that it walks the map from the top each time: both
// must find the same places and leave the same map sectors.
class TwinFiles {
 public:
  TwinFiles() : learning_("learning.fil"), walking_("walking.fil") {
    for (BlockFile* f : files()) EXPECT_EQ(FormatNewFile(*f, 1, 2), kStatusOk);
    flush();
  }
  std::array<BlockFile*, 2> files() { return {&learning_.file(), &walking_.file()}; }
  // The place both find, or kNoSector (with a failure) when they differ;
  // fill is the found sector's map byte.
  uint32_t allocate(uint8_t maxFill, uint32_t count, bool markUsed, uint8_t* fill = nullptr) {
    walking_.file().dropFitFloors();
    uint32_t got[2] = {};
    uint8_t* byte[2] = {};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(AllocateSectors(*files()[i], &got[i], maxFill, count, markUsed, &byte[i]),
                kStatusOk);
    }
    EXPECT_EQ(got[0], got[1]) << "fill " << int{maxFill} << " run " << count;
    if (got[0] != got[1] || byte[0] == nullptr) return kNoSector;
    if (fill != nullptr) *fill = *byte[0];
    highest_ = std::max(highest_, got[0] + std::max(count, 1u));
    return got[0];
  }
  void setMapByte(uint32_t sector, uint8_t value) {
    for (BlockFile* f : files()) EXPECT_EQ(SetMapByte(*f, sector, value), kStatusOk);
  }
  void freeSectors(uint32_t first, uint32_t count) {
    for (BlockFile* f : files()) EXPECT_EQ(FreeSectors(*f, first, count), kStatusOk);
  }
  void flush() {
    for (BlockFile* f : files()) {
      const Status status = CBFlush(f);
      EXPECT_TRUE(status == kStatusOk || status == kStatusNothingToDo) << StatusCode(status);
    }
  }
  // What changed since the last flush is lost, the map with it.
  void discard() {
    for (BlockFile* f : files()) CBDiscardFile(f);
  }
  uint32_t highest() const { return highest_; }
  void expectSameMaps() {
    for (uint32_t s = 0; s <= highest_; ++s) {
      if (s != 0 && !IsMapSector(s)) continue;
      BlockHandle h[2] = {};
      for (int i = 0; i < 2; ++i) ASSERT_EQ(CBRead(files()[i], s, CBR_LOAD, &h[i]), kStatusOk);
      ASSERT_EQ(std::memcmp(BlockData(h[0]), BlockData(h[1]), 256), 0) << "map sector " << s;
    }
  }

 private:
  TempBlockFile learning_;
  TempBlockFile walking_;
  uint32_t highest_ = 0;
};

// Shared fills of every bound, runs taken and freed below the places
// found, sectors filled by other requests, the map grown over several
// groups, and cached sectors dropped unwritten.
TEST(FitFloorTest, AllocationMatchesTheWalkFromTheTop) {
  TwinFiles twins;
  std::mt19937 random(7);
  auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const uint8_t fills[] = {0, 20, 100, 127, 128, 200, 240, 251};
  struct Taken {
    uint32_t first, count;
  };
  std::vector<Taken> taken;
  for (int step = 0; step < 6000 && !::testing::Test::HasFailure(); ++step) {
    const uint32_t what = pick(100);
    if (what < 45) {
      // A shared item: a sector at most maxFill full that becomes fuller.
      uint8_t fill = 0;
      const uint32_t got = twins.allocate(fills[pick(sizeof fills)], 0, false, &fill);
      if (got == kNoSector) break;
      const uint32_t fuller = std::max<uint32_t>(fill, 2) + 1 + pick(40);
      twins.setMapByte(got, static_cast<uint8_t>(std::min<uint32_t>(fuller, 252)));
      taken.push_back({got, 1});
    } else if (what < 75) {
      const uint32_t count = 1 + pick(what < 60 ? 1 : 9);
      const uint32_t got = twins.allocate(0, count, true);
      if (got == kNoSector) break;
      taken.push_back({got, count});
    } else if (what < 97 && !taken.empty()) {
      // Freed or emptied, often well below where the last requests ended.
      const size_t k = pick(static_cast<uint32_t>(taken.size()));
      const Taken t = taken[k];
      taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(k));
      if (t.count > 1 || pick(2) == 0) {
        twins.freeSectors(t.first, t.count);
      } else {
        twins.setMapByte(t.first, static_cast<uint8_t>(2 + pick(120)));
        taken.push_back(t);
      }
    } else if (what == 97) {
      twins.flush();
    } else {
      twins.discard();
      taken.clear();
    }
  }
  EXPECT_GT(twins.highest(), 4u * kSectorsPerGroup) << "the map grew over several groups";
  twins.expectSameMaps();
}

// Long runs fill the first level-1 region, so that the map gains a level,
// while small items keep floors low in the file and freed runs lower them.
TEST(FitFloorTest, AMapThatGainsALevelStillMatchesTheWalk) {
  TwinFiles twins;
  std::vector<uint32_t> runs;
  for (int step = 0; twins.highest() < 34000u && !::testing::Test::HasFailure(); ++step) {
    const uint32_t run = twins.allocate(0, 200, true);
    if (run == kNoSector) break;
    runs.push_back(run);
    uint8_t fill = 0;
    const uint32_t shared = twins.allocate(240, 0, false, &fill);
    if (shared == kNoSector) break;
    twins.setMapByte(shared, static_cast<uint8_t>(fill + 30));
    if (step % 7 == 3) twins.freeSectors(runs[runs.size() / 2], 200);
  }
  EXPECT_GE(twins.files()[0]->header_.mapDepth, 2u);
  twins.expectSameMaps();
}

// Cached map sectors dropped unwritten take what was learnt from them
// along: sectors free on disk below the last places found are found first.
TEST(FitFloorTest, DroppedCacheFindsWhatIsFreeOnDisk) {
  TempBlockFile t;
  BlockFile& file = t.file();
  ASSERT_EQ(FormatNewFile(file, 1, 2), kStatusOk);
  for (uint32_t s = 2; s < 40; ++s) ASSERT_EQ(AllocateOne(file), s);
  ASSERT_EQ(FreeSectors(file, 10, 4), kStatusOk);
  ASSERT_EQ(CBFlush(&file), kStatusOk);
  for (uint32_t s : {10u, 11u, 12u, 13u, 40u}) ASSERT_EQ(AllocateOne(file), s);
  uint32_t whole = 0;
  ASSERT_EQ(AllocateSectors(file, &whole, 0, 0, false, nullptr), kStatusOk);
  EXPECT_EQ(whole, 41u);
  CBDiscardFile(&file);
  EXPECT_EQ(AllocateOne(file), 10u);
  ASSERT_EQ(AllocateSectors(file, &whole, 0, 0, false, nullptr), kStatusOk);
  EXPECT_EQ(whole, 11u);
  uint32_t run = 0;
  ASSERT_EQ(AllocateSectors(file, &run, 0, 2, true, nullptr), kStatusOk);
  EXPECT_EQ(run, 11u);
}

TEST_F(FreeSpaceMapTest, BadAddressesAreRefused) {
  FillGroupZero();
  EXPECT_EQ(AllocateOne(file()), 258u);
  for (uint32_t s : {0u, 1u, 256u, 257u})
    EXPECT_EQ(SetMapByte(file(), s, 0), kStatusBadDiskAddress) << s;
  EXPECT_EQ(FreeSectors(file(), 250, 7), kStatusBadDiskAddress) << "crosses its group";
  EXPECT_EQ(FreeSectors(file(), 0, 3), kStatusBadDiskAddress) << "covers sector 0 and the header";
  EXPECT_EQ(FreeSectors(file(), 255, 3), kStatusBadDiskAddress);
  EXPECT_EQ(FreeSectors(file(), 250, 0), kStatusOk);
  EXPECT_EQ(MapByte(file(), 1), 255);
  EXPECT_EQ(file().header_.mapDepth, 1);

  struct Case {
    uint32_t sector;
    bool item;
  } cases[] = {{0, false},   {1, false},   {2, true},   {255, true},
               {256, false}, {257, false}, {258, true}, {1000, false}};
  for (const Case& c : cases) EXPECT_EQ(IsItemSector(file(), c.sector), c.item) << c.sector;
}

TEST_F(FreeSpaceMapTest, AllStoresUseTheWriteBracket) {
  PageCache::setMemoryProtection(true);
  FillGroupZero();
  EXPECT_EQ(AllocateOne(file()), 258u);
  EXPECT_EQ(FreeSectors(file(), 100, 1), kStatusOk);
  ASSERT_EQ(WriteFileHeader(&file()), kStatusOk);
  ASSERT_EQ(WriteMapDepth(&file()), kStatusOk);
  EXPECT_EQ(CBFlush(&file()), kStatusOk);
  PageCache::setMemoryProtection(false);
}

}  // namespace
}  // namespace norvane
