/*
 * Works out where a popup can go so that it stops covering a rectangle or a point, and moves its
 * window there. The Place functions compute on rectangles without touching windows or shared
 * state; the MovePopup functions fetch the current rectangle, get a target from them and move the
 * window when the target differs. Rectangles add up in one remembered area, so a later call keeps
 * clear of the earlier ones too. Moves made here are flagged while they run, so that
 * NotePopupMoved can tell them from the user's.
 */
#include "Client/Program/Source/windows/PopupPlacement.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// One area serves all popups: a rectangle noted for one also steers the next until the area is
// emptied.
Rect g_remembered;       // screen coordinates; empty when none
bool g_placing = false;  // a move of the placement's own under way

bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Empty operands are left out because an all-zero one would stretch the result to the screen
// origin: {0,0,0,0} with {200,180,500,220} would give {0,0,500,220}.
Rect Union(const Rect& a, const Rect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Right and bottom edges are exclusive, so rectangles that just touch overlap by 0 and count as
// clear.
int Overlap(const Rect& a, const Rect& b) {
  const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

Rect MovedTo(const Rect& r, int left, int top) {
  return Rect{left, top, left + r.width(), top + r.height()};
}

bool Inside(const Rect& r, const Rect& work) {
  return r.left >= work.left && r.top >= work.top && r.right <= work.right &&
         r.bottom <= work.bottom;
}

// r pushed into work (its size kept where it can be).
Rect Clamped(const Rect& r, const Rect& work) {
  // With max outermost, a popup wider than work starts at work.left and overhangs on the right. In
  // a work area from 0 to 1000, a popup 200 wide at 900 moves to 800.
  const int left = std::max(work.left, std::min(r.left, work.right - r.width()));
  const int top = std::max(work.top, std::min(r.top, work.bottom - r.height()));
  return MovedTo(r, left, top);
}

Rect WorkArea() {
  Rect work;
  if (!GetWorkArea(&work) || IsEmpty(work)) {
    work = Rect{0, 0, GetSystemMetrics(kSmCxScreen), GetSystemMetrics(kSmCyScreen)};
  }
  return work;
}

}  // namespace

Rect PlaceAwayFromRect(const Rect& popup, const Rect& area, const Rect& work, bool* fitted) {
  *fitted = true;
  if (Overlap(popup, area) == 0) return popup;
  // Each side keeps the popup inside work along the edge it moves beside.
  const int left = std::clamp(popup.left, work.left, work.right - popup.width());
  const int top = std::clamp(popup.top, work.top, work.bottom - popup.height());
  const Rect sides[] = {
      MovedTo(popup, left, area.top - popup.height()),  // above
      MovedTo(popup, left, area.bottom),                // below
      MovedTo(popup, area.left - popup.width(), top),   // left
      MovedTo(popup, area.right, top),                  // right
  };
  const Rect* best = nullptr;
  int bestDistance = INT_MAX;
  for (const Rect& side : sides) {
    if (!Inside(side, work)) continue;
    const int distance = std::abs(side.left - popup.left) + std::abs(side.top - popup.top);
    // Popup {200,210,400,310} over area {200,180,500,220} could go above at distance 130, below at
    // 10, left at 200 or right at 300, so it goes below. On a tie the earlier side in the list
    // wins.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = &side;
    }
  }
  if (best != nullptr) return *best;
  *fitted = false;
  Rect least = Clamped(sides[0], work);
  for (const Rect& side : sides) {
    const Rect candidate = Clamped(side, work);
    if (Overlap(candidate, area) < Overlap(least, area)) least = candidate;
  }
  return least;
}

