#include "Engine/storage/shared/PageCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/OsFileFaults.h"

namespace norvane {
namespace {

using testing_support::FileBytes;
using testing_support::TempBlockFile;

// Records the offset and length of every write.
std::vector<std::pair<off_t, size_t>> runsSeen;
ssize_t RecordingRunWrite(int fd, const void* data, size_t count, off_t offset) {
  runsSeen.emplace_back(offset, count);
  return pwrite(fd, data, count, offset);
}

// Records the (descriptor, offset) of every write.
std::vector<std::pair<int, off_t>> writesSeen;
ssize_t RecordingWrite(int fd, const void* data, size_t count, off_t offset) {
  writesSeen.emplace_back(fd, offset);
  return pwrite(fd, data, count, offset);
}

BlockHandle WriteCached(BlockFile& file, uint32_t sector, uint8_t fill) {
  BlockHandle h = testing_support::DirtyCachedSector(file, sector, fill);
  EXPECT_NE(h, nullptr);
  return h;
}

std::vector<std::pair<BlockFile*, uint32_t>> CacheOrder() {
  CacheEntry* entries[kCacheEntries];
  PageCache::listInOrder(entries);
  std::vector<std::pair<BlockFile*, uint32_t>> order;
  for (CacheEntry* e : entries) order.emplace_back(e->valid_ ? e->file_ : nullptr, e->sector_);
  return order;
}

TEST(PageCache, NullFileAndProbeOfUncachedSector) {
  TempBlockFile t;
  BlockHandle h = reinterpret_cast<BlockHandle>(1);
  EXPECT_EQ(CBRead(nullptr, 0, CBR_LOAD, &h), kStatusObjectMissing);
  EXPECT_EQ(CBRead(&t.file(), 7, CBR_PROBE, &h), kStatusOk);
  EXPECT_EQ(h, nullptr);
  WriteCached(t.file(), 7, 0x11);
  EXPECT_EQ(CBRead(&t.file(), 7, CBR_PROBE, &h), kStatusOk);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(BlockData(h)[0], 0x11);
}

TEST(PageCache, SectorsBeyondTheEndOfTheFile) {
  TempBlockFile t;
  std::vector<uint8_t> bytes(300, 0xAB);
  ASSERT_EQ(WriteAllAt(t.file().osFile_->handle_, bytes.data(), bytes.size(), 0), 300);

  // Wholly beyond: 3, and the entry stays assigned but not loaded.
  BlockHandle h = nullptr;
  EXPECT_EQ(CBRead(&t.file(), 5, CBR_LOAD, &h), kStatusReadBeyondEnd);
  BlockHandle probe = nullptr;
  ASSERT_EQ(CBRead(&t.file(), 5, CBR_PROBE, &probe), kStatusOk);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->flags_ & kEntryLoaded, 0);
  EXPECT_EQ(CBRead(&t.file(), 5, CBR_LOAD, &h), kStatusReadBeyondEnd);

  // Partly beyond: loaded, with the missing tail zeroed.
  ASSERT_EQ(CBRead(&t.file(), 1, CBR_LOAD, &h), kStatusOk);
  EXPECT_EQ(BlockData(h)[43], 0xAB);
  EXPECT_EQ(BlockData(h)[44], 0);
  EXPECT_EQ(BlockData(h)[255], 0);

  // Fresh: byte 0 0xFF, the rest 0, dirty.
  ASSERT_EQ(CBRead(&t.file(), 9, CBR_FRESH, &h), kStatusOk);
  EXPECT_EQ(BlockData(h)[0], 0xFF);
  EXPECT_EQ(BlockData(h)[1], 0);
  EXPECT_TRUE(CBHasDirty(&t.file()));
}

// The bytes another writer puts into sector s: each byte tells the sector
// and its place, tag tells one write from another.
std::vector<uint8_t> SectorBytes(uint32_t first, uint32_t count, uint8_t tag) {
  std::vector<uint8_t> bytes(uint64_t{count} * 256);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>((first + i / 256) * 7 + i % 256 + tag);
  }
  return bytes;
}

// Writes sectors [first, first + count) of path through a descriptor of its
// own, as another process does, and cuts the file to length bytes (>= 0).
void WriteBehindTheCache(const std::string& path, uint32_t first, uint32_t count, uint8_t tag,
                         int64_t length = -1) {
  const std::vector<uint8_t> bytes = SectorBytes(first, count, tag);
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WriteAllAt(fd, bytes.data(), bytes.size(), uint64_t{first} * 256),
            static_cast<int64_t>(bytes.size()));
  if (length >= 0) {
    EXPECT_EQ(ftruncate(fd, length), 0);
  }
  close(fd);
}

