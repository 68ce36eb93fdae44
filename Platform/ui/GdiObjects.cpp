/*
 * Keeps pens, brushes, fonts, bitmaps and regions in one table and hands out integer handles to
 * them. Creation functions check their arguments, build the object and register it through add;
 * later calls look the handle up, and those that need a certain kind treat a handle of another
 * kind like a missing one. Bitmaps hold RGB32 pixels whatever their depth, which counts again when
 * rows are converted in or out. Stock objects live in the same table and are made on first
 * request. The table has no lock.
 */
#include "Platform/ui/GdiObjects.h"

#include <QImage>
#include <QRegion>
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <variant>
#include <vector>

namespace norvane {
namespace {

struct PenObject {
  LogPen pen;
};
// The description stays as the caller gave it, for GetObject, while pattern holds what drawing
// needs, worked out once in CreateBrushIndirect.
struct BrushObject {
  LogBrush brush;
  gdi_internal::BrushPattern pattern;
};
struct FontObject {
  LogFont font;
};
// Writes through the pointer from BitmapImage change image but not indices, so PixelIndex checks a
// kept index against the pixel before using it.
struct BitmapObject {
  QImage image;
  int bitsPixel = 32;
  // Indexed bitmaps: the colour table and each pixel's index as created.
  std::vector<ColorRef> colours;
  // One entry per pixel at y * width + x, without row padding.
  std::vector<uint8_t> indices;
};
struct RegionObject {
  QRegion region;
};

using GdiObject = std::variant<PenObject, BrushObject, FontObject, BitmapObject, RegionObject>;

// A std::map leaves its elements in place when others come and go, so a pointer from find lasts
// until that object itself is deleted.
struct ObjectTable {
  std::map<GdiHandle, GdiObject> objects;
  GdiHandle next = 0x20000;
  // 0 means not made yet. The 18 slots cover indices 0 to kDefaultGuiFont (17) and must match the
  // bound in GetStockObject.
  GdiHandle stock[18] = {};
};

// The table is never destroyed, so handles can still be looked up while static objects are torn
// down at exit.
ObjectTable& table() {
  static auto* t = new ObjectTable();
  return *t;
}

// Handles count up from 0x20001. Once the counter wraps, the loop passes over 0, which means no
// object, and over handles in use, so two live objects never share one.
GdiHandle add(GdiObject object) {
  ObjectTable& t = table();
  do {
    ++t.next;
  } while (t.next == 0 || t.objects.count(t.next) != 0);
  t.objects.emplace(t.next, std::move(object));
  return t.next;
}

template <typename T>
T* find(GdiHandle handle) {
  auto it = table().objects.find(handle);
  return it == table().objects.end() ? nullptr : std::get_if<T>(&it->second);
}

// The pixels of the hatch lines of an 8 x 8 cell.
void hatchPixels(int hatch, bool set[8][8]) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The straight lines sit on the last row and last column, so repeated cells put them 8
      // pixels apart.
      bool horizontal = y == 7;
      bool vertical = x == 7;
      bool forward = x == y;       // top left to bottom right
      bool backward = x + y == 7;  // bottom left to top right
      switch (hatch) {
        case kHsHorizontal:
          set[y][x] = horizontal;
          break;
        case kHsVertical:
          set[y][x] = vertical;
          break;
        case kHsFDiagonal:
          set[y][x] = forward;
          break;
        case kHsBDiagonal:
          set[y][x] = backward;
          break;
        case kHsCross:
          set[y][x] = horizontal || vertical;
          break;
        // Only kHsDiagCross gets here: the cases above take 0 to 4, and CreateBrushIndirect
        // refuses larger values.
        default:
          set[y][x] = forward || backward;
          break;
      }
    }
  }
}

