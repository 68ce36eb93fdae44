/*
 * Reads and changes single values in a block of Exif data. open notes the byte order and finds the
 * first directory, and has to succeed before a lookup can find anything. The getters and setInt
 * then ask findTag for the offset of a 12-byte entry: tag at 0, type at 2, count at 4 and value at
 * 8. Offsets count from the start of the data given to open, which the reader only points to, so
 * it must outlive the reader.
 */
#include "Client/Program/Source/pictures/ExifData.h"

#include <cstring>

namespace norvane {
namespace {

constexpr std::size_t kEntrySize = 12;
constexpr std::uint16_t kExifIfdTag = 34665;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeRational = 5;
constexpr std::uint16_t kTypeSignedLong = 9;
constexpr std::uint16_t kTypeSignedRational = 10;
constexpr char kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace

std::uint32_t ExifReader::read16(std::size_t at) const {
  // Testing at first keeps the subtraction from wrapping. Bytes outside the data read as 0, which
  // callers treat as a missing value.
  if (at > size_ || size_ - at < 2) return 0;
  const std::uint8_t* p = data_ + at;
  return bigEndian_ ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}

std::uint32_t ExifReader::read32(std::size_t at) const {
  if (at > size_ || size_ - at < 4) return 0;
  const std::uint8_t* p = data_ + at;
  // Each byte is widened before the shift, as a promoted int would overflow with a top byte of
  // 0x80 or more.
  return bigEndian_ ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                       std::uint32_t{p[2]} << 8 | p[3])
                    : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                       std::uint32_t{p[1]} << 8 | p[0]);
}

bool ExifReader::open(const std::uint8_t* data, std::size_t size) {
  data_ = data;
  size_ = size;
  if (data == nullptr || size < 8 || (data[0] != 'M' && data[0] != 'I')) return false;
  // The byte order must be known before read32 fetches the directory offset from bytes 4 to 7.
  bigEndian_ = data[0] == 'M';
  const std::size_t ifd = read32(4);
  // Leaves room for the 2-byte entry count. The size check above keeps size - 2 from wrapping.
  if (ifd == 0 || ifd > size - 2) return false;
  entryCount_ = read16(ifd);
  firstEntry_ = ifd + 2;
  return true;
}

std::size_t ExifReader::findIn(std::size_t entries, std::uint32_t count, std::uint16_t tag) const {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = entries + std::size_t{i} * kEntrySize;
    // The count comes from the data, so the search ends at the first entry that does not fit
    // completely. Returning 0 for not found is unambiguous, as entries start after a directory
    // offset of at least 1 and its count.
    if (at > size_ || size_ - at < kEntrySize) return 0;
    if (read16(at) == tag) return at;
  }
  return 0;
}

std::size_t ExifReader::findTag(std::uint16_t tag) const {
  if (data_ == nullptr || firstEntry_ == 0) return 0;
  const std::size_t found = findIn(firstEntry_, entryCount_, tag);
  // The first directory wins over the Exif one. The pointer tag itself is answered from the first
  // directory alone, since the second is reached through it.
  if (found != 0 || tag == kExifIfdTag) return found;
  const std::size_t pointer = findIn(firstEntry_, entryCount_, kExifIfdTag);
  if (pointer == 0) return 0;
  const std::size_t ifd = read32(pointer + 8);
  if (ifd == 0 || ifd > size_ - 2) return 0;
  return findIn(ifd + 2, read16(ifd), tag);
}

std::int64_t ExifReader::getInt(std::uint16_t tag, std::int64_t defaultValue) const {
  const std::size_t at = findTag(tag);
  // A count other than 1 means a list, or a value stored elsewhere, so the default is returned.
  if (at == 0 || read32(at + 4) != 1) return defaultValue;
  switch (read16(at + 2)) {
    case kTypeShort:
      // A short fills just the first two of the four value bytes, in either byte order.
      return read16(at + 8);
    case kTypeLong:
      return read32(at + 8);
    case kTypeSignedLong:
      // Going through 32 signed bits keeps the sign: 0xFFFFFFFF becomes -1, where an unsigned long
      // gives 4294967295.
      return static_cast<std::int32_t>(read32(at + 8));
    default:
      return defaultValue;
  }
}

