#pragma once
// Drawing objects as 32-bit handles (0 is none): pens, brushes, fonts,
// bitmaps and regions, with their descriptions read back by GetObject and
// the stock objects, which DeleteObject leaves alone. Colours are 0x00BBGGRR.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/ui/UiMessages.h"

class QImage;
class QRegion;

namespace norvane {

using GdiHandle = uint32_t;
using ColorRef = uint32_t;

inline constexpr ColorRef Rgb(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int RedOf(ColorRef c) { return c & 0xFF; }
inline constexpr int GreenOf(ColorRef c) { return (c >> 8) & 0xFF; }
inline constexpr int BlueOf(ColorRef c) { return (c >> 16) & 0xFF; }
inline constexpr ColorRef kInvalidColor = 0xFFFFFFFF;

// Object types (GetObjectType).
inline constexpr int kObjPen = 1;
inline constexpr int kObjBrush = 2;
inline constexpr int kObjDc = 3;
inline constexpr int kObjFont = 6;
inline constexpr int kObjBitmap = 7;
inline constexpr int kObjRegion = 8;
inline constexpr int kObjMemoryDc = 10;

// Pen styles.
inline constexpr int kPsSolid = 0;
inline constexpr int kPsDash = 1;
inline constexpr int kPsDot = 2;
inline constexpr int kPsDashDot = 3;
inline constexpr int kPsDashDotDot = 4;
inline constexpr int kPsNull = 5;
inline constexpr int kPsInsideFrame = 6;

// Brush styles and hatches.
inline constexpr uint32_t kBsSolid = 0;
inline constexpr uint32_t kBsNull = 1;
inline constexpr uint32_t kBsHatched = 2;
inline constexpr uint32_t kBsPattern = 3;
inline constexpr int kHsHorizontal = 0;
inline constexpr int kHsVertical = 1;
inline constexpr int kHsFDiagonal = 2;
inline constexpr int kHsBDiagonal = 3;
inline constexpr int kHsCross = 4;
inline constexpr int kHsDiagCross = 5;

// Stock objects.
inline constexpr int kWhiteBrush = 0;
inline constexpr int kLtGrayBrush = 1;
inline constexpr int kGrayBrush = 2;
inline constexpr int kDkGrayBrush = 3;
inline constexpr int kBlackBrush = 4;
inline constexpr int kNullBrush = 5;
inline constexpr int kWhitePen = 6;
inline constexpr int kBlackPen = 7;
inline constexpr int kNullPen = 8;
inline constexpr int kOemFixedFont = 10;
inline constexpr int kAnsiFixedFont = 11;
inline constexpr int kAnsiVarFont = 12;
inline constexpr int kSystemFont = 13;
inline constexpr int kDeviceDefaultFont = 14;
inline constexpr int kSystemFixedFont = 16;
inline constexpr int kDefaultGuiFont = 17;

// Character sets and font weights.
inline constexpr uint8_t kAnsiCharset = 0;
inline constexpr uint8_t kDefaultCharset = 1;
inline constexpr uint8_t kSymbolCharset = 2;
inline constexpr uint8_t kOemCharset = 255;
inline constexpr int kFwNormal = 400;
inline constexpr int kFwBold = 700;
inline constexpr uint8_t kFixedPitch = 1;
inline constexpr uint8_t kVariablePitch = 2;
inline constexpr uint8_t kFfRoman = 0x10;
inline constexpr uint8_t kFfSwiss = 0x20;
inline constexpr uint8_t kFfModern = 0x30;

struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size&) const = default;
};

struct LogPen {
  int style = kPsSolid;
  Point width;  // x is the width; 0 is one pixel whatever the mapping
  ColorRef color = 0;
};

struct LogBrush {
  uint32_t style = kBsSolid;
  ColorRef color = 0;
  uintptr_t hatch = 0;  // the hatch style, or the pattern bitmap's handle
};

struct LogFont {
  int height = 0;  // negative: the character height; positive: the cell height
  int width = 0;
  int escapement = 0;
  int orientation = 0;
  int weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = kDefaultCharset;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  char16_t faceName[32] = {};
};

struct BitmapInfo {
  int type = 0;
  int width = 0;
  int height = 0;
  int widthBytes = 0;  // bytes per row, rounded up to a 16-bit word
  uint16_t planes = 1;
  uint16_t bitsPixel = 0;
  void* bits = nullptr;  // never given out
};

