// The packed DIBs of RIMAGE: the whole picture at a depth (makeDib) and one
// tile or the preview (makeTileDib), decoded through the one TileDecoder.
// Missing, requested and undecodable tiles are colour 0.

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/TileDecoder.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

// A side of a DIB made here, and its pixel bytes, stay below these.
constexpr std::int64_t kMostSide = 1000000;
// A side of 1,000,000 pixels at 24 bits would need about 3,000,000,000,000 bytes, so stride times
// height is worked out in 64 bits and compared with this limit before it is narrowed to
// std::size_t.
constexpr std::int64_t kMostPixelBytes = std::int64_t{1} << 30;

// The caller sets width, height and bits. NewPictureDib fills in colours and stride, so those two
// hold nothing useful until it has succeeded.
struct PictureDibShape {
  int width = 0;
  int height = 0;
  int bits = 8;
  int colours = 0;
  std::size_t stride = 0;
};

// Whatever is neither kDepth24 nor kDepth4 counts as 8 bits, so callers replace kDepthAutomatic by
// a real depth first.
int BitsOf(int depth) { return depth == kDepth24 ? 24 : depth == kDepth4 ? 4 : 8; }

// A zeroed DIB of the shape with the picture's first colours; its pixels in
// *pixels. Null when the shape is too large or memory runs out.
HGLOBAL NewPictureDib(PictureDibShape* shape, const PaletteColour* palette, int paletteCount,
                      std::uint8_t** pixels) {
  const std::int64_t w = shape->width, h = shape->height;
  if (w < 1 || h < 1 || w > kMostSide || h > kMostSide) return nullptr;
  const auto stride = static_cast<std::int64_t>(
      DibStride(static_cast<std::uint64_t>(w), static_cast<std::uint32_t>(shape->bits)));
  if (stride * h > kMostPixelBytes) return nullptr;
  // 24-bit pixels carry their own colours and need no table. Otherwise the table is cut to what
  // the pixels can index: a palette of 256 colours gives 16 entries at 4 bits, and one of 10
  // colours gives 10.
  shape->colours = shape->bits == 24 ? 0 : std::min(paletteCount, shape->bits == 4 ? 16 : 256);
  shape->stride = static_cast<std::size_t>(stride);
  const std::size_t head = kDibInfoHeaderSize + kDibEntrySize * shape->colours;
  // The zeroed block matters: an area that no tile writes to shows index 0, or black at 24 bits,
  // and the unused part of each table entry stays 0.
  const HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE,
                                  head + static_cast<std::size_t>(stride * h));
  if (dib == nullptr) return nullptr;
  auto* bytes = static_cast<std::uint8_t*>(GlobalLock(dib));
  WriteDibInfoHeader(bytes, w, h, static_cast<std::uint32_t>(shape->bits),
                     static_cast<std::uint32_t>(shape->colours));
  for (int i = 0; i < shape->colours; ++i) {
    std::uint8_t* entry = bytes + kDibInfoHeaderSize + kDibEntrySize * i;
    entry[0] = palette[i].blue;
    entry[1] = palette[i].green;
    entry[2] = palette[i].red;
  }
  *pixels = bytes + head;
  // The block is returned still locked, because *pixels points into it. The caller unlocks it once
  // the pixels are written.
  return dib;
}

// Fills a 24-bit area with one colour.
void FillBgr(std::uint8_t* bottom, std::size_t stride, int width, int height,
             const PaletteColour& colour) {
  for (int row = 0; row < height; ++row) {
    std::uint8_t* out = bottom + static_cast<std::size_t>(row) * stride;
    for (int x = 0; x < width; ++x) {
      out[3 * x] = colour.blue;
      out[3 * x + 1] = colour.green;
      out[3 * x + 2] = colour.red;
    }
  }
}

// The tile error of a photographic decoder's status.
int TileErrorOf(Status status, bool fractal) {
  // DrawTileError halves these numbers to choose its text, so they are kept odd and two apart: 3,
  // 5, 7 and 9 lead to the texts 1, 2, 3 and 4.
  if (status == kPictureFractalUnavailable) return fractal ? 3 : 7;
  return status == kStatusOutOfMemory ? 5 : 9;
}

}  // namespace

