/*
 * Exercises the B-tree block routines on small blocks and keys built by hand: caseless order, key
 * numbers, child pointers, in-block search, one-entry leaves held in an address, and the choice of
 * a split point. Expected values are either written out as bytes or taken from a second route to
 * the same answer, such as the general disk-address reader or a search with another compare
 * function. Blocks to be searched or inlined pass ValidateTreeBlock first, because it fills the
 * view the later calls read; the split blocks get their view by hand.
 */
#include "Engine/storage/shared/BTreeBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

int Caseless(const std::string& a, const std::string& b) {
  const int c =
      CompareCaseless(reinterpret_cast<const uint8_t*>(a.data()), static_cast<uint32_t>(a.size()),
                      reinterpret_cast<const uint8_t*>(b.data()), static_cast<uint32_t>(b.size()));
  // Reduced to -1, 0 or 1 because a compare routine promises only the sign of its answer, not its
  // size.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(BTreeBlock, CaselessComparisonUpperCasesTheWindows1252LowerCaseLetters) {
  struct Row {
    std::string a, b;
    int expected;
  };
  // Beyond the letter pairs, some rows pin what must not fold: 0xF7 and 0xD7 are signs, not
  // letters, and stay distinct, as do "[" and "{". In the last row 0xFF maps to 0x9F while 0xDF
  // stays, so 0xDF sorts after it.
  const Row rows[] = {
      {"\xE4", "\xC4", 0}, {"b", "A", 1},       {"abc", "ABC", 0},   {"ab", "ABC", -1},
      {"\x9A", "\x8A", 0}, {"\x9C", "\x8C", 0}, {"\x9E", "\x8E", 0}, {"\xFF", "\x9F", 0},
      {"\xF7", "\xD7", 1}, {"\xFE", "\xDE", 0}, {"\xE0", "\xC0", 0}, {"[", "{", -1},
      {"", "a", -1},       {"z", "Z", 0},       {"\xDF", "\xFF", 1},
  };
  for (const Row& r : rows) EXPECT_EQ(Caseless(r.a, r.b), r.expected) << r.a << " / " << r.b;
  const uint8_t* table = CaselessKeyTable();
  int changed = 0;
  for (int i = 0; i < 256; ++i) changed += table[i] != i;
  // The bytes that change are a to z (26), then 0x9A, 0x9C and 0x9E (3), then 0xE0 to 0xFE without
  // 0xF7 (31 - 1 = 30), and 0xFF (1).
  EXPECT_EQ(changed, 26 + 3 + 30 + 1);
}

TEST(BTreeBlock, KeyNumbersAreBigEndianInWidths2To4) {
  uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  PutKeyNumber(3, bytes, 0x123456);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[2], 0x56);
  // The fourth byte keeps its filler, so width 3 wrote three bytes and no more.
  EXPECT_EQ(bytes[3], 0xEE);
  EXPECT_EQ(KeyNumberAt(3, bytes), 0x123456u);
  EXPECT_EQ(KeyNumberAt(5, bytes), 0u);
  const uint8_t* cursor = bytes;
  uint32_t value = 0;
  GetKeyNumber(2, &cursor, &value);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(cursor, bytes + 2);
  // Width 1 is not a key number width, yet the cursor must still move on by one byte, from 2 to 3.
  GetKeyNumber(1, &cursor, &value);
  EXPECT_EQ(cursor, bytes + 3);
  // Writing in an unsupported width leaves the destination alone, so the 0x12 from above survives.
  PutKeyNumber(1, bytes, 7);
  EXPECT_EQ(bytes[0], 0x12);
}

