#pragma once
// The block format of the B-trees that order every index of a block file,
// shared by the engine's and the client's cursors, and the in-block work on
// it: walking, validating and searching entries, choosing a split point,
// the one-entry leaf held inside a tree address, the compare routines and
// the big-endian record numbers of index keys.
//
// Block (an item of at most 255 bytes; after any change at most 247):
//     0    1  header: 1 = leaf; disk-address width + 1 = interior
//     1  DAW  interior only: the leftmost child pointer (packed address)
//   then      entries in ascending key order, ending exactly at the length
// Entry: key (variable-length trees: a length byte, then the key; fixed-
// length trees: the key bytes), data (the tree's data length), then in
// interior blocks the child pointer of the keys between it and the next.
//
// Tree address offset byte: 0 empty tree; 1 to 126 or 255 the root item;
// 128 a leaf whose one entry is the DAW - 1 sector bytes (low byte first);
// 0x80 + b (b 1 to 126) or 127 (b = 127) a leaf whose one entry is b
// followed by the DAW - 1 sector bytes.

#include <cstdint>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

inline constexpr uint32_t kTreeItemMaxBytes = 255;   // longest block as read
inline constexpr uint32_t kTreeBlockMaxBytes = 247;  // longest block as written
inline constexpr uint32_t kTreeWorkAreaBytes = 455;  // a changed block is built here
// What one entry or run may add to a block so that the work area holds it.
inline constexpr uint32_t kTreeMaxAddedBytes = kTreeWorkAreaBytes - kTreeBlockMaxBytes;
inline constexpr uint32_t kTreeSplitReach = 248;  // a separator ends here at the latest
inline constexpr uint32_t kTreeJoinBelow = 82;    // a shorter non-root block is joined
inline constexpr int kTreeMaxLevels = 19;         // levels a tree may have
inline constexpr uint8_t kTreeLeafHeader = 1;

inline constexpr uint8_t kAddressNone = kOffsetNoItem;
inline constexpr uint8_t kAddressLastShared = kLastItemNumber;
inline constexpr uint8_t kAddressWholeSector = kOffsetWholeSector;
inline constexpr uint8_t kInlineShortEntry = 128;  // entry = the sector bytes
inline constexpr uint8_t kInlineByte127 = 127;     // entry = 127, sector bytes

// A tree address or child pointer as held in memory.
using TreeAddress = DiskAddress;

// Offset byte 1 to 126 or 255: the address names an item of the file.
inline bool IsItemOffsetByte(uint8_t offsetByte) {
  return (offsetByte >= 1 && offsetByte <= kAddressLastShared) || offsetByte == kAddressWholeSector;
}
inline bool IsInlineOffsetByte(uint8_t offsetByte) {
  return offsetByte >= 127 && offsetByte <= 254;
}

// Packed child pointers inside blocks: offset byte, then the sector number
// little-endian in width - 1 bytes.
void PackTreeAddress(uint32_t width, uint8_t* destination, TreeAddress address);
TreeAddress UnpackTreeAddress(uint32_t width, const uint8_t* source);

// The fixed shape of one tree's blocks.
struct TreeShape {
  uint32_t keyLength = 0;  // 0: variable-length keys with a length byte
  uint32_t dataLength = 0;
  uint32_t addressWidth = 0;  // the file's disk-address width, 3 to 5

  uint8_t interiorHeader() const { return static_cast<uint8_t>(addressWidth + 1); }
  // Bytes before the first entry of a block with this header byte.
  uint32_t headerBytes(bool interior) const { return interior ? addressWidth + 1 : 1; }
  // Bytes of a whole entry of fixed-length keys (0 for variable keys).
  uint32_t fixedEntryBytes(bool interior) const {
    return keyLength == 0 ? 0 : keyLength + dataLength + (interior ? addressWidth : 0);
  }
};

// One block as read: its bytes and what its header says.
struct TreeBlockView {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  bool interior = false;
  uint32_t headerBytes = 1;
};

// One entry of a block: [start, end) with the key and data inside it.
struct TreeEntry {
  uint32_t start = 0;
  uint32_t end = 0;
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  const uint8_t* data = nullptr;
};

// Checks the header byte, walks every entry to see that they end exactly
// at the length, and that every child pointer is an item address; fills
// view. 27 for a damaged block.
Status ValidateTreeBlock(const TreeShape& shape, const uint8_t* bytes, uint32_t length,
                         TreeBlockView* view);

// The entry starting at offset start of a validated block.
TreeEntry TreeEntryAt(const TreeShape& shape, const TreeBlockView& block, uint32_t start);
// The start of the entry that ends at offset end (end above the header).
uint32_t TreeEntryStartBefore(const TreeShape& shape, const TreeBlockView& block, uint32_t end);
// The child pointer just before an entry boundary of an interior block.
TreeAddress TreeChildBefore(const TreeShape& shape, const TreeBlockView& block, uint32_t boundary);

// Compare routines: entry key against the sought key; negative when the
// entry sorts first.
using TreeCompare = int (*)(const uint8_t* entryKey, uint32_t entryLength, const uint8_t* key,
                            uint32_t length);
int CompareBytes(const uint8_t* entryKey, uint32_t entryLength, const uint8_t* key,
                 uint32_t length);
// As CompareBytes after upper-casing the Windows-1252 lower-case letters.
int CompareCaseless(const uint8_t* entryKey, uint32_t entryLength, const uint8_t* key,
                    uint32_t length);
// The 256-byte table CompareCaseless maps through.
const uint8_t* CaselessKeyTable();

// Search of one block: the start of the first entry that compares equal or
// greater (or the block's length), whether it compared equal, and the
// start of the entry before it (the header's length when there is none).
// Fixed-length keys by bisection, variable-length keys linearly.
struct TreeSearchResult {
  uint32_t place = 0;
  uint32_t before = 0;
  bool found = false;
};
TreeSearchResult SearchTreeBlock(const TreeShape& shape, const TreeBlockView& block,
                                 const uint8_t* key, uint32_t length, TreeCompare compare);

// The separator of an over-long block being split: walking the entries
// from the first, the first whose end doubled reaches the length or whose
// end reaches 248 (with fillLeft only the latter), the one before when that
// is the last. Each side keeps at least one entry; 27 when that cannot be.
Status ChooseTreeSeparator(const TreeShape& shape, const TreeBlockView& block, bool fillLeft,
                           TreeEntry* separator);

// The one-entry leaf inside a tree address. TreeLeafQualifiesInline says
// whether a leaf may be held that way (fixed keys, no data, one entry of
// DAW - 1 bytes, or DAW bytes starting with 1 to 127).
bool TreeLeafQualifiesInline(const TreeShape& shape, const TreeBlockView& block);
TreeAddress InlineTreeAddress(const TreeShape& shape, const TreeBlockView& block);
// Rebuilds the leaf of an inline address into buffer (at least DAW + 1
// bytes); answers its length.
uint32_t InlineTreeLeaf(uint32_t addressWidth, TreeAddress address, uint8_t* buffer);

// Record numbers inside keys: big-endian in widths 2, 3 and 4.
void PutKeyNumber(int width, uint8_t* destination, uint32_t value);
// Reads a number of width bytes and advances *cursor by width; for another
// width only advances (value 0).
void GetKeyNumber(int width, const uint8_t** cursor, uint32_t* value);
uint32_t KeyNumberAt(int width, const uint8_t* source);

}  // namespace norvane
