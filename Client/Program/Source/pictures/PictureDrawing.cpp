/*
 * Draws pictures into fields of a record's face. A field's references are looked up or asked for,
 * the chosen object's picture is fitted and centred in the field, and either its preview or its
 * visible tiles are drawn. Tiles pass through the shared ImageDrawCache, where they are decoded at
 * their own size and, if enlarged, kept as a resampled copy too. Missing tiles are requested and
 * shown as a pattern, and the placeholder flag records that the face is incomplete. The shared
 * TileDecoder holds one tile at a time, so each decoding opens and closes its tile before the
 * next.
 */
#include "Client/Program/Source/pictures/PictureDrawing.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>
#include <string_view>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/pictures/DibScaling.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/ImageDrawCache.h"
#include "Client/Program/Source/pictures/PictureDisplay.h"
#include "Client/Program/Source/pictures/PictureWatch.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/TileDecoder.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/drawing/MemoryDC.h"
#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

constexpr std::uint32_t kTileErrorTexts = 26264;
// The decode error of a damaged tile.
constexpr int kDamagedPictureError = 9;
// Cached copies are halved until their 24-bit pixels fit in this.
constexpr std::int64_t kLargestCachedBytes = 16700000;

int FloorMultiple(int value, int step) {
  const int rounded = value / step * step;
  // Division rounds towards zero, which is upwards for negative values. For -5 and step 16 it
  // gives 0, which is above -5, so one step is taken off and the result is -16.
  return rounded > value ? rounded - step : rounded;
}

int ScaleEdge(int offset, int length, int whole) {
  if (whole <= 0) return 0;
  // Neighbouring tiles work out their common edge from the same offset and so meet without gap or
  // overlap. Edge 64 of a picture 100 wide, drawn 33 wide, falls on 21 for both. The product is
  // 64-bit because two large ints would overflow.
  return static_cast<int>(std::int64_t{offset} * length / whole);
}

// Stretches a packed DIB (handed over, freed here) into target.
bool StretchPackedDib(DcHandle dc, const Rect& target, HGLOBAL dib, int width, int height) {
  if (dib == nullptr) return false;
  const auto* bytes = static_cast<const char*>(GlobalLock(dib));
  int drawn = 0;
  if (bytes != nullptr) {
    drawn = StretchPaintDIB(dc, target.left, target.top, target.width(), target.height(),
                            std::string_view(bytes, GlobalSize(dib)), width, height, false, false);
    GlobalUnlock(dib);
  }
  // The DIB is freed whether or not it was drawn, so the caller must not use the handle again.
  GlobalFree(dib);
  return drawn != 0;
}

void FillPlaceholder(DcHandle dc, const Rect& rect, ColorRef text, ColorRef back) {
  // The pattern brush takes its two colours from the device context, so they are set for the fill
  // and put back afterwards.
  const ColorRef oldText = SetTextColor(dc, text);
  const ColorRef oldBack = SetBkColor(dc, back);
  FillRect(dc, rect, GetPatternBrush());
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
}

