/*
 * Draws the images of toolbar items, and sets, measures and copies them. An item's image value
 * selects a cell of a shared bitmap strip, a plain colour or the item's own packed DIB, and the
 * drawing, width and clipboard code all branch on it. Drawing runs through DrawItemImageAt, which
 * picks the recorder's cell, then asks for an animation colour: with one, the image is composed
 * off screen and recoloured, otherwise it is drawn directly. One tick value feeds both choices, so
 * picture and background stay in step. The setters change the image value and the picture handle
 * together, because drawing trusts the pair to agree.
 */
#include <QImage>
#include <algorithm>
#include <string_view>

#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/drawing/MemoryDC.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Platform/core/ResourceData.h"
#include "Platform/core/TickCount.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"

extern "C" const unsigned char norvane_resources_client_frame_toolbar_begin[];
extern "C" const unsigned char norvane_resources_client_frame_toolbar_end[];

namespace norvane {

namespace {

// Clears the top bit of a tick, so the phase arithmetic works on values below 2^31.
constexpr std::uint32_t kTickMask = 0x7FFFFFFF;
constexpr std::uint32_t kBlinkPeriod = 2000;
// Compared with <=, so the lit part covers phases 0 to 100 of each 2000 ms period.
constexpr std::uint32_t kBlinkOn = 100;

// The bytes of a locked global block, unlocked when it goes.
class LockedBlock {
 public:
  explicit LockedBlock(HGLOBAL block)
      : block_(block), bytes_(static_cast<const std::uint8_t*>(GlobalLock(block))) {}
  ~LockedBlock() {
    if (bytes_ != nullptr) GlobalUnlock(block_);
  }
  // A copy would unlock the same block a second time in its destructor.
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  const std::uint8_t* bytes() const { return bytes_; }
  // A failed lock reports size 0, so view() is then empty and length checks fail without touching
  // the null pointer. GlobalSize may exceed the size first asked for, so this is an upper bound on
  // the DIB and not its exact length.
  std::size_t size() const { return bytes_ != nullptr ? GlobalSize(block_) : 0; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_), size()}; }

 private:
  HGLOBAL block_;
  const std::uint8_t* bytes_;
};

// Width and height of a packed DIB (core or info header); false when the
// header cannot be read.
bool pictureSize(HGLOBAL block, int* width, int* height) {
  if (block == nullptr) return false;
  LockedBlock dib(block);
  const std::uint8_t* at = dib.bytes();
  // Twelve bytes is the whole core header, so both its size field and its 16-bit dimensions can be
  // read after this test.
  if (at == nullptr || dib.size() < 12) return false;
  const std::uint32_t header = DibU32(at);
  if (header == 12) {
    *width = DibU16(at + 4);
    *height = DibU16(at + 6);
    return true;
  }
  // Width and height of an info header are signed 32-bit fields; 40 bytes is the smallest such
  // header, and longer ones begin with the same fields.
  if (header < 40 || dib.size() < 40) return false;
  const auto w = static_cast<std::int32_t>(DibU32(at + 4));
  const auto h = static_cast<std::int32_t>(DibU32(at + 8));
  // A negative height marks rows stored top-down and is valid, so its sign is dropped below.
  // INT32_MIN is refused because negating it overflows. The outputs are untouched on failure, and
  // drawPicture and ItemImageWidth count on that or on the result to keep their defaults.
  if (w <= 0 || h == 0 || h == INT32_MIN) return false;
  *width = w;
  *height = h < 0 ? -h : h;
  return true;
}

bool pausedMacro(std::string* name) {
  std::u16string wide;
  const bool paused = Scripting().macroPaused(&wide);
  // The name is written whether or not a macro is paused; a null pointer asks for the state alone.
  if (name != nullptr) *name = Utf16ToWindows1252(wide);
  return paused;
}

void drawColour(DcHandle dc, const Rect& rect, ColorRef colour) {
  ScopedGdiObject brush(CreateSolidBrush(colour));
  if (brush) FillRect(dc, rect, brush.get());
}

