/*
 * Serves rows of a packed DIB at full, half or quarter resolution, smoothing each row as it is
 * asked for. ReadRgbRow checks the DIB and lends its process-wide buffers to ReadHalvedRow, which
 * fetches up to four source rows through ReadAcross and merges them with AverageRows. ReadAcross
 * in turn narrows each row with HalveRow. The averages are integer divisions, so every step rounds
 * down.
 */
#include "Client/Program/Source/pictures/HalvedRows.h"

#include <cstring>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibRows.h"

namespace norvane {
namespace {

// Source row sy halved h times into width pixels at out.
void ReadAcross(std::uint8_t* out, std::size_t unit, DibRowReader reader, ByteBuffer& wide,
                const std::uint8_t* dib, std::size_t size, std::int64_t x, std::int64_t sy,
                std::int64_t width, int h) {
  std::uint8_t* row =
      h == 0 ? nullptr : wide.reserve((width << h) * static_cast<std::int64_t>(unit));
  if (row == nullptr) {
    reader(out, dib, size, x << h, sy, width);
    return;
  }
  reader(row, dib, size, x << h, sy, width << h);
  // Each pass leaves half the samples: 10 pixels at h 2 start as 40, the first pass makes 20 of
  // them and the second 10.
  for (int k = h - 1; k >= 0; --k) HalveRow(row, width << k, unit);
  std::memcpy(out, row, static_cast<std::size_t>(width) * unit);
}

}  // namespace

void HalveRow(std::uint8_t* row, std::int64_t m, std::size_t unit) {
  if (m <= 0) return;
  // Output i reads inputs 2i - 1 .. 2i + 1, none below i: forward in place.
  for (std::size_t c = 0; c < unit; ++c)
    row[c] = static_cast<std::uint8_t>((row[c] + row[unit + c]) / 2);
  for (std::int64_t i = 1; i < m; ++i) {
    const std::uint8_t* in = row + static_cast<std::size_t>(2 * i - 1) * unit;
    std::uint8_t* out = row + static_cast<std::size_t>(i) * unit;
    for (std::size_t c = 0; c < unit; ++c) {
      out[c] = static_cast<std::uint8_t>((in[c] + 2 * in[unit + c] + in[2 * unit + c]) / 4);
    }
  }
}

void AverageRows(std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<std::uint8_t>((a[i] + b[i]) / 2);
}

void ReadHalvedRow(std::uint8_t* out, std::size_t unit, DibRowReader reader,
                   HalvingBuffers& buffers, const std::uint8_t* dib, std::size_t size,
                   std::int64_t height, std::int64_t x, std::int64_t y, std::int64_t width, int h,
                   int v) {
  if (width <= 0) return;
  const std::size_t bytes = static_cast<std::size_t>(width) * unit;
  // At v 2, y 3 begins at source row 12 and may use rows 12 to 15.
  const std::int64_t first = y << v;
  ReadAcross(out, unit, reader, buffers.wide, dib, size, x, first, width, h);
  if (v == 0) return;
  // The second half serves v 2 only, where the third and fourth rows are averaged together before
  // they join out. Merged one after the other, the fourth would weigh a half instead of a quarter.
  std::uint8_t* extra = buffers.extra.reserve(2 * static_cast<std::int64_t>(bytes));
  if (extra == nullptr) return;
  std::uint8_t* second = extra + bytes;
  if (first + 1 < height) {
    ReadAcross(extra, unit, reader, buffers.wide, dib, size, x, first + 1, width, h);
    AverageRows(out, extra, bytes);
  }
  // With only three rows left the third is merged alone, so it weighs a half and the first two a
  // quarter each.
  if (v == 1 || first + 2 >= height) return;
  ReadAcross(extra, unit, reader, buffers.wide, dib, size, x, first + 2, width, h);
  if (first + 3 < height) {
    ReadAcross(second, unit, reader, buffers.wide, dib, size, x, first + 3, width, h);
    AverageRows(extra, second, bytes);
  }
  AverageRows(out, extra, bytes);
}

void ReadRgbRow(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                std::int64_t y, std::int64_t width, int h, int v) {
  static HalvingBuffers buffers;
  if (width <= 0) return;
  DibLayout layout;
  if (h < 0 || h > 2 || v < 0 || v > 2 || !ReadDibLayout(dib, size, &layout)) {
    std::memset(out, 0, static_cast<std::size_t>(width) * 3);
    return;
  }
  ReadHalvedRow(out, 3, ReadDibRowBgr, buffers, dib, size, layout.height, x, y, width, h, v);
}

}  // namespace norvane
