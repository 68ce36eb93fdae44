#pragma once
// Reading one row of a packed DIB, with y counted from the top of the
// picture and x from the left, and copying blocks of pixel bytes between
// DIBs. The readers never fail: a DIB that `ReadDibLayout` refuses, a row
// outside the picture or x at or past the right edge gives an output of
// zeros, and pixels past the right edge read as zeros. Palette indices
// beyond the colour table read as black.
//
// Stateless; any thread, one operation on a DIB at a time.

#include <cstddef>
#include <cstdint>

namespace norvane {

// One byte a pixel: palette indices for 1, 4 and 8 bits, luminance for 16,
// 24 and 32 bits.
void ReadDibRowValues(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                      std::int64_t y, std::int64_t n);
// Three bytes a pixel: blue, green, red.
void ReadDibRowBgr(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                   std::int64_t y, std::int64_t n);
// One byte a pixel for uncompressed DIBs of 1, 4 or 8 bits: the blue byte of
// the pixel's colour-table entry (the grey level of a grey table).
void ReadDibRowLevels(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                      std::int64_t y, std::int64_t n);
// count raw bytes of row y of an uncompressed DIB from pixel x's byte; bytes
// past the stride are zeros.
void ReadDibRowBytes(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                     std::int64_t y, std::int64_t count);

// Copies h rows of w pixels' bytes from (sx, sy) of source to (x, y) of
// destination, at byte-aligned positions (tiles being assembled). False,
// copying nothing, when either DIB is refused or the block leaves either.
bool CopyDibBlock(std::uint8_t* destination, std::size_t destinationSize, std::int64_t x,
                  std::int64_t y, std::int64_t w, std::int64_t h, const std::uint8_t* source,
                  std::size_t sourceSize, std::int64_t sx, std::int64_t sy);

}  // namespace norvane