// What CBRead with CBR_LOAD gives for sector s: the status and the bytes.
std::pair<Status, std::vector<uint8_t>> LoadSector(BlockFile& file, uint32_t s) {
  BlockHandle h = nullptr;
  const Status status = CBRead(&file, s, CBR_LOAD, &h);
  if (status != kStatusOk) return {status, {}};
  return {status, std::vector<uint8_t>(BlockData(h), BlockData(h) + 256)};
}

// A miss that loads also caches the uncached sectors of its window that the
// file holds whole, without touching the cached ones (a dirty sector keeps
// its unsaved bytes) and without caching a sector the file holds only in
// part or not at all: those are read when asked for, after another writer
// may have grown the file.
TEST(PageCache, ReadAheadCachesWholeUncachedSectorsOfTheWindowOnly) {
  TempBlockFile t;
  t.file().inUseMark_ = 1;  // no mark writes in between
  const std::string& path = t.path();
  // 45 whole sectors and 100 bytes of sector 45.
  WriteBehindTheCache(path, 0, 46, 1, 45 * 256 + 100);
  const std::vector<uint8_t> disk = SectorBytes(0, 46, 1);
  auto onDisk = [&disk](uint32_t s) {
    return std::vector<uint8_t>(disk.begin() + s * 256, disk.begin() + (s + 1) * 256);
  };
  WriteCached(t.file(), 7, 0xEE);  // unsaved, inside the first window

  // Sector 4 misses: the rest of its window comes with it, sector 7 stays;
  // the first two sectors are read only when asked for.
  ASSERT_EQ(LoadSector(t.file(), 4).second, onDisk(4));
  BlockHandle probe = nullptr;
  for (uint32_t s = 0; s < kFirstOrdinarySector; ++s) {
    ASSERT_EQ(CBRead(&t.file(), s, CBR_PROBE, &probe), kStatusOk);
    EXPECT_EQ(probe, nullptr) << s;
  }
  for (uint32_t s = kFirstOrdinarySector; s < 32; ++s) {
    ASSERT_EQ(CBRead(&t.file(), s, CBR_PROBE, &probe), kStatusOk);
    ASSERT_NE(probe, nullptr) << s;
    EXPECT_NE(probe->flags_ & kEntryLoaded, 0) << s;
    EXPECT_EQ(std::vector<uint8_t>(BlockData(probe), BlockData(probe) + 256),
              s == 7 ? std::vector<uint8_t>(256, 0xEE) : onDisk(s))
        << s;
  }
  EXPECT_TRUE(CBHasDirty(&t.file()));
  // Each sector has one entry: the cached one was not given a second.
  const std::vector<std::pair<BlockFile*, uint32_t>> order = CacheOrder();
  for (uint32_t s = kFirstOrdinarySector; s < 32; ++s) {
    EXPECT_EQ(std::count(order.begin(), order.end(), std::make_pair(&t.file(), s)), 1) << s;
  }
  ASSERT_EQ(CBRead(&t.file(), 32, CBR_PROBE, &probe), kStatusOk);
  EXPECT_EQ(probe, nullptr) << "the read went past its window";

  // Sector 40 misses near the end: 44 is the last whole sector cached.
  ASSERT_EQ(LoadSector(t.file(), 40).second, onDisk(40));
  for (uint32_t s = 32; s < 48; ++s) {
    ASSERT_EQ(CBRead(&t.file(), s, CBR_PROBE, &probe), kStatusOk);
    EXPECT_EQ(probe != nullptr, s <= 44) << s;
  }

  // Another writer completes sector 45 and adds 46 to 50; the partial
  // sector was not cached from before, so both show the new bytes, and
  // sectors behind the old end are read ahead again.
  WriteBehindTheCache(path, 45, 6, 2);
  const std::vector<uint8_t> grown = SectorBytes(45, 6, 2);
  for (uint32_t s : {45u, 48u, 50u}) {
    EXPECT_EQ(LoadSector(t.file(), s).second,
              std::vector<uint8_t>(grown.begin() + (s - 45) * 256, grown.begin() + (s - 44) * 256))
        << s;
  }
  EXPECT_EQ(LoadSector(t.file(), 51).first, kStatusReadBeyondEnd);

  // The unsaved sector reaches the file with the flush, the others as read.
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  CBDiscardFile(&t.file());
  EXPECT_EQ(LoadSector(t.file(), 7).second, std::vector<uint8_t>(256, 0xEE));
  EXPECT_EQ(LoadSector(t.file(), 8).second, onDisk(8));
}