// A tile that could not be decoded: its error text (the client's string
// 26264 + error / 2) repeated over its area, white on black.
void DrawTileError(DcHandle dc, const Rect& rect, int error) {
  char text[31] = {};
  const int length =
      LoadStringParts(kTileErrorTexts + static_cast<std::uint32_t>(error / 2), text, sizeof text);
  // A negative length from the text loader becomes an empty text, which is then drawn as plain
  // black cells.
  const std::string_view shown(text, static_cast<std::size_t>(std::max(length, 0)));
  // The saved state brings back the font, colours and clipping changed below.
  const int saved = SaveDC(dc);
  SelectObject(dc, GetStockObject(kDeviceDefaultFont));
  SetTextColor(dc, Rgb(255, 255, 255));
  SetBkColor(dc, Rgb(0, 0, 0));
  SetBkMode(dc, kOpaque);
  IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
  Size extent;
  GetTextExtentPoint32A(dc, shown, &extent);
  // The width is rounded up to a multiple of 16, so a text 50 wide gets cells of 64. An empty text
  // still gets cells of 16 by 16, as steps of 0 would never end the loops.
  const int cellWidth = extent.cx > 0 ? (extent.cx + 15) / 16 * 16 : 16;
  const int cellHeight = extent.cy > 0 ? extent.cy : 16;
  // Cells start at multiples of their size, not at the tile's corner, so the texts of neighbouring
  // damaged tiles line up. The clipping cuts off what lies outside the tile.
  const int left = FloorMultiple(rect.left, cellWidth);
  for (int y = FloorMultiple(rect.top, cellHeight); y < rect.bottom; y += cellHeight) {
    for (int x = left; x < rect.right; x += cellWidth) {
      // The text can be narrower than its cell, so the whole cell is blackened first.
      FillRect(dc, Rect{x, y, x + cellWidth, y + cellHeight}, GetStockObject(kBlackBrush));
      TextOutA(dc, x, y, shown);
    }
  }
  RestoreDC(dc, saved);
}

// The record's picture holder learns which picture the field shows, and
// repaints the field when the picture's header or tiles arrive.
void ShowInField(const formats::FieldObjectDrawing& drawing, RIMAGE* picture) {
  if (drawing.pictures == nullptr || drawing.field < 0) return;
  PictureWatch* watch = PictureWatch::of(picture);
  if (picture != nullptr && watch == nullptr) return;  // out of memory: no repaint
  try {
    // A null watch is passed on as well, for a field that shows no picture.
    drawing.pictures->setField(static_cast<std::int16_t>(drawing.field), watch);
  } catch (const std::bad_alloc&) {
    // A watch that nobody holds goes again.
    if (watch != nullptr) {
      watch->retain();
      watch->release();
    }
  }
}

// Decodes the tile into a cache entry at its own size: null when it is
// missing (it has been asked for).
DrawCacheEntry* DecodeIntoCache(RIMAGE* picture, int tile, int depth, const Rect& own) {
  ImageDrawCache& cache = ImageDrawCache::instance();
  // The slot is taken before the tile is opened and is filled in only when the tile is here. The
  // entry then ends up in one of three ways: solid with a colour, an error number, or a DIB in
  // memory. DrawTile and ResampleIntoCache tell them apart by these fields.
  DrawCacheEntry* entry = cache.take();
  if (picture->openTile(tile) == 0) return nullptr;  // the slot stays free
  cache.countDecode();
  // Picture, depth, tile and size are together what cache.find looks for. The size is the tile's
  // own, which lets DrawTile find this entry for any target size.
  entry->picture = picture;
  entry->depth = depth;
  entry->tile = tile;
  entry->width = own.width();
  entry->height = own.height();
  TileDecoder& decoder = TileDecoder::instance();
  if (!decoder.hasData()) {
    entry->solid = true;
    entry->colour = decoder.colour();
  } else {
    entry->memory =
        picture->makeTileDib(depth, own.width(), own.height(), tile == kPreviewTile, &entry->error);
    entry->bytes = entry->memory != nullptr ? GlobalSize(entry->memory) : 0;
    // Nothing made, no error: out of memory, shown as colour 0.
    if (entry->memory == nullptr && entry->error == 0) entry->solid = true;
  }
  // makeTileDib reads from the opened tile, so it is closed only here, for one-colour tiles too.
  picture->closeTile();
  return entry;
}

