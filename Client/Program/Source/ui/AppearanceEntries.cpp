/*
 * Paints the entries of owner-drawn lists and keeps an open colour list from lying under the
 * pointer. An entry is painted from its item data alone: a colour or one of the special colour
 * values for the colour lists, a pixel count for the line widths. The background is filled first,
 * so an empty box with item id -1 is finished after that step. Moving the list is split in two:
 * one function gathers the window positions, the other computes the new left edge from rectangles
 * and touches no window.
 */
#include "Client/Program/Source/ui/AppearanceEntries.h"

#include <algorithm>

#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/ui/TextStyleRules.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

bool selected(const DrawItemInfo& info) { return (info.itemState & kOdsSelected) != 0; }

// The swatch of an entry: inset by a border in the shut box, by a frame
// across and half a frame down in the list.
Rect swatchOf(const DrawItemInfo& info) {
  // The same entry is drawn in the shut box and in the open list, and this state bit tells the two
  // apart.
  const bool inBox = (info.itemState & kOdsComboBoxEdit) != 0;
  const int dx = inBox ? GetSystemMetrics(kSmCxBorder) : GetSystemMetrics(kSmCxFrame);
  const int dy = inBox ? GetSystemMetrics(kSmCyBorder) : GetSystemMetrics(kSmCyFrame) / 2;
  return Rect{info.area.left + dx, info.area.top + dy, info.area.right - dx, info.area.bottom - dy};
}

// One column per pixel along the hue circle.
void fillSpectrum(DcHandle dc, const Rect& swatch, double saturation) {
  // At least 1 as a divisor; a swatch without width runs no column at all. Column 30 of 60 gives
  // the hue 0.5.
  const int width = std::max(1, swatch.width());
  for (int column = 0; column < swatch.width(); ++column) {
    const ScopedGdiObject brush(
        CreateSolidBrush(HsvToColour(static_cast<double>(column) / width, saturation, 0.9)));
    FillRect(dc, Rect{swatch.left + column, swatch.top, swatch.left + column + 1, swatch.bottom},
             brush.get());
  }
}

}  // namespace

int AppearanceEntryHeight(WindowHandle page, int controlId) {
  const ScopedWindowDc dc(page);
  const auto font = static_cast<GdiHandle>(SendMessage(page, kMsgGetFont, 0, 0));
  // A page that uses the system font answers 0, and the default GUI font is measured in its place.
  const ScopedSelect chosen(dc.get(), font != 0 ? font : GetStockObject(kDefaultGuiFont));
  if (controlId == kTextColourList || controlId == kBackgroundList) {
    TextMetrics metrics;
    GetTextMetrics(dc.get(), &metrics);
    return metrics.height + metrics.externalLeading + 2 * GetSystemMetrics(kSmCxBorder);
  }
  Size m;
  GetTextExtentPoint32(dc.get(), u"M", &m);
  return m.cy + 2;
}