// A read ahead takes only clean unheld entries: with every other entry
// dirty, a miss writes back the one victim it needs and reads one sector.
TEST(PageCache, ReadAheadNeverWritesADirtySectorBackToMakeRoom) {
  TempBlockFile t;
  TempBlockFile other("other.fil");
  t.file().inUseMark_ = 1;
  WriteBehindTheCache(t.path(), 0, 32, 3);
  // The other file's dirty sectors lie apart, so that no victim begins a
  // run that a miss writes together.
  for (uint32_t s = 0; s < PageCache::capacity(); ++s) {
    WriteCached(other.file(), 2 * s, static_cast<uint8_t>(s));
  }
  other.file().inUseMark_ = 1;
  writesSeen.clear();
  OsWriteFunction previous = SetOsWriteFunction(RecordingWrite);
  const std::vector<uint8_t> disk = SectorBytes(0, 32, 3);
  EXPECT_EQ(LoadSector(t.file(), 10).second,
            std::vector<uint8_t>(disk.begin() + 10 * 256, disk.begin() + 11 * 256));
  SetOsWriteFunction(previous);
  EXPECT_EQ(writesSeen.size(), 1u);
  BlockHandle probe = nullptr;
  for (uint32_t s : {9u, 11u}) {
    ASSERT_EQ(CBRead(&t.file(), s, CBR_PROBE, &probe), kStatusOk);
    EXPECT_EQ(probe, nullptr) << s;
  }
  CBDiscardFile(&other.file());
}

// An entry taken from another file's sector never shows that sector's
// bytes: a sector wholly beyond the end reads as zeros, whether it is read
// alone or with a read ahead, and one the caller is to overwrite starts
// zeroed, so that a write of part of it puts nothing of the other file
// (of another database, deciphered in the cache) into this one.
TEST(PageCache, AReusedEntryShowsNothingOfTheSectorItHeldBefore) {
  TempBlockFile t;
  TempBlockFile other("other.fil");
  t.file().inUseMark_ = 1;
  other.file().inUseMark_ = 1;
  // The other file's clean sectors fill the cache.
  const uint32_t count = PageCache::capacity();
  WriteBehindTheCache(other.path(), 0, count, 5);
  for (uint32_t s = kFirstOrdinarySector; s < count; ++s) {
    ASSERT_EQ(LoadSector(other.file(), s).first, kStatusOk) << s;
  }
  WriteBehindTheCache(t.path(), 0, kFirstOrdinarySector + 2, 6);
  const std::vector<uint8_t> zeros(256, 0);
  struct Case {
    uint32_t sector;
    int mode;
    Status status;
  };
  const Case cases[] = {
      {kFirstOrdinarySector + 4, CBR_LOAD, kStatusReadBeyondEnd},  // a read ahead's window
      {kFirstOrdinarySector + 40, CBR_LOAD, kStatusReadBeyondEnd},
      {kFirstOrdinarySector + 60, 0, kStatusOk},  // to be overwritten
  };
  for (const Case& c : cases) {
    BlockHandle h = nullptr;
    EXPECT_EQ(CBRead(&t.file(), c.sector, c.mode, &h), c.status) << c.sector;
    BlockHandle probe = nullptr;
    ASSERT_EQ(CBRead(&t.file(), c.sector, CBR_PROBE, &probe), kStatusOk);
    ASSERT_NE(probe, nullptr) << c.sector;
    EXPECT_EQ(std::vector<uint8_t>(BlockData(probe), BlockData(probe) + 256), zeros) << c.sector;
  }
  CBDiscardFile(&t.file());
  CBDiscardFile(&other.file());
}

TEST(PageCache, ReplacesTheLeastRecentlyUsedUnheldEntry) {
  TempBlockFile t;
  for (uint32_t s = 0; s < PageCache::capacity(); ++s) {
    WriteCached(t.file(), s, static_cast<uint8_t>(s));
  }
  BlockHandle h = nullptr;
  ASSERT_EQ(CBRead(&t.file(), 0, CBR_LOAD, &h), kStatusOk);  // 0 is now the most recent
  BlockHandle zero = h;
  HoldBlock(zero);
  BlockHandle one = nullptr;
  ASSERT_EQ(CBRead(&t.file(), 1, CBR_PROBE, &one), kStatusOk);
  HoldBlock(one);

  ASSERT_EQ(CBRead(&t.file(), PageCache::capacity() + 600, 0, &h), kStatusOk);
  BlockHandle probe = nullptr;
  EXPECT_EQ(CBRead(&t.file(), 2, CBR_PROBE, &probe), kStatusOk);
  EXPECT_EQ(probe, nullptr) << "sector 2 was the least recently used unheld one";
  for (uint32_t s : {0u, 1u, 3u}) {
    EXPECT_EQ(CBRead(&t.file(), s, CBR_PROBE, &probe), kStatusOk);
    EXPECT_NE(probe, nullptr) << s;
  }
  // The evicted dirty sector was written back first.
  std::vector<uint8_t> disk = FileBytes(t.path());
  ASSERT_GE(disk.size(), 3u * 256);
  EXPECT_EQ(disk[2 * 256], 2);
  ReleaseBlock(one);
  ReleaseBlock(zero);
}

