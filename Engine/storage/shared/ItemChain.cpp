/*
 * Stores one object as a chain: a run of full 255-byte segments in consecutive sectors, then a
 * tail item for the rest. The payload opens with a header of one count byte and the packed tail
 * address, and callers' offsets start after it. ChainCreate or ChainLoad fills the ItemChain that
 * the other calls work on. Reads and writes turn an offset into a payload position, find its
 * segment through segmentAt and work on the cached bytes, with a write bracket around each store.
 * ChainFree gives back both the run and the tail.
 */
#include "Engine/storage/shared/ItemChain.h"

#include <algorithm>
#include <cstring>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FreeSpaceMap.h"
#include "Engine/storage/shared/Items.h"
#include "Engine/storage/shared/LargeObjectLayout.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {

namespace {

// Only the bits under kOffsetItemMask decide; the sector and the remaining offset bits are
// ignored.
bool isEmpty(const DiskAddress& a) { return (a.offsetByte & kOffsetItemMask) == kOffsetNoItem; }

bool sameItem(const DiskAddress& a, const DiskAddress& b) {
  return (a.offsetByte & kOffsetItemMask) == (b.offsetByte & kOffsetItemMask) &&
         a.sector == b.sector;
}

// The bytes of one segment of a chain in the cache. A writer gets them
// inside an open write bracket (bracketOpen), which it ends after storing.
struct Segment {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  bool bracketOpen = false;
};

// kOverwrite is for replacing all 255 bytes, so the old content need not be loaded. kWrite changes
// part of a segment and must keep the bytes around it.
enum class SegmentUse { kRead, kWrite, kOverwrite };

// A full segment's sector: overwriting takes it without reading; a write
// to a sector beyond the end of the file makes it fresh.
Status fullSegment(ItemChain& chain, uint32_t k, SegmentUse use, Segment* segment) {
  const uint32_t sector = chain.head.sector + k;
  BlockHandle h = nullptr;
  Status status;
  if (use == SegmentUse::kOverwrite) {
    status = CBRead(chain.file, sector, 0, &h);
  } else {
    status = CBRead(chain.file, sector, CBR_LOAD, &h);
    if (status == kStatusReadBeyondEnd && use == SegmentUse::kWrite)
      status = CBRead(chain.file, sector, CBR_FRESH, &h);
  }
  if (status != kStatusOk) return status;
  segment->data = BlockData(h) + kWholeItemDataOffset;
  segment->length = kSegmentBytes;
  if (use != SegmentUse::kRead) {
    // The dirty mark and the bracket come before the first store into the block. The length byte
    // is stored each time because a block taken without reading, or made fresh, cannot be relied
    // on to hold it.
    MarkBlockDirty(h);
    BeginCacheWrite();
    segment->bracketOpen = true;
    BlockData(h)[kWholeItemLengthOffset] = static_cast<uint8_t>(kSegmentBytes);
  }
  return kStatusOk;
}

Status tailSegment(ItemChain& chain, bool write, Segment* segment) {
  Status status = ReadAtAddress(*chain.file, chain.tail.offsetByte, chain.tail.sector, write,
                                &segment->data, &segment->length);
  if (status != kStatusOk) return status;
  // A successful write access to a non-empty tail counts as having opened a bracket, which
  // endSegment must then close.
  segment->bracketOpen = write && !isEmpty(chain.tail);
  return kStatusOk;
}

// Segment k = p / 255 for payload position p: 24 beyond the tail.
Status segmentAt(ItemChain& chain, uint32_t k, SegmentUse use, Segment* segment) {
  // Segments 0 to count - 1 are full ones and segment count is the tail, so a chain with count 0
  // goes straight to its tail.
  if (k > chain.count) return kStatusOffsetBeyondObject;
  if (k == chain.count) return tailSegment(chain, use != SegmentUse::kRead, segment);
  return fullSegment(chain, k, use, segment);
}

// Does nothing for a segment that was only read, and clearing the flag keeps a second call from
// ending a bracket twice.
void endSegment(Segment& segment) {
  if (segment.bracketOpen) EndCacheWrite();
  segment.bracketOpen = false;
}

// Moves n bytes at payload position p.
Status payloadAccess(ItemChain& chain, uint64_t p, uint8_t* buffer, uint32_t n, bool read) {
  if (chain.file == nullptr) return kStatusObjectMissing;
  // Each pass handles the part that lies in one segment. With p = 250, n = 300 and count 2, it
  // moves 5 bytes in segment 0, 255 in segment 1 (a write uses kOverwrite there) and 40 in the
  // tail. A failure does not undo earlier passes.
  while (n > 0) {
    // The cap stays above any count that ChainCreate accepts, so a position far past the end is
    // still refused by segmentAt.
    const uint32_t k =
        static_cast<uint32_t>(std::min<uint64_t>(p / kSegmentBytes, kMaxChainCount + 1));
    const uint32_t inSegment = static_cast<uint32_t>(p % kSegmentBytes);
    SegmentUse use = SegmentUse::kRead;
    if (!read)
      use = (inSegment == 0 && n >= kSegmentBytes) ? SegmentUse::kOverwrite : SegmentUse::kWrite;
    Segment segment;
    Status status = segmentAt(chain, k, use, &segment);
    if (status != kStatusOk) return status;
    // Reached when the position lies past the tail's last byte; the bracket must be closed before
    // leaving.
    if (inSegment >= segment.length) {
      endSegment(segment);
      return kStatusOffsetBeyondObject;
    }
    const uint32_t take = std::min(segment.length - inSegment, n);
    if (read) {
      std::memcpy(buffer, segment.data + inSegment, take);
    } else {
      std::memcpy(segment.data + inSegment, buffer, take);
    }
    endSegment(segment);
    buffer += take;
    n -= take;
    p += take;
  }
  return kStatusOk;
}

// Skips the header of width + 1 bytes: a width of 4 would put data byte 0 at payload position 5.
// The sum is 64 bits wide, so a large offset cannot wrap round into the header.
uint64_t payloadOf(const ItemChain& chain, uint32_t offset) {
  return uint64_t{offset} + chain.width + 1;
}

}  // namespace

