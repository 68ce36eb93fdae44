/*
 * Makes resized copies of packed DIBs in two ways. ResampleDib brings the source to 24-bit or
 * identity grey if needed, then runs ResampleOneWay for the width and for the height, skipping a
 * direction that doesn't change. ResampleOneWay works out one Tap for each output position and
 * blends two source samples by it. ReduceDibByPowerOfTwo takes a separate path, building each
 * output row with the halved-row readers. The two report failure differently: resampling gives
 * null, reduction gives the source pointer.
 */
#include "Client/Program/Source/pictures/DibScaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/DibRows.h"
#include "Client/Program/Source/pictures/HalvedRows.h"
#include "Client/Program/Source/pictures/LargeBlock.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {
namespace {

// Keeps the printed size about the same by scaling the resolution with the pixel count: 2835
// becomes 5670 when 100 pixels become 200, and 1418 (from 1417.5) when they become 50.
std::int32_t ScaledPixelsPerMetre(std::int32_t value, std::int64_t newSize, std::int64_t oldSize) {
  if (oldSize == 0) return value;
  return static_cast<std::int32_t>(std::llround(static_cast<double>(value) * newSize / oldSize));
}

// The two source samples of one output sample and the weight of the first
// in 128ths.
struct Tap {
  std::int64_t i0 = 0, i1 = 0;
  // The second sample gets 128 - k, so the default of 128 means i0 alone, unchanged.
  int k = 128;
};

// Maps output 0 to source 0 and the last output to the last source sample. From 3 samples to 4, x
// = 1 falls at 2/3: i0 = 0, i1 = 1 and k = 43, leaving 85 for i1. Only these two neighbours count,
// so strong shrinking passes over the samples between.
Tap TapAt(std::int64_t x, std::int64_t oldSize, std::int64_t newSize) {
  // A single output sample takes the middle of the source, which also avoids dividing by newSize -
  // 1 = 0. Multiplying before dividing makes the last position come out whole.
  const double u =
      newSize == 1 ? (oldSize - 1) * 0.5 : static_cast<double>(x * (oldSize - 1)) / (newSize - 1);
  Tap tap;
  tap.i0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(u)));
  // Keeps the second sample inside the source; with one source sample, both indices are 0.
  tap.i1 = std::min(tap.i0 + 1, oldSize - 1);
  // A whole position, or the last sample: i0 alone.
  if (u != std::floor(u) && tap.i1 != tap.i0) {
    const double a = TriangleWeight(u - static_cast<double>(tap.i0));
    const double b = TriangleWeight(u - static_cast<double>(tap.i1));
    tap.k = static_cast<int>(std::floor(128 * a / (a + b) + 0.5));
  }
  return tap;
}

// Blending needs bytes that are intensities. In an identity grey table the index is the grey
// level, while the mean of two indices into another table could be an unrelated colour.
bool IsResamplable(const std::uint8_t* dib, std::size_t size, const DibLayout& layout) {
  return layout.compression == kDibUncompressed &&
         (layout.bits == 24 || IsIdentityGrey8(dib, size));
}

