/*
 * Runs a progress bar window whose state sits in three window data slots: position, range and
 * sound request. The messages handled by barProc change a slot and invalidate what has to be
 * redrawn; painting later reads the slots afresh and passes them to PaintQorvBar, which keeps no
 * state of its own. The class has to be registered before a bar is created, and a range has to
 * arrive before its positions, because each position is clamped to the range stored at that
 * moment.
 */
#include "Client/Program/Source/ui/QorvBar.h"

#include <algorithm>

#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/core/MulDiv.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {

void fillWithColor(DcHandle dc, const Rect& area, ColorRef color) {
  if (area.right <= area.left || area.bottom <= area.top) return;
  GdiHandle brush = CreateSolidBrush(color);
  FillRect(dc, area, brush);
  DeleteObject(brush);
}

// One band of the gradient: the share (band - 1) / 32 of the way from
// active to inactive, on values scaled by 32.
ColorRef bandColor(ColorRef active, ColorRef inactive, int band) {
  // Dividing last keeps the precision: from 0 to 255, band 17 gives 255 * 16 / 32 = 127. Band 1 is
  // exactly the active colour and band 33 exactly the inactive one.
  auto channel = [band](int from, int to) { return (from * 32 + (to - from) * (band - 1)) / 32; };
  return Rgb(channel(RedOf(active), RedOf(inactive)), channel(GreenOf(active), GreenOf(inactive)),
             channel(BlueOf(active), BlueOf(inactive)));
}

void paintGradient(DcHandle dc, const Rect& area, ColorRef active, ColorRef inactive) {
  Rect clip;
  const bool clipped = GetClipBox(dc, &clip) != 0;
  const int width = area.width();
  for (int band = 1; band <= 33; ++band) {
    // Neighbouring strips compute their shared edge with the same expression, so rounding leaves
    // no gap or overlap: at width 100, band 1 ends and band 2 begins at 3. In areas under 33
    // pixels wide some strips are empty, and fillWithColor skips them.
    Rect strip{area.left + MulDiv(band - 1, width, 33), area.top,
               area.left + MulDiv(band, width, 33), area.bottom};
    if (clipped && (strip.right <= clip.left || strip.left >= clip.right)) continue;
    fillWithColor(dc, strip, GetNearestColor(dc, bandColor(active, inactive, band)));
  }
}

void endSound(WindowHandle bar) {
  if (GetWindowData(bar, kBarSoundSlot) == 0) return;
  // Cleared before the beep, so a bar that is ended, then hidden, then destroyed sounds once for
  // one request.
  SetWindowData(bar, kBarSoundSlot, 0);
  MessageBeep(kMbIconAsterisk);
}

void setPosition(WindowHandle bar, std::int32_t position) {
  const auto range = static_cast<std::int32_t>(GetWindowData(bar, kBarRangeSlot));
  const auto old = static_cast<std::int32_t>(GetWindowData(bar, kBarPositionSlot));
  // While the range is 0, a positive position is stored as 0.
  if (position == -1 || position > range) position = range;
  if (position < old) {
    InvalidateRect(bar, nullptr, false);
  } else if (position > old && range != 0) {
    Rect client;
    GetClientRect(bar, &client);
    Rect strip = client;
    // Moving forward changes only the pixels between the old and new edges: with range 200 and
    // width 400, going from 50 to 60 redraws 100 to 120. The scaling must stay the same as in
    // PaintQorvBar, or stale pixels remain.
    strip.left = MulDiv(old, client.width(), range);
    strip.right = MulDiv(position, client.width(), range);
    InvalidateRect(bar, &strip, false);
  }
  SetWindowData(bar, kBarPositionSlot, position);
}

void paint(WindowHandle bar) {
  PaintInfo info;
  DcHandle dc = BeginPaint(bar, &info);
  if (dc == 0) return;
  Rect client;
  GetClientRect(bar, &client);
  PaintQorvBar(dc, client, static_cast<std::int32_t>(GetWindowData(bar, kBarPositionSlot)),
               static_cast<std::int32_t>(GetWindowData(bar, kBarRangeSlot)),
               GetWindowData(bar, kBarSoundSlot) != 0);
  EndPaint(bar, &info);
}

LResult barProc(WindowHandle bar, std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kBarSetRange:
      SetWindowData(bar, kBarRangeSlot, static_cast<std::int32_t>(lParam));
      InvalidateRect(bar, nullptr, true);
      return 0;
    case kBarSetPosition:
      setPosition(bar, static_cast<std::int32_t>(lParam));
      return 0;
    case kMsgLButtonDown:
      SetWindowData(bar, kBarSoundSlot, GetWindowData(bar, kBarSoundSlot) != 0 ? 0 : 1);
      InvalidateRect(bar, nullptr, false);
      return 0;
    case kBarEnded:
    case kMsgDestroy:
      endSound(bar);
      break;
    case kMsgShowWindow:
      if (wParam == 0) endSound(bar);
      break;
    case kMsgPaint:
      paint(bar);
      return 0;
    default:
      break;
  }
  return DefWindowProc(bar, message, wParam, lParam);
}

}  // namespace

int RegisterQorvBarClass() {
  WindowClass barClass;
  barClass.name = kQorvBarClass;
  barClass.proc = barProc;
  // One slot for each of the kBar...Slot indexes 0 to 2; a new index needs a larger count.
  barClass.dataSlots = 3;
  return UiRegisterClass(barClass);
}

void PaintQorvBar(DcHandle dc, const Rect& area, std::int32_t position, std::int32_t range,
                  bool soundWanted) {
  const ColorRef active = GetNearestColor(dc, GetSysColor(kColorActiveCaption));
  const ColorRef inactive = GetNearestColor(dc, GetSysColor(kColorInactiveCaption));
  if (range != 0 && range >= position) {
    Rect filled = area;
    filled.right = area.left + MulDiv(std::max(position, 0), area.width(), range);
    Rect rest = area;
    rest.left = filled.right;
    fillWithColor(dc, filled, active);
    fillWithColor(dc, rest, inactive);
  } else {
    paintGradient(dc, area, active, inactive);
  }
  if (soundWanted) {
    const int border = GetSystemMetrics(kSmCxBorder);
    // Inverting twice would erase the marker. A partial repaint is clipped, so the fill above and
    // this inversion touch the same pixels and the marker survives.
    PatBlt(dc, area.left + border, area.top + GetSystemMetrics(kSmCyBorder),
           GetSystemMetrics(kSmCxFrame), GetSystemMetrics(kSmCyFrame), kPatInvert);
  }
}

}  // namespace norvane
