/*
 * Runs items through real writes and reads on a freshly formatted file, then looks underneath at
 * the raw sector bytes and the free-space map byte that must agree with them. Most tests create
 * items with WriteItem, keep the address it hands back, and read through that address. Tests of
 * damaged or stale sectors build the sector by hand instead, since the write path would not
 * produce one. An address names an item by number and sector, so one kept from earlier stays good
 * while its neighbours come and go, but not once its own item has moved.
 */
#include "Engine/storage/shared/Items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FreeSpaceMap.h"
#include "Engine/storage/shared/ItemFileTestSupport.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {
namespace {

using testing_support::FormattedFileTest;
using testing_support::TempBlockFile;

std::vector<uint8_t> FilledBytes(uint32_t length, uint8_t fill) {
  return std::vector<uint8_t>(length, fill);
}

// The width counts the offset byte, so width 3 leaves two bytes for the sector, low byte first:
// 0x12345678 is stored as 0x78, 0x56 and comes back as 0x5678. The buffer is one byte longer than
// the widest case, which leaves a guard byte to check at every width.
TEST(DiskAddressTest, PacksTheSectorInTheWidthsBytes) {
  struct Case {
    uint32_t width;
    std::vector<uint8_t> packed;
    uint32_t unpackedSector;
  } cases[] = {
      {3, {7, 0x78, 0x56}, 0x5678},
      {4, {7, 0x78, 0x56, 0x34}, 0x345678},
      {5, {7, 0x78, 0x56, 0x34, 0x12}, 0x12345678},
  };
  for (const Case& c : cases) {
    uint8_t buffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    PackDiskAddress(c.width, buffer, 7, 0x12345678);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.width), c.packed) << c.width;
    EXPECT_EQ(buffer[c.width], 0xEE) << "nothing beyond the width, " << c.width;
    DiskAddress a;
    UnpackDiskAddress(c.width, buffer, &a);
    EXPECT_EQ(a.offsetByte, 7);
    EXPECT_EQ(a.sector, c.unpackedSector) << c.width;
  }
}

// Each test starts with its own formatted file and the cache write-protected. The helpers return
// copies, not cache pointers, because a later read of another sector may invalidate those
// pointers.
class ItemsTest : public FormattedFileTest {
 protected:
  void SetUp() override { Format(1); }

  // The address is taken by value, so the caller's variable still holds the old one and must be
  // replaced by the result if the item moved. Empty data means length 0, which deletes the item.
  DiskAddress Write(DiskAddress a, const std::vector<uint8_t>& data, bool* moved = nullptr) {
    bool m = false;
    EXPECT_EQ(WriteItem(file(), &a, data.data(), static_cast<uint32_t>(data.size()), &m),
              kStatusOk);
    if (moved != nullptr) *moved = m;
    return a;
  }
  DiskAddress Create(uint32_t length, uint8_t fill) {
    return Write(DiskAddress{}, FilledBytes(length, fill));
  }

  std::vector<uint8_t> Read(const DiskAddress& a) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(ReadAtAddress(file(), a.offsetByte, a.sector, false, &data, &length), kStatusOk);
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + length);
  }
  std::vector<uint8_t> SectorBytes(uint32_t sector) {
    BlockHandle h = nullptr;
    EXPECT_EQ(CBRead(&file(), sector, CBR_LOAD, &h), kStatusOk);
    return std::vector<uint8_t>(BlockData(h), BlockData(h) + kSectorBytes);
  }
  // The fallback value keeps a failed lookup from dereferencing null; the expectation above it has
  // already reported the failure.
  uint8_t MapByte(uint32_t sector) {
    uint8_t* byte = nullptr;
    EXPECT_EQ(MapByteOf(file(), sector, &byte), kStatusOk);
    return byte != nullptr ? *byte : 0xEE;
  }
  // A sector of its own, in use in the map with the given map byte, holding
  // bytes (the rest 0).
  uint32_t CraftSector(const std::vector<uint8_t>& bytes, uint8_t mapByte) {
    uint32_t sector = 0;
    EXPECT_EQ(AllocateSectors(file(), &sector, 0, 1, true, nullptr), kStatusOk);
    BlockHandle h = nullptr;
    EXPECT_EQ(CBRead(&file(), sector, CBR_FRESH, &h), kStatusOk);
    {
      // The cache region is read-only outside a bracket, so the direct stores below would fault
      // without it.
      CacheWriteBracket bracket;
      std::memset(BlockData(h), 0, kSectorBytes);
      std::memcpy(BlockData(h), bytes.data(), bytes.size());
    }
    // The map byte is set independently of the bytes, which lets a test make the map and the
    // sector disagree.
    EXPECT_EQ(SetMapByte(file(), sector, mapByte), kStatusOk);
    return sector;
  }
};

