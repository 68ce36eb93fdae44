// The check of a record item for the slot repair of a rebuild: is the
// header sound, does the item's size agree with the data end, and the same
// for the extended text that field 0 names.
#include <algorithm>
#include <bit>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

namespace {

// The first four values are the answers for one item, used alike for the record's header and for
// its extended text; RecordCheckItem packs the two into one number.
constexpr int kCheckDamaged = 1;
constexpr int kCheckNone = 2;
constexpr int kCheckSizesAgree = 3;
constexpr int kCheckSameStep = 4;
constexpr uint32_t kSizeStep = 255;

struct HeaderFacts {
  uint64_t dataEnd = 0;
  bool hasFieldZero = false;
  uint32_t fieldZeroOffset = 0;
  uint32_t fieldZeroLength = 0;
};

// 3 when the sizes agree, 4 when the object is larger within the same
// 255-byte step, else 1.
int compareSize(uint64_t size, uint64_t expected) {
  // Sizes are compared after rounding up to whole steps. With 300 bytes expected, a size of 510
  // also gives 2 steps and answers 4, while 511 gives 3 steps and answers 1. A size below the
  // expected one is damage even within the same step.
  if (size == expected) return kCheckSizesAgree;
  if (size > expected &&
      (size + kSizeStep - 1) / kSizeStep == (expected + kSizeStep - 1) / kSizeStep) {
    return kCheckSameStep;
  }
  return kCheckDamaged;
}

// Each set presence bit has a 16-bit length in the table at tableStart, and the fields' data
// follow the table in bit order. With the table ending at 12 and lengths of 5 and 3, the fields
// start at 12 and 17 and the data end is 20.
bool checkCompact(MemHandle& item, const uint8_t* bits, uint32_t tableStart, HeaderFacts* facts) {
  const uint64_t presence = getLe64(bits);
  const uint32_t n = static_cast<uint32_t>(std::popcount(presence));
  std::vector<uint8_t> table(kCompactLengthBytes * size_t{n});
  if (n != 0 && MemHandleReadWrite(&item, tableStart, table.data(),
                                   static_cast<uint32_t>(table.size()), 1) != kStatusOk) {
    return false;
  }
  uint64_t offset = tableStart + table.size();
  uint32_t i = 0;
  for (uint32_t b = 1; b < 64; ++b) {
    if (!(presence & (uint64_t{1} << b))) continue;
    const uint32_t length = getLe16(table.data() + kCompactLengthBytes * i++);
    // This replaces the whole struct and zeroes dataEnd, so the data end is stored only after the
    // loop.
    if (b == kCompactFieldZeroBit) *facts = {0, true, static_cast<uint32_t>(offset), length};
    offset += length;
  }
  facts->dataEnd = offset;
  return offset <= kCompactDataLimit;
}

bool checkExtended(MemHandle& item, const uint8_t* head, HeaderFacts* facts) {
  if (head[kRecordFormatMarkOffset] != kRecordFormatMark) return false;
  if (head[kRecordFlagsOffset] & ~(kRecordFlagMarked | kRecordFlagWide)) return false;
  if (head[kRecordExtensionBytesOffset] != 0) return false;
  const bool wide = (head[kRecordFlagsOffset] & kRecordFlagWide) != 0;
  const uint32_t bitmapBytes = head[kRecordBitmapBytesOffset];
  const uint32_t n = getLe16(head + kRecordFieldCountOffset);
  const uint32_t headerLength = getLe16(head + kRecordHeaderLengthOffset);
  // What the header has left after its fixed head and bitmap is the area of length codes. It is
  // signed, so that a header too short for its own parts shows as negative, and it is bounded
  // before it sizes the buffer.
  const int64_t area = int64_t{headerLength} - kRecordHeadBytes - bitmapBytes;
  if (area < 0 || area > int64_t{kLengthAreaBytesPerField} * n) return false;
  std::vector<uint8_t> bytes(bitmapBytes + static_cast<size_t>(area));
  if (!bytes.empty() && MemHandleReadWrite(&item, kRecordHeadBytes, bytes.data(),
                                           static_cast<uint32_t>(bytes.size()), 1) != kStatusOk) {
    return false;
  }
  uint32_t setBits = 0;
  for (uint32_t i = 0; i < bitmapBytes; ++i)
    setBits += static_cast<uint32_t>(std::popcount(bytes[i]));
  if (setBits != n) return false;
  // Bit 0 of the bitmap stands for field 0, whose length code is then the first one; hence the
  // test for i == 0 below.
  const bool fieldZero = bitmapBytes != 0 && (bytes[0] & 1);
  uint64_t offset = headerLength;
  uint32_t position = bitmapBytes;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t consumed = 0;
    const uint32_t length = DecodeLengthCode(
        bytes.data() + position, static_cast<uint32_t>(bytes.size()) - position, wide, &consumed);
    if (consumed == 0) return false;
    if (i == 0 && fieldZero) *facts = {0, true, static_cast<uint32_t>(offset), length};
    position += consumed;
    offset += length;
  }
  facts->dataEnd = offset;
  // The codes must use up the length area exactly; bytes left over mean that the field count and
  // the header length disagree.
  return position == bytes.size() && offset <= (wide ? UINT32_MAX : kNarrowOffsetLimit);
}

}  // namespace

