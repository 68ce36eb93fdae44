/*
 * Unpacks palette picture tiles into rows of 4 or 8 bit indices, and hands photographic tiles to
 * the JPEG or fractal decoders. One shared TileDecoder holds the input position, the symbol table
 * and the kept first-layer rows, so setData must come before a decode, and that decode must end
 * before the next setData. decodeTile reads a length, the first layer and, in two modes, a second
 * layer that refines it. The LZW decoder pulls bytes through source() and pushes rows into a sink,
 * which returns the next row's code count, or 0 when done.
 */
#include "Client/Program/Source/pictures/TileDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Client/Program/Source/pictures/FractalTiles.h"
#include "Client/Program/Source/pictures/JpegFiles.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

// The colours a photographic picture's palette DIBs are drawn in.
constexpr int kPhotographColours = 16;

constexpr std::uint64_t kLongLength = 0xFFFF;
constexpr std::size_t kTileTableBytes = 128;

}  // namespace

// Rows count from the top while the bytes lie bottom-up, so row 0 goes to bottom + (height - 1) *
// stride. Rows outside the tile are ignored.
void TileRows::write(int row, const std::uint8_t* indices) const {
  if (row < 0 || row >= height) return;
  std::uint8_t* out = bottom + static_cast<std::size_t>(height - 1 - row) * stride;
  if (bits == 8) {
    std::memcpy(out, indices, static_cast<std::size_t>(width));
    return;
  }
  // The left pixel in the high nibble.
  for (int x = 0; x + 1 < width; x += 2) {
    out[x / 2] = static_cast<std::uint8_t>((indices[x] & 15) << 4 | (indices[x + 1] & 15));
  }
  if ((width & 1) != 0) {
    out[width / 2] =
        static_cast<std::uint8_t>((out[width / 2] & 0x0F) | (indices[width - 1] & 15) << 4);
  }
}

void TileRows::fill(std::uint8_t index) const {
  for (int row = 0; row < height; ++row) {
    std::uint8_t* out = bottom + static_cast<std::size_t>(row) * stride;
    if (bits == 8) {
      std::memset(out, index, static_cast<std::size_t>(width));
      continue;
    }
    const auto both = static_cast<std::uint8_t>((index & 15) << 4 | (index & 15));
    std::memset(out, both, static_cast<std::size_t>(width / 2));
    if ((width & 1) != 0) {
      out[width / 2] = static_cast<std::uint8_t>((out[width / 2] & 0x0F) | (index & 15) << 4);
    }
  }
}

TileDecoder& TileDecoder::instance() {
  // Large: made once, on first use.
  static const std::unique_ptr<TileDecoder> decoder(new TileDecoder());
  return *decoder;
}

// Only the pointer is kept, so the bytes must outlive the decoding. A null pointer makes the end 0
// whatever size says, and reads then give nothing.
void TileDecoder::setData(HGLOBAL handle, const std::uint8_t* bytes, std::size_t size) {
  handle_ = handle;
  bytes_ = bytes;
  pos_ = 0;
  end_ = bytes != nullptr ? size : 0;
  colour_ = 0;
}

void TileDecoder::setColour(std::uint8_t colour) {
  handle_ = nullptr;
  bytes_ = nullptr;
  pos_ = end_ = 0;
  colour_ = colour;
}

std::size_t TileDecoder::readTileBytes(std::uint8_t* buffer, std::size_t n) {
  const std::size_t count = std::min(n, end_ - pos_);
  if (count > 0) std::memcpy(buffer, bytes_ + pos_, count);
  pos_ += count;
  return count;
}

LzwDecoder::ByteSource TileDecoder::source() {
  return [this](std::uint8_t* buffer, std::size_t n) { return readTileBytes(buffer, n); };
}

// Each byte holds two symbols, low nibble first: 0x52 gives 2, then 5. The 256 entries are 16 rows
// of 16, looked up by previous symbol * 16 + code.
void TileDecoder::expandTable(const std::uint8_t* table) {
  for (std::size_t k = 0; k < kTileTableBytes; ++k) {
    table_[2 * k] = table[k] & 15;
    table_[2 * k + 1] = table[k] >> 4;
  }
}

// The length is 16 bits, or 0xFFFF followed by 32 bits: 34 12 is 4660, and FF FF 00 00 01 00 is
// 65,536. False means the data ended first.
bool TileDecoder::readLength(std::uint64_t* length) {
  std::uint8_t b[4];
  if (readTileBytes(b, 2) != 2) return false;
  *length = getLe16(b);
  if (*length != kLongLength) return true;
  if (readTileBytes(b, 4) != 4) return false;
  *length = getLe32(b);
  return true;
}

