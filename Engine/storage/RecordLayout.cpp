#include "Engine/storage/RecordLayout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

namespace {

Status parseNewer(void* object, ObjectReader read, uint32_t itemSize, RecordFieldTables* tables) {
  uint8_t head[kRecordHeadBytes];
  Status status = read(object, 0, head, kRecordHeadBytes);
  if (status != kStatusOk) return status;
  const bool wide = (head[kRecordFlagsOffset] & kRecordFlagWide) != 0;
  const uint32_t bitmapBytes = head[kRecordBitmapBytesOffset];
  const uint32_t n = getLe16(head + kRecordFieldCountOffset);
  const uint32_t headerLength = getLe16(head + kRecordHeaderLengthOffset);
  const uint32_t extensionBytes = head[kRecordExtensionBytesOffset];
  const int64_t areaLength =
      int64_t{headerLength} - extensionBytes - bitmapBytes - kRecordHeadBytes;
  // A length area that ends before it begins would make the field data
  // start inside the bitmap; nothing in such a header can be trusted.
  if (areaLength < 0) return kStatusDamagedFormat;
  if (areaLength > int64_t{kLengthAreaBytesPerField} * n) return kStatusOutOfMemory;
  if (!SetFieldTables(tables, n, wide)) return kStatusOutOfMemory;

  std::vector<uint8_t> bitmap(bitmapBytes);
  if (bitmapBytes != 0) {
    status = read(object, kRecordHeadBytes + extensionBytes, bitmap.data(), bitmapBytes);
    if (status != kStatusOk) return status;
  }
  uint32_t stored = 0;
  for (uint32_t f = 0; f < bitmapBytes * 8 && stored < n; ++f) {
    if (bitmap[f / 8] & (1u << (f % 8))) tables->fieldNumbers[stored++] = static_cast<uint16_t>(f);
  }

  uint8_t small[kStackLengthArea];
  std::vector<uint8_t> large;
  uint8_t* area = small;
  const uint32_t areaBytes = static_cast<uint32_t>(areaLength);
  if (areaBytes > kStackLengthArea) {
    try {
      large.resize(areaBytes);
    } catch (const std::bad_alloc&) {
      return kStatusOutOfMemory;
    }
    area = large.data();
  }
  if (areaBytes != 0) {
    status = read(object, kRecordHeadBytes + extensionBytes + bitmapBytes, area, areaBytes);
    if (status != kStatusOk) return status;
  }
  // The offset entries are 16-bit unless the record is wide: a running
  // offset that passes that width would wrap to a smaller value, and the
  // fields would then overlap the header or one another.
  const uint64_t offsetLimit = wide ? UINT32_MAX : kNarrowOffsetLimit;
  uint64_t offset = headerLength;
  uint32_t position = 0;
  uint32_t i = 0;
  for (; i < n; ++i) {
    tables->offsets[i] = static_cast<uint32_t>(offset);
    uint32_t consumed = 0;
    const uint32_t length =
        DecodeLengthCode(area + position, areaBytes - position, wide, &consumed);
    if (consumed == 0) break;  // the area ends early
    position += consumed;
    offset += length;
    if (offset > offsetLimit) return kStatusDamagedFormat;
  }
  for (; i <= n; ++i) tables->offsets[i] = static_cast<uint32_t>(offset);
  if (offset > itemSize) return kStatusDamagedFormat;
  return kStatusOk;
}

}  // namespace

uint16_t CompactBitField(uint32_t bit) {
  if (bit < kCompactFieldZeroBit) return static_cast<uint16_t>(bit);
  if (bit == kCompactFieldZeroBit) return 0;
  if (bit <= kCompactLastShiftedBit) return static_cast<uint16_t>(bit - 1);
  return static_cast<uint16_t>(bit);
}

uint32_t DecodeLengthCode(const uint8_t* p, uint32_t available, bool wide, uint32_t* consumed) {
  *consumed = 0;
  if (available == 0) return 0;
  if (p[0] < kLengthCodeTwoBytes) {
    *consumed = 1;
    return p[0];
  }
  if (p[0] < kLengthCodeFourBytes) {
    if (available < 2) return 0;
    *consumed = 2;
    return (static_cast<uint32_t>(p[0] - kLengthCodeTwoBytes) << 8) | p[1];
  }
  if (available < 4) return 0;
  *consumed = 4;
  const uint32_t value =
      (static_cast<uint32_t>(p[0] - kLengthCodeFourBytes) << 24) | getBe(p + 1, 3);
  return wide ? value : (value & 0xFFFF);
}

