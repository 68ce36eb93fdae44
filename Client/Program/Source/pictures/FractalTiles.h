#pragma once
// Fractal-coded tiles, decoded by an outside component created by its
// class identifier and used as a data object: the parameter block goes in
// as format 9, the tile's coded data as format 1, and the decoded DIB comes
// out as CF_DIB, all in global memory. No such component comes with the
// program; without one every fractal tile fails with 237.
//
// REQUIRES: the UI thread, with the object model initialised on it.

#include <cstdint>

#include "Client/Program/Source/pictures/PicturePalette.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/com/Guid.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {

// {F06B7A94-66DD-1069-8FB7-AA0004004D05}
inline constexpr CLSID kFractalDecoderClass = {
    0xF06B7A94, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};

// The block's flags.
inline constexpr std::uint32_t kFractalFourBits = 0x200;
inline constexpr std::uint32_t kFractalOptions = 0x100;

// Decodes one tile (its coded data in tile, kept by the caller) at width x
// height: colourCount colours (-1 or 0 for 24 bits), 4 bits when fourBit
// is set; options, when given, two decoding options. 0 and *out (the
// caller's), 237 when the component cannot be created, 255 for memory
// (also the component's E_OUTOFMEMORY), 34 when the component fails. A
// component that refuses the parameters is made again and asked once more.
Status DecodeFractalTile(int colourCount, const PaletteColour* colours, HGLOBAL tile, HGLOBAL* out,
                         int width, int height, const int* options, bool fourBit);

// Lets the component go (at program end).
void ReleaseFractalDecoder();

}  // namespace norvane