// The answer is the text's status times 256 plus the header's. Until something better is known it
// is 2 * 256 + 1 = 513, which is what each early return after a failed read gives; 771 means that
// both sizes agree.
int RecordCheckItem(DataFile* file, uint8_t offsetByte, uint32_t sector) {
  int headerStatus = kCheckDamaged;
  int textStatus = kCheckNone;
  auto answer = [&]() { return textStatus * 256 + headerStatus; };
  if (file == nullptr) return answer();
  const int verified = MemHandleVerify(file, offsetByte, sector);
  if (verified <= 0) {
    // A verify result of 0 becomes 2 and one of -1 becomes 1.
    headerStatus = verified + 2;
    return answer();
  }
  MemHandle item;
  MemHandleInit(&item);
  if (MemHandleOpen(&item, file, offsetByte, sector) != kStatusOk) return answer();
  uint8_t head[kRecordHeadBytes] = {};
  if (MemHandleReadWrite(&item, 0, head, kCompactShortBits, 1) != kStatusOk) return answer();
  HeaderFacts facts;
  bool sound = false;
  if (!(head[0] & kCompactLongMark)) {
    sound = checkCompact(item, head, kCompactShortBits, &facts);
  } else {
    if (MemHandleReadWrite(&item, kCompactShortBits, head + kCompactShortBits, kCompactShortBits,
                           1) != kStatusOk) {
      return answer();
    }
    if (head[kCompactLongBits - 1] == 0) {
      const uint64_t reserved = (uint64_t{1} << kCompactFirstReservedBit) |
                                (uint64_t{1} << (kCompactFirstReservedBit + 1));
      uint8_t bits[kCompactLongBits];
      std::copy(head, head + kCompactLongBits, bits);
      // The mark shares the first byte with the presence bits and must not be counted as a field.
      bits[0] &= static_cast<uint8_t>(~kCompactLongMark);
      sound = !(getLe64(bits) & reserved) && checkCompact(item, bits, kCompactLongBits, &facts);
    } else {
      sound = checkExtended(item, head, &facts);
    }
  }
  if (!sound) return answer();
  uint32_t textLength = 0;
  DiskAddress text;
  if (facts.hasFieldZero) {
    if (facts.fieldZeroLength != kTextDescriptorShort &&
        facts.fieldZeroLength != kTextDescriptorLong) {
      textStatus = kCheckDamaged;
      return answer();
    }
    uint8_t d[kTextDescriptorLong] = {};
    if (MemHandleReadWrite(&item, facts.fieldZeroOffset, d, facts.fieldZeroLength, 1) != kStatusOk)
      return answer();
    textLength = facts.fieldZeroLength == kTextDescriptorLong
                     ? getLe32(d + kTextDescriptorLength32)
                     : getLe16(d + kTextDescriptorLength16);
    text = {d[kTextDescriptorOffsetByte], getLe32(d + kTextDescriptorSector)};
  }
  uint32_t size = 0;
  if (MemHandleSize(&item, &size) != kStatusOk) return answer();
  headerStatus = compareSize(size, facts.dataEnd);
  // An item that is larger within its step still has its text checked. A text length of 0 leaves
  // the text's status at 2.
  if (headerStatus == kCheckDamaged || textLength == 0) return answer();

  const int textVerified = MemHandleVerify(file, text.offsetByte, text.sector);
  if (textVerified <= 0) {
    textStatus = textVerified + 2;
    return answer();
  }
  MemHandle textItem;
  MemHandleInit(&textItem);
  uint32_t textSize = 0;
  if (MemHandleOpen(&textItem, file, text.offsetByte, text.sector) != kStatusOk ||
      MemHandleSize(&textItem, &textSize) != kStatusOk) {
    textStatus = kCheckDamaged;
    return answer();
  }
  textStatus = compareSize(textSize, textLength);
  return answer();
}

}  // namespace norvane
