/*
 * Exercises large objects on a freshly formatted block file, from the shape of their chains up to
 * copying, resizing and verifying. The fixture makes objects filled with a computable byte
 * pattern, so any range read back can be compared without keeping the original. It can also read
 * or patch raw items and count the sectors in use, which shows damaged descriptors and leaks.
 * Sizes cluster around 249, 250, 64,500 and 64,501 bytes, where an object gains a full segment, a
 * tail or its second level. Tests derived from the protected fixture run with the cache read-only
 * outside write brackets.
 */
#include "Engine/storage/shared/MemHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FreeSpaceMap.h"
#include "Engine/storage/shared/ItemFileTestSupport.h"
#include "Engine/storage/shared/Items.h"
#include "Engine/storage/shared/LargeObjectLayout.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/ReadWindow.h"

namespace norvane {
namespace {

constexpr uint8_t kLayoutWidth5 = 2;

// The term i >> 8 changes the value from one run of 256 bytes to the next; i * 7 alone repeats
// every 256 bytes and would hide a segment read from the wrong place. The seed shifts the pattern,
// so two objects can be told apart.
std::vector<uint8_t> Pattern(uint32_t length, uint32_t seed = 0) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i)
    bytes[i] = static_cast<uint8_t>((i + seed) * 7 + (i >> 8) + 3);
  return bytes;
}

class MemHandleTest : public testing_support::FormattedFileTest {
 protected:
  void SetUp() override {
    Format(kLayoutWidth5);
    // Set in both directions for each test, since the switch belongs to the cache class and not to
    // one file.
    PageCache::setMemoryProtection(protectCache());
  }
  // Protection costs a system call per bracket; the tests that cover every
  // kind of store into the cache run with it.
  virtual bool protectCache() const { return false; }

  // Creates an object holding Pattern(size).
  DiskAddress Make(uint32_t size, MemHandle* h, uint32_t seed = 0) {
    // Creation leaves the contents unspecified, so the pattern is written in a second step through
    // the same handle.
    DiskAddress top;
    EXPECT_EQ(MemHandleCreate(h, &file(), size, &top), kStatusOk);
    std::vector<uint8_t> data = Pattern(size, seed);
    EXPECT_EQ(MemHandleReadWrite(h, 0, data.data(), size, 0), kStatusOk);
    return top;
  }
  std::vector<uint8_t> ReadAll(MemHandle* h) {
    uint32_t size = 0;
    EXPECT_EQ(MemHandleSize(h, &size), kStatusOk);
    std::vector<uint8_t> data(size);
    EXPECT_EQ(MemHandleReadWrite(h, 0, data.data(), size, 1), kStatusOk);
    return data;
  }
  // Returns a copy, because the pointer from ReadAtAddress leads into the page cache.
  std::vector<uint8_t> Item(const DiskAddress& a) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(ReadAtAddress(file(), a.offsetByte, a.sector, false, &data, &length), kStatusOk);
    return std::vector<uint8_t>(data, data + length);
  }
  // Stores bytes into an item in place.
  void Patch(const DiskAddress& a, uint32_t at, std::vector<uint8_t> bytes) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // Passing true asks for write access and opens a cache write bracket, which EndCacheWrite
    // closes below. The length of the item stays the same.
    ASSERT_EQ(ReadAtAddress(file(), a.offsetByte, a.sector, true, &data, &length), kStatusOk);
    std::memcpy(data + at, bytes.data(), bytes.size());
    EndCacheWrite();
  }
  // Counts sectors from kInitialSectors on whose map byte is not free. Tests compare the value
  // before and after an operation; a difference after freeing is a leak.
  uint32_t SectorsInUse() {
    uint32_t sectors = 0, used = 0;
    EXPECT_EQ(BlockSectorCount(file(), &sectors), kStatusOk);
    for (uint32_t s = kInitialSectors; s < sectors; ++s) {
      uint8_t* byte = nullptr;
      // Map sectors hold the map itself and are not part of the count.
      if (IsMapSector(s)) continue;
      EXPECT_EQ(MapByteOf(file(), s, &byte), kStatusOk);
      used += *byte != kMapByteFree;
    }
    return used;
  }
};

