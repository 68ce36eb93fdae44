/*
 * Reads stretches of one DIB row into a caller's buffer in several formats, and copies byte blocks
 * between DIBs. The four readers begin with StartRead, which zeroes the output, reads the layout
 * and cuts the request at the right edge, so whatever they then leave unwritten stays zero. They
 * differ in what they make of a pixel and in which DIBs they turn down. CopyDibBlock instead
 * checks both DIBs and the whole block before its first write.
 */
#include "Client/Program/Source/pictures/DibRows.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"

namespace norvane {
namespace {

// The pixels of a request that lie inside the picture, after the output was
// zeroed; 0 when none do.
std::int64_t PixelsInside(const DibLayout& layout, std::int64_t x, std::int64_t y, std::int64_t n) {
  if (n <= 0 || x < 0 || y < 0 || x >= layout.width || y >= layout.height) return 0;
  // At width 13, a request for 8 pixels from x = 10 gives 3. A negative x is not cut in the same
  // way: it gives 0 above.
  return std::min(n, layout.width - x);
}

// Zeroes the output and reads the layout; the count of pixels to read, 0
// when there is nothing to read.
std::int64_t StartRead(std::uint8_t* out, std::size_t outPerPixel, const std::uint8_t* dib,
                       std::size_t size, std::int64_t x, std::int64_t y, std::int64_t n,
                       DibLayout* layout) {
  // Must come before the memset, where a negative n would turn into a huge size.
  if (n <= 0) return 0;
  // Clears all n pixels before the layout is read, so a refused DIB also leaves zeros. The buffer
  // must hold n * outPerPixel bytes even when fewer pixels lie inside.
  std::memset(out, 0, static_cast<std::size_t>(n) * outPerPixel);
  if (!ReadDibLayout(dib, size, layout)) return 0;
  return PixelsInside(*layout, x, y, n);
}

}  // namespace

void ReadDibRowValues(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                      std::int64_t y, std::int64_t n) {
  DibLayout layout;
  const std::int64_t count = StartRead(out, 1, dib, size, x, y, n, &layout);
  if (count == 0) return;
  const std::uint8_t* row = DibRowFromTop(dib, layout, y);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint32_t pixel = DibPixelAt(layout, row, x + i);
    // Up to 8 bits the pixel is a palette index and is passed on without a look at the table;
    // wider pixels hold the colour themselves and are reduced to one byte.
    if (layout.bits <= 8) {
      out[i] = static_cast<std::uint8_t>(pixel);
    } else {
      const Bgr colour = DirectColour(layout, pixel);
      out[i] = Luminance(colour.red, colour.green, colour.blue);
    }
  }
}

void ReadDibRowBgr(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                   std::int64_t y, std::int64_t n) {
  DibLayout layout;
  const std::int64_t count = StartRead(out, 3, dib, size, x, y, n, &layout);
  // The output is already zeroed, so a bit count that can't be read gives black.
  if (count == 0 || !IsReadableBitCount(layout.bits)) return;
  const std::uint8_t* row = DibRowFromTop(dib, layout, y);
  for (std::int64_t i = 0; i < count; ++i) {
    const Bgr colour = DibColourAt(dib, layout, row, x + i);
    out[3 * i] = colour.blue;
    out[3 * i + 1] = colour.green;
    out[3 * i + 2] = colour.red;
  }
}

void ReadDibRowLevels(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                      std::int64_t y, std::int64_t n) {
  DibLayout layout;
  const std::int64_t count = StartRead(out, 1, dib, size, x, y, n, &layout);
  if (count == 0 || layout.compression != kDibUncompressed || layout.bits > 8) return;
  const std::uint8_t* row = DibRowFromTop(dib, layout, y);
  for (std::int64_t i = 0; i < count; ++i) {
    out[i] = DibTableColour(dib, layout, DibPixelAt(layout, row, x + i)).blue;
  }
}

void ReadDibRowBytes(std::uint8_t* out, const std::uint8_t* dib, std::size_t size, std::int64_t x,
                     std::int64_t y, std::int64_t count) {
  DibLayout layout;
  // count is in bytes here, while StartRead cuts in pixels. Its result therefore serves only to
  // tell whether (x, y) lies inside, and the length is limited by the stride below.
  if (StartRead(out, 1, dib, size, x, y, count, &layout) == 0) return;
  if (layout.compression != kDibUncompressed) return;
  const std::uint64_t from = (static_cast<std::uint64_t>(x) * layout.bits + 7) / 8;
  // Both values are unsigned, so without this test stride - from could wrap round to a huge
  // length.
  if (from >= layout.stride) return;
  const std::uint64_t bytes =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(count), layout.stride - from);
  std::memcpy(out, DibRowFromTop(dib, layout, y) + from, static_cast<std::size_t>(bytes));
}

bool CopyDibBlock(std::uint8_t* destination, std::size_t destinationSize, std::int64_t x,
                  std::int64_t y, std::int64_t w, std::int64_t h, const std::uint8_t* source,
                  std::size_t sourceSize, std::int64_t sx, std::int64_t sy) {
  DibLayout to, from;
  if (!ReadDibLayout(destination, destinationSize, &to) ||
      !ReadDibLayout(source, sourceSize, &from)) {
    return false;
  }
  if (w < 0 || h < 0 || x < 0 || y < 0 || sx < 0 || sy < 0) return false;
  if (y + h > to.height || sy + h > from.height) return false;
  // Nothing is converted: the length follows the destination's bit count, so both DIBs need the
  // same bit count for the pixels to keep their meaning.
  const std::uint64_t bytes = (static_cast<std::uint64_t>(w) * to.bits + 7) / 8;
  const std::uint64_t toAt = (static_cast<std::uint64_t>(x) * to.bits + 7) / 8;
  const std::uint64_t fromAt = (static_cast<std::uint64_t>(sx) * from.bits + 7) / 8;
  // Columns are checked in bytes: at 24 bits, 3 pixels at x = 4 start at byte 12 and need a stride
  // of at least 21.
  if (toAt + bytes > to.stride || fromAt + bytes > from.stride) return false;
  for (std::int64_t i = 0; i < h; ++i) {
    // Each side finds its row through its own layout, since the two heights, and so the stored
    // positions of the rows, may differ.
    std::memmove(const_cast<std::uint8_t*>(DibRowFromTop(destination, to, y + i)) + toAt,
                 DibRowFromTop(source, from, sy + i) + fromAt, static_cast<std::size_t>(bytes));
  }
  return true;
}

}  // namespace norvane
