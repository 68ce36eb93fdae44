/*
 * Paints packed DIBs and bitmaps onto a context, stretched or not, and draws text in which '&'
 * marks a prefix letter. MemoryDC owns a memory context and notes the objects selected into it at
 * the start, so that its destructor can put them back before the context is deleted. Transparent
 * painting changes the target's text colour and brush through TransparentInk for one call and
 * restores them after it. A DIB's header is checked against the size of its data before its rows
 * are used.
 */
#include "Client/Program/Source/services/drawing/MemoryDC.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/core/ByteOrder.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Fonts.h"

namespace norvane {
namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBitFields = 3;

// The image's size and where its rows start, read from the packed DIB's
// header; false when the header or its colour table does not fit.
struct DibLayout {
  int width = 0;
  int height = 0;  // of rows, whichever way they run
  std::size_t bitsOffset = 0;
};

bool readDibLayout(std::string_view dib, DibLayout* layout) {
  if (dib.size() < 4) return false;
  const char* bytes = dib.data();
  const uint32_t headerSize = ReadLittleEndian<uint32_t>(bytes);
  // Bytes in one colour table entry: 4, or 3 after a core header.
  uint64_t colours = 0, entry = 4;
  uint32_t bitCount = 0;
  if (headerSize == kCoreHeaderSize) {
    if (dib.size() < kCoreHeaderSize) return false;
    layout->width = ReadLittleEndian<uint16_t>(bytes + 4);
    layout->height = ReadLittleEndian<uint16_t>(bytes + 6);
    bitCount = ReadLittleEndian<uint16_t>(bytes + 10);
    entry = 3;
    if (bitCount <= 8) colours = uint64_t{1} << bitCount;
  } else {
    // At least 40 bytes, so the reads below, the last ending at byte 36, stay inside the data.
    if (headerSize < kInfoHeaderSize || dib.size() < headerSize) return false;
    layout->width = static_cast<int32_t>(ReadLittleEndian<uint32_t>(bytes + 4));
    const auto height = static_cast<int32_t>(ReadLittleEndian<uint32_t>(bytes + 8));
    // A negative height marks rows that run from the top down. INT32_MIN has no positive
    // counterpart, and std::abs would overflow on it.
    layout->height = height == INT32_MIN ? INT32_MAX : std::abs(height);
    bitCount = ReadLittleEndian<uint16_t>(bytes + 14);
    const uint32_t used = ReadLittleEndian<uint32_t>(bytes + 32);
    // A count of 0 means the full table for up to 8 bits a pixel: 8 bits give 256 entries and an
    // offset of 40 + 256 x 4 = 1064.
    colours = used != 0 ? used : bitCount <= 8 ? uint64_t{1} << bitCount : 0;
    // Three colour masks of 4 bytes follow a 40-byte header; a longer header holds them itself.
    // Without other colours the offset becomes 40 + 3 x 4 = 52.
    if (ReadLittleEndian<uint32_t>(bytes + 16) == kBitFields && headerSize == kInfoHeaderSize)
      colours += 3;
  }
  // Reckoned in 64 bits, since a colour count close to 2^32 times 4 would wrap in 32 bits and
  // could pass the check.
  const uint64_t offset = uint64_t{headerSize} + colours * entry;
  if (offset > dib.size() || layout->width < 0) return false;
  layout->bitsOffset = static_cast<std::size_t>(offset);
  return true;
}

// The text colour black and a brush of the old text colour for a
// transparent paint; both given back by the destructor.
class TransparentInk {
 public:
  explicit TransparentInk(DcHandle dc) : dc_(dc) {
    // A monochrome source paints its 0 bits in the text colour, so that has to be black while the
    // brush carries the colour it had.
    const ColorRef text = SetTextColor(dc, 0);
    textColour_ = text;
    brush_ = CreateSolidBrush(text);
    oldBrush_ = SelectObject(dc, brush_);
  }
  ~TransparentInk() {
    // A brush cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(dc_, oldBrush_);
    DeleteObject(brush_);
    SetTextColor(dc_, textColour_);
  }
  TransparentInk(const TransparentInk&) = delete;
  TransparentInk& operator=(const TransparentInk&) = delete;