// A file's dirty header and map root (sectors 0 and 1) point to the rest:
// a miss takes any other unheld entry before them, even a more recent one,
// and them only when nothing else is left.
TEST(PageCache, DirtyHeaderSectorsAreEvictedOnlyWhenNothingElseIsFree) {
  TempBlockFile t;
  t.file().inUseMark_ = 1;  // no mark writes in between
  for (uint32_t s = 0; s < PageCache::capacity(); ++s) {
    WriteCached(t.file(), s, static_cast<uint8_t>(s + 1));
  }
  // The least recent entries are sectors 0 and 1; a miss passes over them.
  BlockHandle h = nullptr;
  ASSERT_EQ(CBRead(&t.file(), PageCache::capacity() + 10, 0, &h), kStatusOk);
  BlockHandle probe = nullptr;
  for (uint32_t s : {0u, 1u}) {
    EXPECT_EQ(CBRead(&t.file(), s, CBR_PROBE, &probe), kStatusOk);
    EXPECT_NE(probe, nullptr) << "header sector " << s << " was evicted";
  }
  EXPECT_EQ(CBRead(&t.file(), 2, CBR_PROBE, &probe), kStatusOk);
  EXPECT_EQ(probe, nullptr);
  std::vector<uint8_t> disk = FileBytes(t.path());
  ASSERT_GE(disk.size(), 3u * 256);
  EXPECT_EQ(disk[2 * 256], 3) << "sector 2 was written back";
  EXPECT_EQ(disk[0], 0) << "the map root went out ahead of the flush";
  EXPECT_EQ(disk[256], 0) << "the header went out ahead of the flush";

  // With every other entry held, the header is the victim after all.
  std::vector<BlockHandle> held;
  for (CacheEntry* e : [] {
         std::vector<CacheEntry*> all(kCacheEntries);
         PageCache::listInOrder(all.data());
         return all;
       }()) {
    if (e->valid_ != 0 && e->sector_ >= kFirstOrdinarySector) {
      HoldBlock(e);
      held.push_back(e);
    }
  }
  if (PageCache::capacity() == kCacheEntries) {
    ASSERT_EQ(CBRead(&t.file(), PageCache::capacity() + 11, 0, &h), kStatusOk);
    disk = FileBytes(t.path());
    EXPECT_TRUE(disk[0] == 1 || disk[256] == 2) << "no header sector was the victim";
  }
  for (BlockHandle e : held) ReleaseBlock(e);
}

// A flush in slices writes about the sectors asked for, lowest first, and
// says whether more are left.
TEST(PageCache, FlushFromASectorWritesInSlicesAndLeavesTheSectorsBelow) {
  TempBlockFile t;
  t.file().inUseMark_ = 1;
  for (uint32_t s : {0u, 1u, 4u, 5u, 9u, 12u}) WriteCached(t.file(), s, static_cast<uint8_t>(s));
  runsSeen.clear();
  bool more = false;
  OsWriteFunction previous = SetOsWriteFunction(RecordingRunWrite);
  EXPECT_EQ(CBFlushFrom(&t.file(), 2, 2, &more), kStatusOk);
  EXPECT_TRUE(more);
  EXPECT_EQ(runsSeen, (std::vector<std::pair<off_t, size_t>>{{4 * 256, 512}}));
  EXPECT_EQ(CBFlushFrom(&t.file(), 2, 2, &more), kStatusOk);
  EXPECT_FALSE(more);
  EXPECT_EQ(CBFlushFrom(&t.file(), 2, 2, &more), kStatusNothingToDo);
  EXPECT_FALSE(more);
  EXPECT_EQ(runsSeen.size(), 3u);
  EXPECT_TRUE(CBHasDirty(&t.file())) << "sectors 0 and 1 wait";
  EXPECT_EQ(CBFlush(&t.file()), kStatusOk);
  SetOsWriteFunction(previous);
  EXPECT_EQ(runsSeen.back(), (std::pair<off_t, size_t>{0, 512}));
}

