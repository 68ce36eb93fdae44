#pragma once
// Items: the byte strings of 0 to 255 bytes that a block file stores above
// the sector level, each found through a DiskAddress (DiskAddress.h).
// Items of up to 252 bytes share sectors; items of 253 to 255 bytes take a
// sector of their own.
//
// Shared item sector (level-0 map byte 1 to 252 = its end offset):
//     0     1  end: offset of the end marker, 1 to 255
//     1     …  items in ascending item number, each
//              {number (1 byte, bit 128 ignored), length (1 byte), data}
//     end   1  end marker 0xFF
//     after …  free space, content has no meaning
// An empty shared sector is {1, 0xFF}. A sector is well-formed when the
// byte at offset end is 0xFF.
//
// Whole-sector item (map byte 253 to 255): byte 0 the length L (253 to
// 255), bytes 1 to L the data.
//
// Every walk over a sector's items checks that each item, header and
// bytes, ends inside the sector before it is stepped over or handed out;
// a sector where one does not is damaged (8).
//
// REQUIRES: the engine's window thread (see BlockFile.h).

#include <cstdint>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

// Shared item sectors.
inline constexpr uint32_t kItemSectorEndOffset = 0;
inline constexpr uint32_t kFirstItemOffset = 1;
inline constexpr uint32_t kItemHeaderBytes = 2;  // number, length
inline constexpr uint8_t kItemEndMarker = 0xFF;
inline constexpr uint8_t kEmptyItemSectorEnd = 1;
// A sector whose end is at most kItemFillLimit - L takes one more item of
// L bytes (its end then stays at most 255).
inline constexpr uint32_t kItemFillLimit = 253;
inline constexpr uint32_t kMaxSharedItemBytes = 252;

// Whole-sector items.
inline constexpr uint32_t kWholeItemLengthOffset = 0;
inline constexpr uint32_t kWholeItemDataOffset = 1;
inline constexpr uint32_t kMinWholeItemBytes = 253;

inline constexpr uint32_t kMaxItemBytes = 255;

// Finds an item's bytes in the page cache. Offset byte 0 gives length 0.
// 244 for a sector below 2 or a map sector, 7 when the item is not in its
// sector, 8 when the sector is damaged; read failures are passed on.
// Without writeIntent the bytes must not be changed. With writeIntent, on
// success, the sector is marked dirty and a cache write bracket is open:
// the caller stores into the bytes and then calls EndCacheWrite().
// The bytes stay valid until the next cache read of another sector.
Status ReadAtAddress(BlockFile& file, uint8_t offsetByte, uint32_t sector, bool writeIntent,
                     uint8_t** data, uint32_t* length);

// Stores length bytes as the item at *address, creating, rewriting, moving
// or deleting it (length 0 deletes); *moved tells whether the address
// changed, and its owner must then store the new one. With null data the
// item's bytes are left as they are (the caller fills them). data must not
// lie in the page cache, since the write reads other sectors.
// 20 above 255 bytes; 244, 7 and 8 as for ReadAtAddress; allocation and
// cache failures are passed on.
Status WriteItem(BlockFile& file, DiskAddress* address, const uint8_t* data, uint32_t length,
                 bool* moved);

// ClassifyAddress results.
inline constexpr int kAddressNoItem = 0;
inline constexpr int kAddressSharedItem = 1;
inline constexpr int kAddressWholeItem = 2;
inline constexpr int kAddressUnreadable = -1;  // unreadable or inconsistent
inline constexpr int kAddressNotItem = -2;     // not a valid item address

int ClassifyAddress(BlockFile& file, uint8_t offsetByte, uint32_t sector);

}  // namespace norvane