// A copy of the own-size entry resampled to wanted, in an entry of its
// own; null when it cannot be made.
DrawCacheEntry* ResampleIntoCache(RIMAGE* picture, int tile, int depth, const Rect& own,
                                  const Size& wanted) {
  ImageDrawCache& cache = ImageDrawCache::instance();
  DrawCacheEntry* scaled = cache.take();
  // Taking the slot may have let the own-size entry go.
  DrawCacheEntry* source = cache.find(picture, depth, tile, own.width(), own.height());
  // One-colour and damaged tiles have no memory and cannot be resampled.
  if (source == nullptr || source->memory == nullptr) return nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(source->memory));
  std::size_t size = 0;
  std::uint8_t* copy =
      bytes != nullptr ? ResampleDib(bytes, GlobalSize(source->memory), wanted.cx, wanted.cy, &size)
                       : nullptr;
  GlobalUnlock(source->memory);
  cache.countResample();
  // The slot's fields are set only after this point, so a failed copy does not leave an entry that
  // could be found without pixels.
  if (copy == nullptr) return nullptr;
  scaled->picture = picture;
  scaled->depth = depth;
  scaled->tile = tile;
  scaled->width = wanted.cx;
  scaled->height = wanted.cy;
  // A resampled copy keeps its pixels in dib and a decoded tile in memory. StretchEntry looks at
  // dib first.
  scaled->dib = copy;
  scaled->bytes = size;
  return scaled;
}

bool StretchEntry(DcHandle dc, const Rect& rect, const DrawCacheEntry& entry) {
  if (entry.dib != nullptr) {
    // The entry's width and height describe the stored pixels and rect the target, so one entry
    // serves targets of different sizes.
    return StretchPaintDIB(dc, rect.left, rect.top, rect.width(), rect.height(),
                           std::string_view(reinterpret_cast<const char*>(entry.dib), entry.bytes),
                           entry.width, entry.height, false, false) != 0;
  }
  const auto* bytes = static_cast<const char*>(GlobalLock(entry.memory));
  if (bytes == nullptr) return false;
  const int drawn = StretchPaintDIB(dc, rect.left, rect.top, rect.width(), rect.height(),
                                    std::string_view(bytes, GlobalSize(entry.memory)), entry.width,
                                    entry.height, false, false);
  GlobalUnlock(entry.memory);
  return drawn != 0;
}

// The preview in area when it is here (true), or asked for and on its way
// (true: the picture's holders hear when it comes); false when the whole
// picture must be drawn.
bool DrawPreviewIfReady(RIMAGE* picture, DcHandle dc, const Rect& area, int depth) {
  const int state = picture->tileState(kPreviewTile);
  // A state above kTilePresent means the preview cannot be used, and the caller goes on to the
  // whole picture.
  if (state > kTilePresent) return false;
  if (state == kTilePresent) return DrawTile(picture, dc, area, kPreviewTile, depth, true) == 0;
  // A preview already on its way is not asked for again. In both cases nothing is painted in the
  // area now, and true keeps the caller from fetching all the tiles instead.
  if (state < kTileRequested) picture->requestTile(kPreviewTile);
  return true;
}

// Halves downwards for negative values too: -3 gives -2 and -4 gives -2. Plain division would give
// -1 for -3 and shift the centre of pictures larger than their rectangle.
int FloorHalf(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

}  // namespace

// Gives the largest size inside rect that keeps the picture's proportions, counting different
// resolutions across and down. The result is empty for a null picture, an empty rect, or a size or
// resolution of 0.
Size FitPictureSize(const RIMAGE* picture, const Rect& rect) {
  if (picture == nullptr || rect.width() <= 0 || rect.height() <= 0) return {};
  std::int64_t v = std::int64_t{picture->resolutionX()} * picture->height();
  std::int64_t u = std::int64_t{picture->resolutionY()} * picture->width();
  if (v <= 0 || u <= 0) return {};
  // The true proportions are width to height as u to v, and dividing by the common divisor keeps
  // the products below small. A picture of 200 by 100 at equal resolutions gives u = 2 and v = 1.
  const std::int64_t divisor = std::gcd(v, u);
  if (divisor > 1) {
    v /= divisor;
    u /= divisor;
  }
  const std::int64_t w = rect.width();
  const std::int64_t h = rect.height();
  // The smaller product belongs to the side that limits the size. For u = 2, v = 1 and a rect of
  // 100 by 100, m is the smaller of 100 and 200, so the result is 100 wide and 50 high.
  const std::int64_t m = std::min(w * v, h * u);
  return {static_cast<int>(std::min((m + v / 2) / v, w)),
          static_cast<int>(std::min((m + u / 2) / u, h))};
}