// One direction of a 24-bit or identity-grey DIB: the width (alongRows)
// or the height to newSize. A new large block, or null.
std::uint8_t* ResampleOneWay(const std::uint8_t* dib, std::size_t dibSize, std::int64_t newSize,
                             bool alongRows, std::size_t* size) {
  DibLayout from;
  if (dib == nullptr || size == nullptr || !ReadDibLayout(dib, dibSize, &from) ||
      !IsResamplable(dib, dibSize, from)) {
    return nullptr;
  }
  const bool grey = from.bits == 8;
  const std::int64_t width = alongRows ? newSize : from.width;
  const std::int64_t height = alongRows ? from.height : newSize;
  // newSize comes straight from the caller, so it is tested before the taps reserve an entry for
  // each output sample.
  if (!IsDibSizeAllowed(width, height)) return nullptr;
  std::vector<Tap> taps;
  taps.reserve(static_cast<std::size_t>(newSize));
  const std::int64_t oldSize = alongRows ? from.width : from.height;
  // Worked out once and shared: the width pass uses the whole list for every row, the height pass
  // one entry for each output row.
  for (std::int64_t x = 0; x < newSize; ++x) taps.push_back(TapAt(x, oldSize, newSize));
  std::uint8_t* out = grey ? NewGrey8Dib(width, height) : NewRgb24Dib(width, height);
  if (out == nullptr) return nullptr;
  *size = NewDibSize(width, height, grey ? 8 : 24);
  const std::size_t xAt = alongRows ? kDibXPixelsPerMetreAt : kDibYPixelsPerMetreAt;
  const std::size_t otherAt = alongRows ? kDibYPixelsPerMetreAt : kDibXPixelsPerMetreAt;
  // Only the resolution along the resized direction changes; the other is copied as it stands.
  PutDibU32(out + xAt, static_cast<std::uint32_t>(ScaledPixelsPerMetre(
                           static_cast<std::int32_t>(DibU32(dib + xAt)), newSize, oldSize)));
  PutDibU32(out + otherAt, DibU32(dib + otherAt));
  // The new DIB's layout is read back because its stride and pixel offset can differ from the
  // source's.
  DibLayout to;
  (void)ReadDibLayout(out, *size, &to);
  const std::size_t unit = grey ? 1 : 3;
  const std::uint8_t* source = dib + from.pixelOffset;
  std::uint8_t* target = out + to.pixelOffset;
  const auto mix = [unit](std::uint8_t* q, const std::uint8_t* p0, const std::uint8_t* p1, int k) {
    for (std::size_t c = 0; c < unit; ++c) {
      // The weights add up to 128, so the result can't exceed 255 and needs no clamping. With k =
      // 43, samples 10 and 200 give (430 + 17000) >> 7 = 136.
      q[c] = static_cast<std::uint8_t>((k * p0[c] + (128 - k) * p1[c]) >> 7);
    }
  };
  // Rows in storage order either way, so that memory is walked forwards.
  if (alongRows) {
    for (std::int64_t row = 0; row < height; ++row) {
      // The height is unchanged in this direction, so the same stored row index means the same
      // picture row in both DIBs.
      const std::uint8_t* in = source + static_cast<std::size_t>(row) * from.stride;
      std::uint8_t* o = target + static_cast<std::size_t>(row) * to.stride;
      for (std::int64_t x = 0; x < width; ++x) {
        const Tap& t = taps[static_cast<std::size_t>(x)];
        mix(o + static_cast<std::size_t>(x) * unit, in + static_cast<std::size_t>(t.i0) * unit,
            in + static_cast<std::size_t>(t.i1) * unit, t.k);
      }
    }
  } else {
    // Positions count from the top, rows are stored from the bottom.
    for (std::int64_t y = 0; y < height; ++y) {
      // One tap serves the whole row: it picks two source rows, which are blended byte by byte at
      // equal x.
      const Tap& t = taps[static_cast<std::size_t>(y)];
      const std::uint8_t* in0 = DibRowFromTop(dib, from, t.i0);
      const std::uint8_t* in1 = DibRowFromTop(dib, from, t.i1);
      std::uint8_t* o = DibRowFromTop(out, to, y);
      for (std::int64_t x = 0; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * unit;
        mix(o + at, in0 + at, in1 + at, t.k);
      }
    }
  }
  return out;
}

}  // namespace

double TriangleWeight(double distance) { return std::max(0.0, 1.0 - std::fabs(distance)); }

std::uint8_t* ResampleWidth(const std::uint8_t* dib, std::size_t dibSize, std::int64_t width,
                            std::size_t* size) {
  return ResampleOneWay(dib, dibSize, width, true, size);
}

std::uint8_t* ResampleHeight(const std::uint8_t* dib, std::size_t dibSize, std::int64_t height,
                             std::size_t* size) {
  return ResampleOneWay(dib, dibSize, height, false, size);
}

