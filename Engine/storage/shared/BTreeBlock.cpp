/*
 * Reads and checks the byte layout of one tree block: a header, then entries of key and data. In
 * interior blocks the header and each entry end with a child address. ValidateTreeBlock comes
 * first, because it fills the view that the entry, search and split functions walk, and these rely
 * on its lengths. Positions are byte offsets into the block, so the end of one entry is the start
 * of the next. The other functions pack child addresses, turn a one-key leaf into an address and
 * back, and store numbers in keys.
 */
#include "Engine/storage/shared/BTreeBlock.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

namespace {

// Starts from the identity, so bytes without a capital compare as themselves, then maps the small
// letters of Windows-1252 to their capitals. 0xF7 is left out of the 0x20 shift because it is the
// division sign, and 0xFF has its capital at 0x9F, outside the pattern.
constexpr std::array<uint8_t, 256> MakeCaselessTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - 'a' + 'A');
  table[0x9A] = 0x8A;
  table[0x9C] = 0x8C;
  table[0x9E] = 0x8E;
  for (int c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) table[c] = static_cast<uint8_t>(c - 0x20);
  }
  table[0xFF] = 0x9F;
  return table;
}

constexpr std::array<uint8_t, 256> kCaselessTable = MakeCaselessTable();

// The end of the entry at start, or 0 when it runs past length.
uint32_t EntryEnd(const TreeShape& shape, const uint8_t* bytes, uint32_t length, bool interior,
                  uint32_t start) {
  // Summed in 64 bits so that a large start cannot wrap round and pass the length check.
  uint64_t end;
  if (shape.keyLength != 0) {
    end = uint64_t{start} + shape.fixedEntryBytes(interior);
  } else {
    if (start >= length) return 0;
    // One length byte, the key, the data and, in interior blocks, the child address. With 4 data
    // bytes, a leaf entry at 10 whose length byte is 6 ends at 10 + 1 + 6 + 4 = 21.
    end =
        uint64_t{start} + 1 + bytes[start] + shape.dataLength + (interior ? shape.addressWidth : 0);
  }
  return end <= length ? static_cast<uint32_t>(end) : 0;
}

// The child address fills the last addressWidth bytes before boundary, its offset byte first, so
// that one byte tells whether it points to an item.
bool ChildPointerIsItem(const TreeShape& shape, const uint8_t* bytes, uint32_t boundary) {
  return IsItemOffsetByte(bytes[boundary - shape.addressWidth]);
}

}  // namespace

void PackTreeAddress(uint32_t width, uint8_t* destination, TreeAddress address) {
  PackDiskAddress(width, destination, address.offsetByte, address.sector);
}

TreeAddress UnpackTreeAddress(uint32_t width, const uint8_t* source) {
  TreeAddress address;
  // Every child step of a tree walk reads one: the file's widths are read
  // here without the general byte loop, with the same result.
  switch (width) {
    case 3:
      address.offsetByte = source[0];
      address.sector = uint32_t{source[1]} | (uint32_t{source[2]} << 8);
      return address;
    // For example, the bytes 85 01 02 00 give offset byte 0x85 and sector 0x000201 = 513.
    case 4:
      address.offsetByte = source[0];
      address.sector =
          uint32_t{source[1]} | (uint32_t{source[2]} << 8) | (uint32_t{source[3]} << 16);
      return address;
    case 5:
      address.offsetByte = source[0];
      address.sector = getLe32(source + 1);
      return address;
    default:
      UnpackDiskAddress(width, source, &address);
      return address;
  }
}

// The view is written only on success. A block that ends right after its header passes, so callers
// can meet a block without entries.
Status ValidateTreeBlock(const TreeShape& shape, const uint8_t* bytes, uint32_t length,
                         TreeBlockView* view) {
  if (length == 0 || length > kTreeItemMaxBytes) return kStatusDamagedTreeBlock;
  bool interior;
  if (bytes[0] == kTreeLeafHeader) {
    interior = false;
  } else if (bytes[0] == shape.interiorHeader()) {
    interior = true;
  } else {
    return kStatusDamagedTreeBlock;
  }
  const uint32_t header = shape.headerBytes(interior);
  if (length < header) return kStatusDamagedTreeBlock;
  if (interior && !ChildPointerIsItem(shape, bytes, header)) return kStatusDamagedTreeBlock;
  // Fixed-size leaf entries hold nothing to check one by one, so a remainder test is enough. Other
  // blocks are walked, since entry lengths or child addresses can be wrong at each step.
  if (shape.keyLength != 0 && !interior) {
    if ((length - header) % shape.fixedEntryBytes(false) != 0) return kStatusDamagedTreeBlock;
  } else {
    for (uint32_t pos = header; pos < length;) {
      const uint32_t end = EntryEnd(shape, bytes, length, interior, pos);
      if (end == 0) return kStatusDamagedTreeBlock;
      if (interior && !ChildPointerIsItem(shape, bytes, end)) return kStatusDamagedTreeBlock;
      pos = end;
    }
  }
  view->bytes = bytes;
  view->length = length;
  view->interior = interior;
  view->headerBytes = header;
  return kStatusOk;
}