// Creation; 0 when the description cannot be built.
GdiHandle CreatePen(int style, int width, ColorRef color);
GdiHandle CreatePenIndirect(const LogPen& pen);
GdiHandle CreateSolidBrush(ColorRef color);
GdiHandle CreateHatchBrush(int hatch, ColorRef color);
// An 8 x 8 pattern from the top left of a bitmap (a copy is kept); a
// monochrome one draws its 0 bits in the text colour and its 1 bits in the
// background colour of the DC it fills.
GdiHandle CreatePatternBrush(GdiHandle bitmap);
GdiHandle CreateBrushIndirect(const LogBrush& brush);
GdiHandle CreateFontIndirect(const LogFont& font);
// The description CreateFont makes of its arguments (the face cut to 31
// characters).
LogFont DescribeFont(int height, int width, int escapement, int orientation, int weight,
                     bool italic, bool underline, bool strikeOut, uint8_t charSet,
                     uint8_t outPrecision, uint8_t clipPrecision, uint8_t quality,
                     uint8_t pitchAndFamily, std::u16string_view face);
GdiHandle CreateFont(int height, int width, int escapement, int orientation, int weight,
                     bool italic, bool underline, bool strikeOut, uint8_t charSet,
                     uint8_t outPrecision, uint8_t clipPrecision, uint8_t quality,
                     uint8_t pitchAndFamily, std::u16string_view face);
// A device-dependent bitmap of 1 (monochrome) or 24/32 bits per pixel.
// bits (may be null: cleared) holds size bytes of rows of widthBytes
// each, top row first; too few bytes for the size refuses it.
GdiHandle CreateBitmap(int width, int height, uint16_t planes, uint16_t bitsPixel, const void* bits,
                       size_t size);
// A bitmap of 4 or 8 bits per pixel whose pixels index colours (at most
// 2^bitsPixel entries; an index past the table shows black). Rows as for
// CreateBitmap, the high nibble first in 4-bit rows.
GdiHandle CreateIndexedBitmap(int width, int height, uint16_t bitsPixel, const void* bits,
                              size_t size, const ColorRef* colours, int colourCount);
// The bitmap's rows in its own depth (widthBytes each, top row first) into
// bits; with null bits the size needed; 0 when there is no bitmap or size
// is too small. Indexed pixels keep their index while they still show its
// colour; pixels drawn over take the table's nearest colour.
size_t GetBitmapBits(GdiHandle bitmap, size_t size, void* bits);
// The colour table of an indexed bitmap (up to max entries; out may be
// null): its entry count, 0 for other bitmaps.
int GetBitmapColorTable(GdiHandle bitmap, ColorRef* out, int max);
GdiHandle CreateRectRgn(int left, int top, int right, int bottom);

bool DeleteObject(GdiHandle object);
GdiHandle GetStockObject(int index);
int GetObjectType(GdiHandle object);
// Copies the description (LogPen, LogBrush, LogFont, BitmapInfo) into
// buffer; with a null buffer, returns the size needed; 0 on failure.
int GetObject(GdiHandle object, int size, void* buffer);

// Region results and combinations.
inline constexpr int kRegionError = 0;
inline constexpr int kNullRegion = 1;
inline constexpr int kSimpleRegion = 2;
inline constexpr int kComplexRegion = 3;
inline constexpr int kRgnAnd = 1;
inline constexpr int kRgnOr = 2;
inline constexpr int kRgnXor = 3;
inline constexpr int kRgnDiff = 4;
inline constexpr int kRgnCopy = 5;
int CombineRgn(GdiHandle destination, GdiHandle first, GdiHandle second, int mode);
int GetRgnBox(GdiHandle region, Rect* box);
// Moves the region by dx, dy; its kind, or kRegionError for no region.
int OffsetRgn(GdiHandle region, int dx, int dy);
bool PtInRegion(GdiHandle region, int x, int y);

namespace gdi_internal {

// For the drawing layer. The image of a bitmap (RGB32; monochrome ones hold
// only black and white) and its depth; null for no bitmap.
QImage* BitmapImage(GdiHandle bitmap);
int BitmapDepth(GdiHandle bitmap);
GdiHandle AdoptBitmap(const QImage& image, int bitsPixel);
// A new bitmap of the same pixels, depth and, for an indexed one, colour
// table and indices; 0 for no bitmap.
GdiHandle CopyBitmap(GdiHandle bitmap);
bool PenOf(GdiHandle pen, LogPen* out);
// A brush's 8 x 8 pattern: fixed colours, or for a monochrome pattern
// whether each pixel is a 1 bit (drawn in the background colour).
struct BrushPattern {
  uint32_t style = kBsSolid;
  bool monochrome = false;
  bool hatchSet[8][8] = {};  // hatch brushes: pixels of the hatch lines
  uint32_t rgb[8][8] = {};   // QRgb values of pattern brushes
  ColorRef color = 0;
};
bool BrushOf(GdiHandle brush, BrushPattern* out);
bool FontOf(GdiHandle font, LogFont* out);
const QRegion* RegionOf(GdiHandle region);
int RegionKind(const QRegion& region);
bool IsStock(GdiHandle object);

}  // namespace gdi_internal
}  // namespace norvane
