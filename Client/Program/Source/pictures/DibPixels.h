#pragma once
// Pixel access inside a DIB already checked by `ReadDibLayout`: rows, raw
// pixel values and their colours. Callers keep x and y inside the picture.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/DibLayout.h"

namespace norvane {

struct Bgr {
  std::uint8_t blue = 0, green = 0, red = 0;
  bool operator==(const Bgr&) const = default;
};

// Bit counts whose pixels have a colour: 1, 4, 8, 16, 24 and 32.
bool IsReadableBitCount(std::uint32_t bits);

// Row y counted from the top (rows are stored bottom row first).
inline const std::uint8_t* DibRowFromTop(const std::uint8_t* dib, const DibLayout& layout,
                                         std::int64_t y) {
  return dib + layout.pixelOffset + static_cast<std::size_t>(layout.height - 1 - y) * layout.stride;
}
inline std::uint8_t* DibRowFromTop(std::uint8_t* dib, const DibLayout& layout, std::int64_t y) {
  return dib + layout.pixelOffset + static_cast<std::size_t>(layout.height - 1 - y) * layout.stride;
}

// The raw value of pixel x: a palette index, or the 16-, 24- (blue in the
// low byte) or 32-bit pixel; 0 for other bit counts.
std::uint32_t DibPixelAt(const DibLayout& layout, const std::uint8_t* row, std::int64_t x);
// Colour-table entry index; black when the index lies beyond the table.
Bgr DibTableColour(const std::uint8_t* dib, const DibLayout& layout, std::uint32_t index);
// The colour of a 16-, 24- or 32-bit pixel value.
Bgr DirectColour(const DibLayout& layout, std::uint32_t pixel);
// The colour of pixel x of a row, by the table or the masks.
Bgr DibColourAt(const std::uint8_t* dib, const DibLayout& layout, const std::uint8_t* row,
                std::int64_t x);

}  // namespace norvane
