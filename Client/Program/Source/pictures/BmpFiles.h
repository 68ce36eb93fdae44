#pragma once
// Windows bitmap files as pictures: the handler of the format list
// (ImageFiles.h) for files of a 40-byte info header, uncompressed or RLE8,
// at 1, 4, 8, 16, 24 or 32 bits a pixel. A top-down file (negative height)
// is read into the usual bottom-up rows.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {

inline constexpr std::size_t kBmpFileHeaderSize = 14;

// The packed DIB of a BMP file's bytes, in movable memory: the info header
// and colour table, then the image (its size computed when the header says
// 0), read from the file's bits offset when that lies behind the table.
// Null when the file is shorter than they, its sides lie outside
// 1 .. 1,000,000, or memory runs out.
HGLOBAL ReadBmpDib(const std::uint8_t* bytes, std::size_t count);

class BmpFileHandler final : public ImageFormatHandler {
 public:
  int detect(const std::uint8_t* bytes, std::size_t count) override;
  // One picture, source "File\BMP".
  void load(const std::uint8_t* bytes, std::size_t count, const char* fileName,
            PictureSink* sink) override;
};

}  // namespace norvane