// Uses the ordinary creation functions, so only the slot in ObjectTable::stock marks the result as
// stock. An index with no case, such as 9 or 15, gives 0.
GdiHandle makeStock(int index) {
  switch (index) {
    case kWhiteBrush:
      return CreateSolidBrush(Rgb(255, 255, 255));
    case kLtGrayBrush:
      return CreateSolidBrush(Rgb(192, 192, 192));
    case kGrayBrush:
      return CreateSolidBrush(Rgb(128, 128, 128));
    case kDkGrayBrush:
      return CreateSolidBrush(Rgb(64, 64, 64));
    case kBlackBrush:
      return CreateSolidBrush(0);
    case kNullBrush:
      return CreateBrushIndirect(LogBrush{kBsNull, 0, 0});
    case kWhitePen:
      return CreatePen(kPsSolid, 0, Rgb(255, 255, 255));
    case kBlackPen:
      return CreatePen(kPsSolid, 0, 0);
    case kNullPen:
      return CreatePen(kPsNull, 0, 0);
    case kOemFixedFont:
    case kAnsiFixedFont:
    case kSystemFixedFont:
      return CreateFont(-13, 0, 0, 0, kFwNormal, false, false, false, kAnsiCharset, 0, 0, 0,
                        kFixedPitch | kFfModern, u"Courier New");
    case kSystemFont:
    case kDeviceDefaultFont:
      return CreateFont(16, 0, 0, 0, kFwBold, false, false, false, kAnsiCharset, 0, 0, 0,
                        kVariablePitch | kFfSwiss, u"System");
    case kAnsiVarFont:
    case kDefaultGuiFont:
      return CreateFont(-11, 0, 0, 0, kFwNormal, false, false, false, kDefaultCharset, 0, 0, 0,
                        kVariablePitch | kFfSwiss, u"MS Shell Dlg");
    default:
      return 0;
  }
}

}  // namespace

// The range test works because the style constants run without a gap from kPsSolid (0) to
// kPsInsideFrame (6).
GdiHandle CreatePenIndirect(const LogPen& pen) {
  if (pen.style < kPsSolid || pen.style > kPsInsideFrame || pen.width.x < 0) return 0;
  return add(PenObject{pen});
}

// The mask drops the colour's top byte, whereas CreatePenIndirect stores the colour exactly as
// passed.
GdiHandle CreatePen(int style, int width, ColorRef color) {
  return CreatePenIndirect(LogPen{style, Point{width, 0}, color & 0xFFFFFF});
}

// The other brush functions only fill in a LogBrush and come here. Nothing is registered until the
// style is checked and its pattern filled, so a refused brush leaves no entry behind.
GdiHandle CreateBrushIndirect(const LogBrush& brush) {
  BrushObject object{brush, {}};
  object.pattern.style = brush.style;
  object.pattern.color = brush.color & 0xFFFFFF;
  switch (brush.style) {
    case kBsSolid:
    case kBsNull:
      break;
    case kBsHatched:
      if (brush.hatch > kHsDiagCross) return 0;
      hatchPixels(static_cast<int>(brush.hatch), object.pattern.hatchSet);
      break;
    case kBsPattern: {
      const BitmapObject* bitmap = find<BitmapObject>(static_cast<GdiHandle>(brush.hatch));
      // The width test also keeps the modulo below from dividing by zero.
      if (bitmap == nullptr || bitmap->image.width() < 1) return 0;
      object.pattern.monochrome = bitmap->bitsPixel == 1;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // The modulo repeats a bitmap smaller than 8 x 8 to fill the cell: with a width of 3, x
          // = 7 reads column 1.
          QRgb pixel = bitmap->image.pixel(x % bitmap->image.width(), y % bitmap->image.height());
          object.pattern.rgb[y][x] = pixel | 0xFF000000u;
          object.pattern.hatchSet[y][x] = (pixel & 0xFFFFFF) != 0;  // a 1 bit
        }
      }
      break;
    }
    default:
      return 0;
  }
  return add(std::move(object));
}

GdiHandle CreateSolidBrush(ColorRef color) {
  return CreateBrushIndirect(LogBrush{kBsSolid, color, 0});
}

GdiHandle CreateHatchBrush(int hatch, ColorRef color) {
  if (hatch < 0) return 0;
  return CreateBrushIndirect(LogBrush{kBsHatched, color, static_cast<uintptr_t>(hatch)});
}