TEST_F(ItemsTest, WritingNothingToAnEmptyAddressDoesNothing) {
  DiskAddress a;
  // Starts true so that the check below proves WriteItem resets it even when it has nothing to do.
  bool moved = true;
  EXPECT_EQ(WriteItem(file(), &a, nullptr, 0, &moved), kStatusOk);
  EXPECT_FALSE(moved);
  EXPECT_EQ(a.offsetByte, kOffsetNoItem);
  EXPECT_EQ(Read(a).size(), 0u);
}

TEST_F(ItemsTest, SmallItemsShareASectorInNumberOrder) {
  DiskAddress a = Create(5, 'a');
  DiskAddress b = Create(7, 'b');
  EXPECT_EQ(a.offsetByte, 1);
  EXPECT_EQ(b.offsetByte, 2);
  EXPECT_EQ(a.sector, b.sector);
  EXPECT_EQ(Read(a), FilledBytes(5, 'a'));
  EXPECT_EQ(Read(b), FilledBytes(7, 'b'));
  std::vector<uint8_t> s = SectorBytes(a.sector);
  // An empty sector ends at 1, and each item adds two header bytes and its data: 1 + (2 + 5) + (2
  // + 7) = 17.
  EXPECT_EQ(s[0], 1 + 7 + 9) << "end marker offset";
  EXPECT_EQ(s[s[0]], kItemEndMarker);
  EXPECT_EQ(MapByte(a.sector), s[0]);
}

// The four items take 5 bytes each, at offsets 1, 6, 11 and 16. Deleting item 3 pulls item 4 down
// to 11. The next creation counts 1, 2, finds 4 where 3 would be, and inserts there; its 4 bytes
// push item 4 to 15.
TEST_F(ItemsTest, ANewItemTakesTheFirstGapInTheNumbering) {
  DiskAddress items[4];
  for (int i = 0; i < 4; ++i) items[i] = Create(3, static_cast<uint8_t>('1' + i));
  const uint32_t sector = items[0].sector;
  bool moved = false;
  DiskAddress gone = Write(items[2], {}, &moved);  // deletes item 3
  EXPECT_TRUE(moved);
  EXPECT_EQ(gone.offsetByte, kOffsetNoItem);

  DiskAddress again = Create(2, 'x');
  EXPECT_EQ(again.sector, sector);
  EXPECT_EQ(again.offsetByte, 3);
  const std::vector<uint8_t> s = SectorBytes(sector);
  // Items 1 and 2 (5 bytes each), then the new item 3, then item 4.
  EXPECT_EQ(s[11], 3);
  EXPECT_EQ(s[12], 2);
  EXPECT_EQ(s[15], 4);
  // Item 4 has shifted twice within the sector, yet its address still works because it holds the
  // number, not the offset.
  EXPECT_EQ(Read(items[3]), FilledBytes(3, '4'));

  Write(items[0], {});  // deletes item 1: the next item is number 1 again, at the front
  DiskAddress first = Create(1, 'y');
  EXPECT_EQ(first.offsetByte, 1);
  EXPECT_EQ(SectorBytes(sector)[1], 1);
  EXPECT_EQ(Read(first), FilledBytes(1, 'y'));
}