// Loads one tile, or the preview, into the shared decoder. It returns 1 when the tile can be drawn
// and 0 when it is absent. After a 1 the tile's block may be locked, so each successful call is
// paired with closeTile, and no other tile may be opened in between.
int RIMAGE::openTile(int index) {
  TileDecoder& decoder = TileDecoder::instance();
  decoder.clear();
  if (!headerKnown() || index < kPreviewTile || index >= grid_.tileCount) return 0;
  if (kind_ == kImageStored) {
    const int state = tileState(index);
    // The states are ordered. Below kTileRequested nobody has asked for the tile yet, so it is
    // requested once and reported absent. States above kTileRequested go on to the data.
    if (state < kTileRequested) {
      requestTile(index);
      return 0;
    }
    if (state == kTileRequested) return 0;
  }
  if (index == kPreviewTile) {
    if (previewSize_ == 0 || previewData_ == nullptr) return 0;
    // The smaller of the recorded size and the real block size is used, so a recorded size that is
    // too large cannot lead the decoder past the end of the block.
    decoder.setData(previewData_, static_cast<const std::uint8_t*>(GlobalLock(previewData_)),
                    std::min<std::size_t>(previewSize_, GlobalSize(previewData_)));
    return 1;
  }
  const PictureTile& entry = tiles_[index];
  // Size 0 marks a tile of a single colour, which has no data block to lock. An entry with a size
  // but no data still returns 1, with the decoder as clear() left it.
  if (entry.size == 0) {
    decoder.setColour(entry.colour);
  } else if (entry.data != nullptr) {
    decoder.setData(entry.data, static_cast<const std::uint8_t*>(GlobalLock(entry.data)),
                    std::min<std::size_t>(entry.size, GlobalSize(entry.data)));
  }
  return 1;
}

void RIMAGE::closeTile() {
  TileDecoder& decoder = TileDecoder::instance();
  // The decoder's handle is the only record of which block openTile locked, so the unlock comes
  // before clear(). makeDib also calls this after an openTile that returned 0.
  if (decoder.handle() != nullptr) GlobalUnlock(decoder.handle());
  decoder.clear();
}

// A photographic picture of one tile is decoded straight into a DIB of its own. Other pictures get
// a zeroed DIB into which their tiles are written one by one. The caller owns the returned handle,
// which is unlocked, and frees it.
HGLOBAL RIMAGE::makeDib(int depth) {
  // Pictures not yet coded into tiles hold no tiles to draw from.
  if ((kind_ == kImageNew && !tilesBuilt_) || !headerKnown()) return nullptr;
  TileDecoder& decoder = TileDecoder::instance();
  const bool photographic = isPhotographic();
  if (photographic) {
    if (depth == kDepthAutomatic) depth = kDepth24;
    if (depth == kDepth8) depth = kDepth4;
    // When the only tile has data, the result of decoding it is final, and a failure returns null
    // instead of an empty picture. A missing or one-colour tile falls through to the general loop,
    // which opens it again.
    if (grid_.tileCount == 1 && openTile(0) != 0) {
      HGLOBAL whole = nullptr;
      if (decoder.hasData()) {
        const bool fractal =
            (formatFlags_ & kPictureFractalTiles) != 0 && IsFractalData(decoder.handle());
        const Status status =
            DecodeTileData(decoder.bytes(), decoder.size(), fractal, depth,
                           depth == kDepth24 ? nullptr : palette_, &whole, width_, height_);
        // The decoder reads from the locked block, so the tile is closed only after DecodeTileData
        // has returned.
        closeTile();
        return status == kStatusOk ? whole : nullptr;
      }
      closeTile();
    }
  } else {
    const int natural = paletteCount_ > kGroupColours ? kDepth8 : kDepth4;
    // Pictures with a palette come out at 4 or 8 bits only. A request for 24 bits gets the natural
    // depth: 8 bits above kGroupColours colours, otherwise 4.
    if (depth != kDepth8 && depth != kDepth4) depth = natural;
  }
  PictureDibShape shape{width_, height_, BitsOf(depth)};
  std::uint8_t* pixels = nullptr;
  const HGLOBAL dib = NewPictureDib(&shape, palette_, paletteCount_, &pixels);
  if (dib == nullptr) return nullptr;
  for (int n = 0; n < grid_.tileCount; ++n) {
    // openTile requests tiles that are not here, so this order is also the order in which missing
    // tiles are asked for.
    const int index = TileNumberFromDrawingOrder(grid_.across, grid_.down, n);
    const bool opened = openTile(index) != 0;
    const Rect rect = tileRect(index);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w > 0 && h > 0 && rect.left >= 0 && rect.top >= 0) {
      // The left edge in bytes. For a tile starting at pixel 8 it is 24 at 24 bits, 4 at 4 bits
      // and 8 at 8 bits. At 4 bits two pixels share a byte, so this counts on an even left edge.
      const std::size_t left = shape.bits == 24  ? 3 * static_cast<std::size_t>(rect.left)
                               : shape.bits == 4 ? static_cast<std::size_t>(rect.left) / 2
                                                 : static_cast<std::size_t>(rect.left);
      // DIB rows are stored from the bottom up. In a picture 400 rows high, a tile whose bottom
      // edge is 100 has its lowest row at stored row 300.
      std::uint8_t* bottom =
          pixels + static_cast<std::size_t>(height_ - rect.bottom) * shape.stride + left;
      const TileRows rows{bottom, shape.stride, shape.bits, w, h};
      if (opened && decoder.hasData()) {
        // Photographic tiles of pictures of several tiles need their
        // decoder; until it decodes, their area stays colour 0.
        if (!photographic) (void)decoder.decodeTile(*this, rows);
      } else {
        const std::uint8_t colour = opened ? decoder.colour() : 0;
        // Without a colour table, colour 0 has to be written out as the picture's first palette
        // colour. The zeroed pixels alone would be black.
        if (shape.bits == 24) {
          FillBgr(bottom, shape.stride, w, h, palette_[colour]);
        } else {
          rows.fill(colour);
        }
      }
    }
    closeTile();
  }
  GlobalUnlock(dib);
  return dib;
}