// The cache region is read-only outside write brackets, so a store that
// misses its bracket faults at once.
class MemHandleProtectedTest : public MemHandleTest {
 protected:
  bool protectCache() const override { return true; }
};

// A chain begins with 6 bytes of its own, a count and a packed tail address, and a full segment
// holds 255 bytes. So 0 bytes give an item of 6, 249 + 6 fill one segment exactly, and 64,500 + 6
// = 64,506 make 252 segments with a tail of 246.
TEST_F(MemHandleProtectedTest, ObjectsTakeTheirShapeAtTheSizeEdges) {
  {  // 0 bytes: one tail item of 6 bytes that names itself
    MemHandle h;
    DiskAddress top = Make(0, &h);
    EXPECT_GE(top.offsetByte, kFirstItemNumber);
    EXPECT_LE(top.offsetByte, kLastItemNumber);
    std::vector<uint8_t> item = Item(top);
    ASSERT_EQ(item.size(), 6u);
    EXPECT_EQ(item[0], 0);
    DiskAddress tail;
    // Byte 0 is the count of full segments, so the tail address starts at byte 1. With no full
    // segment the tail is the head item itself.
    UnpackDiskAddress(5, item.data() + 1, &tail);
    EXPECT_EQ(tail.offsetByte, top.offsetByte);
    EXPECT_EQ(tail.sector, top.sector);
  }
  {  // 249 bytes: exactly one full segment, no tail
    MemHandle h;
    DiskAddress top = Make(249, &h);
    EXPECT_EQ(top.offsetByte, kOffsetWholeSector);
    EXPECT_EQ(h.chainA.count, 1u);
    EXPECT_EQ(h.chainA.tail.offsetByte, kOffsetNoItem);
  }
  {  // 64,500 bytes: still one chain
    MemHandle h;
    DiskAddress top = Make(64500, &h);
    EXPECT_FALSE(h.twoLevel);
    EXPECT_EQ(top.offsetByte, kOffsetWholeSector);
    EXPECT_EQ(h.chainA.count, 252u);
  }
  {  // 64,501 bytes: two-level, chunk size 4,000, the second chunk 1 byte
    MemHandle h;
    DiskAddress top = Make(64501, &h);
    EXPECT_TRUE(h.twoLevel);
    std::vector<uint8_t> item = Item(top);
    ASSERT_EQ(item.size(), kTopItemBytes);
    EXPECT_EQ(item[0], 0xFF);
    EXPECT_EQ(getLe16(&item[1]), 64500);
    EXPECT_EQ(getLe16(&item[3]), 4000);
    uint32_t indexSize = 0;
    ASSERT_EQ(ChainSize(h.chainA, &indexSize), kStatusOk);
    EXPECT_EQ(indexSize, 2 * kIndexEntryBytes);
    uint8_t packed[5];
    // Offset 5 is the second index entry. Its chunk chain must hold just the byte beyond the first
    // 64,500.
    ASSERT_EQ(ChainAccess(h.chainA, 5, packed, 5, true), kStatusOk);
    DiskAddress second;
    UnpackDiskAddress(5, packed, &second);
    ItemChain chunk;
    ASSERT_EQ(ChainLoad(file(), second, 4000, &chunk), kStatusOk);
    uint32_t chunkBytes = 0;
    ASSERT_EQ(ChainSize(chunk, &chunkBytes), kStatusOk);
    EXPECT_EQ(chunkBytes, 1u);
  }
}