// start must be the start of an entry inside the block: with variable keys its length byte is read
// without a bounds check. Key and data point into the block's bytes and last no longer than they
// do.
TreeEntry TreeEntryAt(const TreeShape& shape, const TreeBlockView& block, uint32_t start) {
  TreeEntry entry;
  entry.start = start;
  entry.end = EntryEnd(shape, block.bytes, block.length, block.interior, start);
  if (shape.keyLength != 0) {
    entry.key = block.bytes + start;
    entry.keyLength = shape.keyLength;
  } else {
    entry.key = block.bytes + start + 1;
    entry.keyLength = block.bytes[start];
  }
  entry.data = entry.key + entry.keyLength;
  return entry;
}

// Variable keys carry their length in front and cannot be stepped over backwards, so the walk
// starts again at the header and stops at the entry that reaches end. There must be an entry
// before end.
uint32_t TreeEntryStartBefore(const TreeShape& shape, const TreeBlockView& block, uint32_t end) {
  if (shape.keyLength != 0) return end - shape.fixedEntryBytes(block.interior);
  uint32_t pos = block.headerBytes;
  for (;;) {
    const uint32_t next = EntryEnd(shape, block.bytes, block.length, block.interior, pos);
    if (next >= end || next == 0) return pos;
    pos = next;
  }
}

// Interior blocks only. The header's end as boundary gives the leftmost child, an entry's end the
// child to the right of that entry.
TreeAddress TreeChildBefore(const TreeShape& shape, const TreeBlockView& block, uint32_t boundary) {
  return UnpackTreeAddress(shape.addressWidth, block.bytes + boundary - shape.addressWidth);
}

int CompareBytes(const uint8_t* entryKey, uint32_t entryLength, const uint8_t* key,
                 uint32_t length) {
  const uint32_t common = std::min(entryLength, length);
  // memcmp must not be given a null pointer even for zero bytes, so an empty key skips it. On a
  // tie the shorter key sorts first.
  if (common != 0) {
    const int c = std::memcmp(entryKey, key, common);
    if (c != 0) return c;
  }
  return entryLength < length ? -1 : (entryLength > length ? 1 : 0);
}

int CompareCaseless(const uint8_t* entryKey, uint32_t entryLength, const uint8_t* key,
                    uint32_t length) {
  const uint32_t common = std::min(entryLength, length);
  for (uint32_t i = 0; i < common; ++i) {
    const int a = kCaselessTable[entryKey[i]];
    const int b = kCaselessTable[key[i]];
    if (a != b) return a - b;
  }
  return entryLength < length ? -1 : (entryLength > length ? 1 : 0);
}

const uint8_t* CaselessKeyTable() { return kCaselessTable.data(); }

