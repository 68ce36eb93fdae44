/*
 * Turns packed DIBs by multiples of 90 degrees. RotateDib normalises the angle and picks the
 * route: a half turn swaps mirrored rows inside the source block, while a quarter turn allocates a
 * new block, copies and patches the header, and then places the pixels one by one. The half turn
 * reverses rows by whole bytes or pixels, so rows of 1 and 4 bits need a second pass that orders
 * the pixels within each byte. The result may be the source itself or a separate block, and the
 * source is not freed here.
 */
#include "Client/Program/Source/pictures/DibRotation.h"

#include <cstring>
#include <utility>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/LargeBlock.h"

namespace norvane {
namespace {

std::uint8_t ReverseBits(std::uint8_t value) {
  std::uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // The lowest bit is taken first and ends up highest: 0x13 becomes 0xC8.
    reversed = static_cast<std::uint8_t>(reversed << 1 | (value >> bit & 1));
  }
  return reversed;
}

struct BitReversalTable {
  std::uint8_t entries[256];
  BitReversalTable() {
    for (int i = 0; i < 256; ++i) entries[i] = ReverseBits(static_cast<std::uint8_t>(i));
  }
};

std::uint8_t Reversed(std::uint8_t value) {
  // Built on the first call and only read afterwards; the language makes that initialisation
  // happen once even with several threads.
  static const BitReversalTable table;
  return table.entries[value];
}

void SwapUnits(std::uint8_t* a, std::uint8_t* b, std::size_t unitBytes) {
  for (std::size_t c = 0; c < unitBytes; ++c) std::swap(a[c], b[c]);
}

// After the bytes of a row of small pixels were reversed: the pixels
// inside each byte put in order, and the row moved back to the left edge.
void FixReversedSmallPixels(std::uint8_t* row, std::int64_t width, std::uint32_t bits,
                            std::size_t bytes) {
  if (bits == 1) {
    const int rest = static_cast<int>(width % 8);
    if (rest == 0) {
      for (std::size_t j = 0; j < bytes; ++j) row[j] = Reversed(row[j]);
      return;
    }
    // The unused bits of the old last byte now lead the row, so s bits must be dropped. With width
    // 10, s is 6: the first byte takes pixels 9 and 8 from row[0] and pixels 7 to 2 from row[1],
    // then is reversed to put pixel 9 leftmost.
    const int s = 8 - rest;
    // Runs upwards because each step needs row[j + 1] as it was before its own change.
    for (std::size_t j = 0; j + 1 < bytes; ++j) {
      const unsigned pair = row[j] | static_cast<unsigned>(row[j + 1]) << 8;
      row[j] = Reversed(static_cast<std::uint8_t>(pair >> s));
    }
    row[bytes - 1] = Reversed(static_cast<std::uint8_t>(row[bytes - 1] >> s));
  } else if (bits == 4) {
    if (width % 2 == 0) {
      for (std::size_t j = 0; j < bytes; ++j) {
        row[j] = static_cast<std::uint8_t>(row[j] << 4 | row[j] >> 4);
      }
      return;
    }
    // With an odd width the high half of each byte is already in place and the low half comes from
    // the next byte: pixels A B C, stored AB C0, were reversed to C0 AB and become CB A0.
    for (std::size_t j = 0; j + 1 < bytes; ++j) {
      row[j] = static_cast<std::uint8_t>((row[j] & 0xF0) | (row[j + 1] & 0x0F));
    }
    row[bytes - 1] &= 0xF0;
  }
}

void PutPixel(const DibLayout& layout, std::uint8_t* row, std::int64_t x, std::uint32_t value) {
  const std::size_t at = static_cast<std::size_t>(x);
  switch (layout.bits) {
    case 1:
      // Small pixels are OR-ed in, so the target row must start out zeroed; wider pixels overwrite
      // their bytes, lowest byte first.
      row[at / 8] |= static_cast<std::uint8_t>((value & 1) << (7 - at % 8));
      break;
    case 4:
      row[at / 2] |= static_cast<std::uint8_t>(at % 2 == 0 ? (value & 0x0F) << 4 : value & 0x0F);
      break;
    default: {
      const std::size_t unit = layout.bits / 8;
      for (std::size_t c = 0; c < unit; ++c) {
        row[at * unit + c] = static_cast<std::uint8_t>(value >> (8 * c));
      }
    }
  }
}

// Copies the pixels of from into the zeroed rows of to, turned a quarter
// counter-clockwise (or clockwise).
void TurnQuarter(const std::uint8_t* dib, const DibLayout& from, std::uint8_t* out,
                 const DibLayout& to, bool counterClockwise) {
  if (!IsReadableBitCount(from.bits)) return;
  for (std::int64_t y = 0; y < from.height; ++y) {
    const std::uint8_t* row = DibRowFromTop(dib, from, y);
    for (std::int64_t x = 0; x < from.width; ++x) {
      // In a 3 x 2 picture the top right pixel (2, 0) goes to (0, 0) counter-clockwise and to (1,
      // 2) clockwise, in a result 2 wide and 3 high.
      const std::int64_t nx = counterClockwise ? y : from.height - 1 - y;
      const std::int64_t ny = counterClockwise ? from.width - 1 - x : x;
      PutPixel(to, DibRowFromTop(out, to, ny), nx, DibPixelAt(from, row, x));
    }
  }
}

}  // namespace

