#pragma once
// The stored pictures of layouts: a format keeps a picture item as the
// picture marker and a serialized picture (PictureBlob.cpp); the format
// layer draws the packed bitmap this reader makes of it, and a bitmap
// given to such an item is coded and serialized by the writer.
//
// REQUIRES: the frame thread.

#include <cstddef>
#include <cstdint>

#include "Platform/core/GlobalMemory.h"

namespace norvane {

// The serialized picture read into a picture of the source "Format", as a
// packed bitmap at automatic depth, handed over; null when it cannot be
// read or memory runs out.
HGLOBAL ReadFormatPicture(const std::uint8_t* serialized, std::size_t size);
// A packed bitmap coded as a new picture of the source "Format" and
// serialized with its tiles, handed over; null when the bitmap fails the
// header and row checks, cannot be coded or memory runs out.
HGLOBAL WriteFormatPicture(const std::uint8_t* packedDib, std::size_t size);
// Installs ReadFormatPicture and WriteFormatPicture as the format layer's
// reader and writer.
void InstallFormatPictureReader();

}  // namespace norvane
