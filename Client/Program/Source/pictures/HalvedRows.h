#pragma once
// Rows of a packed DIB read at a half or a quarter of its resolution: the
// smoothing halving shared by the 24-bit row reader of the JPEG coder and
// the reduction of new pictures. Halving 2m samples gives out[0] =
// (in[0] + in[1]) / 2 and out[i] = (in[2i - 1] + 2 in[2i] + in[2i + 1]) / 4;
// rows are combined by byte averages (a + b) / 2.
//
// REQUIRES: the UI thread (ReadRgbRow keeps process-wide row buffers).

#include <cstddef>
#include <cstdint>

#include "Engine/storage/shared/ByteBuffer.h"

namespace norvane {

// Halves m pairs of samples of unit bytes each (1 grey, 3 blue, green,
// red) into the first m, in place.
void HalveRow(std::uint8_t* row, std::int64_t m, std::size_t unit);
// a[i] = (a[i] + b[i]) / 2 for n bytes.
void AverageRows(std::uint8_t* a, const std::uint8_t* b, std::size_t n);

// A row reader of DibRows.h: n pixels from (x, y), y from the top.
using DibRowReader = void (*)(std::uint8_t* out, const std::uint8_t* dib, std::size_t size,
                              std::int64_t x, std::int64_t y, std::int64_t n);

// The buffers of one kind of halved row: the wide source row of the
// horizontal step and the extra rows of the vertical one. They grow as
// needed and are never shrunk.
struct HalvingBuffers {
  ByteBuffer wide;
  ByteBuffer extra;
};

// width pixels of unit bytes from (x, y) of the DIB reduced h times across
// and v times down (h, v 0, 1 or 2), read through reader. Down, row 2y
// stands alone when 2y + 1 is past the bottom (rows 4y to 4y + 3 combine as
// far as they exist). When a buffer cannot grow the step that needs it is
// left out: the row unhalved across, or the first of its source rows.
void ReadHalvedRow(std::uint8_t* out, std::size_t unit, DibRowReader reader,
                   HalvingBuffers& buffers, const std::uint8_t* dib, std::size_t size,
                   std::int64_t height, std::int64_t x, std::int64_t y, std::int64_t width, int h,
                   int v);

// width pixels as blue, green, red from (x, y) of the DIB reduced h times
// across and v times down; pixels past the right edge, and every pixel of
// a refused DIB, are black.
void ReadRgbRow(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                std::int64_t y, std::int64_t width, int h, int v);

}  // namespace norvane
