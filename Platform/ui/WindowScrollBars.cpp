/*
 * Keeps scroll bar state beside the windows and scrolls a window's backing image. The bar
 * functions share one map, reached through Find, which checks bar and window first; setters create
 * a missing entry, while getters answer with defaults and leave the map without one. Only a new
 * range touches the window's style. ScrollWindow does not use the map: it shifts pixels and
 * pending regions together, then invalidates what was uncovered.
 */
#include "Platform/ui/WindowScrollBars.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <map>
#include <utility>

#include "Platform/ui/Caret.h"
#include "Platform/ui/DrawingState.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The defaults match what the getters answer when there is no entry, so creating one does not
// change what a bar reads.
struct BarState {
  int minimum = 0;
  int maximum = 0;
  int position = 0;
  bool enabled = true;
};

// Keyed by window and bar; an entry of a window that is gone is dropped
// when its handle is next looked at.
std::map<std::pair<WindowHandle, int>, BarState>& Bars() {
  static std::map<std::pair<WindowHandle, int>, BarState> bars;
  return bars;
}

// Anything but kSbVert gives the horizontal bit, so the bar must have passed Find's check first.
uint32_t StyleBit(int bar) { return bar == kSbVert ? kWsVScroll : kWsHScroll; }

// Null means a bad bar, an unknown window or, without create, a bar with no entry yet. The pointer
// stays good while other entries are added, since std::map does not move its elements, but not
// once its own entry is erased.
BarState* Find(WindowHandle window, int bar, bool create) {
  if (bar != kSbHorz && bar != kSbVert) return nullptr;
  if (ui_internal::Record(window) == nullptr) {
    Bars().erase({window, bar});
    return nullptr;
  }
  auto found = Bars().find({window, bar});
  if (found != Bars().end()) return &found->second;
  if (!create) return nullptr;
  return &Bars()[{window, bar}];
}

}  // namespace

bool SetScrollRange(WindowHandle window, int bar, int minimum, int maximum, bool redraw) {
  (void)redraw;
  BarState* state = Find(window, bar, true);
  if (state == nullptr) return false;
  state->minimum = minimum;
  // Keeps the bounds in order, which std::clamp requires below and in SetScrollPos: 10 to 5 is
  // stored as 10 to 10.
  state->maximum = std::max(minimum, maximum);
  state->position = std::clamp(state->position, state->minimum, state->maximum);
  intptr_t style = GetWindowLongPtr(window, kGwlStyle);
  if (minimum == maximum) {
    style &= ~static_cast<intptr_t>(StyleBit(bar));
  } else {
    style |= StyleBit(bar);
  }
  SetWindowLongPtr(window, kGwlStyle, style);
  return true;
}

bool GetScrollRange(WindowHandle window, int bar, int* minimum, int* maximum) {
  // Bar and window are checked here as well, because a null from Find could also mean that no
  // range was set, which succeeds with 0 to 0.
  if (bar != kSbHorz && bar != kSbVert) return false;
  if (ui_internal::Record(window) == nullptr) return false;
  BarState* state = Find(window, bar, false);
  *minimum = state != nullptr ? state->minimum : 0;
  *maximum = state != nullptr ? state->maximum : 0;
  return true;
}

int SetScrollPos(WindowHandle window, int bar, int position, bool redraw) {
  (void)redraw;
  BarState* state = Find(window, bar, true);
  if (state == nullptr) return 0;
  const int old = state->position;
  // Before a range is set the bounds are 0 and 0, so any position becomes 0; set the range first.
  state->position = std::clamp(position, state->minimum, state->maximum);
  return old;
}

int GetScrollPos(WindowHandle window, int bar) {
  BarState* state = Find(window, bar, false);
  return state != nullptr ? state->position : 0;
}

bool EnableScrollBar(WindowHandle window, int bar, bool enable) {
  BarState* state = Find(window, bar, true);
  if (state == nullptr) return false;
  state->enabled = enable;
  return true;
}

bool IsScrollBarEnabled(WindowHandle window, int bar) {
  BarState* state = Find(window, bar, false);
  return state == nullptr || state->enabled;
}

bool ScrollWindow(WindowHandle window, int dx, int dy) {
  ui_internal::UiWindowRecord* record = ui_internal::Record(window);
  if (record == nullptr) return false;
  Rect client;
  GetClientRect(window, &client);
  QImage& image = record->backing;
  if (!image.isNull() && (dx != 0 || dy != 0)) {
    // The caret stays where it is while the pixels move.
    ui_internal::CaretOffForPaint(window);
    // A deep copy, because drawing the image onto itself would read pixels already overwritten. It
    // is taken after the caret is off, so the caret's pixels are not moved along.
    const QImage before = image.copy();
    QPainter painter(&image);
    // Source mode replaces the target pixels, alpha included, where the default mode would blend
    // them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dx, dy, before);
    // What was invalid, or not painted yet, moved with the image.
    record->updateRegion.translate(dx, dy);
    record->backingHeld.translate(dx, dy);
    // Drops the part that was shifted beyond the image's edges.
    record->backingHeld &= draw_internal::DcPixelRect(image);
    ui_internal::ShowBacking(*record, draw_internal::DcPixelRect(image));
    painter.end();
    ui_internal::CaretBackAfterPaint(window);
  }
  // The strips that the move uncovered.
  if (dx > 0) {
    // Invalidated after the update region was shifted, or the strip would move too. In a 100 by 80
    // client, dx 30 gives 0 to 30 across; a dx of 150 is capped at the full width.
    Rect strip{0, 0, std::min(dx, client.right), client.bottom};
    InvalidateRect(window, &strip, true);
  } else if (dx < 0) {
    Rect strip{std::max(0, client.right + dx), 0, client.right, client.bottom};
    InvalidateRect(window, &strip, true);
  }
  if (dy > 0) {
    Rect strip{0, 0, client.right, std::min(dy, client.bottom)};
    InvalidateRect(window, &strip, true);
  } else if (dy < 0) {
    // With a height of 80, dy -20 gives the rows 60 to 80; a move larger than the height starts at
    // 0 and covers the whole client.
    Rect strip{0, std::max(0, client.bottom + dy), client.right, client.bottom};
    InvalidateRect(window, &strip, true);
  }
  return true;
}

}  // namespace norvane
