#include "Client/Program/Source/pictures/DibScaling.h"

#include <algorithm>
#include <cmath>

#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/LargeBlock.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {
namespace {

std::int32_t ScaledPixelsPerMetre(std::int32_t value, std::int64_t newSize, std::int64_t oldSize) {
  if (oldSize == 0) return value;
  return static_cast<std::int32_t>(std::llround(static_cast<double>(value) * newSize / oldSize));
}

// One direction of a 24-bit or identity-grey DIB: the width (alongRows)
// or the height to newSize. A new large block, or null.
std::uint8_t* ResampleOneWay(const std::uint8_t* dib, std::size_t dibSize, std::int64_t newSize,
                             bool alongRows, std::size_t* size) {
  DibLayout from;
  if (!ReadDibLayout(dib, dibSize, &from) || newSize <= 0) return nullptr;
  const bool grey = from.bits == 8;
  const std::int64_t width = alongRows ? newSize : from.width;
  const std::int64_t height = alongRows ? from.height : newSize;
  std::uint8_t* out = grey ? NewGrey8Dib(width, height) : NewRgb24Dib(width, height);
  if (out == nullptr) return nullptr;
  *size = NewDibSize(width, height, grey ? 8 : 24);
  const std::int64_t oldSize = alongRows ? from.width : from.height;
  const std::size_t xAt = alongRows ? kDibXPixelsPerMetreAt : kDibYPixelsPerMetreAt;
  const std::size_t otherAt = alongRows ? kDibYPixelsPerMetreAt : kDibXPixelsPerMetreAt;
  PutDibU32(out + xAt, static_cast<std::uint32_t>(ScaledPixelsPerMetre(
                           static_cast<std::int32_t>(DibU32(dib + xAt)), newSize, oldSize)));
  PutDibU32(out + otherAt, DibU32(dib + otherAt));
  DibLayout to;
  (void)ReadDibLayout(out, *size, &to);
  const std::size_t unit = grey ? 1 : 3;
  const std::uint8_t* source = dib + from.pixelOffset;
  std::uint8_t* target = out + to.pixelOffset;
  // Sample s of line l (a row when resampling the width, else a column).
  const auto sourceAt = [&](std::int64_t line, std::int64_t sample) {
    return alongRows ? source + line * from.stride + sample * unit
                     : source + sample * from.stride + line * unit;
  };
  const auto targetAt = [&](std::int64_t line, std::int64_t sample) {
    return alongRows ? target + line * to.stride + sample * unit
                     : target + sample * to.stride + line * unit;
  };
  const std::int64_t lines = alongRows ? from.height : from.width;
  for (std::int64_t x = 0; x < newSize; ++x) {
    const double u =
        newSize == 1 ? (oldSize - 1) * 0.5 : static_cast<double>(x * (oldSize - 1)) / (newSize - 1);
    const std::int64_t i0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(u)));
    const std::int64_t i1 = std::min(i0 + 1, oldSize - 1);
    int k = 128;  // a whole position, or the last sample: i0 alone
    if (u != std::floor(u) && i1 != i0) {
      const double a = TriangleWeight(u - static_cast<double>(i0));
      const double b = TriangleWeight(u - static_cast<double>(i1));
      k = static_cast<int>(std::floor(128 * a / (a + b) + 0.5));
    }
    for (std::int64_t line = 0; line < lines; ++line) {
      const std::uint8_t* p0 = sourceAt(line, i0);
      const std::uint8_t* p1 = sourceAt(line, i1);
      std::uint8_t* q = targetAt(line, x);
      for (std::size_t c = 0; c < unit; ++c) {
        q[c] = static_cast<std::uint8_t>((k * p0[c] + (128 - k) * p1[c]) >> 7);
      }
    }
  }
  return out;
}

}  // namespace

double TriangleWeight(double distance) { return std::max(0.0, 1.0 - std::fabs(distance)); }

std::uint8_t* ResampleDib(const std::uint8_t* dib, std::size_t dibSize, std::int64_t width,
                          std::int64_t height, std::size_t* size) {
  DibLayout layout;
  if (dib == nullptr || size == nullptr || !ReadDibLayout(dib, dibSize, &layout)) return nullptr;
  if ((layout.width == width && layout.height == height) || width <= 0 || height <= 0) {
    return nullptr;
  }
  // The working copy: the source itself when it is 24-bit or identity grey.
  const std::uint8_t* work = dib;
  std::size_t workSize = dibSize;
  std::uint8_t* grey = nullptr;
  HGLOBAL rgb = nullptr;
  if (!(layout.bits == 24 && layout.compression == kDibUncompressed) &&
      !IsIdentityGrey8(dib, dibSize)) {
    if (IsGreyPalette(dib, dibSize)) {
      grey = DibToGrey8(dib, dibSize);
      if (grey == nullptr) return nullptr;
      work = grey;
      workSize = NewDibSize(layout.width, layout.height, 8);
    } else {
      rgb = DibToRgb24(dib, dibSize, -1, -1, 0);
      if (rgb == nullptr) return nullptr;
      work = static_cast<const std::uint8_t*>(GlobalLock(rgb));
      workSize = GlobalSize(rgb);
    }
  }
  std::uint8_t* result = nullptr;
  std::size_t resultSize = 0;
  if (layout.width != width) {
    result = ResampleOneWay(work, workSize, width, true, &resultSize);
    if (result != nullptr && layout.height != height) {
      std::size_t finalSize = 0;
      std::uint8_t* final = ResampleOneWay(result, resultSize, height, false, &finalSize);
      FreeLargeBlock(&result);
      result = final;
      resultSize = finalSize;
    }
  } else {
    result = ResampleOneWay(work, workSize, height, false, &resultSize);
  }
  if (grey != nullptr) FreeLargeBlock(&grey);
  if (rgb != nullptr) {
    GlobalUnlock(rgb);
    GlobalFree(rgb);
  }
  if (result != nullptr) *size = resultSize;
  return result;
}

}  // namespace norvane