Rect PlaceAwayFromPoint(const Rect& popup, Point point, int margin, const Rect& work,
                        bool mayJump) {
  if (point.x < popup.left || point.x >= popup.right || point.y < popup.top ||
      point.y >= popup.bottom) {
    return popup;
  }
  // Which triangle between the diagonals holds the point: compare its
  // distances to the edges relative to the popup's size.
  const long dx = static_cast<long>(point.x - popup.left) * popup.height();
  const long dy = static_cast<long>(point.y - popup.top) * popup.width();
  const long w = static_cast<long>(popup.width()) * popup.height();
  const bool upperRight = dy < dx;     // above the diagonal from top left
  const bool upperLeft = dy < w - dx;  // above the diagonal from bottom left
  Rect moved;
  Rect opposite;
  if (upperRight && upperLeft) {  // top edge nearest: move below the point
    moved = MovedTo(popup, popup.left, point.y + margin);
    opposite = MovedTo(popup, popup.left, point.y - margin - popup.height());
  } else if (!upperRight && !upperLeft) {  // bottom edge: move above
    moved = MovedTo(popup, popup.left, point.y - margin - popup.height());
    opposite = MovedTo(popup, popup.left, point.y + margin);
  } else if (upperRight) {  // right edge: move left of the point
    moved = MovedTo(popup, point.x - margin - popup.width(), popup.top);
    opposite = MovedTo(popup, point.x + margin, popup.top);
  } else {  // left edge: move right of the point
    moved = MovedTo(popup, point.x + margin, popup.top);
    opposite = MovedTo(popup, point.x - margin - popup.width(), popup.top);
  }
  if (!Inside(moved, work) && mayJump && Inside(opposite, work)) return opposite;
  return Clamped(moved, work);
}

void MovePopupAwayFromRect(WindowHandle popup, const Rect& rect) {
  // Joined before the window is queried, so the rectangle is remembered even when the query fails.
  g_remembered = Union(g_remembered, rect);
  Rect current;
  if (!GetWindowRect(popup, &current)) return;
  bool fitted = true;
  const Rect placed = PlaceAwayFromRect(current, g_remembered, WorkArea(), &fitted);
  if (!fitted) g_remembered = Rect{};
  if (!(placed == current)) {
    // The move can be reported back before SetWindowPos returns; without the flag NotePopupMoved
    // would take it for the user's and empty the area.
    g_placing = true;
    SetWindowPos(popup, 0, placed.left, placed.top, 0, 0,
                 kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
    g_placing = false;
  }
}

void NotePopupMoved(WindowHandle popup) {
  if (!g_placing && popup != 0 && GetActiveWindow() == popup) g_remembered = Rect{};
}

Rect RememberedPopupArea() { return g_remembered; }

void MovePopupAwayFromPoint(WindowHandle popup, int x, int y, bool mayJump) {
  Rect current;
  if (!GetWindowRect(popup, &current)) return;
  const int margin = GetSystemMetrics(kSmCyCursor);
  const Rect placed = PlaceAwayFromPoint(current, Point{x, y}, margin, WorkArea(), mayJump);
  if (!(placed == current)) {
    g_placing = true;
    SetWindowPos(popup, 0, placed.left, placed.top, 0, 0,
                 kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
    g_placing = false;
  }
}

void MovePopupAwayFromField(WindowHandle popup, PerWindow* window) {
  if (window == nullptr) return;
  const FieldEditor& editor = window->edit.editor;
  if (editor.field < 0 || editor.pane == 0) return;
  Rect client;
  GetClientRect(editor.pane, &client);
  const Rect& r = editor.rect;
  Point corners[2] = {Point{std::max(r.left, client.left), std::max(r.top, client.top)},
                      Point{std::min(r.right, client.right), std::min(r.bottom, client.bottom)}};
  // A field scrolled out of its pane leaves nothing after clipping; returning here keeps an
  // inverted rectangle out of the remembered area.
  if (corners[0].x >= corners[1].x || corners[0].y >= corners[1].y) return;
  MapWindowPoints(editor.pane, 0, corners, 2);
  MovePopupAwayFromRect(popup, Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y});
}

}  // namespace norvane::windows