TEST_F(ItemsTest, AnItemOf253BytesHasASectorOfItsOwn) {
  DiskAddress small = Create(10, 's');
  DiskAddress big = Create(253, 'B');
  EXPECT_EQ(big.offsetByte, kOffsetWholeSector);
  EXPECT_NE(big.sector, small.sector);
  EXPECT_EQ(MapByte(big.sector), 253);
  EXPECT_EQ(SectorBytes(big.sector)[0], 253);
  EXPECT_EQ(Read(big), FilledBytes(253, 'B'));
  EXPECT_EQ(ClassifyAddress(file(), big.offsetByte, big.sector), kAddressWholeItem);

  bool moved = true;
  // Both lengths are of the whole-sector kind, so the sector is reused and only its length byte,
  // data and map byte change.
  DiskAddress bigger = Write(big, FilledBytes(255, 'C'), &moved);
  EXPECT_FALSE(moved) << "rewritten in its sector";
  EXPECT_EQ(bigger.sector, big.sector);
  EXPECT_EQ(bigger.offsetByte, kOffsetWholeSector);
  EXPECT_EQ(MapByte(big.sector), 255);
  EXPECT_EQ(Read(bigger), FilledBytes(255, 'C'));

  // A 20-byte item accepts sectors filled to at most 253 - 20 = 233, which the map byte 255 of the
  // whole-sector item exceeds.
  DiskAddress other = Create(20, 'o');
  EXPECT_EQ(other.sector, small.sector) << "no small item joins a whole-sector item";

  DiskAddress shrunk = Write(bigger, FilledBytes(30, 'D'), &moved);
  EXPECT_TRUE(moved);
  EXPECT_EQ(MapByte(big.sector), kMapByteFree);
  EXPECT_EQ(shrunk.sector, small.sector);
}

TEST_F(ItemsTest, DeletingTheOnlyItemFreesItsSector) {
  DiskAddress a = Create(40, 'a');
  bool moved = false;
  DiskAddress gone = Write(a, {}, &moved);
  EXPECT_TRUE(moved);
  EXPECT_EQ(gone.offsetByte, kOffsetNoItem);
  EXPECT_EQ(MapByte(a.sector), kMapByteFree);
  BlockHandle h = nullptr;
  // A probe can succeed with a null handle when the sector is not cached, hence the separate check
  // before the flags are read.
  ASSERT_EQ(CBRead(&file(), a.sector, CBR_PROBE, &h), kStatusOk);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->flags_ & kEntryDirty, 0) << "a freed sector need not be written";
}

TEST_F(ItemsTest, AnItemThatOutgrowsItsSectorMoves) {
  DiskAddress a = Create(10, 'a');
  DiskAddress b = Create(200, 'b');
  ASSERT_EQ(a.sector, b.sector);
  const uint8_t endBefore = SectorBytes(a.sector)[0];

  bool moved = false;
  // The sector ends at 1 + 12 + 202 = 215. Growing in place would need 215 - 10 + 200 = 405,
  // beyond 255, so the item is removed, which takes 12 bytes off the end, and placed elsewhere.
  DiskAddress grown = Write(a, FilledBytes(200, 'A'), &moved);
  EXPECT_TRUE(moved);
  EXPECT_NE(grown.sector, a.sector);
  EXPECT_EQ(SectorBytes(a.sector)[0], endBefore - 12);
  EXPECT_EQ(MapByte(a.sector), endBefore - 12);
  EXPECT_EQ(Read(grown), FilledBytes(200, 'A'));
  EXPECT_EQ(Read(b), FilledBytes(200, 'b'));

  DiskAddress same = Write(b, FilledBytes(150, 'c'), &moved);
  EXPECT_FALSE(moved) << "shrinking stays in place";
  EXPECT_EQ(same.offsetByte, b.offsetByte);
  EXPECT_EQ(Read(same), FilledBytes(150, 'c'));
}

TEST_F(ItemsTest, NullDataReservesTheItemsBytes) {
  DiskAddress a = Create(12, 'a');
  bool moved = false;
  ASSERT_EQ(WriteItem(file(), &a, nullptr, 20, &moved), kStatusOk);
  EXPECT_FALSE(moved);
  std::vector<uint8_t> got = Read(a);
  ASSERT_EQ(got.size(), 20u);
  // Only the first 12 bytes are compared, because the 8 added ones hold whatever the sector had
  // there.
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 12), FilledBytes(12, 'a'))
      << "the old bytes stay";
}