void SwapReverseRows(std::uint8_t* a, std::uint8_t* b, std::size_t units, std::size_t unitBytes) {
  // With no units, units - 1 would wrap round to a huge index.
  if (units == 0) return;
  if (a == b) {
    for (std::size_t i = 0, j = units - 1; i < j; ++i, --j) {
      SwapUnits(a + i * unitBytes, a + j * unitBytes, unitBytes);
    }
    return;
  }
  for (std::size_t i = 0; i < units; ++i) {
    SwapUnits(a + i * unitBytes, b + (units - 1 - i) * unitBytes, unitBytes);
  }
}

void RotateDib180(std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout) || !IsReadableBitCount(layout.bits) ||
      (layout.compression != kDibUncompressed && layout.compression != kDibBitFields)) {
    return;
  }
  const bool small = layout.bits < 8;
  const std::size_t unitBytes = small ? 1 : layout.bits / 8;
  // Counts only bytes that hold pixels, not the row padding: 10 pixels at 1 bit take 2 bytes of a
  // 4-byte stride. Including the padding would move it to the left edge.
  const std::size_t bytes =
      static_cast<std::size_t>((static_cast<std::uint64_t>(layout.width) * layout.bits + 7) / 8);
  const std::size_t units = small ? bytes : static_cast<std::size_t>(layout.width);
  // The loop also takes the middle row of an odd height, where a and b are the same row and it is
  // reversed in itself.
  for (std::int64_t top = 0, bottom = layout.height - 1; top <= bottom; ++top, --bottom) {
    std::uint8_t* a = DibRowFromTop(dib, layout, top);
    std::uint8_t* b = DibRowFromTop(dib, layout, bottom);
    SwapReverseRows(a, b, units, unitBytes);
    if (!small) continue;
    FixReversedSmallPixels(a, layout.width, layout.bits, bytes);
    // Skipped for the middle row, since a second pass would undo the order just made.
    if (b != a) FixReversedSmallPixels(b, layout.width, layout.bits, bytes);
  }
}

std::uint8_t* RotateDib(std::uint8_t* dib, std::size_t size, int degrees,
                        std::size_t* rotatedSize) {
  // The remainder of a negative angle is negative in C++, so 360 is added before the second
  // modulo: -90 becomes 270.
  const int turn = ((degrees % 360) + 360) % 360;
  DibLayout from;
  if (turn % 90 != 0 || rotatedSize == nullptr || !ReadDibLayout(dib, size, &from) ||
      (from.compression != kDibUncompressed && from.compression != kDibBitFields)) {
    return nullptr;
  }
  if (turn == 0 || turn == 180) {
    if (turn == 180) RotateDib180(dib, size);
    *rotatedSize = size;
    return dib;
  }
  const std::int64_t width = from.height;
  const std::int64_t height = from.width;
  if (!IsDibSizeAllowed(width, height)) return nullptr;
  const std::uint64_t stride = DibStride(static_cast<std::uint64_t>(width), from.bits);
  // The rows need their own size because padding changes with the width: 5 x 2 at 8 bits takes 2 *
  // 8 = 16 bytes, turned to 2 x 5 it takes 5 * 4 = 20.
  const std::size_t outSize =
      from.pixelOffset + static_cast<std::size_t>(stride * static_cast<std::uint64_t>(height));
  std::uint8_t* out = nullptr;
  AllocLargeBlock(&out, outSize);
  if (out == nullptr) return nullptr;
  std::memcpy(out, dib, from.pixelOffset);
  // PutPixel relies on these zeros for small pixels, and the row padding keeps them.
  std::memset(out + from.pixelOffset, 0, outSize - from.pixelOffset);
  PutDibU32(out + kDibWidthAt, static_cast<std::uint32_t>(width));
  PutDibU32(out + kDibHeightAt, static_cast<std::uint32_t>(height));
  // Both values are read from the source, so the first write cannot spoil the second.
  PutDibU32(out + kDibXPixelsPerMetreAt, DibU32(dib + kDibYPixelsPerMetreAt));
  PutDibU32(out + kDibYPixelsPerMetreAt, DibU32(dib + kDibXPixelsPerMetreAt));
  PutDibU32(out + kDibImageSizeAt, static_cast<std::uint32_t>(stride * height));
  // Read only after the new width and height are written, as the row addresses of the turned
  // picture come from them.
  DibLayout to;
  (void)ReadDibLayout(out, outSize, &to);
  TurnQuarter(dib, from, out, to, turn == 90);
  *rotatedSize = outSize;
  return out;
}

}  // namespace norvane