// Slices of a flush with many more dirty sectors than a slice writes, made
// dirty in no order, write the runs a whole flush would: ascending, each
// as long as its sectors lie together (256 at most).
TEST(PageCache, SlicesOfALargeFlushWriteTheRunsOfAWholeOne) {
  TempBlockFile t;
  t.file().inUseMark_ = 1;
  std::mt19937 random(3);
  std::vector<uint32_t> sectors;
  for (uint32_t s = 2; s < 5000; ++s) {
    if (random() % 10 != 0) sectors.push_back(s);  // runs broken now and then
  }
  for (uint32_t s = 6000; s < 6600; ++s) sectors.push_back(s);  // a run longer than 256
  std::vector<uint32_t> shuffled = sectors;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  for (uint32_t s : shuffled) WriteCached(t.file(), s, static_cast<uint8_t>(s));
  std::vector<std::pair<off_t, size_t>> expected;
  for (size_t i = 0; i < sectors.size();) {
    size_t count = 1;
    while (i + count < sectors.size() && count < 256 && sectors[i + count] == sectors[i] + count)
      ++count;
    expected.emplace_back(off_t{sectors[i]} * 256, count * 256);
    i += count;
  }
  runsSeen.clear();
  OsWriteFunction previous = SetOsWriteFunction(RecordingRunWrite);
  bool more = true;
  int slices = 0;
  while (more && slices < 1000) {
    ASSERT_EQ(CBFlushFrom(&t.file(), 2, 100, &more), kStatusOk);
    ++slices;
  }
  SetOsWriteFunction(previous);
  EXPECT_GT(slices, 20);
  EXPECT_EQ(runsSeen, expected);
  EXPECT_FALSE(CBHasDirty(&t.file()));
}

TEST(PageCache, AllEntriesHeldGives16AndChangesNothing) {
  TempBlockFile t;
  std::vector<BlockHandle> held;
  for (uint32_t s = 0; s < PageCache::capacity(); ++s) {
    held.push_back(WriteCached(t.file(), s, 1));
    HoldBlock(held.back());
  }
  auto before = CacheOrder();
  BlockHandle h = nullptr;
  EXPECT_EQ(CBRead(&t.file(), PageCache::capacity() + 4600, CBR_LOAD, &h), kStatusCacheExhausted);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(CacheOrder(), before);
  // A hit still works, and moves its entry to the front.
  ASSERT_EQ(CBRead(&t.file(), 17, CBR_LOAD, &h), kStatusOk);
  EXPECT_EQ(CacheOrder().front().second, 17u);
  for (BlockHandle e : held) ReleaseBlock(e);
}

TEST(PageCache, FlushWritesEachFilesSectorsInAscendingOrder) {
  TempBlockFile a("a.fil");
  TempBlockFile b("b.fil");
  EXPECT_EQ(CBFlush(nullptr), kStatusNothingToDo);
  for (uint32_t s : {9u, 3u, 7u}) WriteCached(a.file(), s, static_cast<uint8_t>(s));
  for (uint32_t s : {8u, 2u}) WriteCached(b.file(), s, static_cast<uint8_t>(s));
  EXPECT_EQ(CBFlush(&b.file()), kStatusOk);
  EXPECT_EQ(CBFlush(&b.file()), kStatusNothingToDo);
  EXPECT_TRUE(CBHasDirty(&a.file()));

  for (uint32_t s : {2u, 6u}) WriteCached(b.file(), s, static_cast<uint8_t>(s));
  a.file().inUseMark_ = b.file().inUseMark_ = 1;  // no mark writes in between
  writesSeen.clear();
  OsWriteFunction previous = SetOsWriteFunction(RecordingWrite);
  EXPECT_EQ(CBFlush(nullptr), kStatusOk);
  SetOsWriteFunction(previous);

  ASSERT_EQ(writesSeen.size(), 5u);
  int fdA = a.file().osFile_->handle_;
  bool aFirst = writesSeen[0].first == fdA;
  std::vector<std::pair<int, off_t>> expectA = {{fdA, 3 * 256}, {fdA, 7 * 256}, {fdA, 9 * 256}};
  int fdB = b.file().osFile_->handle_;
  std::vector<std::pair<int, off_t>> expectB = {{fdB, 2 * 256}, {fdB, 6 * 256}};
  std::vector<std::pair<int, off_t>> expect = aFirst ? expectA : expectB;
  expect.insert(expect.end(), (aFirst ? expectB : expectA).begin(),
                (aFirst ? expectB : expectA).end());
  EXPECT_EQ(writesSeen, expect);
  EXPECT_EQ(CBFlush(nullptr), kStatusNothingToDo);
  EXPECT_EQ(FileBytes(a.path())[7 * 256], 7);
}

