#pragma once
// The two stored forms of a record item and their reader.
//
// Newer (extended) form, little-endian except inside the length codes:
//     0        1  flags: kRecordFlagMarked always set, kRecordFlagWide when
//                 the record is larger than 65535 bytes
//     1        1  L1: bytes of the presence bitmap
//     2        2  n: number of fields present
//     4        2  H: length of the whole header; field data begins at H
//     6        1  L0: extension area after the first 8 bytes (skipped)
//     7        1  format mark: non-zero (with byte 0 bit 1) selects this form
//     8+L0     L1 presence bitmap: field f is bit (f mod 8) of byte (f div 8)
//     8+L0+L1  …  length codes of the present fields, ascending field order;
//                 at most 4 n bytes
//     H        …  the field bytes, ascending field order
// Length code: below 128 one byte; up to 16383 two bytes (128 + v / 256,
// v mod 256); else four bytes big-endian with the top bits 11. A record
// that is not wide keeps only the low 16 bits of a four-byte code.
//
// Older (compact) form:
//     0        4|8  presence bits, little-endian; bit 0 of the first byte set
//                   means 8 bytes (bit 0 is then no field), else 4 bytes
//     4|8      2 n  16-bit lengths of the present fields, ascending bit order
//     after    …    the field bytes in the same order
// Bit b stands for field b (b < 27), field 0 (b = 27), field b - 1 (28 to
// 53); bits 54 and 55 read as fields 54 and 55. In the 8-byte form a
// non-zero last byte means the item is in the newer form.
//
// Field 0, when present, describes the record's extended text item:
//     0  2  16-bit length (7-byte form)
//     2  1  offset byte of its disk address
//     3  4  32-bit sector number
//     7  4  32-bit length (11-byte form only; the 16-bit at 0 is then unused)

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/ReadWindow.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

// Newer form.
inline constexpr uint32_t kRecordFlagsOffset = 0;
inline constexpr uint32_t kRecordBitmapBytesOffset = 1;
inline constexpr uint32_t kRecordFieldCountOffset = 2;
inline constexpr uint32_t kRecordHeaderLengthOffset = 4;
inline constexpr uint32_t kRecordExtensionBytesOffset = 6;
inline constexpr uint32_t kRecordFormatMarkOffset = 7;
inline constexpr uint32_t kRecordHeadBytes = 8;
inline constexpr uint8_t kRecordFlagMarked = 1;
inline constexpr uint8_t kRecordFlagWide = 2;
inline constexpr uint8_t kRecordFormatMark = 1;
inline constexpr uint32_t kLengthAreaBytesPerField = 4;
inline constexpr uint32_t kStackLengthArea = 256;  // larger areas take heap memory
// Length codes.
inline constexpr uint8_t kLengthCodeTwoBytes = 128;
inline constexpr uint8_t kLengthCodeFourBytes = 192;
inline constexpr uint32_t kLengthCodeOneByteLimit = 128;
inline constexpr uint32_t kLengthCodeTwoByteLimit = 16384;
inline constexpr uint32_t kLengthCodeLimit = 1u << 30;

// Older form.
inline constexpr uint32_t kCompactShortBits = 4;
inline constexpr uint32_t kCompactLongBits = 8;
inline constexpr uint8_t kCompactLongMark = 1;  // bit 0 of byte 0
inline constexpr uint32_t kCompactLengthBytes = 2;
inline constexpr uint32_t kCompactFieldZeroBit = 27;
inline constexpr uint32_t kCompactLastShiftedBit = 53;
inline constexpr uint32_t kCompactFirstReservedBit = 54;  // 54 and 55: damaged to the repair check
inline constexpr uint32_t kCompactDataLimit = 65536;

// Extended-text descriptor (field 0).
inline constexpr uint32_t kTextDescriptorShort = 7;
inline constexpr uint32_t kTextDescriptorLong = 11;
inline constexpr uint32_t kTextDescriptorLength16 = 0;
inline constexpr uint32_t kTextDescriptorOffsetByte = 2;
inline constexpr uint32_t kTextDescriptorSector = 3;
inline constexpr uint32_t kTextDescriptorLength32 = 7;

inline constexpr uint16_t kNoFieldNumber = 65535;
inline constexpr uint32_t kNarrowOffsetLimit =
    65535;  // highest offset of a record that is not wide

// The field number that bit b of the older form stands for.
uint16_t CompactBitField(uint32_t bit);

// A length code at p with available bytes; *consumed gets its size, 0
// when the code does not fit. Not wide: a four-byte code keeps its low 16
// bits.
uint32_t DecodeLengthCode(const uint8_t* p, uint32_t available, bool wide, uint32_t* consumed);
// Appends the code of value (below 2^30).
void AppendLengthCode(std::vector<uint8_t>* out, uint32_t value);

// The field tables of a read header: for present field i (stored order)
// fieldNumbers[i] and its bytes [offsets[i], offsets[i+1]) of the item;
// offsets[n] is the end of the data. fieldNumbers[n] is always
// kNoFieldNumber.
struct RecordFieldTables {
  uint32_t fieldCount = 0;
  bool wide = false;
  std::vector<uint16_t> fieldNumbers;
  std::vector<uint32_t> offsets;
};

// (Re)sizes the tables for n fields: fieldNumbers kNoFieldNumber, offsets
// 0. False when the size would reach 2^31 or memory runs out.
bool SetFieldTables(RecordFieldTables* tables, uint32_t n, bool wide);

// Reads the header of the record item of itemSize bytes through read and
// fills tables. 0; 46 an older-form record whose data would end beyond
// 65536; 255 a length area larger than 4 n bytes or no memory; 34 a newer-
// form header whose length area would end before it begins, whose offsets
// pass the width of the record's offset entries, or whose data would end
// beyond the item; a failing read's status.
Status ParseRecordHeader(void* object, ObjectReader read, uint32_t itemSize,
                         RecordFieldTables* tables);

}  // namespace norvane
