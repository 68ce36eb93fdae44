#pragma once
// Reading tags of an EXIF block: the TIFF header after the six bytes
// "Exif", 0, 0, then IFD0 and the Exif IFD it points to. Every offset is
// checked against the end of the data: a read outside gives 0.
//
// Stateless beyond the object; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/com/HResult.h"

namespace norvane {

inline constexpr std::uint16_t kExifOrientationTag = 274;

class ExifReader {
 public:
  // data: the bytes after "Exif", 0, 0 (the TIFF header on). False when
  // they hold no TIFF header and IFD0 count.
  bool open(const std::uint8_t* data, std::size_t size);
  // The offset of the first entry with the tag (IFD0, then the Exif IFD),
  // or 0.
  std::size_t findTag(std::uint16_t tag) const;
  // A SHORT, LONG or SLONG entry of count 1; else the default.
  std::int64_t getInt(std::uint16_t tag, std::int64_t defaultValue) const;
  // Writes the value of a SHORT, LONG or SLONG entry of count 1 into
  // writable, the same bytes as those opened: S_OK; DISP_E_BADINDEX
  // without such an entry; E_INVALIDARG for a SHORT the value does not fit.
  HRESULT setInt(std::uint8_t* writable, std::uint16_t tag, std::int64_t value) const;
  // The text of an ASCII entry (inside the entry up to 4 bytes, else at
  // its offset within the data) up to its first 0 byte; empty when there is
  // no such entry, the text lies outside the data or holds no 0 byte.
  std::string getString(std::uint16_t tag) const;
  // A value of count 1 as a fraction: SHORT, LONG and SLONG over 1, the two
  // 32-bit numbers of a RATIONAL or SRATIONAL; 1, or 0 for other entries or
  // numbers outside the data.
  int getRational(std::uint16_t tag, std::int64_t* numerator, std::int64_t* denominator) const;

 private:
  std::uint32_t read16(std::size_t at) const;
  std::uint32_t read32(std::size_t at) const;
  std::size_t findIn(std::size_t entries, std::uint32_t count, std::uint16_t tag) const;

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool bigEndian_ = false;
  std::size_t firstEntry_ = 0;
  std::uint32_t entryCount_ = 0;
};

// The orientation (tag 274) of an APP1 marker's data when it begins with
// "Exif", 0, 0; 1 otherwise.
int ExifOrientation(const std::uint8_t* app1, std::size_t size);

}  // namespace norvane