// Stored lists may name any index: one past the strip shows button face.
bool inStrip(std::int32_t index) { return index >= 0 && index < kToolbarStripImages; }

void drawStripCell(DcHandle dc, const Rect& rect, int index, bool disabled) {
  const GdiHandle strip = ToolbarStripBitmap();
  // Without a strip, or with an index outside it, the cell is filled with button face, so whatever
  // was there before does not show through.
  if (strip == 0 || !inStrip(index)) {
    drawColour(dc, rect, GetSysColor(kColorBtnFace));
    return;
  }
  ScopedMemoryDc source(dc);
  ScopedSelect selected(source.get(), strip);
  // The strip holds one image per row, the normal form in the left column and the disabled form to
  // its right. With 16-pixel cells, disabled image 3 is read from x 16, y 48.
  StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source.get(),
             disabled ? kItemImageSide : 0, kItemImageSide * index, kItemImageSide, kItemImageSide,
             kSrcCopy);
}

// The emboss of a bitmap selected into a memory DC, in place.
void embossInPlace(DcHandle dc, int width, int height) {
  // All pixels are read before any is written, because each result depends on the original colours
  // of its upper and left neighbours.
  std::vector<ColorRef> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] = GetPixel(dc, x, y);
  }
  const std::vector<ColorRef> embossed =
      EmbossPixels(pixels, width, height, GetSysColor(kColorBtnHighlight),
                   GetSysColor(kColorBtnShadow), GetSysColor(kColorBtnFace));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      SetPixel(dc, x, y, embossed[static_cast<std::size_t>(y) * width + x]);
  }
}

void drawPicture(DcHandle dc, const Rect& rect, HGLOBAL picture, bool disabled) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // These defaults remain when pictureSize fails, so the source size is then taken as equal to the
  // target size.
  int sourceWidth = width, sourceHeight = height;
  pictureSize(picture, &sourceWidth, &sourceHeight);
  LockedBlock dib(picture);
  if (!disabled) {
    StretchPaintDIB(dc, rect.left, rect.top, width, height, dib.view(), sourceWidth, sourceHeight,
                    false, false);
    return;
  }
  // A picture has no ready-made disabled form, so one is built off screen: button face first, the
  // picture over it, then the emboss, then a copy to the target.
  ScopedGdiObject bitmap(CreateCompatibleBitmap(dc, width, height));
  ScopedMemoryDc work(dc);
  if (!bitmap || !work) return;
  // Declared after the bitmap and the DC, so it is destroyed first and the bitmap is deselected
  // before it is deleted.
  ScopedSelect selected(work.get(), bitmap.get());
  drawColour(work.get(), Rect{0, 0, width, height}, GetSysColor(kColorBtnFace));
  StretchPaintDIB(work.get(), 0, 0, width, height, dib.view(), sourceWidth, sourceHeight, false,
                  false);
  embossInPlace(work.get(), width, height);
  StretchBlt(dc, rect.left, rect.top, width, height, work.get(), 0, 0, width, height, kSrcCopy);
}

void drawImage(const ToolbarItem& item, std::int32_t image, DcHandle dc, const Rect& rect,
               bool disabled) {
  // The colour test comes first, then the strip; any other negative value falls through to the
  // item's own picture. The low 24 bits of a colour image are its colour, and a disabled one shows
  // as button face.
  if (IsColourImage(image)) {
    drawColour(dc, rect, disabled ? GetSysColor(kColorBtnFace) : (image & 0xFFFFFF));
  } else if (image >= 0) {
    drawStripCell(dc, rect, image, disabled);
  } else {
    drawPicture(dc, rect, item.picture(), disabled);
  }
}