// A child pointer reads as the packed disk address it is, in every width a
// file may have (and in one it may not, through the general reader).
TEST(BTreeBlock, ChildPointersReadAsPackedDiskAddresses) {
  const uint8_t packed[6] = {0x83, 0xF1, 0x02, 0x93, 0xA4, 0x55};
  for (const uint32_t width : {2u, 3u, 4u, 5u, 6u}) {
    DiskAddress expected;
    UnpackDiskAddress(width, packed, &expected);
    const TreeAddress read = UnpackTreeAddress(width, packed);
    EXPECT_EQ(read.offsetByte, expected.offsetByte) << width;
    EXPECT_EQ(read.sector, expected.sector) << width;
  }
  // The sector follows the offset byte 0x83, low byte first: F1 02 93 reads as 0x9302F1, and width
  // 5 adds A4 on top.
  EXPECT_EQ(UnpackTreeAddress(4, packed).sector, 0x9302F1u);
  EXPECT_EQ(UnpackTreeAddress(5, packed).sector, 0xA49302F1u);
}

// CompareBytes through a call of its own: the search takes its general path.
int BytesThroughACall(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
  return CompareBytes(a, aLength, b, bLength);
}

// The byte search of length-prefixed keys places every probe where the
// general search with the same comparison places it, in a leaf and in an
// interior block with data after each key.
TEST(BTreeBlock, ByteSearchOfVariableKeysPlacesAsTheGeneralSearch) {
  // The keys must stand in ascending unsigned byte order, a prefix before its extensions, since
  // the block is built from them as they come. The empty key is a valid entry with length byte 0.
  const std::vector<std::string> keys = {"", "a", "ab", "abc", "abd", "b", "ba\xff", "c\x01"};
  const std::vector<std::string> probes = {"",    "a",   "aa",    "ab",    "abc",    "abcd",
                                           "abd", "abe", "b",     "ba",    "ba\xff", "ba\xff\x01",
                                           "bb",  "c",   "c\x01", "c\x02", "\xff",   "\x01"};
  for (const bool interior : {false, true}) {
    TreeShape shape;
    // keyLength stays 0, which selects variable-length keys, each with a length byte in front.
    shape.dataLength = 2;
    shape.addressWidth = 4;
    std::vector<uint8_t> block = {interior ? shape.interiorHeader() : kTreeLeafHeader};
    // Offset byte 1 names an item; validation of the interior block requires that of each child
    // pointer.
    const uint8_t child[4] = {1, 9, 0, 0};
    // An interior block starts with the leftmost child, so n entries go with n + 1 pointers. Here
    // the leaf comes to 40 bytes and the interior block to 76.
    if (interior) block.insert(block.end(), child, child + 4);
    for (const std::string& key : keys) {
      block.push_back(static_cast<uint8_t>(key.size()));
      block.insert(block.end(), key.begin(), key.end());
      block.insert(block.end(), {0xD1, 0xD2});
      if (interior) block.insert(block.end(), child, child + 4);
    }
    TreeBlockView view;
    ASSERT_EQ(ValidateTreeBlock(shape, block.data(), static_cast<uint32_t>(block.size()), &view),
              kStatusOk);
    for (const std::string& probe : probes) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(probe.data());
      const auto length = static_cast<uint32_t>(probe.size());
      const TreeSearchResult fast = SearchTreeBlock(shape, view, bytes, length, CompareBytes);
      const TreeSearchResult general =
          SearchTreeBlock(shape, view, bytes, length, BytesThroughACall);
      EXPECT_EQ(fast.place, general.place) << probe << (interior ? " interior" : " leaf");
      EXPECT_EQ(fast.found, general.found) << probe << (interior ? " interior" : " leaf");
      // The entry before the place is the one that ends there.
      const uint32_t before = fast.place > view.headerBytes
                                  ? TreeEntryStartBefore(shape, view, fast.place)
                                  : view.headerBytes;
      EXPECT_EQ(fast.before, before) << probe << (interior ? " interior" : " leaf");
      EXPECT_EQ(general.before, before) << probe << (interior ? " interior" : " leaf");
    }
  }
}