void AppendLengthCode(std::vector<uint8_t>* out, uint32_t value) {
  if (value < kLengthCodeOneByteLimit) {
    out->push_back(static_cast<uint8_t>(value));
  } else if (value < kLengthCodeTwoByteLimit) {
    out->push_back(static_cast<uint8_t>(kLengthCodeTwoBytes + (value >> 8)));
    out->push_back(static_cast<uint8_t>(value));
  } else {
    out->push_back(static_cast<uint8_t>(kLengthCodeFourBytes + (value >> 24)));
    out->push_back(static_cast<uint8_t>(value >> 16));
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
  }
}

bool SetFieldTables(RecordFieldTables* tables, uint32_t n, bool wide) {
  const uint64_t bytes = (uint64_t{n} + 1) * (sizeof(uint16_t) + (wide ? 4 : 2));
  if (bytes >= (uint64_t{1} << 31)) return false;
  try {
    tables->fieldNumbers.assign(n + 1, kNoFieldNumber);
    tables->offsets.assign(n + 1, 0);
  } catch (const std::bad_alloc&) {
    tables->fieldNumbers.clear();
    tables->offsets.clear();
    tables->fieldCount = 0;
    return false;
  }
  tables->fieldCount = n;
  tables->wide = wide;
  return true;
}

namespace {

Status parseHeader(void* object, ObjectReader read, uint32_t itemSize, RecordFieldTables* tables) {
  SetFieldTables(tables, 0, false);
  uint8_t bits[kCompactLongBits] = {};
  Status status = read(object, 0, bits, kCompactShortBits);
  if (status != kStatusOk) return status;
  uint32_t tableStart = kCompactShortBits;
  if (bits[0] & kCompactLongMark) {
    status = read(object, kCompactShortBits, bits + kCompactShortBits, kCompactShortBits);
    if (status != kStatusOk) return status;
    if (bits[kCompactLongBits - 1] != 0) return parseNewer(object, read, itemSize, tables);
    bits[0] &= static_cast<uint8_t>(~kCompactLongMark);
    tableStart = kCompactLongBits;
  }
  const uint64_t presence = getLe64(bits);
  const uint32_t n = static_cast<uint32_t>(std::popcount(presence));
  if (!SetFieldTables(tables, n, false)) return kStatusOutOfMemory;
  uint64_t offset = tableStart + kCompactLengthBytes * n;
  Status result = kStatusOk;
  uint32_t i = 0;
  for (uint32_t b = 1; b < 64; ++b) {
    if (!(presence & (uint64_t{1} << b))) continue;
    tables->fieldNumbers[i] = CompactBitField(b);
    tables->offsets[i] = static_cast<uint32_t>(offset);
    uint8_t length[kCompactLengthBytes] = {};
    if (result == kStatusOk) {
      result = read(object, tableStart + kCompactLengthBytes * i, length, kCompactLengthBytes);
      if (result != kStatusOk) length[0] = length[1] = 0;
    }
    offset += getLe16(length);
    ++i;
  }
  tables->offsets[n] = static_cast<uint32_t>(offset);
  if (result != kStatusOk) return result;
  if (offset > kCompactDataLimit) return kStatusRecordTooLong;
  return kStatusOk;
}

// The first bytes of an item, read in one call, in front of its reader:
// the header's pieces that lie within them come from memory, the others
// from the reader.
struct ReadAhead {
  void* object;
  ObjectReader read;
  uint32_t held;
  // An older-form header whole with all 63 lengths; a newer form's head.
  uint8_t bytes[kCompactLongBits + kCompactLengthBytes * 63];
};

Status readAheadRead(void* ahead, uint64_t offset, void* buffer, uint32_t count) {
  auto* a = static_cast<ReadAhead*>(ahead);
  if (offset + count > a->held) return a->read(a->object, offset, buffer, count);
  std::memcpy(buffer, a->bytes + offset, count);
  return kStatusOk;
}

}  // namespace

Status ParseRecordHeader(void* object, ObjectReader read, uint32_t itemSize,
                         RecordFieldTables* tables) {
  // A header's fixed part and its lengths are a dozen small reads, each a
  // walk through the item's chain and the page cache: they are taken in
  // one read of the item's first bytes. Where that read fails (an item
  // shorter than it says) the pieces are read one by one, as they come.
  ReadAhead ahead{object, read, 0, {}};
  const uint32_t first = std::min<uint32_t>(itemSize, sizeof ahead.bytes);
  if (first > 0 && read(object, 0, ahead.bytes, first) == kStatusOk) ahead.held = first;
  return parseHeader(&ahead, &readAheadRead, itemSize, tables);
}

}  // namespace norvane