Rect CentreRect(const Rect& rect, int width, int height) {
  const int left = rect.left + FloorHalf(rect.width() - width);
  const int top = rect.top + FloorHalf(rect.height() - height);
  return {left, top, left + width, top + height};
}

Size CachedTileSize(const Rect& rect, const Rect& own) {
  std::int64_t width = rect.width();
  std::int64_t height = rect.height();
  // Both sides are halved together, so the proportions stay. A target of 4000 by 3000 needs
  // 36,000,000 bytes and is cached at 2000 by 1500, which needs 9,000,000.
  while (width * height * 3 > kLargestCachedBytes) {
    width /= 2;
    height /= 2;
  }
  // If either side is smaller than the tile, the tile's own size is used. Reduced tiles therefore
  // get no copy of their own and are stretched from the decoded one at each drawing.
  if (width < own.width() || height < own.height()) return {own.width(), own.height()};
  return {static_cast<int>(width), static_cast<int>(height)};
}

// Returns -1 only when the tile is not here and the caller has to show a placeholder. Damaged
// tiles and failed drawings return 0, as something has been painted for them.
int DrawTile(RIMAGE* picture, DcHandle dc, const Rect& rect, int tile, int depth, bool noRescale) {
  if (picture == nullptr) return 0;
  if (tile == kPreviewTile) noRescale = true;
  // The depth is part of what the cache is searched by, so the automatic depth is settled before
  // the first search.
  if (depth == kDepthAutomatic) depth = picture->isPhotographic() ? kDepth24 : kDepth4;
  ImageDrawCache& cache = ImageDrawCache::instance();
  const Rect own = picture->tileRect(tile);
  const Size wanted = CachedTileSize(rect, own);
  DrawCacheEntry* entry = cache.find(picture, depth, tile, wanted.cx, wanted.cy);
  // The search goes from cheap to costly: the copy at the wanted size, then the decoded tile, and
  // only then a new decoding.
  if (entry == nullptr) entry = cache.find(picture, depth, tile, own.width(), own.height());
  if (entry == nullptr) entry = DecodeIntoCache(picture, tile, depth, own);
  if (entry == nullptr) return -1;
  if (!entry->solid && entry->error == 0 && !noRescale &&
      (entry->width != wanted.cx || entry->height != wanted.cy)) {
    DrawCacheEntry* scaled = ResampleIntoCache(picture, tile, depth, own, wanted);
    // Without the copy the own-size entry is stretched, when it is still
    // there.
    if (scaled == nullptr) {
      // Taking a slot for the copy may have thrown out the very entry that the pointer refers to,
      // so it is searched for again instead of being used.
      entry = cache.find(picture, depth, tile, own.width(), own.height());
      if (entry == nullptr) {
        FillRect(dc, rect, GetSysColorBrush(kColorBtnFace));
        return 0;
      }
    } else {
      entry = scaled;
    }
  }
  // This comes after the decoding, so a call with an empty rect still brings the tile into the
  // cache or requests it.
  if (rect.width() <= 0 || rect.height() <= 0) return 0;
  if (entry->error != 0) {
    DrawTileError(dc, rect, entry->error);
    return 0;
  }
  if (entry->solid) {
    // The entry keeps only the colour number, and the colour itself is looked up in the picture's
    // palette at each drawing.
    const PaletteColour colour = picture->palette()[entry->colour];
    const GdiHandle brush = CreateSolidBrush(Rgb(colour.red, colour.green, colour.blue));
    FillRectClipped(dc, rect, brush);
    DeleteObject(brush);
  } else if (!StretchEntry(dc, rect, *entry)) {
    FillRect(dc, rect, GetSysColorBrush(kColorBtnFace));
  }
  return 0;
}

