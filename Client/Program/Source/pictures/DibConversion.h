#pragma once
// New DIBs and whole-DIB depth conversions. The converters take DIBs that
// `ReadDibLayout` accepts and refuse (null, or the input unchanged) the
// rest. `NewGrey8Dib`, `NewRgb24Dib` and `DibToGrey8` return blocks of the
// large-block allocator (freed with `FreeLargeBlock`); the others work on
// global memory blocks, handed over to the caller.
//
// Stateless; any thread, one operation on a DIB at a time.

#include <cstddef>
#include <cstdint>

#include "Platform/core/GlobalMemory.h"

namespace norvane {

// A 40-byte-header 8-bit DIB with the identity grey table; pixels not set.
// Null when out of memory or the size cannot be held.
std::uint8_t* NewGrey8Dib(std::int64_t width, std::int64_t height);
// A 40-byte-header 24-bit DIB; pixels not set.
std::uint8_t* NewRgb24Dib(std::int64_t width, std::int64_t height);
// Bytes of a DIB made by NewGrey8Dib or NewRgb24Dib.
// Writes the 40-byte header of an uncompressed one-plane DIB of that shape
// with `colours` table entries (the table itself is the caller's).
void WriteDibInfoHeader(std::uint8_t* dib, std::int64_t width, std::int64_t height,
                        std::uint32_t bits, std::uint32_t colours);
std::size_t NewDibSize(std::int64_t width, std::int64_t height, std::uint32_t bits);

// A global copy of header, colour table and rows.
HGLOBAL CopyDibToGlobal(const std::uint8_t* dib, std::size_t size);

// A 24-bit DIB of width x height (-1: the source's), the source in its top
// left corner and the rest in fill (a colour reference: red in the low
// byte).
HGLOBAL DibToRgb24(const std::uint8_t* dib, std::size_t size, std::int64_t width,
                   std::int64_t height, std::uint32_t fill);
// An 8-bit grey DIB of the source's size, for sources with a grey table.
std::uint8_t* DibToGrey8(const std::uint8_t* dib, std::size_t size);
// Turns a scanned picture grey: the table of a palette DIB in place (same
// handle), else a new 8-bit grey block for the old one (freed); the old
// handle when memory runs out; null when the DIB is refused, the block
// then staying the caller's.
HGLOBAL DibToGreyscale(HGLOBAL dib);
// A 24-bit DIB that uses at most 16 colours, and is smaller so, becomes a
// 4-bit one: the returned handle replaces the given one (freed). Otherwise
// the given handle comes back unchanged.
HGLOBAL DibTo4BitIfFewColors(HGLOBAL dib);
// Packs n bytes of one 4-bit value each into (n + 1) / 2 bytes in place;
// returns the packed length.
std::size_t PackNibbles(std::uint8_t* buffer, std::size_t n);

// Colours used non-zero and each of those entries grey.
bool IsGreyPalette(const std::uint8_t* dib, std::size_t size);
// Exactly two entries, each grey 0 or 255.
bool IsBlackWhitePalette(const std::uint8_t* dib, std::size_t size);
bool IsBlackWhiteDib(HGLOBAL dib);
// 8 bits, 256 colours used, entry i = (i, i, i).
bool IsIdentityGrey8(const std::uint8_t* dib, std::size_t size);

}  // namespace norvane