TEST_F(ItemsTest, WriteIntentOpensTheCacheWriteBracket) {
  DiskAddress a = Create(8, 'a');
  // Written out first, so that the dirty flag checked below comes from the write-intent read and
  // not from the creation.
  ASSERT_EQ(CBFlush(&file()), kStatusOk);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ReadAtAddress(file(), a.offsetByte, a.sector, true, &data, &length), kStatusOk);
  data[0] = 'Z';  // faults unless the bracket is open
  EndCacheWrite();
  BlockHandle h = nullptr;
  ASSERT_EQ(CBRead(&file(), a.sector, CBR_PROBE, &h), kStatusOk);
  EXPECT_NE(h->flags_ & kEntryDirty, 0);
  EXPECT_EQ(Read(a)[0], 'Z');
}

TEST_F(ItemsTest, AddressesOfNoItemSectorAre244) {
  DiskAddress a = Create(8, 'a');
  for (uint32_t sector : {0u, 1u, 256u, 257u}) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(ReadAtAddress(file(), 1, sector, false, &data, &length), kStatusBadDiskAddress)
        << sector;
    DiskAddress bad{1, sector};
    bool moved = false;
    EXPECT_EQ(WriteItem(file(), &bad, nullptr, 4, &moved), kStatusBadDiskAddress) << sector;
  }
  bool moved = false;
  std::vector<uint8_t> tooLong(256, 'x');
  // The length is checked before the old item is looked at, so a refused write leaves it intact.
  EXPECT_EQ(WriteItem(file(), &a, tooLong.data(), 256, &moved), kStatusItemTooLong);
  EXPECT_EQ(Read(a), FilledBytes(8, 'a'));
}

TEST_F(ItemsTest, ReadingANumberThatIsNotThereIs7) {
  const uint32_t sector = CraftSector({10, 1, 1, 'a', 2, 1, 'b', 5, 1, 'e', 0xFF}, 10);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  // The walk stops at item 5, the first number not below 3. For 6 it stops at the end marker,
  // which reads as 127 once bit 128 is masked off.
  EXPECT_EQ(ReadAtAddress(file(), 3, sector, false, &data, &length), kStatusItemMissing);
  EXPECT_EQ(ReadAtAddress(file(), 6, sector, false, &data, &length), kStatusItemMissing);
  ASSERT_EQ(ReadAtAddress(file(), 5, sector, false, &data, &length), kStatusOk);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(data[0], 'e');
  ASSERT_EQ(ReadAtAddress(file(), 2 | 0x80, sector, false, &data, &length), kStatusOk)
      << "bit 128 is ignored";
  EXPECT_EQ(data[0], 'b');
}

// Sectors whose items do not end inside the sector: a walk that stepped
// over them, or handed one out, would read and write beyond the sector's
// 256 bytes, into the cache buffer of some other sector.
TEST_F(ItemsTest, ItemsRunningOffTheSectorGive8AndAreNeverWritten) {
  // Item 1 starts at offset 1, so its end is 3 plus its length: 258, 256 and 257 in the first
  // three cases. Even 256 is refused, as no byte is left for what must follow. In the last case
  // item 1 ends at 255, which is allowed, but the item found there has no room for a length byte.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t item;
  } cases[] = {
      {"found item's bytes pass the end", {3, 1, 255}, 1},
      {"found item ends on the last byte", {3, 1, 253}, 1},
      {"a step passes the end", {3, 1, 254}, 2},
      {"a number byte on the last byte", {}, 2},
  };
  cases[3].bytes.assign(256, 0);
  cases[3].bytes[0] = 0xFF;
  cases[3].bytes[1] = 1;
  cases[3].bytes[2] = 252;  // item 1 ends at 254; a number byte 1 at 255
  cases[3].bytes[255] = 1;
  for (const Case& c : cases) {
    // Map byte 200 is in the shared range, so ClassifyAddress accepts the sector and goes on to
    // read the item.
    const uint32_t sector = CraftSector(c.bytes, 200);
    const std::vector<uint8_t> before = SectorBytes(sector);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // A failed read opens no write bracket even with write intent, so there is no EndCacheWrite to
    // call here.
    EXPECT_EQ(ReadAtAddress(file(), c.item, sector, true, &data, &length), kStatusItemSectorDamaged)
        << c.name;
    EXPECT_EQ(data, nullptr) << c.name;
    // The lengths cover a small and a larger shared item, a deletion and a whole-sector item. All
    // must find the old item first, so all fail before anything is stored.
    for (uint32_t newLength : {1u, 100u, 0u, 254u}) {
      DiskAddress a{c.item, sector};
      bool moved = false;
      std::vector<uint8_t> bytes(newLength, 'w');
      EXPECT_EQ(WriteItem(file(), &a, bytes.data(), newLength, &moved), kStatusItemSectorDamaged)
          << c.name;
    }
    EXPECT_EQ(SectorBytes(sector), before) << c.name;
    EXPECT_EQ(ClassifyAddress(file(), c.item, sector), kAddressUnreadable) << c.name;
  }
}

