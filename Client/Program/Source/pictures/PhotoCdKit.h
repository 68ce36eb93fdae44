#pragma once
// The three calls the Photo CD handler makes of its kit: open an image
// file by name, read the whole image into a DIB at the kit's base
// resolution, close. Here over ImageMagick's MagickCore, which is given
// the file's bytes (never its name, which it would read as instructions).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/GlobalMemory.h"

namespace norvane {

struct PcdImage;

using PcdStatus = std::uint16_t;
inline constexpr PcdStatus kPcdOk = 0;
inline constexpr PcdStatus kPcdCannotOpen = 1;
inline constexpr PcdStatus kPcdCannotRead = 2;
inline constexpr PcdStatus kPcdNoMemory = 3;

// kPcdOk and *image set, or a failure and *image null.
PcdStatus PcdOpenImage(const char* fileName, PcdImage** image);
// The image as a 24-bit packed DIB in movable memory, the caller's.
PcdStatus PcdReadImage(PcdImage* image, HGLOBAL* dib);
void PcdCloseImage(PcdImage* image);

}  // namespace norvane