bool DrawPicture(RIMAGE* picture, DcHandle dc, const Rect& rect, int depth,
                 ColorRef placeholderText, ColorRef placeholderBack, bool noRescale) {
  if (picture == nullptr || rect.width() <= 0 || rect.height() <= 0) return true;
  // A new picture of at most one tile is drawn from a fresh DIB and does not pass through the
  // cache. makeDib gives null while its tiles are not built, and the result is then false.
  if (picture->kind() == kImageNew && picture->tileCount() <= 1) {
    return StretchPackedDib(dc, rect, picture->makeDib(depth), picture->width(), picture->height());
  }
  bool whole = true;
  for (int index = 0; index < picture->tileCount(); ++index) {
    const Rect tile = picture->tileRect(index);
    const Rect target{rect.left + ScaleEdge(tile.left, rect.width(), picture->width()),
                      rect.top + ScaleEdge(tile.top, rect.height(), picture->height()),
                      rect.left + ScaleEdge(tile.right, rect.width(), picture->width()),
                      rect.top + ScaleEdge(tile.bottom, rect.height(), picture->height())};
    // Tiles scaled away to nothing or outside the visible part are left out before DrawTile, so
    // they are not requested either and do not make the picture count as incomplete.
    if (target.width() <= 0 || target.height() <= 0 || !IsRectVisibleInDC(dc, target)) continue;
    if (DrawTile(picture, dc, target, index, depth, noRescale) < 0) {
      // The loop goes on after a missing tile, so that the other visible tiles are drawn or
      // requested in the same pass.
      whole = false;
      FillPlaceholder(dc, target, placeholderText, placeholderBack);
    }
  }
  return whole;
}

bool DrawPictureInField(RIMAGE* picture, DcHandle dc, const Rect& rect, GdiHandle background) {
  if (picture != nullptr && picture->loadFailed() && !picture->headerKnown()) {
    // A picture the server cannot give: the mark of a damaged picture.
    DrawTileError(dc, rect, kDamagedPictureError);
    return true;
  }
  const Size fitted = FitPictureSize(picture, rect);
  const Rect area = CentreRect(rect, fitted.cx, fitted.cy);
  if (background != 0) {
    const int saved = SaveDC(dc);
    // The picture's area is cut out of the clipping first, so the background is painted only
    // around it. The restored state lifts the cut before the picture is drawn.
    ExcludeClipRect(dc, area.left, area.top, area.right, area.bottom);
    FillRectClipped(dc, rect, background);
    RestoreDC(dc, saved);
  }
  // A null picture was given the size 0 by FitPictureSize, so it leaves here, before the picture
  // is used below.
  if (area.width() <= 0 || area.height() <= 0 || !IsRectVisibleInDC(dc, area)) return true;
  const int depth = DisplayClass() == kDisplayFewColours ? kDepth4 : kDepth24;
  // The preview serves when it covers the area, or when the area is below
  // an eighth of the picture each way and the preview at least half of it.
  const Rect preview = picture->tileRect(kPreviewTile);
  const bool covers = preview.width() >= area.width() && preview.height() >= area.height();
  // A picture of 3200 by 2400 in an area of 300 by 225 qualifies, since 2400 is below 3200 and
  // 1800 below 2400. The preview must then be at least 150 by 113.
  const bool small = std::int64_t{area.width()} * 8 < picture->width() &&
                     std::int64_t{area.height()} * 8 < picture->height() &&
                     std::int64_t{preview.width()} * 2 >= area.width() &&
                     std::int64_t{preview.height()} * 2 >= area.height();
  // If the preview is unusable or could not be drawn, the tiles of the whole picture are drawn
  // instead.
  if ((covers || small) && DrawPreviewIfReady(picture, dc, area, depth)) return true;
  const ColorRef back = GetSysColor(kColorBtnShadow);
  return DrawPicture(picture, dc, area, depth, Rgb(0, 0, 0), back);
}