GdiHandle CreatePatternBrush(GdiHandle bitmap) {
  return CreateBrushIndirect(LogBrush{kBsPattern, 0, bitmap});
}

GdiHandle CreateFontIndirect(const LogFont& font) { return add(FontObject{font}); }

LogFont DescribeFont(int height, int width, int escapement, int orientation, int weight,
                     bool italic, bool underline, bool strikeOut, uint8_t charSet,
                     uint8_t outPrecision, uint8_t clipPrecision, uint8_t quality,
                     uint8_t pitchAndFamily, std::u16string_view face) {
  LogFont f;
  f.height = height;
  f.width = width;
  f.escapement = escapement;
  f.orientation = orientation;
  f.weight = weight;
  f.italic = italic;
  f.underline = underline;
  f.strikeOut = strikeOut;
  f.charSet = charSet;
  f.outPrecision = outPrecision;
  f.clipPrecision = clipPrecision;
  f.quality = quality;
  f.pitchAndFamily = pitchAndFamily;
  // The 32-character array starts zeroed and at most 31 are filled, so the name keeps its closing
  // zero.
  size_t n = std::min<size_t>(face.size(), 31);
  std::copy_n(face.data(), n, f.faceName);
  return f;
}

GdiHandle CreateFont(int height, int width, int escapement, int orientation, int weight,
                     bool italic, bool underline, bool strikeOut, uint8_t charSet,
                     uint8_t outPrecision, uint8_t clipPrecision, uint8_t quality,
                     uint8_t pitchAndFamily, std::u16string_view face) {
  return CreateFontIndirect(DescribeFont(height, width, escapement, orientation, weight, italic,
                                         underline, strikeOut, charSet, outPrecision, clipPrecision,
                                         quality, pitchAndFamily, face));
}

GdiHandle CreateBitmap(int width, int height, uint16_t planes, uint16_t bitsPixel, const void* bits,
                       size_t size) {
  if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000 || planes != 1) return 0;
  if (bitsPixel != 1 && bitsPixel != 24 && bitsPixel != 32) return 0;
  // Rows are padded to 16-bit words: 3 pixels at 24 bits are 72 bits, hence 10 bytes. The 64-bit
  // type matters for the size test below, since 32768 x 32768 pixels at 32 bits need 4294967296
  // bytes, more than 32 bits can hold.
  const int64_t rowBytes = (static_cast<int64_t>(width) * bitsPixel + 15) / 16 * 2;
  if (bits != nullptr && static_cast<int64_t>(size) < rowBytes * height) return 0;
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return 0;
  image.fill(bitsPixel == 1 ? qRgb(0, 0, 0) : qRgb(0, 0, 0));
  if (bits != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = bytes + rowBytes * y;
      auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) {
        if (bitsPixel == 1) {
          // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 and shifts it
          // right by 5.
          out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        } else {
          // Bytes come as blue, green, red. The fourth byte of a 32-bit pixel is ignored, and
          // GetBitmapBits returns it as 0.
          const uint8_t* p = row + x * (bitsPixel / 8);
          out[x] = qRgb(p[2], p[1], p[0]);
        }
      }
    }
  }
  return add(BitmapObject{std::move(image), bitsPixel});
}

GdiHandle CreateIndexedBitmap(int width, int height, uint16_t bitsPixel, const void* bits,
                              size_t size, const ColorRef* colours, int colourCount) {
  if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000) return 0;
  // Limiting the table to 16 or 256 entries keeps each table index within the pixel's bits, which
  // GetBitmapBits depends on when it packs two indices into a byte.
  if ((bitsPixel != 4 && bitsPixel != 8) || colours == nullptr || colourCount <= 0 ||
      colourCount > (1 << bitsPixel))
    return 0;
  const int64_t rowBytes = (static_cast<int64_t>(width) * bitsPixel + 15) / 16 * 2;
  if (bits != nullptr && static_cast<int64_t>(size) < rowBytes * height) return 0;
  BitmapObject object{QImage(width, height, QImage::Format_RGB32), bitsPixel,
                      std::vector<ColorRef>(colours, colours + colourCount),
                      std::vector<uint8_t>(static_cast<size_t>(width) * height, 0)};
  if (object.image.isNull()) return 0;
  const auto* bytes = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    auto* out = reinterpret_cast<QRgb*>(object.image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      uint8_t index = 0;
      if (bytes != nullptr) {
        const uint8_t byte = bytes[rowBytes * y + (bitsPixel == 8 ? x : x / 2)];
        index = bitsPixel == 8 ? byte : (x % 2 == 0 ? byte >> 4 : byte & 0x0F);
      }
      // The index is stored even when it lies past the table, so the rows read back as they were
      // passed in although the pixel shows black.
      object.indices[static_cast<size_t>(y) * width + x] = index;
      const ColorRef c = index < colourCount ? colours[index] : 0;
      out[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    }
  }
  return add(std::move(object));
}