// The animated form: the image drawn aside, its background (the colour of
// its top-left pixel) replaced by the animation colour.
void drawAnimated(const ToolbarItem& item, std::int32_t image, DcHandle dc, const Rect& rect,
                  ColorRef colour) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  ScopedGdiObject bitmap(CreateCompatibleBitmap(dc, width, height));
  ScopedMemoryDc work(dc);
  // If the off-screen surface cannot be made, the image is still drawn, without its animation
  // colour.
  if (!bitmap || !work || width <= 0 || height <= 0) {
    drawImage(item, image, dc, rect, false);
    return;
  }
  ScopedSelect selected(work.get(), bitmap.get());
  drawImage(item, image, work.get(), Rect{0, 0, width, height}, false);
  // The match is by exact colour across the whole image, so pixels inside the drawing that share
  // the corner's colour change as well.
  const ColorRef background = GetPixel(work.get(), 0, 0);
  if (background != colour) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (GetPixel(work.get(), x, y) == background) SetPixel(work.get(), x, y, colour);
      }
    }
  }
  BitBlt(dc, rect.left, rect.top, width, height, work.get(), 0, 0, kSrcCopy);
}

// Mean colour of the half-open box from (x0, y0) up to but excluding (x1, y1). The box must lie
// inside the image; an empty one gives black instead of dividing by zero.
ColorRef averageOf(const QImage& image, int x0, int y0, int x1, int y1) {
  std::uint64_t red = 0, green = 0, blue = 0, count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const QRgb pixel = image.pixel(x, y);
      red += static_cast<std::uint64_t>(qRed(pixel));
      green += static_cast<std::uint64_t>(qGreen(pixel));
      blue += static_cast<std::uint64_t>(qBlue(pixel));
      ++count;
    }
  }
  if (count == 0) return 0;
  return Rgb(static_cast<int>(red / count), static_cast<int>(green / count),
             static_cast<int>(blue / count));
}

// A 16 x 16 24-bit DIB of the picture reduced to fit (never enlarged),
// centred on button face.
HGLOBAL normalisedPicture(const QImage& image) {
  const std::size_t size = NewDibSize(kItemImageSide, kItemImageSide, 24);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  auto* dib = static_cast<std::uint8_t*>(GlobalLock(block));
  // Also covers a failed allocation, since locking a null handle yields null.
  if (dib == nullptr) return nullptr;
  WriteDibInfoHeader(dib, kItemImageSide, kItemImageSide, 24, 0);
  const std::size_t stride = DibStride(kItemImageSide, 24);
  // Pixels follow the 40-byte header directly, as a 24-bit DIB here has no colour table.
  std::uint8_t* rows = dib + 40;
  const int width = image.width(), height = image.height();
  // The 1.0 stops small pictures from growing, and the smaller ratio keeps the proportions. A 32 x
  // 16 picture gets scale 0.5, so it becomes 16 x 8 and is placed at left 0, top 4. The clamps
  // keep a very thin picture at least one pixel wide or high.
  const double scale =
      std::min({1.0, double(kItemImageSide) / width, double(kItemImageSide) / height});
  const int fitWidth = std::clamp(static_cast<int>(width * scale + 0.5), 1, kItemImageSide);
  const int fitHeight = std::clamp(static_cast<int>(height * scale + 0.5), 1, kItemImageSide);
  const int left = (kItemImageSide - fitWidth) / 2, top = (kItemImageSide - fitHeight) / 2;
  const ColorRef face = GetSysColor(kColorBtnFace);
  for (int y = 0; y < kItemImageSide; ++y) {
    // Rows are stored bottom row first.
    std::uint8_t* row = rows + stride * static_cast<std::size_t>(kItemImageSide - 1 - y);
    for (int x = 0; x < kItemImageSide; ++x) {
      ColorRef colour = face;
      const int fx = x - left, fy = y - top;
      if (fx >= 0 && fx < fitWidth && fy >= 0 && fy < fitHeight) {
        // Each target pixel averages the source box it covers: at 32 x 16 reduced to 16 x 8, fx 1
        // spans source columns 2 and 3. Taking at least x0 + 1 and y0 + 1 keeps the box from being
        // empty.
        const int x0 = fx * width / fitWidth, y0 = fy * height / fitHeight;
        const int x1 = std::max(x0 + 1, (fx + 1) * width / fitWidth);
        const int y1 = std::max(y0 + 1, (fy + 1) * height / fitHeight);
        colour = averageOf(image, x0, y0, x1, y1);
      }
      // DIB pixels are stored blue, green, red.
      row[3 * x] = static_cast<std::uint8_t>(BlueOf(colour));
      row[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(colour));
      row[3 * x + 2] = static_cast<std::uint8_t>(RedOf(colour));
    }
  }
  GlobalUnlock(block);
  return block;
}

}  // namespace

