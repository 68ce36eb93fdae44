#pragma once
// Packed DIBs at other sizes. Reduction by powers of two smooths with
// integer additions and shifts (new pictures prepared for storage);
// resampling takes each direction on its own, each output sample between
// its two source neighbours by triangle weights in 128ths, corner samples
// landing on corner samples (drawing, writing at a size). Pixels per
// metre follow the pixels.
//
// Every size, from a header or from a caller, is checked against
// IsDibSizeAllowed before anything is allocated; a size outside gives what
// running out of memory gives, and the source is never changed.
//
// REQUIRES: the UI thread for the reduction (process-wide row buffers);
// resampling is stateless.

#include <cstddef>
#include <cstdint>

namespace norvane {

// The DIB at (width >> xShift) x (height >> yShift), shifts 0 to 2: 8-bit
// grey (identity table) for sources of up to 8 bits with a grey table,
// else 24 bits; a new large block whose byte count goes to *reducedSize.
// The source itself (its size in *reducedSize) when it is null or refused,
// both shifts are 0, a shift lies outside 0 to 2, a side would be 0 pixels
// or memory runs out.
std::uint8_t* ReduceDibByPowerOfTwo(std::uint8_t* dib, std::size_t size, int xShift, int yShift,
                                    std::size_t* reducedSize);

// A new 8-bit grey (for grey sources) or 24-bit DIB of width x height,
// a block of the large-block allocator whose byte count goes to *size;
// null when the size is unchanged, the source is refused, a size (the
// intermediate one of width x source height too) lies outside the budget
// or memory runs out.
std::uint8_t* ResampleDib(const std::uint8_t* dib, std::size_t dibSize, std::int64_t width,
                          std::int64_t height, std::size_t* size);
// One direction of an 8-bit identity-grey or 24-bit DIB to the new size;
// null for other sources and as ResampleDib.
std::uint8_t* ResampleWidth(const std::uint8_t* dib, std::size_t dibSize, std::int64_t width,
                            std::size_t* size);
std::uint8_t* ResampleHeight(const std::uint8_t* dib, std::size_t dibSize, std::int64_t height,
                             std::size_t* size);

// max(0, 1 - |distance|).
double TriangleWeight(double distance);

}  // namespace norvane
