#pragma once
// Scrolling the record window's panes for scroll bars, keys and the mouse
// wheel. A pane keeps its scroll position in its extra bytes: across at
// byte 0, down at byte 4.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// The private scroll code: to the absolute position given.
inline constexpr std::uint32_t kScrollToPosition = 0x8004;
inline constexpr int kWheelDelta = 120;
inline constexpr std::uint32_t kMkShift = 0x0004;
inline constexpr std::uint32_t kMkControl = 0x0008;

// Scroll a pane by a scroll code (count lines or pages, the thumb or the
// given position); true when the position moved.
bool ScrollPaneH(WindowHandle pane, std::uint32_t code, int position, PerWindow* window, int count);
bool ScrollPaneV(WindowHandle pane, std::uint32_t code, int position, PerWindow* window, int count);

// Wheel deltas as whole notches: the remainder carries over while the
// Shift and Ctrl state stays the same and is dropped when it changes.
class WheelAccumulator {
 public:
  int add(std::uint32_t keys, int delta);

 private:
  std::uint32_t keys_ = 0;
  int remainder_ = 0;
};

// Where the wheel takes a field's text, or -1 when it cannot scroll:
// down, visible of total lines with the first shown line top; each notch
// (negative: up) moves visible / 3 lines, at least 1 and at most 3, never
// past the first or last line. One visible line, or all, cannot scroll.
int FieldScrollTargetV(int visible, int total, int top, int notches);
// Across: a field fieldWidth wide showing text textWidth wide from left;
// each notch moves a third of the field, at least charWidth and at most 20
// pixels, never past either end of the text. Text that fits cannot scroll.
int FieldScrollTargetH(int fieldWidth, int textWidth, int left, int notches, int charWidth);

// Scroll the text of one field of a slot by notches (negative: up or
// left) and repaint it: down by whole lines of the field's font set, across
// by pixels of its text's widest line. The field's new scroll position
// (lines down, pixels across), or -1 when it cannot scroll: one line
// visible, its text fits, or no such field or record.
int ScrollFieldV(PerWindow* window, int notches, int slot, int field);
int ScrollFieldH(PerWindow* window, int notches, int slot, int field);

// The field whose text the wheel may scroll under (x, y) of a slot's face:
// a field item (1 to 0x3FFF) that is neither the key field nor a picture
// or OLE field; -1 when there is none.
int WheelFieldAt(PerWindow* window, int slot, int x, int y);

// Scrolls the text of the field under (x, y) of a slot (a point in the
// slot) by notches (negative: up or left); the field's new position, or -1
// when there is no field that may scroll or its text fits. By default
// the field under the point (WheelFieldAt) scrolls with ScrollFieldV/H.
using FieldWheelScroller = int (*)(PerWindow* window, int notches, int slot, int x, int y,
                                   bool horizontal);
FieldWheelScroller InstallFieldWheelScroller(FieldWheelScroller scroller);

// The wheel over a pane at (x, y) in the pane: with Shift the field under
// the pointer scrolls across, else down; when it cannot, the pane scrolls
// (across when it has no vertical bar). The back pane then posts 1049 with 2.
void HandleMouseWheel(WindowHandle pane, PerWindow* window, std::uint32_t keys, int delta, int x,
                      int y);

}  // namespace norvane::windows
