/*
 * Decodes device-independent bitmaps, icons and cursors into ARGB32 images, and draws them. Bitmap
 * data passes through readHeader, which checks the fields, and then decode, which relies on those
 * checks and turns the rows into pixels. Icons and cursors add a mask or alpha step and are stored
 * in one handle map, from which the drawing and query functions read. Group resources are first
 * narrowed to the image nearest the wanted size. Stock cursors share the same map but carry a Qt
 * shape instead of an image.
 */
#include "Platform/ui/Bitmaps.h"

#include <QPainter>
#include <algorithm>
#include <map>

#include "Platform/core/ByteOrder.h"
#include "Platform/ui/DrawingState.h"
#include "Platform/ui/ScopedGdi.h"

namespace norvane {
namespace {

// Does no bounds check; the caller must have made sure that at + 1 lies inside b.
uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t u32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16(b, at)) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;
// Limits each side to 32768, so a 32-bit image has at most 2^32 bytes of rows. That overflows 32
// bits, which is why the size sums use int64_t.
constexpr int64_t kMaxSide = 0x8000;

struct DibHeader {
  int64_t width = 0;
  int64_t height = 0;  // positive: bottom-up
  int bitCount = 0;
  uint32_t compression = kBiRgb;
  int64_t colors = 0;
  // Offset of the colour table from the start of the header, after any bit-field masks that follow
  // it.
  size_t tableAt = 0;
  int entryBytes = 4;
  uint32_t masks[3] = {0, 0, 0};
};

// The header's fields, checked against the bytes it came in; the colour
// table (and bit-field masks) must lie inside header.
PlatformStatus readHeader(std::string_view header, DibHeader* h) {
  // Covers the reads of the 12-byte form; the longer form is read only once its stated size, at
  // least 40, is known to fit.
  if (header.size() < 12) return kPlatformDamaged;
  const uint32_t size = u32(header, 0);
  if (size == 12) {
    h->width = u16(header, 4);
    h->height = u16(header, 6);
    if (u16(header, 8) != 1) return kPlatformDamaged;
    h->bitCount = u16(header, 10);
    // The 12-byte form has three-byte colour entries, the others four.
    h->entryBytes = 3;
  } else if (size >= 40 && size <= header.size()) {
    h->width = static_cast<int32_t>(u32(header, 4));
    // The cast to a signed type keeps a negative height, which marks rows stored from the top
    // down.
    h->height = static_cast<int32_t>(u32(header, 8));
    if (u16(header, 12) != 1) return kPlatformDamaged;
    h->bitCount = u16(header, 14);
    h->compression = u32(header, 16);
    h->colors = u32(header, 32);
  } else {
    return kPlatformDamaged;
  }
  if (h->width <= 0 || h->width > kMaxSide || h->height == 0 || h->height > kMaxSide ||
      h->height < -kMaxSide) {
    return kPlatformDamaged;
  }
  switch (h->bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return kPlatformDamaged;
  }
  size_t at = size;
  if (h->compression == kBiBitFields) {
    if (h->bitCount != 16 && h->bitCount != 32) return kPlatformDamaged;
    // The masks follow a 40-byte header; longer headers hold them inside.
    size_t masksAt = size == 40 ? size : 40;
    if (masksAt + 12 > header.size()) return kPlatformDamaged;
    for (int i = 0; i < 3; ++i) h->masks[i] = u32(header, masksAt + 4 * i);
    // Only masks placed after a 40-byte header push the colour table back, from offset 40 to 52.
    if (size == 40) at += 12;
  } else if (h->compression != kBiRgb) {
    return kPlatformDamaged;  // run-length forms are not read
  }
  if (h->bitCount <= 8) {
    const int64_t most = int64_t{1} << h->bitCount;
    // A count of zero stands for the full table, for example 16 entries at 4 bits.
    if (h->colors == 0) h->colors = most;
    if (h->colors > most) return kPlatformDamaged;
  } else if (h->colors > 256) {
    return kPlatformDamaged;
  }
  h->tableAt = at;
  // decode reads the table without further checks, and ReadPackedDib cuts the bytes at its end, so
  // it must lie wholly inside the header here.
  if (static_cast<int64_t>(at) + h->colors * h->entryBytes > static_cast<int64_t>(header.size())) {
    return kPlatformDamaged;
  }
  return kPlatformOk;
}

// Bytes per row, rounded up to a multiple of four: 5 pixels at 24 bits are 120 bits, (120 + 31) /
// 32 = 4 words, so 16 bytes.
int64_t stride(const DibHeader& h) { return (h.width * h.bitCount + 31) / 32 * 4; }
int64_t tableEnd(const DibHeader& h) {
  return static_cast<int64_t>(h.tableAt) + h.colors * h.entryBytes;
}

int shiftOf(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Stretches a channel of whatever width to 0..255. With mask 0x03E0 and value 0x0200 the channel
// is 16 out of 31, which gives 16 * 255 / 31 = 131. An empty mask returns 0 early, which also
// avoids dividing by zero.
int scaledChannel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t v = (value & mask) >> shiftOf(mask);
  uint32_t most = mask >> shiftOf(mask);
  return static_cast<int>(v * 255 / most);
}

// Needs an h that readHeader accepted for this same header. bits begins at the first stored row
// and may be longer than needed. The image is written only on success.
PlatformStatus decode(const DibHeader& h, std::string_view header, std::string_view bits,
                      QImage* image) {
  const int64_t rows = h.height < 0 ? -h.height : h.height;
  // The one bounds check for pixel data; the loops below index the rows freely because of it.
  if (stride(h) * rows > static_cast<int64_t>(bits.size())) return kPlatformDamaged;
  QImage out(static_cast<int>(h.width), static_cast<int>(rows), QImage::Format_ARGB32);
  if (out.isNull()) return kPlatformDamaged;
  std::vector<QRgb> table(static_cast<size_t>(h.colors));
  for (int64_t i = 0; i < h.colors; ++i) {
    size_t at = h.tableAt + static_cast<size_t>(i * h.entryBytes);
    // Entries are stored blue, green, red; a fourth byte is skipped.
    table[static_cast<size_t>(i)] =
        qRgb(static_cast<uint8_t>(header[at + 2]), static_cast<uint8_t>(header[at + 1]),
             static_cast<uint8_t>(header[at]));
  }
  uint32_t masks[3] = {h.masks[0], h.masks[1], h.masks[2]};
  // Without masks of its own, a 16-bit image is read as five bits per channel and a 32-bit one as
  // eight.
  if (h.compression != kBiBitFields) {
    if (h.bitCount == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (h.bitCount == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  for (int64_t y = 0; y < rows; ++y) {
    // QImage counts rows from the top, so a bottom-up image is read from its last stored row: with
    // 10 rows, y = 0 takes stored row 9.
    const int64_t sourceRow = h.height > 0 ? rows - 1 - y : y;
    const auto* row = reinterpret_cast<const uint8_t*>(bits.data()) + sourceRow * stride(h);
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
    for (int64_t x = 0; x < h.width; ++x) {
      QRgb pixel = 0;
      if (h.bitCount <= 8) {
        int64_t bit = x * h.bitCount;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12: byte 1,
        // shift 8 - 4 - 4 = 0, the low half.
        int index = (row[bit / 8] >> (8 - h.bitCount - bit % 8)) & ((1 << h.bitCount) - 1);
        // An index past a short table gives black instead of reading beyond it.
        pixel = index < h.colors ? table[static_cast<size_t>(index)] : qRgb(0, 0, 0);
      } else if (h.bitCount == 24) {
        const uint8_t* p = row + x * 3;
        pixel = qRgb(p[2], p[1], p[0]);
      } else {
        uint32_t v = h.bitCount == 16
                         ? static_cast<uint32_t>(row[x * 2] | (row[x * 2 + 1] << 8))
                         : static_cast<uint32_t>(row[x * 4] | (row[x * 4 + 1] << 8) |
                                                 (row[x * 4 + 2] << 16) |
                                                 (static_cast<uint32_t>(row[x * 4 + 3]) << 24));
        pixel = qRgb(scaledChannel(v, masks[0]), scaledChannel(v, masks[1]),
                     scaledChannel(v, masks[2]));
      }
      // The result is always opaque; a fourth byte in 32-bit pixels is dropped, so
      // CreateIconFromResource goes back to the raw bytes for alpha.
      line[x] = pixel | 0xFF000000u;
    }
  }
  *image = std::move(out);
  return kPlatformOk;
}

}  // namespace

PlatformStatus ReadDib(std::string_view header, std::string_view bits, QImage* image) {
  DibHeader h;
  PlatformStatus status = readHeader(header, &h);
  if (status != kPlatformOk) return status;
  return decode(h, header, bits, image);
}

PlatformStatus ReadPackedDib(std::string_view packed, QImage* image) {
  DibHeader h;
  PlatformStatus status = readHeader(packed, &h);
  if (status != kPlatformOk) return status;
  // In a packed bitmap the pixels follow the colour table directly, so the table's end is where
  // they start.
  const int64_t rowsAt = tableEnd(h);
  return decode(h, packed, packed.substr(static_cast<size_t>(rowsAt)), image);
}

int StretchDIBits(DcHandle dc, int x, int y, int width, int height, int xSource, int ySource,
                  int widthSource, int heightSource, std::string_view bits, std::string_view header,
                  uint32_t usage, uint32_t rop) {
  QImage picture;
  if (usage != kDibRgbColors || ReadDib(header, bits, &picture) != kPlatformOk) return 0;
  DibHeader h;
  // ReadDib keeps its parsed header to itself; this second pass over the same bytes succeeds as
  // the first did and is needed for the sign of the height.
  readHeader(header, &h);
  // Source rows count from the bottom of a bottom-up DIB.
  int top = h.height > 0 ? picture.height() - ySource - heightSource : ySource;
  // The three guards are destroyed in reverse order: the selection ends first, then the memory DC,
  // then the bitmap.
  const ScopedGdiObject bitmap(gdi_internal::AdoptBitmap(picture, 32));
  const ScopedMemoryDc memory(dc);
  const ScopedSelect selected(memory.get(), bitmap.get());
  const bool drawn = StretchBlt(dc, x, y, width, height, memory.get(), xSource, top, widthSource,
                                heightSource, rop);
  return drawn ? std::abs(heightSource) : 0;
}

GdiHandle CreateBitmapFromPackedDib(std::string_view packed) {
  QImage picture;
  if (ReadPackedDib(packed, &picture) != kPlatformOk) return 0;
  return gdi_internal::AdoptBitmap(picture, 32);
}

GdiHandle LoadBitmap(ModuleHandle module, uint16_t id) {
  if (module == nullptr) return LoadSystemBitmap(id);
  const ResourceEntry* entry = module->find(kResourceBitmap, id);
  return entry == nullptr ? 0 : CreateBitmapFromPackedDib(entry->bytes);
}

namespace {

struct IconObject {
  QImage image;  // ARGB32
  Point hotSpot;
  // Stays -1 for icons and cursors that have an image; a stock cursor has a shape and a null
  // image.
  int shape = -1;  // a stock cursor's Qt shape
};

std::map<IconHandle, IconObject>& icons() {
  static auto* map = new std::map<IconHandle, IconObject>();
  return *map;
}

IconHandle addIcon(IconObject icon) {
  // Handles count up from 0x30001 and are not reused after DestroyIcon, so a stale one does not
  // find a newer icon. 0 is left to mean failure.
  static IconHandle next = 0x30000;
  ++next;
  icons()[next] = std::move(icon);
  return next;
}

// The failure value is -1 because Qt::ArrowCursor is itself 0.
int qtShape(uint16_t id) {
  switch (id) {
    case kIdcArrow:
      return Qt::ArrowCursor;
    case kIdcIBeam:
      return Qt::IBeamCursor;
    case kIdcWait:
      return Qt::WaitCursor;
    case kIdcCross:
      return Qt::CrossCursor;
    case kIdcSizeNwse:
      return Qt::SizeFDiagCursor;
    case kIdcSizeNesw:
      return Qt::SizeBDiagCursor;
    case kIdcSizeWe:
      return Qt::SizeHorCursor;
    case kIdcSizeNs:
      return Qt::SizeVerCursor;
    case kIdcSizeAll:
      return Qt::SizeAllCursor;
    case kIdcNo:
      return Qt::ForbiddenCursor;
    case kIdcHand:
      return Qt::PointingHandCursor;
    case kIdcDragMove:
      return Qt::DragMoveCursor;
    case kIdcDragCopy:
      return Qt::DragCopyCursor;
    case kIdcDragLink:
      return Qt::DragLinkCursor;
    default:
      return -1;
  }
}

}  // namespace

// Takes a single image, not a group. With icon false the bytes begin with a four-byte hot spot,
// which is removed so that both kinds continue alike. Returns 0 when the data cannot be read.
IconHandle CreateIconFromResource(std::string_view bytes, bool icon) {
  IconObject object;
  if (!icon) {
    if (bytes.size() < 4) return 0;
    object.hotSpot = Point{u16(bytes, 0), u16(bytes, 2)};
    bytes.remove_prefix(4);
  }
  // A PNG image carries its own transparency, so it skips the mask handling below.
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    QImage png;
    if (!png.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()), "PNG")) {
      return 0;
    }
    object.image = png.convertToFormat(QImage::Format_ARGB32);
    return addIcon(std::move(object));
  }
  DibHeader h;
  if (readHeader(bytes, &h) != kPlatformOk || h.height <= 0 || h.height % 2 != 0) return 0;
  // The header's height covers the colour rows and the mask rows.
  const int64_t rows = h.height / 2;
  // decode gets a copy with the halved height, so it reads the colour rows alone and does not take
  // the mask for pixels.
  DibHeader colours = h;
  colours.height = rows;
  const int64_t colourAt = tableEnd(h);
  const int64_t maskStride = (h.width + 31) / 32 * 4;
  // The mask follows the colour rows at one bit per pixel. For a 32x32 icon at 32 bits with a
  // 40-byte header and no table, the colours start at 40 and take 128 * 32 = 4096 bytes, so the
  // mask starts at 4136 and ends at 4264.
  const int64_t maskAt = colourAt + stride(colours) * rows;
  if (maskAt + maskStride * rows > static_cast<int64_t>(bytes.size())) return 0;
  QImage picture;
  if (decode(colours, bytes, bytes.substr(static_cast<size_t>(colourAt)), &picture) !=
      kPlatformOk) {
    return 0;
  }
  // A 32-bit image may leave its fourth bytes all zero; taken as alpha they would hide the whole
  // icon. One nonzero byte makes them count, otherwise the mask decides.
  bool hasAlpha = false;
  if (h.bitCount == 32) {
    for (int64_t y = 0; y < rows && !hasAlpha; ++y) {
      const auto* row = reinterpret_cast<const uint8_t*>(bytes.data()) + colourAt +
                        (rows - 1 - y) * stride(colours);
      for (int64_t x = 0; x < h.width; ++x) hasAlpha = hasAlpha || row[x * 4 + 3] != 0;
    }
  }
  for (int64_t y = 0; y < rows; ++y) {
    const auto* mask =
        reinterpret_cast<const uint8_t*>(bytes.data()) + maskAt + (rows - 1 - y) * maskStride;
    const auto* colourRow = reinterpret_cast<const uint8_t*>(bytes.data()) + colourAt +
                            (rows - 1 - y) * stride(colours);
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(static_cast<int>(y)));
    for (int64_t x = 0; x < h.width; ++x) {
      // A set mask bit means transparent, and the leftmost pixel is the byte's highest bit.
      int alpha = hasAlpha ? colourRow[x * 4 + 3] : (((mask[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255);
      line[x] = (line[x] & 0xFFFFFF) | (static_cast<QRgb>(alpha) << 24);
    }
  }
  object.image = std::move(picture);
  return addIcon(std::move(object));
}

namespace {

IconHandle loadFromGroup(ModuleHandle module, uint16_t id, int width, int height, bool icon) {
  if (module == nullptr) return 0;
  const ResourceEntry* group = module->find(icon ? kResourceGroupIcon : kResourceGroupCursor, id);
  std::vector<IconGroupEntry> entries;
  if (group == nullptr || !ReadIconGroup(group->bytes, icon, &entries) || entries.empty()) return 0;
  // Zero asks for the default side of 32.
  if (width == 0) width = 32;
  if (height == 0) height = 32;
  const IconGroupEntry* best = &entries.front();
  for (const IconGroupEntry& e : entries) {
    // Distance is the sum of the width and height differences. The strict comparison keeps the
    // earlier entry on a tie: for 32x32, entries of 16x16 and 48x48 both score 32, so the first
    // listed wins.
    if (std::abs(e.width - width) + std::abs(e.height - height) <
        std::abs(best->width - width) + std::abs(best->height - height)) {
      best = &e;
    }
  }
  const ResourceEntry* image = module->find(icon ? kResourceIcon : kResourceCursor, best->id);
  return image == nullptr ? 0 : CreateIconFromResource(image->bytes, icon);
}

}  // namespace

IconHandle LoadIconImage(ModuleHandle module, uint16_t id, int width, int height) {
  return loadFromGroup(module, id, width, height, true);
}

IconHandle LoadIcon(ModuleHandle module, uint16_t id) { return LoadIconImage(module, id, 32, 32); }

namespace {

// The stock cursors are shared: one handle per shape, for the life of the
// process, so that the one a class registered compares equal to the one
// code loads later.
std::map<uint16_t, CursorHandle>& stockCursors() {
  static auto* map = new std::map<uint16_t, CursorHandle>();
  return *map;
}

bool isStockCursor(IconHandle icon) {
  for (const auto& [id, handle] : stockCursors()) {
    if (handle == icon) return true;
  }
  return false;
}

}  // namespace

CursorHandle LoadCursor(ModuleHandle module, uint16_t id) {
  if (module == nullptr) {
    int shape = qtShape(id);
    if (shape < 0) return 0;
    // The reference is into the map, so assigning to it below stores the new handle for later
    // calls. An unknown id has already returned and leaves no entry.
    CursorHandle& shared = stockCursors()[id];
    if (shared == 0) {
      IconObject object;
      object.shape = shape;
      shared = addIcon(std::move(object));
    }
    return shared;
  }
  return loadFromGroup(module, id, 32, 32, false);
}

// A stock cursor is not destroyed; destroying it succeeds.
bool DestroyIcon(IconHandle icon) { return isStockCursor(icon) || icons().erase(icon) != 0; }

// The pointer leads into the map's own entry; adding other icons does not move it, but destroying
// this one ends it. Stock cursors give null, so they cannot be drawn through DrawIconAlpha.
const QImage* IconImage(IconHandle icon) {
  auto it = icons().find(icon);
  return it == icons().end() || it->second.image.isNull() ? nullptr : &it->second.image;
}

Point IconHotSpot(IconHandle icon) {
  auto it = icons().find(icon);
  return it == icons().end() ? Point{} : it->second.hotSpot;
}

// Returns -1 both for an unknown handle and for a cursor that has an image.
int CursorShape(CursorHandle cursor) {
  auto it = icons().find(cursor);
  return it == icons().end() ? -1 : it->second.shape;
}

bool DrawIconEx(DcHandle dc, int x, int y, IconHandle icon, int width, int height) {
  return DrawIconAlpha(dc, x, y, icon, width, height, 255);
}

bool DrawIconAlpha(DcHandle dc, int x, int y, IconHandle icon, int width, int height, int alpha) {
  const QImage* image = IconImage(icon);
  draw_internal::DcRecord* record = draw_internal::Dc(dc);
  if (image == nullptr || record == nullptr) return false;
  QImage* target = draw_internal::Target(dc, record);
  if (target == nullptr) return false;
  // A zero width or height falls back to the image's own, each side separately.
  QRect dest(draw_internal::ToDevice(record->state, x, y),
             QSize(width == 0 ? image->width() : width, height == 0 ? image->height() : height));
  draw_internal::Record(record, "DrawIcon " + std::to_string(x) + " " + std::to_string(y));
  QPainter painter(target);
  painter.setClipRegion(draw_internal::Clip(dc, record));
  // The opacity multiplies each pixel's own alpha: at alpha 128 an opaque pixel is drawn at about
  // half strength, and a transparent one stays invisible.
  painter.setOpacity(std::clamp(alpha, 0, 255) / 255.0);
  painter.drawImage(dest, *image);
  return true;
}

bool DrawIcon(DcHandle dc, int x, int y, IconHandle icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0);
}

}  // namespace norvane