// Place is the first entry not less than key, or the block's length when there is none; before is
// the last entry less than key, or the header's end. The entries must already be sorted in the
// order compare defines.
TreeSearchResult SearchTreeBlock(const TreeShape& shape, const TreeBlockView& block,
                                 const uint8_t* key, uint32_t length, TreeCompare compare) {
  TreeSearchResult result;
  if (shape.keyLength != 0) {
    const uint32_t size = shape.fixedEntryBytes(block.interior);
    uint32_t low = 0;
    uint32_t high = (block.length - block.headerBytes) / size;
    const uint32_t count = high;
    // Among the keys 10, 20, 30 a search for 25 goes right of 20, then stops at 30: place is the
    // third entry, before the second, found stays false.
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      const uint8_t* entryKey = block.bytes + block.headerBytes + mid * size;
      if (compare(entryKey, shape.keyLength, key, length) < 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    result.place = block.headerBytes + low * size;
    result.before = low > 0 ? result.place - size : block.headerBytes;
    // The count test comes first because place lies past the last entry when every key is smaller.
    result.found =
        low < count && compare(block.bytes + result.place, shape.keyLength, key, length) == 0;
    return result;
  }
  uint32_t pos = block.headerBytes;
  uint32_t before = pos;
  if (compare == CompareBytes) {
    // The term trees' search: every step of a term seek walks a block of
    // length-prefixed keys, compared here byte by byte as CompareBytes
    // would, without a call per entry.
    const uint32_t after = shape.dataLength + (block.interior ? shape.addressWidth : 0);
    while (pos < block.length) {
      const uint8_t* entryKey = block.bytes + pos + 1;
      const uint32_t entryLength = block.bytes[pos];
      const uint32_t common = std::min(entryLength, length);
      uint32_t i = 0;
      while (i < common && entryKey[i] == key[i]) ++i;
      const int c = i < common ? (entryKey[i] < key[i] ? -1 : 1)
                               : (entryLength < length ? -1 : (entryLength > length ? 1 : 0));
      if (c >= 0) {
        result.found = c == 0;
        break;
      }
      // A validated block's entries end exactly at its length.
      before = pos;
      pos += 1 + entryLength + after;
    }
    result.place = std::min(pos, block.length);
    result.before = before;
    return result;
  }
  while (pos < block.length) {
    const TreeEntry entry = TreeEntryAt(shape, block, pos);
    const int c = compare(entry.key, entry.keyLength, key, length);
    if (c >= 0) {
      result.found = c == 0;
      break;
    }
    before = pos;
    pos = entry.end;
  }
  result.place = pos;
  result.before = before;
  return result;
}

// Picks the entry that separates the two halves of a block to be split. Without fillLeft it is the
// first entry ending at or past the middle, byte 50 of 100; with fillLeft, or if reached sooner,
// the first to end at kTreeSplitReach.
Status ChooseTreeSeparator(const TreeShape& shape, const TreeBlockView& block, bool fillLeft,
                           TreeEntry* separator) {
  // Entry starts, so that the chosen index can be moved back by one.
  uint32_t starts[kTreeWorkAreaBytes];
  uint32_t count = 0;
  int chosen = -1;
  for (uint32_t pos = block.headerBytes; pos < block.length;) {
    const uint32_t end = EntryEnd(shape, block.bytes, block.length, block.interior, pos);
    if (end == 0 || count == kTreeWorkAreaBytes) return kStatusDamagedTreeBlock;
    starts[count] = pos;
    const bool half = !fillLeft && uint64_t{end} * 2 >= block.length;
    if (chosen < 0 && (half || end >= kTreeSplitReach)) chosen = static_cast<int>(count);
    ++count;
    pos = end;
  }
  // The separator belongs to neither half, so three entries are the least that leave one on each
  // side; the first and last entry are never chosen.
  if (count < 3) return kStatusDamagedTreeBlock;
  if (chosen < 0 || chosen == static_cast<int>(count) - 1) chosen = static_cast<int>(count) - 2;
  if (chosen == 0) chosen = 1;
  *separator = TreeEntryAt(shape, block, starts[chosen]);
  // The right half gets a header of its own, while separator->start already includes the left one.
  const uint32_t right = block.length - separator->end + block.headerBytes;
  if (separator->start > kTreeBlockMaxBytes || right > kTreeBlockMaxBytes) {
    return kStatusDamagedTreeBlock;
  }
  return kStatusOk;
}

// Only a leaf with exactly one key and no data fits in an address. The key either fills the sector
// bytes, or has one more leading byte from 1 to 127 that the offset byte can carry.
bool TreeLeafQualifiesInline(const TreeShape& shape, const TreeBlockView& block) {
  if (block.interior || shape.keyLength == 0 || shape.dataLength != 0) return false;
  if (block.length != 1 + shape.keyLength) return false;
  if (shape.keyLength + 1 == shape.addressWidth) return true;
  return shape.keyLength == shape.addressWidth && block.bytes[1] >= 1 && block.bytes[1] <= 127;
}

TreeAddress InlineTreeAddress(const TreeShape& shape, const TreeBlockView& block) {
  const uint32_t sectorBytes = shape.addressWidth - 1;
  const uint8_t* tail = block.bytes + block.length - sectorBytes;
  uint8_t packed[8] = {};
  if (shape.keyLength == sectorBytes) {
    packed[0] = kInlineShortEntry;
  } else {
    const uint8_t b = block.bytes[1];
    // A leading byte 5 becomes 0x85, which InlineTreeLeaf turns back into 5; 127 has its own code
    // instead of 0x80 + 127 = 0xFF.
    packed[0] = b == 127 ? kInlineByte127 : static_cast<uint8_t>(0x80 + b);
  }
  std::memcpy(packed + 1, tail, sectorBytes);
  return UnpackTreeAddress(shape.addressWidth, packed);
}

// Reverses InlineTreeAddress: with width 4 the leaf is 4 bytes long for the short form and 5
// otherwise, and buffer must have room for addressWidth + 1.
uint32_t InlineTreeLeaf(uint32_t addressWidth, TreeAddress address, uint8_t* buffer) {
  uint8_t packed[8];
  PackTreeAddress(addressWidth, packed, address);
  uint32_t length = 0;
  buffer[length++] = kTreeLeafHeader;
  if (address.offsetByte != kInlineShortEntry) {
    buffer[length++] = address.offsetByte == kInlineByte127 ? 127 : address.offsetByte - 0x80;
  }
  std::memcpy(buffer + length, packed + 1, addressWidth - 1);
  return length + addressWidth - 1;
}

// The high byte goes first, so comparing key bytes also orders the numbers: 258 in width 3 is 00
// 01 02. Widths outside 2 to 4 write nothing and read back as 0.
void PutKeyNumber(int width, uint8_t* destination, uint32_t value) {
  if (width >= 2 && width <= 4) putBe(destination, width, value);
}

void GetKeyNumber(int width, const uint8_t** cursor, uint32_t* value) {
  *value = (width >= 2 && width <= 4) ? getBe(*cursor, width) : 0;
  *cursor += width;
}

uint32_t KeyNumberAt(int width, const uint8_t* source) {
  return (width >= 2 && width <= 4) ? getBe(source, width) : 0;
}

}  // namespace norvane