// The last size fills three chunks of 4,000 after the first and puts 17 bytes into a fourth,
// provided that chunk size is chosen.
TEST_F(MemHandleTest, ContentsAndSizeSurviveAFlushAndReopen) {
  const uint32_t sizes[] = {0, 1, 249, 250, 64500, 64501, 64500 + 4000 * 3 + 17};
  std::vector<DiskAddress> tops;
  for (uint32_t size : sizes) {
    MemHandle h;
    // The size doubles as the seed, so an address that led to another object's bytes would fail
    // the comparison.
    tops.push_back(Make(size, &h, size));
  }
  // Header and map depth are written before the flush, so that reopening finds the whole state in
  // the file and not just the object sectors.
  ASSERT_TRUE(succeeded(WriteFileHeader(&file())));
  ASSERT_TRUE(succeeded(WriteMapDepth(&file())));
  ASSERT_TRUE(succeeded(CBFlush(&file())));
  t_.reopen();
  for (size_t i = 0; i < tops.size(); ++i) {
    MemHandle h;
    ASSERT_EQ(MemHandleOpen(&h, &file(), tops[i].offsetByte, tops[i].sector), kStatusOk)
        << sizes[i];
    uint32_t size = 0;
    ASSERT_EQ(MemHandleSize(&h, &size), kStatusOk);
    EXPECT_EQ(size, sizes[i]);
    EXPECT_EQ(ReadAll(&h), Pattern(sizes[i], sizes[i])) << sizes[i];
    EXPECT_EQ(MemHandleVerify(&file(), tops[i].offsetByte, tops[i].sector), kVerifyValid)
        << sizes[i];
    uint8_t byte = 0;
    // An offset equal to the size is the first one outside the object, so reading even one byte
    // there must fail.
    EXPECT_EQ(MemHandleReadWrite(&h, sizes[i], &byte, 1, 1), kStatusOffsetBeyondObject) << sizes[i];
  }
}

// Ten bytes are asked for from 4 before the end, so 4 real bytes and 6 pad bytes must arrive. With
// 64,501 bytes those 4 also cross the border between the chunks: three lie in chunk 0 and one in
// chunk 1.
TEST_F(MemHandleTest, PaddedReadAtTheEndFillsThePadAndAnswers24) {
  for (uint32_t size : {300u, 64501u, 70000u}) {
    MemHandle h;
    Make(size, &h);
    uint8_t buffer[10];
    EXPECT_EQ(MemHandleReadPadded(&h, size - 4, buffer, 10, '#'), kStatusOffsetBeyondObject)
        << size;
    std::vector<uint8_t> expected = Pattern(size);
    expected.erase(expected.begin(), expected.end() - 4);
    expected.resize(10, '#');
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), expected) << size;
    // A range ending exactly at the object's end needs no pad and answers success.
    EXPECT_EQ(MemHandleReadPadded(&h, size - 10, buffer, 10, '#'), kStatusOk) << size;
  }
}

