#pragma once
// TIFF files as pictures, through libtiff's RGBA interface over the bytes
// in memory: every full-resolution page one picture, in file order. Pages
// of one sample of 1, 4 or 8 bits (grey or palette) keep their own sample
// bytes and a colour table; the others are read as 24 bits.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/ImageFiles.h"

namespace norvane {

// The bytes libtiff reads a file from; the caller keeps them.
struct TiffMemoryReader {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
};

// libtiff's read: copies min(count, size - position) bytes from the
// position and moves past them; at or past the end nothing, 0.
std::int64_t TiffMemoryRead(TiffMemoryReader* reader, void* buffer, std::int64_t count);
// libtiff's seek: an offset of all bits set gives all bits set and stays;
// else the position becomes offset (whence 0), position + offset (1) or
// size + offset (2), and is returned.
std::uint64_t TiffMemorySeek(TiffMemoryReader* reader, std::uint64_t offset, int whence);

class TiffFileHandler final : public ImageFormatHandler {
 public:
  // "II" 42 with an even first-directory offset, or "MM" 42 likewise.
  int detect(const std::uint8_t* bytes, std::size_t count) override;
  // One picture a page, source "File\TIFF"; reduced-resolution images and
  // transparency masks (SubfileType bits 0 and 2) are skipped, and pages
  // libtiff refuses are skipped with its message in the trace log.
  void load(const std::uint8_t* bytes, std::size_t count, const char* fileName,
            PictureSink* sink) override;
};

}  // namespace norvane
