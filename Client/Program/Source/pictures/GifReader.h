#pragma once
// GIF87a and GIF89a files as pictures: the images of a file drawn in turn
// on a canvas the size of its logical screen, as an animation shows them,
// and one 8-bit picture of the whole canvas made after each image. giflib
// decodes each image's LZW data; the composition (disposal, transparency,
// interlace, local tables) is done here, every write inside the canvas.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/ImageFiles.h"

namespace norvane {

class GifFileHandler final : public ImageFormatHandler {
 public:
  // "GIF87a" or "GIF89a".
  int detect(const std::uint8_t* bytes, std::size_t count) override;
  // One picture an image, source "File\GIF", colours of the table in force
  // for it. Reading stops at an unknown block, an image whose code size
  // byte is not 2 to 9, whose data holds more rows than its height or that
  // giflib refuses (that image gives no picture), and when the file's
  // budget (FilePictureBudget) is spent.
  void load(const std::uint8_t* bytes, std::size_t count, const char* fileName,
            PictureSink* sink) override;
};

}  // namespace norvane
