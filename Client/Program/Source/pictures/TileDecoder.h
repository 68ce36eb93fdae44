#pragma once
// The decoding of a stored picture's tiles of the program's own codec:
// layers of LZW-coded palette indices (PictureLzw.h), ranked through a 16 x
// 16 context table, for 16-colour pictures, 256-colour pictures (group
// numbers, then a second layer of the colour within the group) and
// 16-colour pictures coded at half resolution first. Rows are decoded
// into fixed buffers of 640 symbols and layered tiles kept in a store of
// 400 rows, so a tile wider than 640 pixels, or layered with more than 400
// stored rows, is not decoded (it stays at colour 0); nothing is written
// outside the tile's rows.
//
// Tile data: the first layer's length L (16 bits, or 0xFFFF then 32
// bits), the first layer, with flags AND 0x30 = 0x10 a 128-byte table of
// the tile's own, then for layered pictures the second layer.
//
// REQUIRES: the frame thread; one decoding at a time (one context serves
// every decoding).

#include <array>
#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Client/Program/Source/pictures/PicturePalette.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {

class RIMAGE;

inline constexpr int kTileRowSymbols = 640;
inline constexpr int kTileStoreRows = 400;

// Where a tile's rows go inside a packed DIB's pixels (bottom-up): row r
// (0 the top) starts at bottom + (height - 1 - r) x stride, bottom being
// the first byte of the tile's bottom row.
struct TileRows {
  std::uint8_t* bottom = nullptr;
  std::size_t stride = 0;
  int bits = 8;  // 4 or 8
  int width = 0;
  int height = 0;
  // Writes width indices as row r.
  void write(int row, const std::uint8_t* indices) const;
  // Fills every row with one index.
  void fill(std::uint8_t index) const;
};

class TileDecoder {
 public:
  static TileDecoder& instance();

  // The current tile: its bytes (locked from handle, which may be null),
  // or one colour.
  void setData(HGLOBAL handle, const std::uint8_t* bytes, std::size_t size);
  void setColour(std::uint8_t colour);
  void clear() { setColour(0); }
  HGLOBAL handle() const { return handle_; }
  bool hasData() const { return bytes_ != nullptr; }
  std::uint8_t colour() const { return colour_; }
  const std::uint8_t* bytes() const { return bytes_; }
  std::size_t size() const { return end_; }

  // The LZW decoder's input: up to n bytes from the read position, never
  // past the tile's end.
  std::size_t readTileBytes(std::uint8_t* buffer, std::size_t n);

  // Decodes the current tile of picture into rows: 0, or 34 when it is
  // too large for the buffers or damaged (rows decoded so far stay).
  Status decodeTile(const RIMAGE& picture, const TileRows& rows);
  // Decodes the current preview: rows of palette indices, no length and no
  // ranking.
  Status decodePreview(const TileRows& rows);

 private:
  TileDecoder() = default;
  void expandTable(const std::uint8_t* table);
  bool readLength(std::uint64_t* length);
  Status decodeFirstLayer(int codesPerRow, int rowCount, const TileRows& rows, bool keep);
  Status decodeGroups(const RIMAGE& picture, const TileRows& rows);
  Status decodeHalfResolution(const TileRows& rows, bool haveFirst);
  LzwDecoder::ByteSource source();

  HGLOBAL handle_ = nullptr;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint8_t colour_ = 0;
  std::array<std::uint8_t, 256> table_{};
  std::array<std::uint8_t, kTileRowSymbols> codes_{};
  std::array<std::uint8_t, kTileRowSymbols> symbols_{};
  std::array<std::array<std::uint8_t, kTileRowSymbols>, kTileStoreRows> store_{};
  LzwDecoder lzw_;
};

// Decodes a photographic tile (JPEG, or fractal when fractal is set) into
// a packed DIB at depth (-2: 4 bits, -1: 8 bits, both with the 16 colours
// given as their table; -3 or without colours: 24 bits): 0 and *out, 34
// when the decoding fails, 237 when the fractal decoder is unavailable,
// 255 when memory runs out. Fractal data, of a tile of width x height, goes
// to the fractal decoder component (FractalTiles.h), 237 without one.
Status DecodeTileData(const std::uint8_t* data, std::size_t size, bool fractal, int depth,
                      const PaletteColour* colours, HGLOBAL* out, int width = 0, int height = 0);
// True when the data begins with "FTC".
bool IsFractalData(HGLOBAL data);

}  // namespace norvane
