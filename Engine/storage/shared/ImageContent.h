#pragma once
// The tagged form of a picture's description, shared by the client's
// image blob (sent with the request that stores a new picture), the
// content of a stored image and the blob a legacy image is described by:
// items {8-bit tag, 32-bit little-endian length, length bytes}, ended by
// a 0 byte in place of a tag.
//
//   "H"  92 bytes: eleven 32-bit values (width, height, flags, horizontal
//        and vertical resolution, tiles across, tiles down, tile width,
//        tile height, extra1, extra2), then 48 bytes carried unchanged
//   "t"  128 bytes: 256 four-bit entries (present when flags AND 3 = 1)
//   "C"  784 bytes: 16 bytes, then a 768-byte palette (flags AND 12 = 4)
//   "S"  one byte a tile: 255 coded data, 254 not present when written,
//        0-253 a one-colour tile of that palette index
//   "T"  (n + 1) x 5 bytes: the tile directory of a stored image, n =
//        tiles across x tiles down; never sent to a client
//   any other item is kept as the client sent it.
//
// ImageDescription is the client's whole reading of a description
// (ReadImageDescription, the one bounded reader of engine and client, and
// AppendImageDescription, its writer).
//
// ImageHeader is what the image conversations send of a picture (the body
// of S_IMAGE_HEADER from wire offset 14, PackImageHeader).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {

namespace image_item {
inline constexpr uint8_t kEnd = 0;
inline constexpr uint8_t kHeader = 'H';
inline constexpr uint8_t kTable = 't';
inline constexpr uint8_t kPalette = 'C';
inline constexpr uint8_t kDirectory = 'T';
inline constexpr uint8_t kTileStates = 'S';
inline constexpr uint32_t kHeadBytes = 5;
inline constexpr uint32_t kHeaderBytes = 92;
inline constexpr uint32_t kHeaderValues = 11;
inline constexpr uint32_t kCarriedBytes = 48;
inline constexpr uint32_t kTableBytes = 128;
inline constexpr uint32_t kPaletteHeadBytes = 16;
inline constexpr uint32_t kPaletteBytes = 768;
inline constexpr uint32_t kPaletteItemBytes = kPaletteHeadBytes + kPaletteBytes;
inline constexpr uint32_t kDirectoryEntryBytes = 5;
// The eleven values of "H", by index.
inline constexpr int kWidth = 0;
inline constexpr int kHeight = 1;
inline constexpr int kFlags = 2;
inline constexpr int kHorizontalResolution = 3;
inline constexpr int kVerticalResolution = 4;
inline constexpr int kTilesAcross = 5;
inline constexpr int kTilesDown = 6;
inline constexpr int kTileWidth = 7;
inline constexpr int kTileHeight = 8;
inline constexpr int kExtra1 = 9;
inline constexpr int kExtra2 = 10;
}  // namespace image_item

// A picture has at most this many tiles (tile counts travel in 16 bits).
inline constexpr uint32_t kMaxImageTiles = 65535;

// Flag values.
inline constexpr uint16_t kImageTableMask = 3;
inline constexpr uint16_t kImageTablePresent = 1;
inline constexpr uint16_t kImagePaletteMask = 12;
inline constexpr uint16_t kImagePaletteKind = 4;
inline constexpr uint16_t kImageTallResolution = 0x40;

struct ImageHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t flags = 0;
  uint16_t horizontalResolution = 0;
  uint16_t verticalResolution = 0;
  uint16_t tileCount = 0;
  uint16_t tilesAcross = 0;
  uint16_t tileWidth = 0;
  uint16_t tileHeight = 0;
  uint16_t extra1 = 0;
  uint16_t extra2 = 0;
  uint8_t table[image_item::kTableBytes] = {};
  uint8_t carried[image_item::kCarriedBytes] = {};
  uint8_t paletteHead[image_item::kPaletteHeadBytes] = {};
  uint8_t palette[image_item::kPaletteBytes] = {};

  bool hasTable() const { return (flags & kImageTableMask) == kImageTablePresent; }
  bool isPalette() const { return (flags & kImagePaletteMask) == kImagePaletteKind; }
  // tile count / tiles across, or 1 without tiles across.
  uint32_t tilesDown() const { return tilesAcross != 0 ? tileCount / tilesAcross : 1; }
};