void DrawRemovedCross(DcHandle dc, const Rect& rect) {
  // The corners lie within 97 units of the centre in a window of 200, so the cross leaves a narrow
  // margin. The last point repeats the first.
  static constexpr Point kCross[13] = {{-87, 97}, {0, 10},   {87, 97}, {97, 87},   {10, 0},
                                       {97, -87}, {87, -97}, {0, -10}, {-87, -97}, {-97, -87},
                                       {-10, 0},  {-97, 87}, {-87, 97}};
  const int saved = SaveDC(dc);
  const GdiHandle pen = CreatePen(kPsSolid, 4, Rgb(255, 0, 0));
  const GdiHandle brush = CreateSolidBrush(Rgb(192, 0, 0));
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  // This mode keeps units equally long in both directions, so the cross is not distorted in an
  // oblong field. It needs the window extent set before the viewport extent, which it adjusts.
  SetMapMode(dc, kMmIsotropic);
  SetWindowExtEx(dc, 200, 200, nullptr);
  SetViewportExtEx(dc, rect.width(), rect.height(), nullptr);
  SetViewportOrgEx(dc, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, nullptr);
  Polygon(dc, kCross, 13);
  // Restoring selects the former pen and brush again. Only then can these two be deleted, as
  // objects in use by a device context must not be.
  RestoreDC(dc, saved);
  DeleteObject(pen);
  DeleteObject(brush);
}

void DrawFieldObjectsOnFace(const formats::FieldObjectDrawing& drawing) {
  DrawingSurface* surface = drawing.surface;
  if (surface == nullptr) return;
  const DcHandle dc = surface->outputDc;
  Rect rect = drawing.rectangle;
  // The field's rectangle is moved by the surface's offsets into the coordinates of the output
  // device context.
  rect.left -= surface->offsetX;
  rect.right -= surface->offsetX;
  rect.top -= surface->offsetY;
  rect.bottom -= surface->offsetY;
  // A field out of sight ends here, before its references or its picture's tiles are asked for.
  if (!IsRectVisibleInDC(dc, rect)) return;
  const GdiHandle background =
      drawing.fontSet != nullptr ? static_cast<GdiHandle>(drawing.fontSet->words[kWordBrushes + 1])
                                 : GetStockObject(kWhiteBrush);
  const int kind = (drawing.flags & 0x80) != 0 ? fieldobjects::kObjectReferences
                                               : fieldobjects::kPictureReferences;
  fieldobjects::FieldObjectEntry* entry =
      fieldobjects::GetFieldObjectEntry(kind, drawing.record, drawing.field);
  if (entry == nullptr && drawing.request != nullptr && drawing.field > 0) {
    // The field's references have not come yet: they are asked for with
    // the face's other missing fields, and the face is painted again when
    // they arrive.
    const auto field = static_cast<std::uint16_t>(drawing.field);
    if (drawing.request->fieldState(field) < fieldobjects::kFieldTextHere) {
      (void)drawing.request->wantField(field);
      // The flag tells that the face was drawn with something still missing.
      formats::SetPlaceholdersDrawn(true);
    }
  }
  fieldobjects::FieldObject* object =
      entry != nullptr ? fieldobjects::ObjectAt(entry->current(), drawing.shownObject) : nullptr;
  // Something is shown only when the object exists, has not been removed and has a picture.
  // Otherwise the field gets its background, with the red cross on top for a removed object.
  const bool shown = object != nullptr && !object->isRemoved() && object->picture() != nullptr;
  // This comes before the drawing that may request tiles, so the holder already knows the picture
  // when they arrive.
  ShowInField(drawing, shown ? object->picture() : nullptr);
  if (!shown) {
    FillRectClipped(dc, rect, background);
    if (object != nullptr && object->isRemoved()) DrawRemovedCross(dc, rect);
    return;
  }
  // False means that at least one visible tile was missing, or that a new picture could not be
  // drawn.
  if (!DrawPictureInField(object->picture(), dc, rect, background)) {
    formats::SetPlaceholdersDrawn(true);
  }
}

}  // namespace norvane
