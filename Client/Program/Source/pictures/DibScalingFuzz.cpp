// Fuzz target: four bytes of parameters, then any bytes as a packed DIB,
// resampled, reduced, turned, read at halved resolutions and reduced in
// colours, or refused, without reading or writing outside the blocks.
//
// Parameters: the resampled width and height (1 to 64, or with bit 7 set
// a size far beyond the budget), the reduction's shifts (two bits each,
// 3 refused), the turn (a multiple of 45 degrees from -180) and the
// colours wanted (0 to 31).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/ColourHistogram.h"
#include "Client/Program/Source/pictures/ColourMapper.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/DibRotation.h"
#include "Client/Program/Source/pictures/DibScaling.h"
#include "Client/Program/Source/pictures/HalvedRows.h"
#include "Client/Program/Source/pictures/LargeBlock.h"

namespace {

using namespace norvane;

std::int64_t SideOf(std::uint8_t byte) {
  return (byte & 0x80) != 0 ? std::int64_t{1} << (20 + (byte & 0x0F)) : (byte & 0x3F) + 1;
}

void CheckMade(const std::uint8_t* made, std::size_t size) {
  DibLayout layout;
  if (made != nullptr && !ReadDibLayout(made, size, &layout)) std::abort();
}

void ReduceColours(const std::uint8_t* dib, std::size_t size, const DibLayout& layout, int wanted) {
  std::uint8_t out[64];
  const std::int64_t n = layout.width < 64 ? layout.width : 64;
  if (layout.bits <= 8) {
    IndexedColourHistogram histogram;
    histogram.setSourceColours(dib, size);
    histogram.countPixels(dib, size);
    if (histogram.buildPalette(wanted) == 0) return;
    IndexedColourMapper mapper(histogram.palette, histogram.clusterCount);
    mapper.setSource(dib, size);
    mapper.prepare(true);
    mapper.mapPixels(out, dib, size, 0, 0, 0, layout.height - 1, n, 0, 0);
    for (std::int64_t i = 0; i < n; ++i) {
      if (out[i] >= histogram.clusterCount && histogram.clusterCount > 0) std::abort();
    }
    return;
  }
  RgbColourHistogram histogram;
  histogram.clearCounts();
  histogram.countPixels(dib, size);
  if (histogram.buildPalette(wanted) == 0) return;
  RgbColourMapper mapper(histogram.palette, histogram.clusterCount);
  mapper.prepare(true);
  mapper.mapPixels(out, dib, size, 0, 0, 0, 0, n, 0, 0);
  for (std::int64_t i = 0; i < n; ++i) {
    if (out[i] >= histogram.clusterCount) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t* params = data;
  std::vector<std::uint8_t> dib(data + 4, data + size);
  const std::vector<std::uint8_t> original = dib;
  DibLayout layout;
  // Large pictures cost time, not coverage.
  if (!ReadDibLayout(dib.data(), dib.size(), &layout) || layout.width * layout.height > 1 << 16) {
    return 0;
  }
  std::size_t made = 0;
  std::uint8_t* resampled =
      ResampleDib(dib.data(), dib.size(), SideOf(params[0]), SideOf(params[1]), &made);
  CheckMade(resampled, made);
  FreeLargeBlock(&resampled);
  std::uint8_t* reduced =
      ReduceDibByPowerOfTwo(dib.data(), dib.size(), params[2] & 3, (params[2] >> 2) & 3, &made);
  if (reduced != dib.data()) {
    CheckMade(reduced, made);
    FreeLargeBlock(&reduced);
  }
  if (dib != original) std::abort();  // neither may touch the source
  std::vector<std::uint8_t> row(3 * 64);
  for (int h = 0; h <= 2; ++h) {
    ReadRgbRow(row.data(), dib.data(), dib.size(), 0, layout.height / 4, 64 >> h, h,
               params[2] >> 6);
  }
  ReduceColours(dib.data(), dib.size(), layout, (params[3] >> 3) & 0x1F);
  const int degrees = (params[3] & 7) * 45 - 180;
  std::uint8_t* turned = RotateDib(dib.data(), dib.size(), degrees, &made);
  if (turned != nullptr && turned != dib.data()) {
    CheckMade(turned, made);
    // Turning back by the opposite quarter gives the pixels again.
    std::size_t backSize = 0;
    std::uint8_t* back = RotateDib(turned, made, -degrees, &backSize);
    DibLayout backLayout;
    if (back == nullptr || !ReadDibLayout(back, backSize, &backLayout)) std::abort();
    if (IsReadableBitCount(layout.bits)) {
      for (std::int64_t y = 0; y < layout.height; ++y) {
        for (std::int64_t x = 0; x < layout.width; ++x) {
          if (DibPixelAt(layout, DibRowFromTop(dib.data(), layout, y), x) !=
              DibPixelAt(backLayout, DibRowFromTop(back, backLayout, y), x)) {
            std::abort();
          }
        }
      }
    }
    FreeLargeBlock(&back);
    FreeLargeBlock(&turned);
  }
  return 0;
}