// Works on the tile that the caller has already opened with openTile and leaves it open, so the
// caller calls closeTile afterwards.
HGLOBAL RIMAGE::makeTileDib(int depth, int width, int height, bool isPreview, int* tileError) {
  if (tileError != nullptr) *tileError = 0;
  TileDecoder& decoder = TileDecoder::instance();
  if (isPhotographic() && !isPreview) {
    if (depth == kDepthAutomatic) depth = kDepth24;
    HGLOBAL decoded = nullptr;
    const bool fractal =
        (formatFlags_ & kPictureFractalTiles) != 0 && IsFractalData(decoder.handle());
    const Status status =
        decoder.hasData()
            ? DecodeTileData(decoder.bytes(), decoder.size(), fractal, depth,
                             depth == kDepth24 ? nullptr : palette_, &decoded, width, height)
            : kStatusDamagedFormat;
    // Only this photographic path reports an error number. A null result with error 0 means that
    // no DIB could be allocated for the shape, and DecodeIntoCache relies on that difference.
    if (status != kStatusOk && tileError != nullptr) *tileError = TileErrorOf(status, fractal);
    return status == kStatusOk ? decoded : nullptr;
  }
  const int natural = paletteCount_ > kGroupColours ? kDepth8 : kDepth4;
  if (depth != kDepth8 && depth != kDepth4) depth = natural;
  PictureDibShape shape{width, height, BitsOf(depth)};
  std::uint8_t* pixels = nullptr;
  const HGLOBAL dib = NewPictureDib(&shape, palette_, paletteCount_, &pixels);
  if (dib == nullptr) return nullptr;
  const TileRows rows{pixels, shape.stride, shape.bits, width, height};
  if (isPreview) {
    (void)decoder.decodePreview(rows);
    // A preview of only the colours 0, 1, 6, 7, 8, 9, 14 and 15 is grey:
    // its black entries 7, 8 and 15 become the greys they stand for.
    const std::size_t area = shape.stride * static_cast<std::size_t>(height);
    const bool grey =
        std::all_of(pixels, pixels + area, [](std::uint8_t b) { return ((b + 1) & 6) == 0; });
    if (grey) {
      // Locks are counted, so this second lock and its unlock below leave pixels valid until the
      // last GlobalUnlock.
      auto* bytes = static_cast<std::uint8_t*>(GlobalLock(dib));
      const struct {
        int entry;
        std::uint8_t level;
      } greys[] = {{7, 192}, {8, 128}, {15, 255}};
      for (const auto& g : greys) {
        // The table can be shorter than 16 entries. With 8 colours only entry 7 exists, and 8 and
        // 15 are passed over.
        if (g.entry >= shape.colours) continue;
        std::uint8_t* e = bytes + kDibInfoHeaderSize + kDibEntrySize * g.entry;
        // Only entries that are fully black change, and only in this DIB's table. The picture's
        // own palette_ stays as it is.
        if (e[0] == 0 && e[1] == 0 && e[2] == 0) e[0] = e[1] = e[2] = g.level;
      }
      GlobalUnlock(dib);
    }
  } else if (decoder.hasData()) {
    (void)decoder.decodeTile(*this, rows);
  } else {
    rows.fill(decoder.colour());
  }
  GlobalUnlock(dib);
  return dib;
}

bool RIMAGE::tileTopLeftColour(int index, PaletteColour* colour) {
  if (openTile(index) == 0) return false;
  TileDecoder& decoder = TileDecoder::instance();
  // A one-colour tile is answered from the palette without making a DIB.
  if (!decoder.hasData()) {
    *colour = palette_[decoder.colour()];
    closeTile();
    return true;
  }
  const Rect rect = tileRect(index);
  const HGLOBAL dib = makeTileDib(kDepth8, rect.right - rect.left, rect.bottom - rect.top, false);
  closeTile();
  if (dib == nullptr) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(dib));
  const std::uint32_t height = getLe32(bytes + kDibHeightAt);
  const std::uint32_t colours = getLe32(bytes + kDibColoursUsedAt);
  // Rows are padded to four bytes: a width of 13 gives (104 + 31) / 32 * 4 = 16 bytes.
  const std::size_t stride = (getLe32(bytes + kDibWidthAt) * 8 + 31) / 32 * 4;
  // The top row is the last one stored.
  const std::uint8_t index8 =
      bytes[kDibInfoHeaderSize + kDibEntrySize * colours + (height - 1) * stride];
  *colour = palette_[index8];
  GlobalUnlock(dib);
  GlobalFree(dib);
  return true;
}

}  // namespace norvane