// Loads the strip on the first call and returns the same handle afterwards, a failed load's result
// included. The handle is shared, so callers must not delete it.
GdiHandle ToolbarStripBitmap() {
  static const GdiHandle strip =
      LoadBitmap(&EmbeddedResources(norvane_resources_client_frame_toolbar_begin,
                                    norvane_resources_client_frame_toolbar_end),
                 kToolbarStripBitmap);
  return strip;
}

// Picks the strip cell for the recorder button: 48 when paused, 35 when idle, and in other states
// a blink between 47 and 35. Ticks 200 to 300 give 47, 301 to 2199 give 35, and 2200 gives 47
// again. Ticks below 200 wrap in the unsigned subtraction, which the mask brings back into range.
int RecorderImage(int recorderState, std::uint32_t tick) {
  if (recorderState == kRecorderPaused) return 48;
  if (recorderState != kRecorderIdle && ((tick - 200) & kTickMask) % kBlinkPeriod <= kBlinkOn) {
    return 47;
  }
  return 35;
}

// Compares each pixel's brightness with the mean of itself and its left, upper and upper-left
// neighbours: brighter gives highlight, darker gives shadow, equal gives face. The result has as
// many entries as the input, and is all face when the dimensions are not positive or too few
// pixels are given.
std::vector<ColorRef> EmbossPixels(const std::vector<ColorRef>& pixels, int width, int height,
                                   ColorRef highlight, ColorRef shadow, ColorRef face) {
  std::vector<ColorRef> out(pixels.size(), face);
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height) {
    return out;
  }
  auto brightness = [&](int x, int y) {
    const ColorRef c = pixels[static_cast<std::size_t>(y) * width + x];
    // Weighted sum favouring green; its maximum is 11 * 255 = 2805, so four of them add up well
    // within an int.
    return RedOf(c) + 8 * GreenOf(c) + 2 * BlueOf(c);
  };
  for (int y = 0; y < height; ++y) {
    // At the top and left edges the pixel's own row or column stands in for the missing neighbour,
    // so the top-left pixel is compared with itself and comes out as face.
    const int above = std::max(y - 1, 0);
    for (int x = 0; x < width; ++x) {
      const int left = std::max(x - 1, 0);
      const int own = brightness(x, y);
      // The division truncates, so a slight darkening may vanish: neighbours of 10 and own 9 give
      // 39 / 4 = 9, which is face, while own 11 gives 41 / 4 = 10, which is highlight.
      const int mean =
          (brightness(left, above) + brightness(x, above) + brightness(left, y) + own) / 4;
      out[static_cast<std::size_t>(y) * width + x] = own > mean   ? highlight
                                                     : own < mean ? shadow
                                                                  : face;
    }
  }
  return out;
}