TEST(PageCache, FlushWritesEachRunOfConsecutiveDirtySectorsInOneWrite) {
  struct Case {
    const char* name;
    std::vector<uint32_t> dirty;                        // in the order they are dirtied
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // (first sector, sectors)
  };
  std::vector<uint32_t> longRun;
  for (uint32_t s = 700; s > 400; --s) longRun.push_back(s - 1);  // 699 down to 400
  const Case cases[] = {
      {"lone sectors", {9, 3, 7}, {{3, 1}, {7, 1}, {9, 1}}},
      {"runs and gaps", {12, 4, 3, 9, 11, 5}, {{3, 3}, {9, 1}, {11, 2}}},
      {"a run longer than one write", longRun, {{400, 256}, {656, 44}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBlockFile t;
    for (uint32_t s : c.dirty) WriteCached(t.file(), s, static_cast<uint8_t>(s));
    t.file().inUseMark_ = 1;  // no mark writes in between
    runsSeen.clear();
    OsWriteFunction previous = SetOsWriteFunction(RecordingRunWrite);
    EXPECT_EQ(CBFlush(&t.file()), kStatusOk);
    SetOsWriteFunction(previous);
    std::vector<std::pair<off_t, size_t>> expect;
    for (auto [first, count] : c.writes)
      expect.emplace_back(off_t{first} * 256, size_t{count} * 256);
    EXPECT_EQ(runsSeen, expect);
    EXPECT_FALSE(CBHasDirty(&t.file()));
    std::vector<uint8_t> disk = FileBytes(t.path());
    for (uint32_t s : c.dirty) {
      ASSERT_GE(disk.size(), (s + 1) * 256u);
      EXPECT_EQ(disk[s * 256 + 200], static_cast<uint8_t>(s)) << s;
    }
  }
}

TEST(PageCache, FailedRunKeepsEverySectorOfItDirty) {
  TempBlockFile t;
  for (uint32_t s : {2u, 6u, 7u, 8u}) WriteCached(t.file(), s, static_cast<uint8_t>(s));
  t.file().inUseMark_ = 1;
  {
    ScopedWriteFault diskFull(2);  // sector 2 is written, the run 6 to 8 fails
    EXPECT_EQ(CBFlush(&t.file()), kStatusDiskFull);
  }
  for (uint32_t s : {2u, 6u, 7u, 8u}) {
    BlockHandle h = nullptr;
    ASSERT_EQ(CBRead(&t.file(), s, CBR_PROBE, &h), kStatusOk);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ((h->flags_ & kEntryDirty) != 0, s != 2) << s;
    EXPECT_EQ(BlockData(h)[7], s) << "the cached bytes stay as they were";
  }
  EXPECT_EQ(CBFlush(&t.file()), kStatusOk);
  EXPECT_EQ(FileBytes(t.path())[7 * 256 + 7], 7);
}

TEST(PageCache, SectorDirtiedAgainThroughAKeptHandleIsSeen) {
  TempBlockFile t;
  BlockHandle kept = WriteCached(t.file(), 70, 0x70);
  HoldBlock(kept);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  EXPECT_FALSE(CBHasDirty(&t.file()));
  {
    CacheWriteBracket bracket;
    BlockData(kept)[0] = 0x71;
  }
  MarkBlockDirty(kept);
  EXPECT_TRUE(CBHasDirty(&t.file()));
  // Both the lookup of a short range and the walk for a long one see it.
  for (uint32_t count : {8u, 200u}) {
    std::vector<uint8_t> buffer(size_t{count} * 256, 0xEE);
    ASSERT_EQ(ReadSectorsThrough(t.file(), buffer.data(), 66, count), kStatusOk);
    EXPECT_EQ(buffer[4 * 256], 0x71) << count;
    EXPECT_EQ(buffer[4 * 256 + 1], 0x70) << count;
    EXPECT_EQ(buffer[3 * 256], 0) << count;
  }
  EXPECT_EQ(CBFlush(&t.file()), kStatusOk);
  EXPECT_EQ(FileBytes(t.path())[70 * 256], 0x71);
  ReleaseBlock(kept);
}

TEST(PageCache, FailedFlushKeepsSectorsDirtyAndReportsTheFirstFailure) {
  TempBlockFile t;
  WriteCached(t.file(), 4, 0x44);
  WriteCached(t.file(), 5, 0x55);
  {
    ScopedWriteFault diskFull(1);
    EXPECT_EQ(CBFlush(&t.file()), kStatusDiskFull);
  }
  EXPECT_TRUE(CBHasDirty(&t.file()));
  EXPECT_NE(t.file().fileFlags2_ & kFileFlags2DiskFull, 0u);

  {
    ScopedWriteFault ioError(1, EIO);
    EXPECT_EQ(CBFlush(&t.file()), kStatusWriteFailure);
  }
  // Once the disk has room again, the same data reaches the file.
  EXPECT_EQ(CBFlush(&t.file()), kStatusOk);
  EXPECT_FALSE(CBHasDirty(&t.file()));
  std::vector<uint8_t> disk = FileBytes(t.path());
  ASSERT_EQ(disk.size(), 6u * 256);
  EXPECT_EQ(disk[4 * 256 + 10], 0x44);
  EXPECT_EQ(disk[5 * 256 + 10], 0x55);
}

TEST(PageCache, FailedVictimWriteBackLeavesTheCacheAsItWas) {
  TempBlockFile t;
  for (uint32_t s = 0; s < PageCache::capacity(); ++s) WriteCached(t.file(), s, 0x5A);
  auto before = CacheOrder();
  BlockHandle h = nullptr;
  {
    ScopedWriteFault diskFull(1);
    EXPECT_EQ(CBRead(&t.file(), PageCache::capacity() + 3600, CBR_LOAD, &h), kStatusDiskFull);
  }
  EXPECT_EQ(CacheOrder(), before);
  BlockHandle victim = nullptr;
  ASSERT_EQ(CBRead(&t.file(), 0, CBR_PROBE, &victim), kStatusOk);
  ASSERT_NE(victim, nullptr);
  EXPECT_EQ(victim->flags_ & (kEntryLoaded | kEntryDirty), kEntryLoaded | kEntryDirty);
  EXPECT_EQ(BlockData(victim)[100], 0x5A);
}

TEST(PageCache, DiscardDropsDirtySectors) {
  TempBlockFile t;
  WriteCached(t.file(), 3, 1);
  CBDiscardFile(&t.file());
  EXPECT_FALSE(CBHasDirty(&t.file()));
  EXPECT_EQ(CBFlush(&t.file()), kStatusNothingToDo);
  BlockHandle h = nullptr;
  EXPECT_EQ(CBRead(&t.file(), 3, CBR_PROBE, &h), kStatusOk);
  EXPECT_EQ(h, nullptr);
}

TEST(PageCacheDeathTest, StoreOutsideTheBracketFaultsWithMemoryProtection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto storeAfterBrackets = [](bool protect) {
    TempBlockFile t;
    PageCache::setMemoryProtection(protect);
    BlockHandle h = nullptr;
    if (CBRead(&t.file(), 2, CBR_FRESH, &h) != kStatusOk) _exit(1);
    {
      CacheWriteBracket outer;
      {
        CacheWriteBracket inner;
        BlockData(h)[1] = 1;
      }
      BlockData(h)[2] = 2;  // still inside the outer bracket
    }
    BlockData(h)[3] = 3;  // outside every bracket
    _exit(0);
  };
  EXPECT_DEATH(storeAfterBrackets(true), "");
  EXPECT_EXIT(storeAfterBrackets(false), ::testing::ExitedWithCode(0), "");
}

// A cache given a largest size grows where a miss would write a dirty
// sector back or find every entry held, keeps what it held (found again
// through the new hash), and evicts as before once at its largest. The
// dirty sectors lie apart (every other one), as an index's changes do, so
// that no victim begins a run written together. Run in a child, whose
// cache is created with the sizes given.
TEST(PageCacheDeathTest, AGrowingCacheTakesNewEntriesRatherThanWriteADirtyOneBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [] {
    constexpr uint32_t kFirst = kCacheEntries;
    constexpr uint32_t kLargest = 4 * kCacheEntries;
    auto sectorOf = [](uint32_t i) { return 2 * i; };
    PageCache::setCapacity(kFirst);
    PageCache::setLargestCapacity(kLargest);
    TempBlockFile t;
    t.file().inUseMark_ = 1;  // no mark writes in between
    OsWriteFunction previous = SetOsWriteFunction(RecordingWrite);
    std::vector<BlockHandle> held;
    for (uint32_t i = 0; i < kFirst; ++i) {
      held.push_back(WriteCached(t.file(), sectorOf(i), static_cast<uint8_t>(i)));
      HoldBlock(held.back());
    }
    // Every entry held: the cache grows instead of answering 16.
    BlockHandle h = nullptr;
    if (CBRead(&t.file(), sectorOf(kFirst), 0, &h) != kStatusOk ||
        PageCache::capacity() != 2 * kFirst)
      _exit(10);
    for (BlockHandle e : held) ReleaseBlock(e);
    // Dirty misses up to the largest size write nothing back.
    for (uint32_t i = kFirst; i < kLargest; ++i)
      WriteCached(t.file(), sectorOf(i), static_cast<uint8_t>(i));
    if (PageCache::capacity() != kLargest || !writesSeen.empty()) _exit(11);
    for (uint32_t i = 0; i < kLargest; ++i) {
      BlockHandle probe = nullptr;
      if (CBRead(&t.file(), sectorOf(i), CBR_PROBE, &probe) != kStatusOk || probe == nullptr ||
          BlockData(probe)[0] != static_cast<uint8_t>(i))
        _exit(12);
    }
    // At its largest a dirty miss evicts, writing the sector back.
    WriteCached(t.file(), sectorOf(kLargest), 1);
    if (PageCache::capacity() != kLargest || writesSeen.size() != 1) _exit(13);
    SetOsWriteFunction(previous);
    if (CBFlush(&t.file()) != kStatusOk) _exit(14);
    const std::vector<uint8_t> disk = FileBytes(t.path());
    if (disk.size() < (sectorOf(kLargest) + 1) * 256u) _exit(15);
    for (uint32_t i = 1; i <= kLargest; ++i) {
      if (disk[sectorOf(i) * 256u] != (i == kLargest ? 1 : static_cast<uint8_t>(i))) _exit(16);
    }
    _exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A growing cache whose victim begins a run of dirty sectors (a bulk load's
// records, written in order) writes the run in one write and takes its
// entries instead of growing; a held sector ends the run. Run in a child,
// as above.
TEST(PageCacheDeathTest, AGrowingCacheWritesARunOfDirtySectorsBehindItsVictimRatherThanGrow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [] {
    constexpr uint32_t kFirst = kCacheEntries;
    PageCache::setCapacity(kFirst);
    PageCache::setLargestCapacity(4 * kCacheEntries);
    TempBlockFile t;
    t.file().inUseMark_ = 1;
    // Sectors 2 to kFirst + 1 written in order, sector 100 held.
    for (uint32_t s = 2; s < kFirst + 2; ++s) WriteCached(t.file(), s, static_cast<uint8_t>(s));
    BlockHandle held = nullptr;
    if (CBRead(&t.file(), 100, CBR_PROBE, &held) != kStatusOk || held == nullptr) _exit(10);
    HoldBlock(held);
    runsSeen.clear();
    OsWriteFunction previous = SetOsWriteFunction(RecordingRunWrite);
    // Victim 2: sectors 2 to 99 in one write, and their entries taken.
    for (uint32_t s = kFirst + 2; s < kFirst + 2 + 98; ++s)
      WriteCached(t.file(), s, static_cast<uint8_t>(s));
    if (PageCache::capacity() != kFirst || runsSeen.size() != 1 ||
        runsSeen[0] != std::make_pair(off_t{2 * 256}, size_t{98 * 256}))
      _exit(11);
    const std::vector<uint8_t> disk = FileBytes(t.path());
    for (uint32_t s = 2; s < 100; ++s) {
      if (disk.size() < (s + 1) * 256u || disk[s * 256u] != static_cast<uint8_t>(s)) _exit(12);
    }
    // Every sector still cached reads as written, the held one among them.
    for (uint32_t s = 100; s < kFirst + 100; ++s) {
      BlockHandle probe = nullptr;
      if (CBRead(&t.file(), s, CBR_PROBE, &probe) != kStatusOk || probe == nullptr ||
          BlockData(probe)[0] != static_cast<uint8_t>(s))
        _exit(13);
    }
    SetOsWriteFunction(previous);
    ReleaseBlock(held);
    _exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Two files' sectors share the buckets of a small cache (each file's run of
// sectors from its own place): every lookup finds its own file's sector,
// through growth and after the other file's sectors are dropped.
TEST(PageCacheDeathTest, SectorsOfTwoFilesSharingBucketsAreEachFoundAsTheirOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [] {
    PageCache::setCapacity(kCacheEntries);
    PageCache::setLargestCapacity(4 * kCacheEntries);
    TempBlockFile a("a.fil");
    TempBlockFile b("b.fil");
    a.file().inUseMark_ = b.file().inUseMark_ = 1;
    constexpr uint32_t kSectors = 700;  // each; together beyond the first size's buckets
    // Every other sector, so that no victim begins a run written together
    // and the cache grows.
    for (uint32_t s = 0; s < kSectors; ++s) {
      WriteCached(a.file(), 2 * s, static_cast<uint8_t>(s));
      WriteCached(b.file(), 2 * s, static_cast<uint8_t>(s + 1));
    }
    if (PageCache::capacity() != 4 * kCacheEntries) _exit(10);
    auto holds = [](TempBlockFile& t, uint32_t s, int add) {
      BlockHandle h = nullptr;
      return CBRead(&t.file(), 2 * s, CBR_PROBE, &h) == kStatusOk && h != nullptr &&
             BlockData(h)[0] == static_cast<uint8_t>(s + add);
    };
    for (uint32_t s = 0; s < kSectors; ++s) {
      if (!holds(a, s, 0) || !holds(b, s, 1)) _exit(11);
    }
    CBDiscardFile(&b.file());
    for (uint32_t s = 0; s < kSectors; ++s) {
      BlockHandle h = nullptr;
      if (!holds(a, s, 0) || CBRead(&b.file(), 2 * s, CBR_PROBE, &h) != kStatusOk || h != nullptr)
        _exit(12);
    }
    _exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace norvane