// Each code is read against the symbol before it: after symbol 3, code 5 gives table_[53]. With
// keep the rows go to store_ for the second layer, otherwise straight to the picture.
Status TileDecoder::decodeFirstLayer(int codesPerRow, int rowCount, const TileRows& rows,
                                     bool keep) {
  int row = 0;
  std::uint8_t previous = 0;  // carried across rows
  const auto sink = [&](std::uint8_t* codes, std::size_t n) -> std::int64_t {
    if (row >= rowCount) return 0;
    std::uint8_t* out = keep ? store_[static_cast<std::size_t>(row)].data() : symbols_.data();
    for (std::size_t i = 0; i < n; ++i) {
      previous = table_[previous * 16u + (codes[i] & 15u)];
      out[i] = previous;
    }
    std::fill(out + n, out + codesPerRow, std::uint8_t{0});
    if (!keep) rows.write(row, out);
    ++row;
    return row < rowCount ? codesPerRow : 0;
  };
  const int result = lzw_.decode(codes_, static_cast<std::size_t>(codesPerRow), source(), sink);
  return result == kPictureDecodeFailed ? kStatusDamagedFormat : kStatusOk;
}

// The first layer gave each pixel a group from 0 to 15. Code 0 is the index equal to the group
// number; higher codes count through the group's further entries, which are laid out from 16 on.
// With sizes 4 and 3 the first bases are 16 and 19, so group 1 with code 2 is 19 + 2 - 1 = 20.
Status TileDecoder::decodeGroups(const RIMAGE& picture, const TileRows& rows) {
  int base[17];
  base[0] = 16;
  for (int g = 0; g < 16; ++g) base[g + 1] = base[g] + picture.groupSizes()[g] - 1;
  int row = 0;
  const int width = rows.width;
  const auto sink = [&](std::uint8_t* codes, std::size_t n) -> std::int64_t {
    if (row >= rows.height) return 0;
    const std::uint8_t* groups = store_[static_cast<std::size_t>(row)].data();
    for (int x = 0; x < width; ++x) {
      const int code = static_cast<std::size_t>(x) < n ? codes[x] : 0;
      const int g = groups[x] & 15;
      const int index = code == 0 ? g : base[g] + code - 1;
      symbols_[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::clamp(index, 0, 255));
    }
    rows.write(row, symbols_.data());
    ++row;
    return row < rows.height ? width : 0;
  };
  const int result = lzw_.decode(codes_, static_cast<std::size_t>(width), source(), sink);
  return result == kPictureDecodeFailed ? kStatusDamagedFormat : kStatusOk;
}

// With a first layer, even rows already have their even columns, and codes come only for the odd
// ones, each read against the kept pixel on its left: width 5 has 3 kept pixels and 2 codes. Odd
// rows, and all rows without a first layer, are coded in full.
Status TileDecoder::decodeHalfResolution(const TileRows& rows, bool haveFirst) {
  const int width = rows.width;
  const auto lengthOf = [&](int y) { return haveFirst && y % 2 == 0 ? width / 2 : width; };
  int y = 0;
  // Row y from its n codes (fewer than its length at the stream's end).
  const auto take = [&](const std::uint8_t* codes, std::size_t n) {
    const int length = lengthOf(y);
    const auto code = [&](int i) -> unsigned {
      return static_cast<std::size_t>(i) < n ? codes[i] & 15u : 0u;
    };
    std::uint8_t* out = symbols_.data();
    if (haveFirst && y % 2 == 0) {
      const std::uint8_t* kept = store_[static_cast<std::size_t>(y / 2)].data();
      for (int k = 0; k < length; ++k) {
        out[2 * k] = kept[k];
        out[2 * k + 1] = table_[kept[k] * 16u + code(k)];
      }
      if ((width & 1) != 0) out[width - 1] = kept[(width - 1) / 2];
    } else {
      // Unlike in the first layer, the context starts from 0 in each row.
      std::uint8_t previous = 0;
      for (int x = 0; x < width; ++x) out[x] = previous = table_[previous * 16u + code(x)];
    }
    rows.write(y, out);
    ++y;
  };
  // Rows without codes (even rows of a one-pixel-wide tile) take no input.
  const auto skipEmpty = [&] {
    while (y < rows.height && lengthOf(y) == 0) take(nullptr, 0);
  };
  // A sink's 0 means done, so rows without codes must be passed before a length is given, here and
  // again in the sink.
  skipEmpty();
  if (y >= rows.height) return kStatusOk;
  const auto sink = [&](std::uint8_t* codes, std::size_t n) -> std::int64_t {
    if (y >= rows.height) return 0;
    take(codes, n);
    skipEmpty();
    return y < rows.height ? lengthOf(y) : 0;
  };
  const int result = lzw_.decode(codes_, static_cast<std::size_t>(lengthOf(y)), source(), sink);
  return result == kPictureDecodeFailed ? kStatusDamagedFormat : kStatusOk;
}