// Returns true while the item's state calls for animation, even in the phase where the colour is
// plain button face. The colour is written only when the result is true.
bool ItemAnimationColour(const ToolbarItem& item, std::uint32_t tick, ColorRef* colour) {
  const std::uint32_t t = tick & kTickMask;
  switch (item.command()) {
    case kCommandCheckErrors: {
      if (!RecordWindows().activeWindowHasErrorsWaiting()) return false;
      // One and a half caret blink times, and at least 1 so that the modulo below never divides by
      // zero. A blink time of 530 gives a period of 795, with the info colour at phases 199 to 595
      // and button face otherwise.
      const std::uint32_t period = std::max<std::uint32_t>(3 * GetCaretBlinkTime() / 2, 1);
      const std::uint32_t phase = t % period;
      *colour =
          GetSysColor(phase > period / 4 && phase < 3 * period / 4 ? kColorInfoBk : kColorBtnFace);
      return true;
    }
    case kCommandStartRecording:
      // The background stays constant here; the blinking of this button comes from the cell that
      // RecorderImage chooses.
      if (TheMacroRecorder().state() != kRecorderRecording) return false;
      *colour = GetSysColor(kColorBtnFace);
      return true;
    case kCommandPauseMacro:
      if (!pausedMacro(nullptr)) return false;
      *colour = GetSysColor(t % kBlinkPeriod <= kBlinkOn ? kColorWindow : kColorBtnFace);
      return true;
    default:
      return false;
  }
}

void DrawItemImage(const ToolbarItem* item, DcHandle dc, int left, int top, int right, int bottom,
                   bool disabled) {
  DrawItemImageAt(item, dc, Rect{left, top, right, bottom}, disabled, GetTickCount());
}

// Takes the tick as a parameter, so the result for a given moment does not depend on the clock.
void DrawItemImageAt(const ToolbarItem* item, DcHandle dc, const Rect& rect, bool disabled,
                     std::uint32_t tick) {
  if (item == nullptr || dc == 0) return;
  std::int32_t image = item->image;
  if (item->command() == kCommandStartRecording) {
    // Overrides the stored image for drawing only; the item itself is not changed.
    image = RecorderImage(TheMacroRecorder().state(), tick);
  }
  ColorRef colour = 0;
  // A disabled item is never animated, but the recorder's cell above still follows the state.
  if (!disabled && ItemAnimationColour(*item, tick, &colour)) {
    drawAnimated(*item, image, dc, rect, colour);
  } else {
    drawImage(*item, image, dc, rect, disabled);
  }
}

// Width before scaling: 0 for a hidden item, a fixed width for a separator, the cell side for
// strip and colour images. A picture gives its own width, or the cell side if its header cannot be
// read. The hidden test precedes the separator test, so a hidden separator takes no room.
int ItemImageWidth(const ToolbarItem* item) {
  if (item == nullptr) return kItemImageSide;
  if (!item->shown) return 0;
  if (item->command() == kItemSeparator) return kSeparatorWidth;
  if (item->image >= 0 || IsColourImage(item->image)) return kItemImageSide;
  int width = kItemImageSide, height = kItemImageSide;
  return pictureSize(item->picture(), &width, &height) ? width : kItemImageSide;
}

Size ItemImageSize(const ToolbarItem* item) {
  if (item == nullptr) return Size{kItemImageSide, kItemImageSide};
  int baseX = 0, baseY = 0;
  DialogBaseUnits(DialogTemplate{}, &baseX, &baseY);
  // Width scales with the dialog font, 8 being the base unit that leaves it unchanged: 16 pixels
  // at baseX 10 become 20. Height is the font's base height whatever the item, so a hidden item
  // still has height. A null item returned earlier gets the unscaled cell size.
  return Size{ItemImageWidth(item) * baseX / 8, baseY};
}

// The index is stored unchecked; drawing shows button face for one beyond the strip, and copying
// to the clipboard refuses it.
void ItemSetStripImage(ToolbarItem* item, int index) {
  item->image = index;
  item->setPicture(nullptr);
}

void ItemSetColour(ToolbarItem* item, ColorRef rgb) {
  item->image = ColourImage(rgb);
  item->setPicture(nullptr);
}

bool ItemGetColour(const ToolbarItem& item, ColorRef* rgb) {
  if (!IsColourImage(item.image)) return false;
  // The mask strips the bits that mark the value as a colour. A null rgb makes this a plain test.
  if (rgb != nullptr) *rgb = static_cast<ColorRef>(item.image) & 0xFFFFFF;
  return true;
}

