#pragma once
// Resampling packed DIBs to another size: each direction on its own, each
// output sample between its two source neighbours by triangle weights in
// 128ths, corner samples landing on corner samples.
//
// Stateless; any thread.

#include <cstddef>
#include <cstdint>

namespace norvane {

// A new 8-bit grey (for grey sources) or 24-bit DIB of width x height,
// a block of the large-block allocator whose byte count goes to *size;
// null when the size is unchanged, the source is refused or memory runs
// out.
std::uint8_t* ResampleDib(const std::uint8_t* dib, std::size_t dibSize, std::int64_t width,
                          std::int64_t height, std::size_t* size);

// max(0, 1 - |distance|).
double TriangleWeight(double distance);

}  // namespace norvane