TEST(BTreeBlock, InlineLeavesRoundTripThroughTheAddress) {
  TreeShape shape;
  shape.addressWidth = 4;
  // With width 4, a 3-byte entry fits the sector bytes alone, and a 4-byte entry puts its first
  // byte b into the offset byte as 0x80 + b: 1 gives 0x81 and 126 gives 254. For 127 the sum would
  // be 255, which marks a whole-sector item, so 127 is stored as itself.
  const struct {
    uint32_t keyLength;
    std::vector<uint8_t> leaf;
    uint8_t offsetByte;
  } rows[] = {{3, {1, 0, 0, 0}, kInlineShortEntry},
              {3, {1, 0xFF, 0xFE, 0xFD}, kInlineShortEntry},
              {4, {1, 1, 9, 8, 7}, 0x81},
              {4, {1, 126, 9, 8, 7}, 254},
              {4, {1, 127, 9, 8, 7}, kInlineByte127}};
  for (const auto& row : rows) {
    shape.keyLength = row.keyLength;
    TreeBlockView view;
    ASSERT_EQ(
        ValidateTreeBlock(shape, row.leaf.data(), static_cast<uint32_t>(row.leaf.size()), &view),
        kStatusOk);
    ASSERT_TRUE(TreeLeafQualifiesInline(shape, view));
    const TreeAddress address = InlineTreeAddress(shape, view);
    EXPECT_EQ(address.offsetByte, row.offsetByte);
    uint8_t rebuilt[8];
    const uint32_t length = InlineTreeLeaf(4, address, rebuilt);
    EXPECT_EQ(std::vector<uint8_t>(rebuilt, rebuilt + length), row.leaf);
  }
  shape.keyLength = 4;
  // First bytes outside 1 to 127 have no offset byte of their own; 0x80 + 0 would be 128, already
  // taken by the short entry. Such leaves are valid blocks but must stay items.
  const uint8_t high[] = {1, 0x80, 1, 2, 3};
  const uint8_t zero[] = {1, 0, 1, 2, 3};
  TreeBlockView view;
  ASSERT_EQ(ValidateTreeBlock(shape, high, 5, &view), kStatusOk);
  EXPECT_FALSE(TreeLeafQualifiesInline(shape, view));
  ASSERT_EQ(ValidateTreeBlock(shape, zero, 5, &view), kStatusOk);
  EXPECT_FALSE(TreeLeafQualifiesInline(shape, view));
}

TEST(BTreeBlock, SplitKeepsAnEntryOnEachSideOrGives27) {
  TreeShape shape;
  shape.addressWidth = 4;
  // Two long entries cannot be split.
  std::vector<uint8_t> two = {1};
  // Each entry takes 151 bytes, so the block is 303 long and its entries end at 152 and 303.
  // Whichever became the separator, one side would be left empty.
  for (int e = 0; e < 2; ++e) {
    two.push_back(150);
    two.insert(two.end(), 150, 'a' + e);
  }
  TreeBlockView view;
  view.bytes = two.data();
  view.length = static_cast<uint32_t>(two.size());
  TreeEntry separator;
  EXPECT_EQ(ChooseTreeSeparator(shape, view, false, &separator), kStatusDamagedTreeBlock);
  // A long first entry: the separator is the second, the first stays left.
  std::vector<uint8_t> three = {1, 200};
  // The entries end at 202, 233 and 264. The first already passes the halfway mark (404 against
  // 264), but as separator it would leave nothing on the left.
  three.insert(three.end(), 200, 'a');
  for (int e = 0; e < 2; ++e) {
    three.push_back(30);
    three.insert(three.end(), 30, 'b' + e);
  }
  view.bytes = three.data();
  view.length = static_cast<uint32_t>(three.size());
  ASSERT_EQ(ChooseTreeSeparator(shape, view, false, &separator), kStatusOk);
  EXPECT_EQ(separator.start, 202u);
}

}  // namespace
}  // namespace norvane
