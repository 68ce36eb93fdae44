/*
 * Finds the 'P' items of a layout, builds the macro text of a button that starts a program, and
 * hit-tests and draws the buttons. The lookups walk the layout's item list and read flags or texts
 * straight from an item's bytes, checking the item's length first. Drawing maps the item to a band
 * rectangle, draws the frame, fits the picture into what the frame leaves, then paints it plainly
 * or embossed. The flags byte steers these steps: mode bits decide between plain and embossed, fit
 * bits decide the picture's rectangle.
 */
#include "Client/Program/Source/formats/PictureButtons.h"

#include <algorithm>
#include <vector>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::formats {
namespace {

using format_blob::PictureLayoutItem;

constexpr std::u16string_view kLaunch = u"Launch ";
// Begins with a comma because it is appended as a third argument after the two literals.
constexpr std::u16string_view kMinimised = u",qvxWindowStateMinimize";

// Line breaks are not blanks here, so they stay in the program or the arguments and reach
// ScriptStringLiteral, which turns them into Chr(n).
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Takes the bytes in the bitmap's order: blue, green, red. The weights add up to 11, so white
// gives 2805 and black 0.
int Brightness(const std::uint8_t* bgr) { return bgr[2] + 8 * bgr[1] + 2 * bgr[0]; }

void PutColour(std::uint8_t* bgr, ColorRef colour) {
  bgr[0] = static_cast<std::uint8_t>(BlueOf(colour));
  bgr[1] = static_cast<std::uint8_t>(GreenOf(colour));
  bgr[2] = static_cast<std::uint8_t>(RedOf(colour));
}

// The picture's own width and height (the 'P' values 5 and 6).
void PictureSize(const LayoutItemData& item, int* width, int* height) {
  // An item shorter than the fixed part gives a 0 by 0 picture instead of a read past its bytes.
  const bool whole = item.bytes.size() >= PictureLayoutItem::kFixedLength;
  *width = whole ? getLe16Signed(item.bytes.data() + PictureLayoutItem::kValue5Offset) : 0;
  *height = whole ? getLe16Signed(item.bytes.data() + PictureLayoutItem::kValue6Offset) : 0;
}

}  // namespace

// The first match in item order wins when two buttons share an id. The result points at an element
// of items(), so it must not be kept across a change to them.
const LayoutItemData* Format::findPictureItem(const Format* format, int id) {
  if (format == nullptr) return nullptr;
  for (const LayoutItemData& item : format->items()) {
    if (item.tag() == format_blob::kPictureItemTag && item.fieldWord() == id) return &item;
  }
  return nullptr;
}

// A missing button gives 0, the same as a button with no flag set; callers that must tell them
// apart need findPictureItem.
std::uint8_t Format::getPictureItemFlags(const Format* format, int id) {
  const LayoutItemData* item = findPictureItem(format, id);
  return item != nullptr ? item->flags() : 0;
}