// Takes ownership of a non-null block whatever the result: it is kept by the item, or freed after
// conversion or on failure, so the caller must not use it again. On failure the item keeps its
// former image.
bool ItemSetPicture(ToolbarItem* item, HGLOBAL dib) {
  if (dib == nullptr) return false;
  bool readable = false;
  bool convert = false;
  QImage image;
  {
    // The block stays locked only while it is read: it may be freed below.
    LockedBlock bytes(dib);
    DibLayout layout;
    if (bytes.bytes() != nullptr && ReadDibLayout(bytes.bytes(), bytes.size(), &layout)) {
      const std::int64_t pixels = layout.width * layout.height;
      // Oversized pictures are reduced, and 8-bit ones are converted when 24-bit pixels would take
      // less room than indices plus a 4-byte colour table. At 16 x 16 with 256 colours, 768 < 256
      // + 1024 converts; with 100 colours, 768 < 656 is false and the block is kept. Pictures that
      // need no conversion are accepted on their layout alone, without decoding.
      convert = layout.width > kItemImageSide || layout.height > kItemImageSide ||
                (layout.bits == 8 && 3 * pixels < pixels + 4 * std::int64_t{layout.colours});
      readable = !convert || ReadPackedDib(bytes.view(), &image) == kPlatformOk;
    }
  }
  if (!readable) {
    GlobalFree(dib);
    return false;
  }
  HGLOBAL picture = dib;
  if (convert) {
    picture = normalisedPicture(image);
    GlobalFree(dib);
    if (picture == nullptr) return false;
  }
  item->image = kImagePicture;
  item->setPicture(picture);
  return true;
}

// Builds a 24-bit DIB filled with one colour. Since all rows are equal, the bottom-up storage
// order needs no handling here.
std::vector<std::uint8_t> SolidColourDib(ColorRef rgb) {
  std::vector<std::uint8_t> dib(NewDibSize(kItemImageSide, kItemImageSide, 24), 0);
  WriteDibInfoHeader(dib.data(), kItemImageSide, kItemImageSide, 24, 0);
  const std::size_t stride = DibStride(kItemImageSide, 24);
  for (int y = 0; y < kItemImageSide; ++y) {
    std::uint8_t* row = dib.data() + 40 + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < kItemImageSide; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(BlueOf(rgb));
      row[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(rgb));
      row[3 * x + 2] = static_cast<std::uint8_t>(RedOf(rgb));
    }
  }
  return dib;
}

bool CopyItemImageToClipboard(const ToolbarItem& item) {
  if (item.image >= 0) {
    const GdiHandle strip = ToolbarStripBitmap();
    if (strip == 0 || !inStrip(item.image)) return false;
    ScopedWindowDc screen(0);
    ScopedGdiObject bitmap(CreateCompatibleBitmap(screen.get(), kItemImageSide, kItemImageSide));
    ScopedMemoryDc source(screen.get()), target(screen.get());
    if (!bitmap || !source || !target) return false;
    {
      ScopedSelect fromStrip(source.get(), strip);
      ScopedSelect intoCopy(target.get(), bitmap.get());
      BitBlt(target.get(), 0, 0, kItemImageSide, kItemImageSide, source.get(), 0,
             kItemImageSide * item.image, kSrcCopy);
    }
    return SetClipboardBitmap(bitmap.get());
  }
  HGLOBAL block = nullptr;
  ColorRef rgb = 0;
  if (ItemGetColour(item, &rgb)) {
    const std::vector<std::uint8_t> dib = SolidColourDib(rgb);
    block = GlobalFromBytes(dib.data(), dib.size());
  } else {
    // The clipboard gets a duplicate, since it takes over the block it is given while the item
    // goes on using its own.
    block = DuplicateGlobalMemory(item.picture());
  }
  if (block == nullptr) return false;
  if (SetClipboardData(CF_DIB, block) == nullptr) {
    // Ownership passes to the clipboard only on success, so a refused block is still ours to free.
    GlobalFree(block);
    return false;
  }
  return true;
}

}  // namespace norvane