 private:
  DcHandle dc_;
  ColorRef textColour_;
  GdiHandle brush_;
  GdiHandle oldBrush_;
};

uint32_t paintRop(bool transparent) { return transparent ? kRopMaskedPattern : kSrcCopy; }

// The length without a last '&' that has no partner.
template <typename Char>
int prefixSafeLength(const Char* text, int length, uint32_t format) {
  if ((format & kDtNoPrefix) != 0) return length;
  // Two ampersands together draw one, so only an odd run at the end leaves one over: "a&&&" loses
  // its last, "a&&" stays whole.
  int ampersands = 0;
  while (ampersands < length && text[length - 1 - ampersands] == Char('&')) ++ampersands;
  return ampersands % 2 == 1 ? length - 1 : length;
}

}  // namespace

// Takes over dc and deletes it in the destructor. Has to run before the caller selects anything,
// or restore() would put back the caller's objects.
MemoryDC::MemoryDC(DcHandle dc) : dc_(dc) {
  if (dc_ == 0) return;
  pen_ = GetCurrentObject(dc_, kObjPen);
  brush_ = GetCurrentObject(dc_, kObjBrush);
  font_ = GetCurrentObject(dc_, kObjFont);
  bitmap_ = GetCurrentObject(dc_, kObjBitmap);
}

MemoryDC::~MemoryDC() {
  if (dc_ == 0) return;
  restore();
  DeleteDC(dc_);
}

void MemoryDC::restore() {
  if (dc_ == 0) return;
  for (GdiHandle object : {pen_, brush_, font_, bitmap_}) {
    if (object != 0) SelectObject(dc_, object);
  }
}

int StretchPaintDIB(DcHandle dc, int x, int y, int width, int height, std::string_view packedDib,
                    int sourceWidth, int sourceHeight, bool transparent, bool unstretched) {
  DibLayout layout;
  if (!readDibLayout(packedDib, &layout)) return 0;
  sourceWidth = std::min(sourceWidth, layout.width);
  sourceHeight = std::min(sourceHeight, layout.height);
  int xSource = 0, ySource = 0;
  if (unstretched) {
    // The image's top rows: DIB rows count from the bottom.
    sourceWidth = width;
    sourceHeight = height;
    // With 100 rows in the image and 30 to paint, the source starts at row 70.
    ySource = layout.height - height;
  }
  const std::string_view header = packedDib.substr(0, layout.bitsOffset);
  const std::string_view bits = packedDib.substr(layout.bitsOffset);
  if (!transparent) {
    return StretchDIBits(dc, x, y, width, height, xSource, ySource, sourceWidth, sourceHeight, bits,
                         header, kDibRgbColors, kSrcCopy);
  }
  TransparentInk ink(dc);
  return StretchDIBits(dc, x, y, width, height, xSource, ySource, sourceWidth, sourceHeight, bits,
                       header, kDibRgbColors, paintRop(true));
}

bool StretchPaintBitmap(DcHandle dc, int x, int y, int width, int height, GdiHandle bitmap,
                        int sourceWidth, int sourceHeight, bool transparent, bool unstretched) {
  MemoryDC source(CreateCompatibleDC(dc));
  // When either step fails, source still cleans up through its destructor.
  if (source.dc() == 0 || SelectObject(source, bitmap) == 0) return false;
  if (!transparent) {
    return unstretched ? BitBlt(dc, x, y, width, height, source, 0, 0, kSrcCopy)
                       : StretchBlt(dc, x, y, width, height, source, 0, 0, sourceWidth,
                                    sourceHeight, kSrcCopy);
  }
  TransparentInk ink(dc);
  return unstretched ? BitBlt(dc, x, y, width, height, source, 0, 0, paintRop(true))
                     : StretchBlt(dc, x, y, width, height, source, 0, 0, sourceWidth, sourceHeight,
                                  paintRop(true));
}

int DrawTextPrefixSafe(DcHandle dc, const char* text, int length, Rect* rect, uint32_t format) {
  if (text == nullptr) return 0;
  // A negative length means the text ends in a zero; otherwise no terminator is needed.
  if (length < 0) length = static_cast<int>(std::strlen(text));
  length = prefixSafeLength(text, length, format);
  return DrawTextA(dc, std::string_view(text, static_cast<std::size_t>(length)), rect, format);
}

int DrawTextPrefixSafeW(DcHandle dc, const char16_t* text, int length, Rect* rect,
                        uint32_t format) {
  if (text == nullptr) return 0;
  // Lengths count UTF-16 units here, not bytes.
  if (length < 0) length = static_cast<int>(std::char_traits<char16_t>::length(text));
  length = prefixSafeLength(text, length, format);
  return DrawText(dc, std::u16string_view(text, static_cast<std::size_t>(length)), rect, format);
}

}  // namespace norvane
