// Fuzz target: any bytes read as a serialized picture, the form a layout
// keeps its stored pictures in, and made into DIBs at every depth and into
// the DIB of each tile: the reader refuses a header that fails its checks
// or keeps what it can, and no decoding reads or writes outside its
// buffers. Pictures of more than a few million pixels are only read.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/RImage.h"

namespace {

constexpr std::int64_t kMostFuzzPixels = std::int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  norvane::RIMAGE* picture = norvane::RIMAGE::create("Format");
  if (picture == nullptr) return 0;
  if (picture->readSerialized(data, size) == norvane::kStatusOk &&
      std::int64_t{picture->width()} * picture->height() <= kMostFuzzPixels) {
    for (const int depth : {-1, -2, -3, -4}) {
      norvane::HGLOBAL dib = picture->makeDib(depth);
      if (dib != nullptr) norvane::GlobalFree(dib);
    }
    for (int tile = norvane::kPreviewTile; tile < picture->tileCount() && tile < 64; ++tile) {
      if (picture->openTile(tile) == 0) continue;
      const norvane::Rect rect = picture->tileRect(tile);
      norvane::HGLOBAL dib = picture->makeTileDib(
          -4, rect.right - rect.left, rect.bottom - rect.top, tile == norvane::kPreviewTile);
      picture->closeTile();
      if (dib != nullptr) norvane::GlobalFree(dib);
    }
  }
  picture->release();
  return 0;
}
