#pragma once
// PNG files as pictures, through libpng: transparency flattened onto the
// file's own background colour (bKGD) or white, 16-bit samples reduced to
// 8, 2-bit images widened to 4 bits a pixel, the physical resolution kept
// when the file gives it per metre.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {

// A packed DIB (movable memory, handed over) of the PNG data: grey images
// at their depth with a table of evenly spaced greys (a transparent grey
// replaced by the background), palette images with their palette, the
// others at 24 bits. *colourType takes the file's colour type. 0, or 34
// when libpng refuses the data, it ends early, its size lies outside
// IsDibSizeAllowed or its rows could not come from so few bytes (all
// checked before a row is made), 255 when memory runs out.
int DecodePng(const std::uint8_t* data, std::size_t length, HGLOBAL* dib, int* colourType);

class PngFileHandler final : public ImageFormatHandler {
 public:
  // The 8-byte PNG signature.
  int detect(const std::uint8_t* bytes, std::size_t count) override;
  // One picture, source "File\PNG", image class 0 for a palette file.
  void load(const std::uint8_t* bytes, std::size_t count, const char* fileName,
            PictureSink* sink) override;
};

}  // namespace norvane