std::string ExifReader::getString(std::uint16_t tag) const {
  const std::size_t at = findTag(tag);
  if (at == 0 || read16(at + 2) != kTypeAscii) return {};
  const std::uint32_t count = read32(at + 4);
  std::size_t text = at + 8;
  // Up to 4 characters, the closing zero included, sit in the entry itself; for longer texts the
  // field holds an offset.
  if (count > 4) {
    text = read32(at + 8);
    if (text == 0) return {};
  }
  if (text > size_ || count > size_ - text) return {};
  const auto* begin = reinterpret_cast<const char*>(data_ + text);
  const auto* end = static_cast<const char*>(std::memchr(begin, 0, count));
  // Text ends at the first zero byte. Without one inside count bytes, or with a count of 0, the
  // result is empty.
  return end == nullptr ? std::string() : std::string(begin, end);
}

int ExifReader::getRational(std::uint16_t tag, std::int64_t* numerator,
                            std::int64_t* denominator) const {
  const std::size_t at = findTag(tag);
  if (at == 0 || read32(at + 4) != 1) return 0;
  const std::uint32_t type = read16(at + 2);
  // Whole numbers are returned over 1, so a caller can handle both kinds alike.
  if (type == kTypeShort || type == kTypeLong || type == kTypeSignedLong) {
    *numerator = getInt(tag, 0);
    *denominator = 1;
    return 1;
  }
  if (type != kTypeRational && type != kTypeSignedRational) return 0;
  const std::size_t value = read32(at + 8);
  // The value is an offset to two 32-bit numbers, numerator first. On a return of 0 neither output
  // has been written.
  if (value > size_ || size_ - value < 8) return 0;
  const std::uint32_t top = read32(value);
  const std::uint32_t bottom = read32(value + 4);
  const bool isSigned = type == kTypeSignedRational;
  *numerator = isSigned ? std::int64_t{static_cast<std::int32_t>(top)} : std::int64_t{top};
  *denominator = isSigned ? std::int64_t{static_cast<std::int32_t>(bottom)} : std::int64_t{bottom};
  return 1;
}

HRESULT ExifReader::setInt(std::uint8_t* writable, std::uint16_t tag, std::int64_t value) const {
  const std::size_t at = findTag(tag);
  // writable has to be the very block that open was given, because the entry offset is valid for
  // that data only.
  if (writable != data_ || at == 0 || read32(at + 4) != 1) return DISP_E_BADINDEX;
  const std::uint32_t type = read16(at + 2);
  std::uint8_t* p = writable + at + 8;
  if (type == kTypeShort) {
    if (value < 0 || value > 0xFFFF) return E_INVALIDARG;
    const auto v = static_cast<std::uint16_t>(value);
    // The short goes into the first two value bytes in the data's own order: 6 is stored as 0, 6
    // or as 6, 0.
    p[0] = static_cast<std::uint8_t>(bigEndian_ ? v >> 8 : v);
    p[1] = static_cast<std::uint8_t>(bigEndian_ ? v : v >> 8);
    return S_OK;
  }
  if (type != kTypeLong && type != kTypeSignedLong) return DISP_E_BADINDEX;
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    // For big-endian data the shifts run 24, 16, 8, 0, otherwise 0, 8, 16, 24. All four bytes lie
    // inside the entry that findIn has checked.
    p[i] = static_cast<std::uint8_t>(v >> (bigEndian_ ? 24 - 8 * i : 8 * i));
  }
  return S_OK;
}

int ExifOrientation(const std::uint8_t* app1, std::size_t size) {
  if (app1 == nullptr || size < sizeof kExifPrefix ||
      std::memcmp(app1, kExifPrefix, sizeof kExifPrefix) != 0) {
    return 1;
  }
  ExifReader reader;
  // The prefix is cut off because the offsets inside count from the byte after it. Each failure
  // gives 1, the same as a missing tag.
  if (!reader.open(app1 + sizeof kExifPrefix, size - sizeof kExifPrefix)) return 1;
  return static_cast<int>(reader.getInt(kExifOrientationTag, 1));
}

}  // namespace norvane