void DrawColourEntry(const DrawItemInfo& info, const TextStyleEditor& ed, bool background) {
  const auto dc = static_cast<DcHandle>(info.dc);
  FillRect(dc, info.area, GetSysColorBrush(selected(info) ? kColorHighlight : kColorBtnFace));
  if (static_cast<int>(info.itemId) < 0) return;  // no entry: the box is empty
  const ColorRef edge = GetSysColor(selected(info) ? kColorHighlightText : kColorWindowText);
  const Rect swatch = swatchOf(info);
  const auto data = static_cast<LParam>(info.itemData);
  const int border = GetSystemMetrics(kSmCxBorder);
  // The pen is declared before its selection, so the selection is undone first and the pen is no
  // longer in use when it is deleted. The brush further down follows the same order.
  const ScopedGdiObject pen(CreatePen(kPsInsideFrame, border, edge));
  const ScopedSelect outline(dc, pen.get());
  if (data == kCustomColourEntry) {
    fillSpectrum(dc, swatch, background ? 0.5 : 0.9);
    // The hollow brush lets the rectangle draw its outline without painting over the spectrum.
    const ScopedSelect hollow(dc, GetStockObject(kNullBrush));
    Rectangle(dc, swatch.left, swatch.top, swatch.right, swatch.bottom);
    return;
  }
  ColorRef colour = static_cast<ColorRef>(info.itemData);
  // The default entry holds no colour of its own, so the normal style's present colour is looked
  // up at each drawing.
  if (data == kDefaultColourEntry) {
    colour = background ? ed.edited.backgrounds[kStyleNormal] : ed.edited.textColours[kStyleNormal];
  }
  ScopedGdiObject solid;
  GdiHandle fill = GetPatternBrush();
  // The value for no own background is shown as the pattern. Without a pattern brush it falls back
  // to white, since the value itself is no colour to paint.
  if (colour != kNoOwnBackground || fill == 0) {
    solid.reset(CreateSolidBrush(colour == kNoOwnBackground ? 0xFFFFFF : colour));
    fill = solid.get();
  }
  const ScopedSelect filled(dc, fill);
  Rectangle(dc, swatch.left, swatch.top, swatch.right, swatch.bottom);
}

void DrawLineWidthEntry(const DrawItemInfo& info) {
  const auto dc = static_cast<DcHandle>(info.dc);
  FillRect(dc, info.area, GetSysColorBrush(selected(info) ? kColorHighlight : kColorWindow));
  if (static_cast<int>(info.itemId) < 0) return;
  // A bar is never taller than its entry. With 4 pixels in a height of 16 it starts 6 below the
  // top.
  const int pixels = std::clamp(static_cast<int>(info.itemData), 0, info.area.height());
  const int top = info.area.top + (info.area.height() - pixels) / 2;
  FillRect(dc, Rect{info.area.left + 2, top, info.area.right - 2, top + pixels},
           GetSysColorBrush(selected(info) ? kColorHighlightText : kColorWindowText));
}

int ListLeftAwayFromPointer(const Rect& list, const Rect& around, const Rect& work) {
  // Rectangles that merely touch do not count as covering.
  const bool covers = list.left < around.right && around.left < list.right &&
                      list.top < around.bottom && around.top < list.bottom;
  if (!covers) return list.left;
  const int toRight = around.right;
  const int toLeft = around.left - list.width();
  const bool rightFits = toRight + list.width() <= work.right;
  const bool leftFits = toLeft >= work.left;
  // A list from 100 to 200 with the pointer's area from 190 to 230 can go to 230 or to 90. The
  // sums 420 and 300 show that the list lies more to the left, so it goes to 90.
  if (rightFits && leftFits) {
    // Towards the side the list already leans to.
    return around.left + around.right < list.left + list.right ? toRight : toLeft;
  }
  if (rightFits) return toRight;
  if (leftFits) return toLeft;
  return list.left;
}

void MoveBackgroundListOffPointer(WindowHandle page, WindowHandle list) {
  Rect place;
  // The command to move is posted, so the list may have closed again by the time it arrives.
  if (list == 0 || SendDlgItemMessage(page, kBackgroundList, kCbGetDroppedState, 0, 0) == 0 ||
      !GetWindowRect(list, &place))
    return;
  const Point pointer = GetCursorPos();
  const int dx = GetSystemMetrics(kSmCxVScroll);
  const int dy = GetSystemMetrics(kSmCyFrame);
  const Rect around{pointer.x - dx, pointer.y - dy, pointer.x + dx, pointer.y + dy};
  Rect work;
  // Without a work area the whole screen is the limit.
  if (!GetWorkArea(&work))
    work = Rect{0, 0, GetSystemMetrics(kSmCxScreen), GetSystemMetrics(kSmCyScreen)};
  const int left = ListLeftAwayFromPointer(place, around, work);
  if (left != place.left) MoveWindow(list, left, place.top, place.width(), place.height(), true);
}

}  // namespace norvane
