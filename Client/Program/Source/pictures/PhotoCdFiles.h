#pragma once
// Photo CD image files as pictures: the handler of the format list
// (ImageFiles.h) for files with "PCD_IPI" at offset 2,048 and a version
// of at least 5 after it; the kit reads the image from the file (it needs
// one on disk).
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/ImageFiles.h"

namespace norvane {

class PhotoCdFileHandler final : public ImageFormatHandler {
 public:
  int detect(const std::uint8_t* bytes, std::size_t count) override;
  // At most one picture, source "File\PhotoCD", photographic (class 3),
  // at the kit's base resolution.
  void load(const std::uint8_t* bytes, std::size_t count, const char* fileName,
            PictureSink* sink) override;
};

}  // namespace norvane