TEST_F(MemHandleTest, ImpossibleDescriptorsAreRefusedWith34) {
  struct Row {
    const char* name;
    uint32_t size;
    uint32_t at;
    std::vector<uint8_t> bytes;
  };
  // The numbers are little-endian and lie just outside the allowed range: 9F 0F is 3,999, 02 FE is
  // 65,026 and F3 FB is 64,499. In a top item the first chunk size is at byte 1 and the chunk size
  // at byte 3; in a single chain byte 0 is the count and byte 1 starts the tail address.
  const Row rows[] = {
      {"two-level chunk size 0 (would divide by zero)", 64501, 3, {0, 0}},
      {"two-level chunk size below 4,000", 64501, 3, {0x9F, 0x0F}},
      {"two-level chunk size above 65,025", 64501, 3, {0x02, 0xFE}},
      {"two-level first chunk other than 64,500", 64501, 1, {0xF3, 0xFB}},
      {"single chain of 253 full segments", 249, 0, {253}},
      {"no full segments and a tail that is another item", 0, 1, {1, 9, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    MemHandle made;
    DiskAddress top = Make(row.size, &made);
    Patch(top, row.at, row.bytes);
    MemHandle h;
    EXPECT_EQ(MemHandleOpen(&h, &file(), top.offsetByte, top.sector), kStatusDamagedFormat)
        << row.name;
    EXPECT_FALSE(h.valid) << row.name;
    uint8_t byte = 0;
    // The refused handle still has its file, so only the valid flag stops this read.
    EXPECT_EQ(MemHandleReadWrite(&h, 0, &byte, 1, 1), kStatusObjectMissing) << row.name;
    EXPECT_EQ(MemHandleVerify(&file(), top.offsetByte, top.sector), kVerifyDamaged) << row.name;
  }
}

TEST_F(MemHandleProtectedTest, AShortTopItemMarkedTwoLevelIsRefused) {
  DiskAddress a;
  bool moved = false;
  // The first chunk (F4 FB, 64,500) and the chunk size (A0 0F, 4,000) are both acceptable. Only
  // the length is wrong, as the index address is cut one byte short.
  const uint8_t item[9] = {0xFF, 0xF4, 0xFB, 0xA0, 0x0F, 0, 0, 0, 0};
  ASSERT_EQ(WriteItem(file(), &a, item, sizeof item, &moved), kStatusOk);
  MemHandle h;
  EXPECT_EQ(MemHandleOpen(&h, &file(), a.offsetByte, a.sector), kStatusDamagedFormat);
  EXPECT_EQ(MemHandleVerify(&file(), a.offsetByte, a.sector), kVerifyDamaged);
}

TEST_F(MemHandleTest, VerifyNamesEmptyDamagedAndOutsideAddresses) {
  EXPECT_EQ(MemHandleVerify(&file(), 0, 0), kVerifyNoObject);
  EXPECT_EQ(MemHandleVerify(&file(), kOffsetWholeSector, 0), kVerifyDamaged);  // the map sector
  EXPECT_EQ(MemHandleVerify(&file(), 130, 5), kVerifyDamaged);  // a leaf, not an item
  MemHandle h;
  // 700 + 6 bytes make two full segments and a tail of 196, so there is a tail address to
  // overwrite below.
  DiskAddress top = Make(700, &h);
  EXPECT_EQ(MemHandleVerifyHandle(&h), kVerifyValid);
  // The tail names a whole-sector item beyond the end of the file.
  std::vector<uint8_t> packed(5);
  PackDiskAddress(5, packed.data(), kOffsetWholeSector, 100000);
  // Byte 1 of the first segment's data is where the tail address begins, after the count.
  Patch(top, 1, packed);
  EXPECT_EQ(MemHandleVerify(&file(), top.offsetByte, top.sector), kVerifyOutsideItems);
}

TEST_F(MemHandleTest, FreeingReleasesEverySectorOfBothForms) {
  // The baseline is taken before any object exists, and each round must return to it. The sizes
  // cover a tail alone, a segment alone, the largest single chain, and two-level objects with one
  // small chunk and with many bytes beyond the first.
  const uint32_t before = SectorsInUse();
  for (uint32_t size : {0u, 249u, 64500u, 64501u, 200000u}) {
    MemHandle h;
    DiskAddress top = Make(size, &h);
    EXPECT_GT(SectorsInUse(), before) << size;
    ASSERT_EQ(MemHandleFreeAt(&file(), top.offsetByte, top.sector), kStatusOk) << size;
    EXPECT_EQ(SectorsInUse(), before) << size;
  }
  // A handle that was never opened and a null file both count as nothing to free, so cleanup code
  // may call these without testing first.
  MemHandle unopened;
  MemHandleInit(&unopened);
  EXPECT_EQ(MemHandleFree(&unopened), kStatusOk);
  EXPECT_EQ(MemHandleFreeAt(nullptr, 1, 5), kStatusOk);
}

TEST_F(MemHandleTest, ResizeKeepsTheCommonPartAndReportsFailure) {
  MemHandle h;
  DiskAddress top = Make(249, &h);
  DiskAddress moved;
  // This step also changes the form, from a single chain to two levels, and the 69,751 new bytes
  // must read as 0.
  ASSERT_EQ(MemHandleResize(&h, 70000, true, &moved), kStatusOk);
  std::vector<uint8_t> expected = Pattern(249);
  expected.resize(70000, 0);
  EXPECT_EQ(ReadAll(&h), expected);
  EXPECT_EQ(moved.sector, h.top.sector);
  // The old object is still allocated while the new one is made, so the two cannot start in the
  // same sector.
  EXPECT_NE(moved.sector, top.sector);

  // Too large for the two-level form: the failure is returned and nothing changes.
  const DiskAddress kept = h.top;
  EXPECT_EQ(MemHandleResize(&h, kMaxObjectBytes + 1, false, &moved), kStatusObjectTooLarge);
  // The address handed back is the old one, so an owner that stores it after a failure still
  // points at the object.
  EXPECT_EQ(moved.sector, kept.sector);
  EXPECT_EQ(moved.offsetByte, kept.offsetByte);
  EXPECT_EQ(ReadAll(&h), expected);

  // Shrinking goes back from two levels to a single chain and cuts the contents at 10 bytes.
  ASSERT_EQ(MemHandleResize(&h, 10, false, &moved), kStatusOk);
  expected.resize(10);
  EXPECT_EQ(ReadAll(&h), expected);
  EXPECT_EQ(MemHandleResize(nullptr, 10, false, &moved), kStatusObjectMissing);
}

// The number of full segments is (size + 6) / 255 rounded down: 249 and 503 give 1, 504 gives 510
// / 255 = 2, and 248 gives 0.
TEST_F(MemHandleTest, ResizeKindTellsWhenOnlyTheTailChanges) {
  MemHandle single;
  Make(249, &single);
  MemHandle twoLevel;
  Make(64501, &twoLevel);
  EXPECT_EQ(MemHandleResizeKind(&single, 249), kResizeSameSize);
  EXPECT_EQ(MemHandleResizeKind(&single, 250),
            kResizeTailOnly);  // 256 payload bytes: still one segment
  EXPECT_EQ(MemHandleResizeKind(&single, 503), kResizeTailOnly);
  EXPECT_EQ(MemHandleResizeKind(&single, 504), kResizeNewObject);  // a second full segment
  EXPECT_EQ(MemHandleResizeKind(&single, 248), kResizeNewObject);  // no full segment any more
  EXPECT_EQ(MemHandleResizeKind(&twoLevel, 64502), kResizeNewObject);
  EXPECT_EQ(MemHandleResizeKind(nullptr, 1), kResizeNewObject);
}

TEST_F(MemHandleTest, CopiesBetweenObjectsAndIntoMemory) {
  MemHandle source;
  Make(70000, &source);
  MemHandle copy;
  ASSERT_EQ(MemHandleDuplicate(&copy, &source, nullptr), kStatusOk);
  EXPECT_FALSE(copy.top.sector == source.top.sector &&
               copy.top.offsetByte == source.top.offsetByte);
  EXPECT_EQ(ReadAll(&copy), Pattern(70000));

  std::vector<uint8_t> memory(100, 0);
  MemoryRange range{memory.data(), 100};
  // The range crosses the chunk border at 64,500, so 10 bytes come from each side and land in the
  // block from byte 10 on.
  ASSERT_EQ(MemHandleToMemory(&range, 10, &source, 64490, 20), kStatusOk);
  std::vector<uint8_t> expected = Pattern(70000);
  EXPECT_EQ(std::vector<uint8_t>(memory.begin() + 10, memory.begin() + 30),
            std::vector<uint8_t>(expected.begin() + 64490, expected.begin() + 64510));
  // 90 + 11 = 101 passes the block's 100 bytes by one.
  EXPECT_EQ(MemHandleToMemory(&range, 90, &source, 0, 11), kStatusOffsetBeyondObject);
  uint8_t byte = 0;
  EXPECT_EQ(MemoryReadWrite(&range, 100, &byte, 1, 1), kStatusOffsetBeyondObject);

  MemHandle target;
  Make(300, &target, 9);
  // Bytes 64,400 to 64,599 of the source replace the last 200 bytes of a 300-byte single chain, so
  // the two ends of the copy have different forms.
  ASSERT_EQ(MemHandleCopy(&target, 100, &source, 64400, 200), kStatusOk);
  std::vector<uint8_t> result = ReadAll(&target);
  EXPECT_TRUE(std::equal(result.begin() + 100, result.end(), expected.begin() + 64400));
  EXPECT_EQ(MemHandleCopy(&target, 200, &source, 0, 101), kStatusOffsetBeyondObject);
}

TEST_F(MemHandleProtectedTest, FillAndDirectAccessWriteThroughTheCache) {
  MemHandle h;
  Make(1000, &h);
  // 800 bytes go out as one piece of 512 and one of 288. The comparison covers the whole object,
  // so a store outside 100 to 899 would show.
  ASSERT_EQ(MemHandleFill(&h, 100, 'z', 800), kStatusOk);
  std::vector<uint8_t> expected = Pattern(1000);
  std::fill(expected.begin() + 100, expected.begin() + 900, 'z');
  EXPECT_EQ(ReadAll(&h), expected);
  EXPECT_EQ(MemHandleFill(&h, 900, 'z', 101), kStatusOffsetBeyondObject);

  uint8_t* p = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(MemHandleDirect(&h, 0, &p, &length, false), kStatusOk);
  EXPECT_EQ(length, 249u);  // the first segment less the chain's header
  // Write intent with a length above 0 leaves a write bracket open, which is why the store is
  // followed by EndCacheWrite.
  ASSERT_EQ(MemHandleDirect(&h, 998, &p, &length, true), kStatusOk);
  ASSERT_EQ(length, 2u);
  p[0] = 'A';
  EndCacheWrite();
  uint8_t byte = 0;
  ASSERT_EQ(MemHandleReadWrite(&h, 998, &byte, 1, 1), kStatusOk);
  EXPECT_EQ(byte, 'A');
  // At the end of the object the length is 0 and no bracket is opened, so EndCacheWrite must not
  // be called here.
  ASSERT_EQ(MemHandleDirect(&h, 1000, &p, &length, true), kStatusOk);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(p, nullptr);

  MemHandle big;
  Make(64501, &big);
  // Offset 64,500 is byte 0 of the second chunk, which holds this one byte, so the length must not
  // run on beyond it.
  ASSERT_EQ(MemHandleDirect(&big, 64500, &p, &length, false), kStatusOk);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(*p, Pattern(64501)[64500]);
}

TEST_F(MemHandleProtectedTest, ConvertedCopyTurnsSingleByteTextIntoUtf8) {
  MemHandle source;
  DiskAddress top;
  ASSERT_EQ(MemHandleCreate(&source, &file(), 3, &top), kStatusOk);
  uint8_t text[3] = {'a', 0xE9, 0x80};  // a, e acute, euro sign in Windows-1252
  ASSERT_EQ(MemHandleReadWrite(&source, 0, text, 3, 0), kStatusOk);
  uint32_t n = 4;  // one byte beyond the end: the pad stands in
  // With a null destination nothing is written and n returns the length needed: 1 for the letter,
  // 2 and 3 for the other characters, and 1 for the pad blank, 7 in all.
  ASSERT_EQ(MemHandleCopyConverted(nullptr, 0, &source, 0, &n, ' ', 3), kStatusOk);
  EXPECT_EQ(n, 1u + 2u + 3u + 1u);
  MemHandle target;
  ASSERT_EQ(MemHandleCreate(&target, &file(), n, &top), kStatusOk);
  // The first call replaced n with the converted length, so the source length has to be set again.
  n = 4;
  ASSERT_EQ(MemHandleCopyConverted(&target, 0, &source, 0, &n, ' ', 3), kStatusOk);
  std::vector<uint8_t> out = ReadAll(&target);
  EXPECT_EQ(std::string(out.begin(), out.end()), "a\xC3\xA9\xE2\x82\xAC ");
  n = 3;
  // Charset 0 copies the bytes unconverted, so 3 in give 3 out.
  ASSERT_EQ(MemHandleCopyConverted(&target, 0, &source, 0, &n, ' ', 0), kStatusOk);
  EXPECT_EQ(n, 3u);
}

TEST_F(MemHandleTest, ReadWindowReadsThroughTheHandle) {
  MemHandle h;
  Make(66000, &h);
  // The window covers the 2,000 bytes from 64,000 on and holds 600 at a time. Moving to 400
  // therefore needs bytes 64,400 to 64,999 of the object, on both sides of the chunk border.
  ReadWindow window(&h, MemHandleObjectReader, 64000, 2000, 600);
  ASSERT_EQ(window.moveTo(400), kStatusOk);
  std::vector<uint8_t> expected = Pattern(66000);
  EXPECT_EQ(std::vector<uint8_t>(window.bytes(), window.bytes() + window.length()),
            std::vector<uint8_t>(expected.begin() + 64400, expected.begin() + 65000));
}

TEST_F(MemHandleTest, AFailedCreationLeavesNothingBehind) {
  // Room for the index and the first chunks, then the file may not grow.
  ASSERT_EQ(ExtendFile(file(), 600), kStatusOk);
  const uint32_t before = SectorsInUse();
  file().actuallyReadOnly_ = true;
  MemHandle h;
  DiskAddress top;
  // 200,000 bytes need over 780 sectors of 255 bytes, more than the 600 the file was extended to,
  // so creation fails after some chunks already exist. The sector count below shows that they were
  // all taken back.
  EXPECT_EQ(MemHandleCreate(&h, &file(), 200000, &top), kStatusReadOnly);
  EXPECT_EQ(top.offsetByte, kOffsetNoItem);
  EXPECT_FALSE(h.valid);
  EXPECT_EQ(SectorsInUse(), before);
  // Lifted again so that the fixture can finish with a writable file.
  file().actuallyReadOnly_ = false;
}

TEST_F(MemHandleTest, ARunThatWouldCrossIntoTheNextGroupIsRefused) {
  ASSERT_EQ(ExtendFile(file(), 300), kStatusOk);
  // A full segment in the last sector of group 0 that claims a second one:
  // that would be sector 256, the next group's map sector.
  BlockHandle h = testing_support::DirtyCachedSector(file(), 255, 0);
  ASSERT_NE(h, nullptr);
  {
    CacheWriteBracket bracket;
    // Byte 0 is the segment's length, 255 for a full one, and byte 1 is the first byte of the
    // chain, its count of full segments.
    BlockData(h)[0] = 255;
    BlockData(h)[1] = 2;
  }
  ItemChain chain;
  EXPECT_EQ(ChainLoad(file(), DiskAddress{kOffsetWholeSector, 255}, kMaxSingleChainBytes, &chain),
            kStatusDamagedFormat);
  MemHandle handle;
  EXPECT_EQ(MemHandleOpen(&handle, &file(), kOffsetWholeSector, 255), kStatusDamagedFormat);
  // Opening reports the run as damaged, while verifying answers more precisely that a segment
  // would lie outside the item sectors.
  EXPECT_EQ(MemHandleVerify(&file(), kOffsetWholeSector, 255), kVerifyOutsideItems);
}

TEST_F(MemHandleTest, NullHandlesAndFilesGive245) {
  uint8_t byte = 0;
  uint32_t size = 0;
  DiskAddress top;
  MemHandle h;
  EXPECT_EQ(MemHandleReadWrite(nullptr, 0, &byte, 1, 1), kStatusObjectMissing);
  EXPECT_EQ(MemHandleSize(nullptr, &size), kStatusObjectMissing);
  // Creation clears the address before it looks at the file or the size, so after either failure
  // the caller holds an empty address and not an old one.
  EXPECT_EQ(MemHandleCreate(&h, nullptr, 10, &top), kStatusObjectMissing);
  EXPECT_EQ(top.offsetByte, kOffsetNoItem);
  EXPECT_EQ(MemHandleCreate(&h, &file(), kMaxObjectBytes + 1, &top), kStatusObjectTooLarge);
  EXPECT_EQ(top.offsetByte, kOffsetNoItem);
}

}  // namespace
}  // namespace norvane
