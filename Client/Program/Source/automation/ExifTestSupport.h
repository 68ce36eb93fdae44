#pragma once
// Tests only: EXIF data as a camera writes it into a JPEG file: an APP1
// segment "Exif" of little-endian TIFF data whose IFD0 holds the items
// given, each value inside its entry or after the directory.

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::exif_test {

using Bytes = std::vector<std::uint8_t>;

inline void PutLe16(Bytes* out, std::uint32_t value) {
  out->push_back(static_cast<std::uint8_t>(value));
  out->push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void PutLe32(Bytes* out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

// One IFD0 entry: tag, TIFF type, count and the value's bytes.
struct ExifEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  Bytes data;
};

inline Bytes ExifAscii(const std::string& text) {
  Bytes data(text.begin(), text.end());
  data.push_back(0);
  return data;
}
inline Bytes ExifRational(std::uint32_t numerator, std::uint32_t denominator) {
  Bytes data;
  PutLe32(&data, numerator);
  PutLe32(&data, denominator);
  return data;
}
inline Bytes ExifShort(std::uint16_t value) {
  Bytes data;
  PutLe16(&data, value);
  return data;
}

// The whole APP1 segment, from its marker.
inline Bytes ExifSegment(const std::vector<ExifEntry>& entries) {
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  PutLe16(&tiff, static_cast<std::uint32_t>(entries.size()));
  Bytes data;
  const std::size_t dataAt = 8 + 2 + 12 * entries.size() + 4;
  for (const ExifEntry& e : entries) {
    PutLe16(&tiff, e.tag);
    PutLe16(&tiff, e.type);
    PutLe32(&tiff, e.count);
    if (e.data.size() <= 4) {
      Bytes inside = e.data;
      inside.resize(4, 0);
      tiff.insert(tiff.end(), inside.begin(), inside.end());
    } else {
      PutLe32(&tiff, static_cast<std::uint32_t>(dataAt + data.size()));
      data.insert(data.end(), e.data.begin(), e.data.end());
    }
  }
  PutLe32(&tiff, 0);
  tiff.insert(tiff.end(), data.begin(), data.end());
  const std::size_t length = 2 + 6 + tiff.size();
  Bytes segment = {0xFF,
                   0xE1,
                   static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length),
                   'E',
                   'x',
                   'i',
                   'f',
                   0,
                   0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

// The JPEG bytes with the segment right after their start marker.
inline Bytes WithExifSegment(const Bytes& jpeg, const std::vector<ExifEntry>& entries) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  const Bytes segment = ExifSegment(entries);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace norvane::exif_test
