#pragma once
// Pictures of older databases, kept in the image file ("fim") and named by
// their position there (a hexadecimal legacy address). The reader offers
// what a stored image offers: the header, the blob and the tiles. Nothing
// is ever written.
//
// Image record at position P, little-endian:
//     0   6  FF FF FF FF FF 01
//     6   4  L, the length of what follows; the image ends at P + 10 + L
//    10   L  chunks, each a head {16-bit 0, 16-bit type} and the type's data;
//            "relative" positions count from the chunk's head H
// Types: 0 single-tile header and 2 tiled header (either ends the walk);
// 1 link {16-bit n, 32-bit next, when n > 1 a 32-bit end}: the walk goes on
// at H + next, and the end (when given) moves the image end to H + end; 3
// {16-bit unused, horizontal and vertical resolution, extra1, extra2,
// 16-bit c1 and c1 unused bytes, 16-bit c2 and c2 bytes: tile -1}.
//
// Every step of the walk moves forward and stays below the image end, and
// a walk takes at most kMaxLegacyChunks chunks: damaged files cannot make
// it loop.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/ImageContent.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
struct ImageFile;

inline constexpr uint32_t kMaxLegacyChunks = 64;
inline constexpr uint8_t kLegacyImageMark[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};

namespace legacy_chunk {
inline constexpr uint16_t kSingleTile = 0;
inline constexpr uint16_t kLink = 1;
inline constexpr uint16_t kTiled = 2;
inline constexpr uint16_t kCommon = 3;
}  // namespace legacy_chunk

struct LegacyTile {
  uint64_t position = 0;  // for an inline tile: its byte is the lowest byte
  uint32_t length = 0;    // 0: an inline tile of one byte
  uint32_t secondLength = 0;
  uint64_t secondPosition = 0;
};

class LegacyImage {
 public:
  LegacyImage() = default;
  ~LegacyImage();  // drops the image-file use
  LegacyImage(const LegacyImage&) = delete;
  LegacyImage& operator=(const LegacyImage&) = delete;

  // Walks the chunks, filling the header and the tile table. False for a
  // damaged record (a bad chunk head or type, a step that does not move
  // forward, a tile length out of range, more than 65,535 tiles).
  bool readHeader(ImageHeader* header);
  // The header as the items "H", "t", "C" and the end byte (98, 231, 887
  // or 1,020 bytes); 0 when the header cannot be read.
  uint32_t blob(std::vector<uint8_t>* buffer);
  // Tile -1 … tileCount_ - 1 (withSecond adds a palette tile's second
  // part): true with *length; bytes go to buffer when it is given, which
  // holds what a call without buffer answered.
  bool readTile(int32_t tile, uint8_t* buffer, uint32_t* length, bool withSecond);

  ImageFile* imageFile_ = nullptr;  // one use held
  uint64_t address_ = 0;
  uint64_t end_ = 0;
  uint64_t commonPosition_ = 0;
  uint32_t commonLength_ = 0;
  std::vector<LegacyTile> tiles_;
  uint32_t tileCount_ = 0;

 private:
  bool readTiled(uint64_t head, uint64_t end, ImageHeader* header);
  bool readSingleTile(uint64_t head, uint64_t end, ImageHeader* header);
  bool readCommon(uint64_t head, uint64_t* next, ImageHeader* header);
};

// Opens the picture at the legacy address: 0; 10 no image file (logged);
// 17 address 0 or no image record there ("**ERROR**: Bad image address");
// 34 an empty record.
Status OpenLegacyImage(LegacyImage* reader, DataFile* file, const char* address);

}  // namespace norvane