std::uint8_t* ResampleDib(const std::uint8_t* dib, std::size_t dibSize, std::int64_t width,
                          std::int64_t height, std::size_t* size) {
  DibLayout layout;
  if (dib == nullptr || size == nullptr || !ReadDibLayout(dib, dibSize, &layout)) return nullptr;
  // This null looks the same as a failure; a caller that has to tell them apart must compare the
  // sizes itself.
  if (layout.width == width && layout.height == height) return nullptr;
  const bool direct = IsResamplable(dib, dibSize, layout);
  // Every block this makes, checked before the first is made: a converted
  // copy at the source's size, the width pass's result, the final one.
  if (!IsDibSizeAllowed(width, height) || !IsDibSizeAllowed(width, layout.height) ||
      (!direct && !IsDibSizeAllowed(layout.width, layout.height))) {
    return nullptr;
  }
  // The working copy: the source itself when it is 24-bit or identity grey.
  const std::uint8_t* work = dib;
  std::size_t workSize = dibSize;
  std::uint8_t* grey = nullptr;
  HGLOBAL rgb = nullptr;
  if (!direct) {
    // A grey source stays at one byte a pixel; other sources go to 24 bits. Either result is a
    // form that ResampleOneWay accepts.
    if (IsGreyPalette(dib, dibSize)) {
      grey = DibToGrey8(dib, dibSize);
      if (grey == nullptr) return nullptr;
      work = grey;
      workSize = NewDibSize(layout.width, layout.height, 8);
    } else {
      rgb = DibToRgb24(dib, dibSize, -1, -1, 0);
      if (rgb == nullptr) return nullptr;
      // work points into the locked block, so the lock has to last until both passes are done.
      work = static_cast<const std::uint8_t*>(GlobalLock(rgb));
      // GlobalSize may exceed the size asked for; it serves here as the upper bound for reading
      // the layout.
      workSize = GlobalSize(rgb);
    }
  }
  std::uint8_t* result = nullptr;
  std::size_t resultSize = 0;
  if (layout.width != width) {
    result = ResampleWidth(work, workSize, width, &resultSize);
    if (result != nullptr && layout.height != height) {
      std::size_t finalSize = 0;
      std::uint8_t* final = ResampleHeight(result, resultSize, height, &finalSize);
      // The width pass's block is freed whether or not the height pass succeeded. If it failed,
      // result becomes null and the function reports failure.
      FreeLargeBlock(&result);
      result = final;
      resultSize = finalSize;
    }
  } else {
    // The width is unchanged here, so the height must differ: equal sizes have already returned.
    result = ResampleHeight(work, workSize, height, &resultSize);
  }
  if (grey != nullptr) FreeLargeBlock(&grey);
  if (rgb != nullptr) {
    GlobalUnlock(rgb);
    GlobalFree(rgb);
  }
  // On failure *size keeps the value the caller gave it.
  if (result != nullptr) *size = resultSize;
  return result;
}

namespace {

// The grey reduction's own row buffers (process-wide, kept to the end).
HalvingBuffers& GreyReductionBuffers() {
  static HalvingBuffers buffers;
  return buffers;
}

}  // namespace

// Any refusal gives back dib itself, so a caller must compare pointers before freeing the result:
// only a different pointer is a new block.
std::uint8_t* ReduceDibByPowerOfTwo(std::uint8_t* dib, std::size_t size, int xShift, int yShift,
                                    std::size_t* reducedSize) {
  // Set first so that every early return reports the source's size; the null test is needed here
  // because the full argument check comes later.
  if (reducedSize != nullptr) *reducedSize = size;
  DibLayout layout;
  if (dib == nullptr || reducedSize == nullptr || xShift < 0 || xShift > 2 || yShift < 0 ||
      yShift > 2 || (xShift == 0 && yShift == 0) || !ReadDibLayout(dib, size, &layout)) {
    return dib;
  }
  // The shift rounds down: 13 pixels at shift 2 become 3, and the one left over gets no output
  // pixel of its own.
  const std::int64_t width = layout.width >> xShift;
  const std::int64_t height = layout.height >> yShift;
  if (!IsDibSizeAllowed(width, height)) return dib;
  const bool grey = layout.bits <= 8 && IsGreyPalette(dib, size);
  std::uint8_t* out = grey ? NewGrey8Dib(width, height) : NewRgb24Dib(width, height);
  if (out == nullptr) return dib;
  const std::size_t outSize = NewDibSize(width, height, grey ? 8 : 24);
  PutDibU32(out + kDibXPixelsPerMetreAt,
            static_cast<std::uint32_t>(
                static_cast<std::int32_t>(DibU32(dib + kDibXPixelsPerMetreAt)) >> xShift));
  PutDibU32(out + kDibYPixelsPerMetreAt,
            static_cast<std::uint32_t>(
                static_cast<std::int32_t>(DibU32(dib + kDibYPixelsPerMetreAt)) >> yShift));
  DibLayout to;
  (void)ReadDibLayout(out, outSize, &to);
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* row = DibRowFromTop(out, to, y);
    if (grey) {
      // ReadDibRowLevels looks each index up in the colour table, so sources of 1, 4 or 8 bits
      // deliver grey levels, which is what the new DIB's identity table expects. Raw indices would
      // be wrong for a table in another order.
      ReadHalvedRow(row, 1, ReadDibRowLevels, GreyReductionBuffers(), dib, size, layout.height, 0,
                    y, width, xShift, yShift);
    } else {
      ReadRgbRow(row, dib, size, 0, y, width, xShift, yShift);
    }
  }
  *reducedSize = outSize;
  return out;
}

}  // namespace norvane
