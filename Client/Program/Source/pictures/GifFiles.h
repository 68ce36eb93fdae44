#pragma once
// Pictures written as GIF87a files through giflib: a palette DIB's colours
// in a global table of the smallest power of two that holds them (at least
// 2), its rows from the top down in one image with no local table, the
// whole file built in memory and written to the stream in one piece.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/com/HResult.h"
#include "Platform/com/Stream.h"

namespace norvane {

class RIMAGE;

// The widest and tallest picture a GIF file may hold here.
inline constexpr std::int64_t kGifMostSide = 32767;

// The GIF file of an uncompressed 1-, 4- or 8-bit DIB of size bytes into
// *file: 1, or 0 (file emptied) when the DIB is not one, is wider or taller than
// kGifMostSide, or the encoder fails.
int EncodeGif(const std::uint8_t* dib, std::size_t size, std::vector<std::uint8_t>* file);

// EncodeGif written with one Write call: 1, or 0 when encoding or the
// write fails (nothing written when encoding fails).
int WriteGif(IStream* stream, const std::uint8_t* dib, std::size_t size);

// The picture as an 8-bit DIB written as GIF (a new picture's own DIB when
// it has a palette): S_OK, E_INVALIDARG without a picture or stream, E_FAIL
// when the DIB cannot be made, has no palette or cannot be written.
HRESULT WriteGifToStream(RIMAGE* picture, IStream* stream);

}  // namespace norvane