// S_IMAGE_HEADER's body, by wire offset.
namespace image_header_wire {
inline constexpr size_t kBodyStart = 14;
inline constexpr size_t kWidth = 14;
inline constexpr size_t kHeight = 18;
inline constexpr size_t kFlags = 22;
inline constexpr size_t kHorizontalResolution = 24;
inline constexpr size_t kVerticalResolution = 26;
inline constexpr size_t kTileCount = 28;
inline constexpr size_t kTilesAcross = 30;
inline constexpr size_t kTileWidth = 32;
inline constexpr size_t kTileHeight = 34;
inline constexpr size_t kExtra1 = 36;
inline constexpr size_t kExtra2 = 38;
inline constexpr size_t kTable = 40;
inline constexpr size_t kCarried = 168;
inline constexpr size_t kPaletteHead = 216;
inline constexpr size_t kPalette = 232;
inline constexpr size_t kEnd = 1000;
inline constexpr size_t kBodyBytes = kEnd - kBodyStart;
}  // namespace image_header_wire

// Writes the header as S_IMAGE_HEADER's body: kBodyBytes bytes, the first
// of them the byte at wire offset 14.
void PackImageHeader(const ImageHeader& header, uint8_t* body);

// The table used without a "t" item: entry i = i mod 16.
void SetIdentityTable(uint8_t table[image_item::kTableBytes]);

// Appends the items "H", "t" (when the flags say) and "C" (the same) that
// describe the header, without an end byte; without heads only the items'
// data, one after another.
void AppendHeaderItems(const ImageHeader& header, std::vector<uint8_t>* out, bool withHeads = true);

// One item of a walk: its tag, the offset of its data and its length.
struct ImageItem {
  uint8_t tag = 0;
  uint64_t dataOffset = 0;
  uint32_t length = 0;
};

// Reads n bytes at offset of the walked bytes; false when it cannot.
using ImageBytesReader = std::function<bool(uint64_t offset, void* buffer, uint32_t n)>;

// Walks items over size bytes. Every item handed out lies inside them.
class ImageItemWalk {
 public:
  ImageItemWalk(ImageBytesReader reader, uint64_t size) : reader_(std::move(reader)), size_(size) {}
  // The next item; false at the end byte or the end of the bytes (status 0)
  // or at a head that cannot be read or an item that passes the end (34).
  bool next(ImageItem* item);
  Status status() const { return status_; }
  // The first item of tag: 0, 17 when there is none, or 34.
  Status find(uint8_t tag, ImageItem* item);
  const ImageBytesReader& reader() const { return reader_; }

 private:
  ImageBytesReader reader_;
  uint64_t size_;
  uint64_t offset_ = 0;
  Status status_ = kStatusOk;
  bool ended_ = false;
};

// The walk of a blob in memory.
ImageItemWalk WalkImageBytes(const uint8_t* bytes, size_t length);

// The "H" item's eleven values and the tile count they give (tiles across
// x tiles down, in 64 bits): 0; 34 when the item is not exactly 92 bytes,
// cannot be read or gives more than kMaxImageTiles tiles.
struct ImageGeometry {
  uint32_t values[image_item::kHeaderValues] = {};
  uint8_t carried[image_item::kCarriedBytes] = {};
  uint32_t tileCount = 0;
};
Status ReadImageGeometry(const ImageItemWalk& walk, const ImageItem& item, ImageGeometry* out);

// A description read whole: the "H" values and palette, "t" (tableLength
// bytes, 0 without the item), "C" and "S".
inline constexpr uint8_t kTileHasData = 255;
inline constexpr uint8_t kTileNotPresent = 254;
struct ImageDescription {
  uint32_t values[image_item::kHeaderValues] = {};
  uint8_t carried[image_item::kCarriedBytes] = {};
  uint32_t tableLength = 0;
  uint8_t table[image_item::kTableBytes] = {};
  bool hasPalette = false;
  uint8_t paletteHead[image_item::kPaletteHeadBytes] = {};
  uint8_t palette[image_item::kPaletteBytes] = {};
  bool hasTileStates = false;
  std::vector<uint8_t> tileStates;
  uint32_t tileCount = 0;  // tiles across x tiles down
};

// Reads the items of length bytes up to the end byte (or the end of the
// bytes), skipping unknown tags; *end (may be null) is the offset after
// the end byte. 0, or 34 when an item passes the end, "H" is missing or
// not exactly 92 bytes, "t" is longer than 128 bytes, "C" is not 784
// bytes, tiles across x tiles down (in 64 bits) is not 1..kMaxImageTiles
// or a cell width or height is not 1..2^31 - 1; *out is then unspecified.
Status ReadImageDescription(const uint8_t* bytes, size_t length, ImageDescription* out,
                            size_t* end = nullptr);
// Appends "H", "t" (tableLength > 0), "C" (hasPalette), "S" (hasTileStates)
// and the end byte.
void AppendImageDescription(const ImageDescription& description, std::vector<uint8_t>* out);

}  // namespace norvane
