#pragma once
// Turning packed DIBs by quarter turns. A quarter turn makes a new DIB of
// the same depth and colour table; a half turn works in place.
//
// Stateless; any thread, one operation on a DIB at a time.

#include <cstddef>
#include <cstdint>

namespace norvane {

// The DIB turned by degrees (taken modulo 360, -90 as 270): the source
// itself for 0 and, turned in place, for 180 (*rotatedSize = size); for 90
// (counter-clockwise: the top row becomes the left column read upwards)
// and 270 (clockwise) a new large block of header, masks and colour table
// copied, width and height and the pixels per metre swapped, whose byte
// count goes to *rotatedSize. Null, the source unchanged, for an angle
// that is no multiple of 90, a refused or compressed DIB, a turned size
// outside IsDibSizeAllowed, or when memory runs out.
std::uint8_t* RotateDib(std::uint8_t* dib, std::size_t size, int degrees, std::size_t* rotatedSize);

// Turns an uncompressed DIB by half a turn in place; a refused one is
// left alone. The pixels of each row start again at the left edge and the
// bits after the last one become 0.
void RotateDib180(std::uint8_t* dib, std::size_t size);

// Row a reversed into row b and row b into row a, unit count units of
// unitBytes (1 to 4) each; when a and b are one row it is reversed in
// place.
void SwapReverseRows(std::uint8_t* a, std::uint8_t* b, std::size_t units, std::size_t unitBytes);

}  // namespace norvane