Status ChainAddressWidth(BlockFile& file, uint32_t* width) {
  Status status = LoadHeaderAndLayout(file);
  if (status != kStatusOk) return status;
  *width = file.header_.values.diskAddressWidth;
  // ChainCreate packs an address of this width into a stack buffer sized for kMaxDiskAddressWidth,
  // so a larger width from the file header must not get through.
  if (*width < kMinDiskAddressWidth || *width > kMaxDiskAddressWidth) return kStatusBadHeader;
  return kStatusOk;
}

// Builds the tail first because the chain's header stores its address, then the full segments, and
// writes the header last. The data bytes are left for the caller to write. On failure *chain stays
// empty.
Status ChainCreate(BlockFile& file, uint32_t dataLength, ItemChain* chain) {
  *chain = ItemChain{};
  uint32_t width = 0;
  Status status = ChainAddressWidth(file, &width);
  if (status != kStatusOk) return status;
  const ChainShape shape = ChainShapeOf(dataLength, width);
  if (shape.count > kMaxChainCount) return kStatusObjectTooLarge;

  DiskAddress tail;
  bool moved = false;
  status = WriteItem(file, &tail, nullptr, shape.tail, &moved);
  if (status != kStatusOk) return status;
  // Without full segments the tail is also the head, a rule that ChainLoad checks.
  DiskAddress head = tail;
  if (shape.count > 0) {
    uint32_t first = 0;
    status = AllocateSectors(file, &first, 0, shape.count, true, nullptr);
    for (uint32_t k = 0; status == kStatusOk && k < shape.count; ++k) {
      BlockHandle h = nullptr;
      status = CBRead(&file, first + k, CBR_FRESH, &h);  // byte 0 = 255: a whole 255-byte item
    }
    if (status != kStatusOk) {
      if (first != kNoSector) (void)FreeSectors(file, first, shape.count);
      (void)WriteItem(file, &tail, nullptr, 0, &moved);  // undoing: the read's failure is reported
      return status;
    }
    head = DiskAddress{kOffsetWholeSector, first};
  }

  ItemChain made{&file, head, tail, shape.count, width};
  uint8_t header[1 + kMaxDiskAddressWidth];
  header[kChainCountOffset] = static_cast<uint8_t>(shape.count);
  PackDiskAddress(width, header + kChainTailOffset, tail.offsetByte, tail.sector);
  // Going through payloadAccess puts the header in the first full segment, or in the tail when
  // count is 0.
  status = payloadAccess(made, 0, header, width + 1, false);
  if (status != kStatusOk) {
    (void)ChainFree(made);  // the header's failure is the one reported
    return status;
  }
  *chain = made;
  return kStatusOk;
}