TEST_F(ItemsTest, AnItemInASectorThatIsNotWellFormedIsAbandoned) {
  // Item 1 is readable, but the end offset does not name the end marker.
  const uint32_t sector = CraftSector({9, 1, 2, 'o', 'k', 0xFF, 0, 0, 0, 7}, 9);
  const std::vector<uint8_t> before = SectorBytes(sector);
  DiskAddress a{1, sector};
  bool moved = false;
  std::vector<uint8_t> data = FilledBytes(4, 'n');
  // The old item is given up without being removed. The search for room then meets the same
  // sector, since its map byte 9 is within 253 - 4 = 249, rejects it for its missing marker and
  // goes on.
  ASSERT_EQ(WriteItem(file(), &a, data.data(), 4, &moved), kStatusOk);
  EXPECT_TRUE(moved);
  EXPECT_NE(a.sector, sector);
  EXPECT_EQ(Read(a), data);
  EXPECT_EQ(SectorBytes(sector), before) << "never written";
  EXPECT_EQ(MapByte(sector), kMapByteInUse) << "the search marked it full";
}

TEST_F(ItemsTest, AStaleMapByteIsCorrectedByThePlacement) {
  std::vector<uint8_t> full(256, 0);
  full[0] = 203;
  full[1] = 1;
  full[2] = 200;
  full[203] = 0xFF;
  const uint32_t sector = CraftSector(full, 5);  // the map says nearly empty
  // 60 bytes need an end of at most 193. The map's 5 makes the sector a candidate, but its real
  // end of 203 rules it out and is stored in the map before the search continues.
  DiskAddress a = Create(60, 'x');
  EXPECT_NE(a.sector, sector);
  EXPECT_EQ(MapByte(sector), 203);
}

TEST_F(ItemsTest, ClassifiesAddresses) {
  DiskAddress shared = Create(5, 's');
  DiskAddress whole = Create(254, 'w');
  // Offset byte 0 is decided before the sector is looked at, and 127 and 200 are refused by value
  // alone. The whole-sector byte on a shared sector takes that sector's end offset, 1 + 2 + 5 = 8,
  // for a length, which is below 253 and so inconsistent. Item 9 is simply not found.
  struct Case {
    uint8_t offsetByte;
    uint32_t sector;
    int kind;
  } cases[] = {
      {0, 12345, kAddressNoItem},
      {shared.offsetByte, shared.sector, kAddressSharedItem},
      {whole.offsetByte, whole.sector, kAddressWholeItem},
      {127, shared.sector, kAddressNotItem},
      {200, shared.sector, kAddressNotItem},
      {kOffsetWholeSector, shared.sector, kAddressUnreadable},
      {9, shared.sector, kAddressUnreadable},
      {1, 1, kAddressNotItem},
      {1, 100000, kAddressNotItem},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyAddress(file(), c.offsetByte, c.sector), c.kind)
        << int{c.offsetByte} << "," << c.sector;
  }
}

}  // namespace
}  // namespace norvane
