/*
 * Turns a pixel position in a checked DIB into a raw value and then into a colour. DibColourAt
 * joins the steps: DibPixelAt extracts the value, which up to 8 bits indexes the colour table and
 * above that is split into components.
 */
#include "Client/Program/Source/pictures/DibPixels.h"

namespace norvane {
namespace {

std::uint8_t MaskComponent(std::uint32_t pixel, std::uint32_t mask, int shift) {
  // The shift brings the mask's top bit to bit 31, so the component's high bits land in the
  // result: 0x7C00 shifted by 17 gives 0xF8, or 248.
  return static_cast<std::uint8_t>(((pixel & mask) << shift) >> 24);
}

}  // namespace

bool IsReadableBitCount(std::uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::uint32_t DibPixelAt(const DibLayout& layout, const std::uint8_t* row, std::int64_t x) {
  const std::size_t at = static_cast<std::size_t>(x);
  switch (layout.bits) {
    case 1:
      // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1.
      return (row[at / 8] >> (7 - at % 8)) & 1;
    case 4:
      return at % 2 == 0 ? row[at / 2] >> 4 : row[at / 2] & 0x0F;
    case 8:
      return row[at];
    case 16:
      return DibU16(row + 2 * at);
    case 24:
      return static_cast<std::uint32_t>(row[3 * at]) |
             static_cast<std::uint32_t>(row[3 * at + 1]) << 8 |
             static_cast<std::uint32_t>(row[3 * at + 2]) << 16;
    case 32:
      return DibU32(row + 4 * at);
    default:
      return 0;
  }
}

Bgr DibTableColour(const std::uint8_t* dib, const DibLayout& layout, std::uint32_t index) {
  // A table may be shorter than the bit count allows, so a pixel can name an entry that would lie
  // among the rows.
  if (index >= layout.colours) return Bgr{};
  const std::uint8_t* entry = dib + layout.tableOffset + kDibEntrySize * index;
  return Bgr{entry[0], entry[1], entry[2]};
}

Bgr DirectColour(const DibLayout& layout, std::uint32_t pixel) {
  // Split by bytes because GetDibMasks leaves the masks of an uncompressed 24-bit DIB at zero.
  if (layout.bits == 24) {
    return Bgr{static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
               static_cast<std::uint8_t>(pixel >> 16)};
  }
  const DibMasks& m = layout.masks;
  return Bgr{MaskComponent(pixel, m.blue, m.blueShift), MaskComponent(pixel, m.green, m.greenShift),
             MaskComponent(pixel, m.red, m.redShift)};
}

Bgr DibColourAt(const std::uint8_t* dib, const DibLayout& layout, const std::uint8_t* row,
                std::int64_t x) {
  const std::uint32_t pixel = DibPixelAt(layout, row, x);
  return layout.bits <= 8 ? DibTableColour(dib, layout, pixel) : DirectColour(layout, pixel);
}

}  // namespace norvane