namespace {

// The index a pixel of an indexed bitmap is written with.
uint8_t PixelIndex(const BitmapObject& b, int x, int y) {
  const QRgb pixel = reinterpret_cast<const QRgb*>(b.image.constScanLine(y))[x];
  const ColorRef shown = Rgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
  // A bitmap adopted at an indexed depth has no indices of its own: its
  // pixels are matched against the table (index 0 without one).
  const size_t at = static_cast<size_t>(y) * b.image.width() + x;
  if (at < b.indices.size()) {
    const uint8_t kept = b.indices[at];
    // Keeping the index matters when two entries have the same colour, because the search below
    // would return the first. An index past the table counts as unchanged while the pixel is still
    // black.
    if (kept < b.colours.size() ? b.colours[kept] == shown : shown == 0) return kept;
  }
  // Takes the least squared distance over the three channels: from (250, 5, 5) to (255, 0, 0) it
  // is 75. The strict comparison keeps the lowest index on a tie, and an empty table leaves 0.
  int best = 0;
  int64_t bestDistance = INT64_MAX;
  for (size_t i = 0; i < b.colours.size(); ++i) {
    const int dr = RedOf(b.colours[i]) - RedOf(shown);
    const int dg = GreenOf(b.colours[i]) - GreenOf(shown);
    const int db = BlueOf(b.colours[i]) - BlueOf(shown);
    const int64_t distance = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    if (distance < bestDistance) bestDistance = distance, best = static_cast<int>(i);
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

size_t GetBitmapBits(GdiHandle bitmap, size_t size, void* bits) {
  const BitmapObject* b = find<BitmapObject>(bitmap);
  if (b == nullptr) return 0;
  const int width = b->image.width();
  const int height = b->image.height();
  const size_t rowBytes = (static_cast<size_t>(width) * b->bitsPixel + 15) / 16 * 2;
  const size_t needed = rowBytes * height;
  if (bits == nullptr) return needed;
  if (size < needed) return 0;
  auto* out = static_cast<uint8_t*>(bits);
  // Clearing first is required: the 1-bit and 4-bit cases combine bits with |=, and row padding is
  // not written afterwards.
  std::memset(out, 0, needed);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = out + rowBytes * y;
    const auto* pixels = reinterpret_cast<const QRgb*>(b->image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      switch (b->bitsPixel) {
        case 1:
          // A monochrome bitmap may have been drawn on in other shades; a grey value of 128 or
          // more becomes a 1 bit.
          if (qGray(pixels[x]) >= 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
        case 4:
          // Indices 3 and 4 at x = 2 and x = 3 give the byte 0x34.
          row[x / 2] |= static_cast<uint8_t>(PixelIndex(*b, x, y) << (x % 2 == 0 ? 4 : 0));
          break;
        case 8:
          row[x] = PixelIndex(*b, x, y);
          break;
        default: {
          uint8_t* p = row + x * (b->bitsPixel / 8);
          p[0] = static_cast<uint8_t>(qBlue(pixels[x]));
          p[1] = static_cast<uint8_t>(qGreen(pixels[x]));
          p[2] = static_cast<uint8_t>(qRed(pixels[x]));
        }
      }
    }
  }
  return needed;
}

int GetBitmapColorTable(GdiHandle bitmap, ColorRef* out, int max) {
  const BitmapObject* b = find<BitmapObject>(bitmap);
  if (b == nullptr) return 0;
  const int count = static_cast<int>(b->colours.size());
  // The full count is returned even if max is smaller, so a caller can tell that the copy was cut
  // short.
  for (int i = 0; out != nullptr && i < std::min(count, max); ++i) out[i] = b->colours[i];
  return count;
}

GdiHandle CreateRectRgn(int left, int top, int right, int bottom) {
  // The edges may come in either order. QRect counts its bottom right corner as inside, hence the
  // - 1: edges 0 and 10 cover pixels 0 to 9. Equal edges give an empty region, which still gets a
  // handle.
  QRect rect(QPoint(std::min(left, right), std::min(top, bottom)),
             QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
  return add(RegionObject{QRegion(rect)});
}

bool DeleteObject(GdiHandle object) {
  // Stock objects report success but stay in the table, since GetStockObject goes on returning
  // their cached handles. An unknown handle gives false.
  if (gdi_internal::IsStock(object)) return true;
  return table().objects.erase(object) != 0;
}

GdiHandle GetStockObject(int index) {
  ObjectTable& t = table();
  if (index < 0 || index >= 18) return 0;
  if (t.stock[index] == 0) t.stock[index] = makeStock(index);
  return t.stock[index];
}

int GetObjectType(GdiHandle object) {
  auto it = table().objects.find(object);
  if (it == table().objects.end()) return 0;
  // The entries follow the order of the alternatives in GdiObject, because the variant's index
  // picks one. Change both together.
  static constexpr int kTypes[] = {kObjPen, kObjBrush, kObjFont, kObjBitmap, kObjRegion};
  return kTypes[it->second.index()];
}

namespace {

// memcpy needs a trivially copyable T. A buffer that is too small gets nothing rather than part of
// the value.
template <typename T>
int copyOut(const T& value, int size, void* buffer) {
  if (buffer == nullptr) return static_cast<int>(sizeof(T));
  if (size < static_cast<int>(sizeof(T))) return 0;
  std::memcpy(buffer, &value, sizeof(T));
  return static_cast<int>(sizeof(T));
}

}  // namespace

int GetObject(GdiHandle object, int size, void* buffer) {
  auto it = table().objects.find(object);
  if (it == table().objects.end()) return 0;
  GdiObject& o = it->second;
  if (auto* pen = std::get_if<PenObject>(&o)) return copyOut(pen->pen, size, buffer);
  if (auto* brush = std::get_if<BrushObject>(&o)) return copyOut(brush->brush, size, buffer);
  if (auto* font = std::get_if<FontObject>(&o)) return copyOut(font->font, size, buffer);
  if (auto* bitmap = std::get_if<BitmapObject>(&o)) {
    // Bitmaps store no description, so one is built on each call. Its row width is rounded as in
    // GetBitmapBits, so widthBytes * height is the size that function needs.
    BitmapInfo info;
    info.width = bitmap->image.width();
    info.height = bitmap->image.height();
    info.bitsPixel = static_cast<uint16_t>(bitmap->bitsPixel);
    info.widthBytes = (info.width * info.bitsPixel + 15) / 16 * 2;
    return copyOut(info, size, buffer);
  }
  return 0;
}

int CombineRgn(GdiHandle destination, GdiHandle first, GdiHandle second, int mode) {
  RegionObject* out = find<RegionObject>(destination);
  const RegionObject* a = find<RegionObject>(first);
  // A copy ignores second, so first stands in for it and the null check below passes whatever
  // handle was given there.
  const RegionObject* b = mode == kRgnCopy ? a : find<RegionObject>(second);
  if (out == nullptr || a == nullptr || b == nullptr) return kRegionError;
  // Each operation builds its result before assigning it, so destination may be the same region as
  // first or second.
  switch (mode) {
    case kRgnAnd:
      out->region = a->region.intersected(b->region);
      break;
    case kRgnOr:
      out->region = a->region.united(b->region);
      break;
    case kRgnXor:
      out->region = a->region.xored(b->region);
      break;
    case kRgnDiff:
      out->region = a->region.subtracted(b->region);
      break;
    case kRgnCopy:
      out->region = a->region;
      break;
    default:
      return kRegionError;
  }
  return gdi_internal::RegionKind(out->region);
}

int GetRgnBox(GdiHandle region, Rect* box) {
  const RegionObject* r = find<RegionObject>(region);
  if (r == nullptr || box == nullptr) return kRegionError;
  // Adding the width to left gives the exclusive edge, where QRect::right() would be one less.
  // CreateRectRgn(0, 0, 10, 5) therefore reads back as 0, 0, 10, 5.
  QRect b = r->region.boundingRect();
  *box = r->region.isEmpty() ? Rect{}
                             : Rect{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
  return gdi_internal::RegionKind(r->region);
}

int OffsetRgn(GdiHandle region, int dx, int dy) {
  RegionObject* r = find<RegionObject>(region);
  if (r == nullptr) return kRegionError;
  r->region.translate(dx, dy);
  return gdi_internal::RegionKind(r->region);
}

bool PtInRegion(GdiHandle region, int x, int y) {
  const RegionObject* r = find<RegionObject>(region);
  return r != nullptr && r->region.contains(QPoint(x, y));
}

namespace gdi_internal {

// The pointer leads into the table and is valid until the bitmap is deleted. Whatever is written
// through it must stay RGB32, because the row functions read QRgb values.
QImage* BitmapImage(GdiHandle bitmap) {
  BitmapObject* b = find<BitmapObject>(bitmap);
  return b == nullptr ? nullptr : &b->image;
}

int BitmapDepth(GdiHandle bitmap) {
  BitmapObject* b = find<BitmapObject>(bitmap);
  return b == nullptr ? 0 : b->bitsPixel;
}

// The result has no colour table or indices even at 4 or 8 bits, so GetBitmapBits then gives index
// 0 for each pixel.
GdiHandle AdoptBitmap(const QImage& image, int bitsPixel) {
  if (image.isNull()) return 0;
  return add(BitmapObject{image.convertToFormat(QImage::Format_RGB32), bitsPixel});
}

GdiHandle CopyBitmap(GdiHandle bitmap) {
  const BitmapObject* b = find<BitmapObject>(bitmap);
  if (b == nullptr) return 0;
  BitmapObject copy = *b;
  // A copied QImage shares its pixels until one side is written to; detach separates them at once.
  copy.image.detach();
  return add(std::move(copy));
}

// Like BrushOf and FontOf, copies the data out, so it outlives the object; on failure out is left
// untouched.
bool PenOf(GdiHandle pen, LogPen* out) {
  PenObject* p = find<PenObject>(pen);
  if (p == nullptr) return false;
  *out = p->pen;
  return true;
}

bool BrushOf(GdiHandle brush, BrushPattern* out) {
  BrushObject* b = find<BrushObject>(brush);
  if (b == nullptr) return false;
  *out = b->pattern;
  return true;
}

bool FontOf(GdiHandle font, LogFont* out) {
  FontObject* f = find<FontObject>(font);
  if (f == nullptr) return false;
  *out = f->font;
  return true;
}

// Points into the table, so a later CombineRgn or OffsetRgn on this handle shows through it, and
// deleting the region ends it.
const QRegion* RegionOf(GdiHandle region) {
  RegionObject* r = find<RegionObject>(region);
  return r == nullptr ? nullptr : &r->region;
}

int RegionKind(const QRegion& region) {
  // Tested first because an empty region has no rectangles and would otherwise count as complex.
  if (region.isEmpty()) return kNullRegion;
  return region.rectCount() == 1 ? kSimpleRegion : kComplexRegion;
}

bool IsStock(GdiHandle object) {
  const ObjectTable& t = table();
  for (GdiHandle s : t.stock) {
    // Unfilled slots hold 0; without the first test DeleteObject(0) would report success.
    if (s != 0 && s == object) return true;
  }
  return false;
}

}  // namespace gdi_internal
}  // namespace norvane
