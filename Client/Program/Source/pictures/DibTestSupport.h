/*
 * MakeTestDib works out stride and pixel offset, makes a zeroed block of the full size and then
 * writes header, masks and table. TestDib keeps the geometry apart from the bytes, so row() still
 * finds the pixels after a test has damaged the header.
 */
#pragma once
// Packed DIBs for the tests: a 40-byte header, optional masks and table,
// zeroed rows; pixels set by their top-down position.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"

namespace norvane::test {

struct TestDib {
  std::vector<std::uint8_t> bytes;
  std::size_t pixelOffset = 0;
  std::size_t stride = 0;
  int height = 0;

  std::uint8_t* row(int yFromTop) {
    // Rows are stored bottom-up, so row 0 is the last one in the block. yFromTop must lie in 0 to
    // height - 1, as nothing checks it.
    return bytes.data() + pixelOffset + static_cast<std::size_t>(height - 1 - yFromTop) * stride;
  }
  const std::uint8_t* data() const { return bytes.data(); }
  std::size_t size() const { return bytes.size(); }
};

// table: entries as 0xRRGGBB; coloursUsed is written as given.
inline TestDib MakeTestDib(int width, int height, int bits, std::uint32_t coloursUsed,
                           const std::vector<std::uint32_t>& table = {},
                           std::uint32_t compression = kDibUncompressed,
                           const std::vector<std::uint32_t>& masks = {}) {
  TestDib dib;
  dib.height = height;
  dib.stride = static_cast<std::size_t>(
      DibStride(static_cast<std::uint64_t>(width), static_cast<std::uint32_t>(bits)));
  // Uses the real number of entries, not coloursUsed, so a header can claim another count. With
  // 256 entries the offset is 40 + 1024 = 1064.
  dib.pixelOffset = kDibInfoHeaderSize + 4 * masks.size() + kDibEntrySize * table.size();
  dib.bytes.assign(dib.pixelOffset + dib.stride * static_cast<std::size_t>(height), 0);
  std::uint8_t* b = dib.bytes.data();
  PutDibU32(b + kDibHeaderSizeAt, kDibInfoHeaderSize);
  PutDibU32(b + kDibWidthAt, static_cast<std::uint32_t>(width));
  PutDibU32(b + kDibHeightAt, static_cast<std::uint32_t>(height));
  PutDibU16(b + kDibPlanesAt, 1);
  PutDibU16(b + kDibBitCountAt, static_cast<std::uint16_t>(bits));
  PutDibU32(b + kDibCompressionAt, compression);
  PutDibU32(b + kDibColoursUsedAt, coloursUsed);
  std::size_t at = kDibInfoHeaderSize;
  for (std::uint32_t mask : masks) PutDibU32(b + at, mask), at += 4;
  for (std::uint32_t rgb : table) {
    // Entries are stored blue, green, red, and the fourth byte stays 0.
    b[at] = static_cast<std::uint8_t>(rgb);
    b[at + 1] = static_cast<std::uint8_t>(rgb >> 8);
    b[at + 2] = static_cast<std::uint8_t>(rgb >> 16);
    at += kDibEntrySize;
  }
  return dib;
}

}  // namespace norvane::test