// Walks the texts from the first, since their offsets are not stored. Without a layout it succeeds
// with an empty text; an unknown id, n below 1 or too few texts is a failure, also with an empty
// text.
bool Format::getPictureItemText(const Format* format, int id, int n, std::string* out) {
  out->clear();
  if (format == nullptr) return true;
  const LayoutItemData* item = findPictureItem(format, id);
  if (item == nullptr || n < 1 || item->bytes.size() < PictureLayoutItem::kFixedLength)
    return false;
  // The stored length is cut to the bytes the item really has, so a wrong length cannot lead the
  // walk out of the item.
  const std::size_t stored = getLe16(item->bytes.data() + PictureLayoutItem::kPictureValueOffset);
  const auto* texts =
      reinterpret_cast<const char*>(item->bytes.data() + PictureLayoutItem::kFixedLength);
  std::string_view rest(texts,
                        std::min(stored, item->bytes.size() - PictureLayoutItem::kFixedLength));
  for (int i = 1;; ++i) {
    // Nothing left means no further text: "a" followed by one NUL holds one text, but followed by
    // two NULs it holds a second, empty one.
    if (rest.empty()) return false;
    const std::size_t end = rest.find('\0');
    const std::string_view text = rest.substr(0, end);
    if (i == n) {
      out->assign(text);
      return true;
    }
    // The last text may lack its NUL. Without this exit, end + 1 would wrap to 0 and the same text
    // would be counted again as the next.
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

bool PictureItem::needsUpdate(int mode) const {
  return PictureButtonNeedsUpdate(item_->flags(), mode);
}

// Where buttons overlap, the first in item order is hit. The right and bottom edges are outside,
// so a point on the border of two adjoining buttons belongs to one only.
int HitTestPictureButton(FontSet* face, GrowthRecord* growth, const Format* format, Point point) {
  if (format == nullptr) return -1;
  for (const LayoutItemData& item : format->items()) {
    if (item.tag() != format_blob::kPictureItemTag) continue;
    Rect rect;
    if (PictureItemRect(face, growth, format, item.fieldWord(), &rect) && point.x >= rect.left &&
        point.x < rect.right && point.y >= rect.top && point.y < rect.bottom) {
      return item.fieldWord();
    }
  }
  return -1;
}

// kButtonsDisabled matches neither comparison, so it disables the button whatever its flags.
bool PictureButtonEnabled(std::uint8_t flags, int state) {
  return (state == kButtonsBrowse && (flags & kButtonInBrowse) != 0) ||
         (state == kButtonsEdit && (flags & kButtonInEdit) != 0);
}

bool PictureButtonNeedsUpdate(std::uint8_t flags, int mode) {
  const std::uint8_t both = kButtonInBrowse | kButtonInEdit;
  if (mode == 1) return (flags & both) != both;
  return (flags & kButtonInBrowse) != 0;
}

std::u16string ScriptStringLiteral(std::u16string_view text) {
  std::u16string literal = u"\"";
  for (const char16_t c : text) {
    if (c == u'"') {
      literal += u"\"\"";
    } else if (c < 0x20) {
      // A line break would end the statement: the character is joined in.
      literal += u"\" & Chr(";
      for (const char digit : std::to_string(static_cast<int>(c))) literal += char16_t(digit);
      literal += u") & \"";
    } else {
      literal += c;
    }
  }
  literal += u'"';
  return literal;
}

// Text 1 of ' "C:\My Tools\x.exe" -a' gives the program C:\My Tools\x.exe and the arguments -a.
// Quotes are taken off only around the program; those in the arguments stay and are doubled by
// ScriptStringLiteral.
std::u16string LaunchMacroText(std::u16string_view programAndArguments, bool minimised) {
  std::u16string_view rest = programAndArguments;
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  std::u16string_view program;
  if (!rest.empty() && rest.front() == u'"') {
    rest.remove_prefix(1);
    const std::size_t close = rest.find(u'"');
    program = rest.substr(0, close);
    // With no closing quote the whole rest is the program. The test is needed because npos + 1 is
    // 0, which would hand the same text on as arguments too.
    rest = close == std::u16string_view::npos ? std::u16string_view() : rest.substr(close + 1);
  } else {
    std::size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    program = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  std::u16string text(kLaunch);
  text += ScriptStringLiteral(program);
  text += u',';
  // Written even when empty, as "", so that the minimise option stays the third argument.
  text += ScriptStringLiteral(rest);
  if (minimised) text += kMinimised;
  return text;
}

bool DrawEmbossedPicture(DcHandle dc, const Rect& rect, const LayoutItemData& item, int width,
                         int height) {
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return true;
  const DcHandle memory = CreateCompatibleDC(dc);
  // 24 bits are asked for whatever dc has, because the loop below steps three bytes per pixel.
  const GdiHandle canvas = memory != 0 ? CreateBitmap(w, h, 1, 24, nullptr, 0) : 0;
  if (canvas == 0) {
    if (memory != 0) DeleteDC(memory);
    return false;
  }
  const GdiHandle old = SelectObject(memory, canvas);
  // The face colour goes under the picture, so pixels the picture leaves alone have a defined
  // value when read back.
  FillRect(memory, Rect{0, 0, w, h}, GetSysColorBrush(kColorBtnFace));
  DrawItemPicture(memory, Rect{0, 0, w, h}, item, width, height);
  const std::size_t size = GetBitmapBits(canvas, 0, nullptr);
  std::vector<std::uint8_t> bits(size);
  bool drawn = false;
  if (size > 0 && GetBitmapBits(canvas, size, bits.data()) == size) {
    // Row length comes from the total, not from 3 * w, because bitmap rows can carry padding bytes
    // at their end.
    const std::size_t row = size / static_cast<std::size_t>(h);
    const auto at = [&](int r, int c) {
      r = std::clamp(r, 0, h - 1);
      c = std::clamp(c, 0, w - 1);
      return bits.data() + static_cast<std::size_t>(r) * row + static_cast<std::size_t>(c) * 3;
    };
    // Results go to a second buffer: each pixel reads its left neighbour, which would already be
    // overwritten if bits were changed in place.
    std::vector<std::uint8_t> embossed(size, 0);
    const ColorRef light = GetSysColor(kColorBtnHighlight);
    const ColorRef dark = GetSysColor(kColorBtnShadow);
    const ColorRef face = GetSysColor(kColorBtnFace);
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const int below = Brightness(at(r + 1, c));
        // The mean of the block, compared without rounding.
        const int block = Brightness(at(r, c - 1)) + Brightness(at(r, c)) +
                          Brightness(at(r + 1, c - 1)) + Brightness(at(r + 1, c));
        // Left half black, right half white: in the first white column 4 * 2805 = 11220 exceeds
        // the block's 5610, so it is light; one column on both sides are 11220, so it is face.
        const ColorRef colour = 4 * below > block ? light : 4 * below < block ? dark : face;
        PutColour(
            embossed.data() + static_cast<std::size_t>(r) * row + static_cast<std::size_t>(c) * 3,
            colour);
      }
    }
    const GdiHandle result = CreateBitmap(w, h, 1, 24, embossed.data(), embossed.size());
    if (result != 0) {
      SelectObject(memory, result);
      BitBlt(dc, rect.left, rect.top, w, h, memory, 0, 0, kSrcCopy);
      // A bitmap cannot be deleted while selected, so canvas goes back in before result is
      // deleted; old does the same for canvas below.
      SelectObject(memory, canvas);
      DeleteObject(result);
      drawn = true;
    }
  }
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
  return drawn;
}

void DrawPictureButton(DrawingSurface* surface, const LayoutItemData& item, int cellWidth,
                       int lineHeight, GrowthRecord* growth, int bandTop, int bandBottom,
                       int pressedId, int state, WindowHandle window) {
  Rect rect;
  if (surface == nullptr || item.tag() != format_blob::kPictureItemTag ||
      !MapBandItemRect(item, cellWidth, lineHeight, growth, bandTop, bandBottom, &rect) ||
      !surface->isRectVisible(rect)) {
    return;
  }
  // Visibility is tested in face coordinates; only then is the rectangle shifted by the scroll
  // offset to the output's own.
  rect = Rect{rect.left - surface->offsetX, rect.top - surface->offsetY,
              rect.right - surface->offsetX, rect.bottom - surface->offsetY};
  const bool pressed = item.fieldWord() == pressedId;
  const bool enabled = PictureButtonEnabled(item.flags(), state);
  DrawItemInfo frame;
  frame.item = window;
  frame.dc = surface->outputDc;
  frame.area = rect;
  frame.itemAction = kOdaDrawEntire;
  frame.itemState = (pressed ? kOdsSelected : 0) | (enabled ? 0 : kOdsDisabled);
  if (DrawButtonFrame3D(&frame, false) == 0) return;
  // Taken from frame rather than rect, since DrawButtonFrame3D gets frame by pointer and can
  // change the area.
  Rect face = frame.area;
  int width = 0, height = 0;
  PictureSize(item, &width, &height);
  // Keeping the size wins when both fit flags are set; with neither, the picture fills the whole
  // area. Half the spare room goes on each side: a picture 16 wide in an area of 40 moves right by
  // 12.
  if (item.flags() & kButtonPictureKeepsSize) {
    face = FitPictureKeepSize(face, width, height);
    const int dx = (frame.area.right - frame.area.left - (face.right - face.left)) / 2;
    const int dy = (frame.area.bottom - frame.area.top - (face.bottom - face.top)) / 2;
    face = Rect{face.left + dx, face.top + dy, face.right + dx, face.bottom + dy};
  } else if (item.flags() & kButtonPictureScaled) {
    face = FitPictureScaled(face, width, height);
    // Measures the spare room from the right and bottom edges alone, which centres the picture as
    // long as FitPictureScaled keeps the top left corner.
    const int dx = (frame.area.right - face.right) / 2;
    const int dy = (frame.area.bottom - face.bottom) / 2;
    face = Rect{face.left + dx, face.top + dy, face.right + dx, face.bottom + dy};
  }
  // A failed embossing is ignored: the frame is already drawn and simply stays without a picture.
  if (enabled) {
    DrawItemPicture(surface->outputDc, face, item, width, height);
  } else {
    (void)DrawEmbossedPicture(surface->outputDc, face, item, width, height);
  }
}

}  // namespace norvane::formats