Status TileDecoder::decodeTile(const RIMAGE& picture, const TileRows& rows) {
  const int mode = picture.formatFlags() & kPictureLayerMask;
  const bool groups = mode == kPictureLayers256;
  const bool half = mode == kPictureHalfResolution;
  const int width = rows.width;
  const int storedRows = half ? (rows.height + 1) / 2 : rows.height;
  // The row buffers and store_ have fixed sizes, and these limits keep the rows inside them; a
  // one-layer tile does not use store_ and may be taller.
  if (width < 1 || rows.height < 1 || width > kTileRowSymbols ||
      ((groups || half) && storedRows > kTileStoreRows) || bytes_ == nullptr) {
    return kStatusDamagedFormat;
  }
  expandTable(picture.contextTable());
  std::uint64_t length = 0;
  if (!readLength(&length)) return kStatusDamagedFormat;
  // The decoder is reused, and a first layer may end early or be absent; without this, rows of an
  // earlier tile would show.
  if (groups || half) {
    for (int r = 0; r < storedRows; ++r) store_[static_cast<std::size_t>(r)].fill(0);
  }
  if (length > 0) {
    const std::size_t start = pos_;
    const int codesPerRow = half ? (width + 1) / 2 : width;
    const Status first = decodeFirstLayer(codesPerRow, storedRows, rows, groups || half);
    if (first != kStatusOk || !(groups || half)) return first;
    // The next part starts L bytes on, whatever the decoder read ahead;
    // a layer longer than 16 bits can say was stored with its length
    // modulo 65,536.
    const std::uint64_t consumed = pos_ - start;
    std::uint64_t next = start + length;
    if (length <= kLongLength && consumed >= length + 32768) {
      next = start + length + ((consumed - 16384) & ~std::uint64_t{0xFFFF});
    }
    pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(next, end_));
  } else if (!(groups || half)) {
    return kStatusOk;
  }
  // The second layer may bring its own table. decodeGroups does not use it, but its 128 bytes must
  // still be read to reach the codes.
  if ((picture.formatFlags() & kPictureTileTableMask) == kPictureTileTable) {
    std::uint8_t own[kTileTableBytes];
    if (readTileBytes(own, sizeof own) != sizeof own) return kStatusDamagedFormat;
    expandTable(own);
  }
  return groups ? decodeGroups(picture, rows) : decodeHalfResolution(rows, length > 0);
}

// No length and no table here: the LZW codes are the indices themselves.
Status TileDecoder::decodePreview(const TileRows& rows) {
  if (rows.width < 1 || rows.height < 1 || rows.width > kTileRowSymbols || bytes_ == nullptr) {
    return kStatusDamagedFormat;
  }
  int row = 0;
  const auto sink = [&](std::uint8_t* codes, std::size_t n) -> std::int64_t {
    if (row >= rows.height) return 0;
    std::fill(codes + n, codes + rows.width, std::uint8_t{0});
    rows.write(row, codes);
    ++row;
    return row < rows.height ? rows.width : 0;
  };
  const int result = lzw_.decode(codes_, static_cast<std::size_t>(rows.width), source(), sink);
  return result == kPictureDecodeFailed ? kStatusDamagedFormat : kStatusOk;
}

// A palette result is asked for only when colours are given and depth is kDepth4 or kDepth8. The
// width and height go to the fractal decoder alone.
Status DecodeTileData(const std::uint8_t* data, std::size_t size, bool fractal, int depth,
                      const PaletteColour* colours, HGLOBAL* out, int width, int height) {
  *out = nullptr;
  if (fractal) {
    HGLOBAL tile = GlobalFromBytes(data, size);
    if (tile == nullptr) return kStatusOutOfMemory;
    const bool coloured = colours != nullptr && (depth == kDepth4 || depth == kDepth8);
    const Status status =
        DecodeFractalTile(coloured ? kPhotographColours : -1, coloured ? colours : nullptr, tile,
                          out, width, height, nullptr, coloured && depth == kDepth4);
    GlobalFree(tile);
    return status;
  }
  if (colours != nullptr && (depth == kDepth4 || depth == kDepth8)) {
    return Status{DecodeJpegToColours(data, size, colours, kPhotographColours,
                                      depth == kDepth4 ? 4 : 8, out)};
  }
  return Status{DecodeJpeg(data, size, out)};
}

// A block too short for the three marker letters is answered before it is locked or read.
bool IsFractalData(HGLOBAL data) {
  if (data == nullptr || GlobalSize(data) < 3) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(data));
  const bool fractal = bytes[0] == 'F' && bytes[1] == 'T' && bytes[2] == 'C';
  GlobalUnlock(data);
  return fractal;
}

}  // namespace norvane