// Rebuilds the chain from its stored header and checks count, placement and length before handing
// it out; *chain stays empty on failure. An empty head is no error and gives a chain with its file
// set and no data.
Status ChainLoad(BlockFile& file, DiskAddress head, uint32_t maxData, ItemChain* chain) {
  *chain = ItemChain{};
  uint32_t width = 0;
  Status status = ChainAddressWidth(file, &width);
  if (status != kStatusOk) return status;
  ItemChain loaded{&file, head, DiskAddress{}, 0, width};
  if (isEmpty(head)) {
    *chain = loaded;
    return kStatusOk;
  }
  uint8_t* data = nullptr;
  uint32_t length = 0;
  status = ReadAtAddress(file, head.offsetByte, head.sector, false, &data, &length);
  if (status != kStatusOk) return status;
  // The count and the tail address may be read only if the first item holds the whole header.
  if (length < width + 1) return kStatusDamagedFormat;
  loaded.count = data[kChainCountOffset];
  UnpackDiskAddress(width, data + kChainTailOffset, &loaded.tail);
  if (loaded.count > MaxChainCount(maxData, width)) return kStatusDamagedFormat;
  if (loaded.count > 0) {
    // The full segments are one run of whole 255-byte items in one group.
    const bool wholeHead =
        (head.offsetByte & kOffsetItemMask) == kOffsetWholeMasked && length == kSegmentBytes;
    // The run may not cross a group's end: a head in the last sector of a group allows a count of
    // 1, not 2.
    if (!wholeHead || (head.sector % kSectorsPerGroup) + loaded.count > kSectorsPerGroup) {
      return kStatusDamagedFormat;
    }
  } else if (!sameItem(loaded.tail, head)) {
    return kStatusDamagedFormat;
  }
  uint8_t* tailData = nullptr;
  // With count 0 the head is the tail, so its length already serves and no second read is needed.
  uint32_t tailLength = length;
  if (loaded.count > 0) {
    status = ReadAtAddress(file, loaded.tail.offsetByte, loaded.tail.sector, false, &tailData,
                           &tailLength);
    if (status != kStatusOk) return status;
  }
  const int64_t dataLength = ChainDataLength(loaded.count, tailLength, width);
  if (dataLength < 0 || dataLength > maxData) return kStatusDamagedFormat;
  *chain = loaded;
  return kStatusOk;
}

// A range that runs past the end still moves the bytes up to the end before
// kStatusOffsetBeyondObject is returned.
Status ChainAccess(ItemChain& chain, uint32_t offset, uint8_t* buffer, uint32_t n, bool read) {
  return payloadAccess(chain, payloadOf(chain, offset), buffer, n, read);
}

// Works the size out from the count and the tail's present length. A tail that cannot be read
// counts as 0 bytes, and the status of that read is not passed on.
Status ChainSize(ItemChain& chain, uint32_t* size) {
  *size = 0;
  if (chain.file == nullptr) return kStatusObjectMissing;
  if (isEmpty(chain.head)) return kStatusOk;
  uint8_t* data = nullptr;
  uint32_t tailLength = 0;
  if (ReadAtAddress(*chain.file, chain.tail.offsetByte, chain.tail.sector, false, &data,
                    &tailLength) != kStatusOk) {
    tailLength = 0;
  }
  const int64_t length = ChainDataLength(chain.count, tailLength, chain.width);
  if (length < 0) return kStatusDamagedFormat;
  *size = static_cast<uint32_t>(length);
  return kStatusOk;
}

// Gives access to the cached bytes from offset to the end of its segment, not of the chain:
// payload position 250 in a full segment yields 5 bytes, so a caller must loop. Past the end it
// returns kStatusOk with a null pointer and length 0, unlike ChainAccess. A writer gets kWrite,
// never kOverwrite, because it may store only part of the range.
Status ChainDirect(ItemChain& chain, uint32_t offset, uint8_t** pointer, uint32_t* length,
                   bool writeIntent) {
  *pointer = nullptr;
  *length = 0;
  if (chain.file == nullptr) return kStatusObjectMissing;
  const uint64_t p = payloadOf(chain, offset);
  const uint64_t k = p / kSegmentBytes;
  if (k > chain.count) return kStatusOk;
  const uint32_t inSegment = static_cast<uint32_t>(p % kSegmentBytes);
  Segment segment;
  Status status = segmentAt(chain, static_cast<uint32_t>(k),
                            writeIntent ? SegmentUse::kWrite : SegmentUse::kRead, &segment);
  if (status != kStatusOk) return status;
  if (inSegment >= segment.length) {
    // The caller gets no pointer here and so has nothing to end; the bracket is closed for it.
    endSegment(segment);
    return kStatusOk;
  }
  *pointer = segment.data + inSegment;
  *length = segment.length - inSegment;
  return kStatusOk;  // a writer's bracket stays open for the caller
}

// Carries on after a failure so that the tail is released even if freeing the run failed, and
// returns the first failure. The chain ends up empty but keeps its file and width.
Status ChainFree(ItemChain& chain) {
  if (chain.file == nullptr) return kStatusOk;
  BlockFile& file = *chain.file;
  Status first = kStatusOk;
  if (chain.count > 0) {
    for (uint32_t k = 0; k < chain.count; ++k) {
      BlockHandle h = nullptr;
      // Cached blocks lose their dirty mark before their sectors are freed, since the content of a
      // released segment no longer has to reach the disk.
      if (CBRead(&file, chain.head.sector + k, CBR_PROBE, &h) == kStatusOk && h != nullptr)
        ClearBlockDirty(h);
    }
    first = FreeSectors(file, chain.head.sector, chain.count);
  }
  bool moved = false;
  // Writing null data of length 0 removes the tail item, as in the undo path of ChainCreate.
  Status status = WriteItem(file, &chain.tail, nullptr, 0, &moved);
  if (first == kStatusOk) first = status;
  chain.count = 0;
  chain.head = DiskAddress{};
  chain.tail = DiskAddress{};
  return first;
}

}  // namespace norvane
