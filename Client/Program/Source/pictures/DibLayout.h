#pragma once
// The layout of a packed DIB: a header (the 12-byte core form or an info
// header whose first word is its own size), the three bit-field masks when
// the compression says so, the colour table, then the rows, bottom row
// first, each padded to a multiple of 4 bytes. Every function takes the
// block's size too: nothing here reads past it.
//
// Stateless; any thread, one operation on a DIB at a time.

#include <cstddef>
#include <cstdint>

namespace norvane {

// Offsets of the info header's fields.
inline constexpr std::size_t kDibHeaderSizeAt = 0;
inline constexpr std::size_t kDibWidthAt = 4;
inline constexpr std::size_t kDibHeightAt = 8;
inline constexpr std::size_t kDibPlanesAt = 12;
inline constexpr std::size_t kDibBitCountAt = 14;
inline constexpr std::size_t kDibCompressionAt = 16;
inline constexpr std::size_t kDibImageSizeAt = 20;
inline constexpr std::size_t kDibXPixelsPerMetreAt = 24;
inline constexpr std::size_t kDibYPixelsPerMetreAt = 28;
inline constexpr std::size_t kDibColoursUsedAt = 32;
inline constexpr std::size_t kDibColoursImportantAt = 36;
inline constexpr std::size_t kDibInfoHeaderSize = 40;
// The core header: 16-bit width, height, planes and bit count; its colour
// table has 3-byte entries.
inline constexpr std::size_t kDibCoreHeaderSize = 12;
inline constexpr std::size_t kDibCoreBitCountAt = 10;
inline constexpr std::size_t kDibCoreEntrySize = 3;
// Info-header colour-table entries: blue, green, red, reserved.
inline constexpr std::size_t kDibEntrySize = 4;
inline constexpr std::uint32_t kDibUncompressed = 0;
inline constexpr std::uint32_t kDibBitFields = 3;
inline constexpr std::size_t kDibMaskBytes = 12;

std::uint16_t DibU16(const std::uint8_t* at);
std::uint32_t DibU32(const std::uint8_t* at);
void PutDibU16(std::uint8_t* at, std::uint16_t value);
void PutDibU32(std::uint8_t* at, std::uint32_t value);

// The largest side the coder takes, and the most pixels a DIB made here
// (resampled, reduced, turned or converted) may have: 2^28, 768 MiB at 24
// bits.
inline constexpr std::int64_t kDibMostSide = 1000000;
inline constexpr std::int64_t kDibMostPixels = std::int64_t{1} << 28;
// True when a DIB of width x height may be made: each side 1 ..
// kDibMostSide and the product within kDibMostPixels. Sizes come from
// headers and from what the user typed, so every maker asks this before
// it allocates.
bool IsDibSizeAllowed(std::int64_t width, std::int64_t height);

// Bytes of one row of width pixels at bits a pixel.
std::uint64_t DibStride(std::uint64_t width, std::uint32_t bits);

// Colour-table entries of an info-header DIB: colours used when non-zero,
// else 2^bit count up to 8 bits, else 0. 0 when the header does not fit.
std::uint32_t DibColorCount(const std::uint8_t* dib, std::size_t size);
// The first pixel byte, or null when the header, masks and colour table do
// not fit in size bytes.
const std::uint8_t* DibPixelBits(const std::uint8_t* dib, std::size_t size);
// Bytes from the DIB's start to the end of its last row; 0 when the header
// does not fit.
std::uint64_t DibTotalSize(const std::uint8_t* dib, std::size_t size);

// Zero bits above the highest set bit; 0 for 0.
int LeadingZeroBits(std::uint32_t value);

struct DibMasks {
  std::uint32_t red = 0, green = 0, blue = 0;
  int redShift = 0, greenShift = 0, blueShift = 0;  // leading zero bits
};
// The bit-field masks after the header (compression 3), the defaults of 16
// and 32 bits (compression 0), else zeros.
DibMasks GetDibMasks(const std::uint8_t* dib, std::size_t size);

// The checked view of a DIB whose rows the readers and converters may read.
struct DibLayout {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t colours = 0;  // colour-table entries
  std::size_t tableOffset = 0;
  std::size_t pixelOffset = 0;
  std::size_t stride = 0;
  DibMasks masks;
};
// True when the info-header DIB passes the coder's header check and its
// size bytes hold header, masks, colour table and every row, sums taken in
// 64 bits; a DIB that does not is refused before any row is read.
bool ReadDibLayout(const std::uint8_t* dib, std::size_t size, DibLayout* layout);

// Luminance of a colour, 0..255.
inline std::uint8_t Luminance(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return static_cast<std::uint8_t>((77 * red + 150 * green + 29 * blue) / 256);
}

}  // namespace norvane
