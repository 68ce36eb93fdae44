// Fuzz target: any bytes given as a packed DIB are read row by row and
// converted, or refused, without reading past them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibRows.h"
#include "Client/Program/Source/pictures/LargeBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane;
  DibPixelBits(data, size);
  DibTotalSize(data, size);
  GetDibMasks(data, size);
  DibLayout layout;
  const bool readable = ReadDibLayout(data, size, &layout);
  if (readable &&
      layout.pixelOffset + layout.stride * static_cast<std::size_t>(layout.height) > size) {
    std::abort();
  }
  // Rows at the edges and one past, from the left, the middle and past the
  // right edge; a bounded request whatever the header says.
  const std::int64_t width = readable ? layout.width : 8;
  const std::int64_t height = readable ? layout.height : 8;
  const std::int64_t n = std::min<std::int64_t>(width + 3, 4096);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(3 * n));
  for (std::int64_t y : {std::int64_t{0}, height / 2, height - 1, height}) {
    for (std::int64_t x : {std::int64_t{0}, width / 2, width - 1}) {
      ReadDibRowValues(out.data(), data, size, x, y, n);
      ReadDibRowBgr(out.data(), data, size, x, y, n);
      ReadDibRowLevels(out.data(), data, size, x, y, n);
      ReadDibRowBytes(out.data(), data, size, x, y, n);
    }
  }
  IsGreyPalette(data, size);
  IsBlackWhitePalette(data, size);
  IsIdentityGrey8(data, size);
  if (!readable || layout.width * layout.height > (std::int64_t{1} << 22)) return 0;
  if (HGLOBAL rgb = DibToRgb24(data, size, -1, -1, 0xC0C0C0)) {
    GlobalFree(DibTo4BitIfFewColors(rgb));
  }
  std::uint8_t* grey = DibToGrey8(data, size);
  FreeLargeBlock(&grey);
  if (HGLOBAL copy = GlobalFromBytes(data, size)) {
    HGLOBAL greyscale = DibToGreyscale(copy);
    GlobalFree(greyscale != nullptr ? greyscale : copy);
  }
  return 0;
}
