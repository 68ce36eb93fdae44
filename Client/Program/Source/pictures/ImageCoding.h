#pragma once
// Coding a new picture for storage: the tile grid chosen for its size, the
// growing output block each tile or preview is written into, and the
// context transform that turns palette indices into ranks before the LZW
// encoder (PictureLzw.h) packs them. RIMAGE::applyChanges (ImageCoding.cpp)
// drives it; TileDecoder.h is its inverse.
//
// REQUIRES: the UI thread; one coding at a time.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/TileGeometry.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {

// The largest single tile and strip the grid makes.
inline constexpr int kSingleTileWidth = 640;
inline constexpr int kSingleTileHeight = 400;
inline constexpr int kStripBytes = 64436;
// The preview fits a box of this side.
inline constexpr int kPreviewSide = 64;

// The grid of a width x height picture: cell size and tile counts. Wider
// pictures than a single tile get cells of screenWidth x screenHeight
// (the coder's limits, PictureDisplay.h), three tiles a side.
void ChooseTileGrid(int width, int height, int screenWidth, int screenHeight, int* cellWidth,
                    int* cellHeight, int* across, int* down);

// The coded bytes of one tile or preview as they are written. The block
// grows by 8,192 bytes past what is needed; once growing fails every later
// append and the finish fail.
class TileOutput {
 public:
  bool open();
  int append(const std::uint8_t* bytes, std::size_t count);
  // The bytes written so far (patching the layer length).
  std::uint8_t* data() { return buffer_.data(); }
  std::size_t size() const { return written_; }
  // A movable block of exactly the bytes written, handed over; null when
  // a step failed or memory runs out.
  HGLOBAL finish(std::uint32_t* size);
  void discard();

 private:
  ByteBuffer buffer_;
  std::size_t written_ = 0;
  bool failed_ = true;
};

// Writes layer 1's length L at the start of the output's data (placeholder
// of 2 bytes written first): 16 bits, or 0xFFFF and 32 bits with the rest
// moved up by 4 bytes. False when growing fails.
bool PatchLayerLength(TileOutput* output, std::size_t length);

// counts[c * 16 + v]: how often value v followed value c. The 16 x 16
// table t with t[c * 16 + k] = the value of rank k after c: rank 0 is c,
// then the cyclic order sorted (stable) by falling count. Null counts give
// the cyclic order itself.
void BuildContextTable(const std::uint32_t* counts, std::uint8_t table[256]);
// Two entries a byte, the first in the low nibble (128 bytes).
void PackContextTable(const std::uint8_t table[256], std::uint8_t packed[128]);

}  // namespace norvane
