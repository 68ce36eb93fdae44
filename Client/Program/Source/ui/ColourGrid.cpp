/*
 * Runs a grid of colour cells picked from by mouse or keyboard, and a small diamond control that
 * reports clicks to its parent. Messages reach gridProc, which finds the window's record in data
 * slot 0 and hands it to helpers; these change the record and invalidate the cells concerned, and
 * paint draws them later. Drawing, hit testing and invalidation share cellRect, so they agree on
 * where a cell lies. Its sizes come from layOut, which has to run again when the client size
 * changes. Use order is kept as per-cell stamps from one rising counter.
 */
#include "Client/Program/Source/ui/ColourGrid.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The grid's record (2,084 bytes, zero-filled, in window data slot 0).
struct GridRecord {
  int32_t columns;
  int32_t rows;
  int32_t cellWidth;
  int32_t cellHeight;
  // Cells in use, 0 to 256. Colours and stamps from this index up stay stored but are neither
  // drawn nor searched.
  uint16_t count;
  // addRecent does not overwrite cells below this index, though a colour it finds there is still
  // stamped.
  uint16_t firstReplaceable;
  uint16_t current;
  uint16_t unused;
  // Holds a colour, not an index, so several cells can show the mark at once. With kEmptyCell no
  // mark appears, because paint skips empty cells.
  ColorRef marked;
  ColorRef colours[kColourGridCells];
  // A larger stamp means more recent use. Cells start at 0, and kHueSetColour raises a 0 to 1,
  // which is older than what stamp gives: the counter starts at 1 and is raised before use, so the
  // first stamp is 2.
  uint32_t stamps[kColourGridCells];
  uint32_t stampCounter;
};
// The record is allocated as the 2,084 bytes the class has always used.
constexpr size_t kGridRecordBytes = 2084;
static_assert(sizeof(GridRecord) <= kGridRecordBytes);

// Asking for the arrows makes a dialog pass them to keyDown instead of moving the focus to another
// control.
constexpr LResult kGridDialogCode = kDlgcWantArrows | kDlgcUndefPushButton | kDlgcButton;

// Null until kMsgNcCreate has stored the record, and again once kMsgNcDestroy has cleared the
// slot.
GridRecord* recordOf(WindowHandle grid) {
  return reinterpret_cast<GridRecord*>(GetWindowData(grid, 0));
}

void layOut(WindowHandle grid, GridRecord& r) {
  Rect client;
  GetClientRect(grid, &client);
  const ColourGridLayout layout = LayOutColourGrid(r.count, client.width(), client.height());
  r.columns = layout.columns;
  r.rows = layout.rows;
  r.cellWidth = layout.cellWidth;
  r.cellHeight = layout.cellHeight;
}

// Cells are numbered row by row. The slot is shrunk by the frame metrics on each side, which
// leaves gaps between cells that belong to no cell.
Rect cellRect(const GridRecord& r, int cell) {
  // Guards the division and remainder below against a record that has not been laid out.
  const int columns = std::max(r.columns, 1);
  const int col = cell % columns;
  const int row = cell / columns;
  Rect rect{col * r.cellWidth, row * r.cellHeight, col * r.cellWidth + r.cellWidth,
            row * r.cellHeight + r.cellHeight};
  const int fx = GetSystemMetrics(kSmCxFrame);
  const int fy = GetSystemMetrics(kSmCyFrame);
  return Rect{rect.left + fx, rect.top + fy, rect.right - fx, rect.bottom - fy};
}

// The range check lets callers pass the current cell even when the grid has no cells. No erase is
// requested because paint covers the whole client area itself.
void redrawCell(WindowHandle grid, const GridRecord& r, int cell) {
  if (cell < 0 || cell >= r.count) return;
  Rect rect = cellRect(r, cell);
  InvalidateRect(grid, &rect, false);
}

// Returns -1 for a point in a gap between cells or outside them.
int cellAt(const GridRecord& r, int x, int y) {
  for (int i = 0; i < r.count; ++i) {
    const Rect rect = cellRect(r, i);
    if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) return i;
  }
  return -1;
}

long long distance(ColorRef a, ColorRef b) {
  const long long dr = RedOf(a) - RedOf(b);
  const long long dg = GreenOf(a) - GreenOf(b);
  const long long db = BlueOf(a) - BlueOf(b);
  return dr * dr + dg * dg + db * db;
}

// An equal colour wins even when exact is false; only then is the nearest one sought. Both passes
// run from the last cell down, and the strict comparison keeps the higher index on a tie. An empty
// grid gives -1.
LResult find(const GridRecord& r, bool exact, ColorRef colour) {
  for (int i = r.count - 1; i >= 0; --i) {
    if (r.colours[i] == colour) return i;
  }
  if (exact) return -1;
  long long limit = 0x30000;  // above the largest distance, 3 x 255^2
  LResult best = -1;
  for (int i = r.count - 1; i >= 0; --i) {
    // An empty cell competes as white here, so a search for a light colour can return the index of
    // an empty cell.
    const ColorRef cell = r.colours[i] == kEmptyCell ? Rgb(255, 255, 255) : r.colours[i];
    const long long d = distance(cell, colour);
    if (d < limit) {
      limit = d;
      best = i;
    }
  }
  return best;
}

void stamp(GridRecord& r, int cell) { r.stamps[cell] = ++r.stampCounter; }

// Tries three things in turn: stamp the colour where it already stands, fill the first empty
// replaceable cell, or drop the least recently used one. Returns the cell, or -1 if the colour is
// new and no cell may be replaced.
LResult addRecent(WindowHandle grid, GridRecord& r, ColorRef colour) {
  if (r.count == 0) return -1;
  for (int i = 0; i < r.count; ++i) {
    if (r.colours[i] == colour) {
      stamp(r, i);
      redrawCell(grid, r, i);
      return i;
    }
  }
  int cell = -1;
  for (int i = r.firstReplaceable; i < r.count; ++i) {
    if (r.colours[i] == kEmptyCell) {
      cell = i;
      break;
    }
  }
  if (cell < 0) {
    int oldest = -1;
    // With firstReplaceable 2, count 5 and stamps 7, 5, 9 in cells 2 to 4, cell 3 is oldest: cell
    // 4 moves into 3 and the new colour goes into 4.
    for (int i = r.firstReplaceable; i < r.count; ++i) {
      if (oldest < 0 || r.stamps[i] < r.stamps[oldest]) oldest = i;
    }
    if (oldest < 0) return -1;
    // The least recently used colour goes; those behind it move forward
    // and the new colour takes the last cell.
    for (int i = oldest; i + 1 < r.count; ++i) {
      r.colours[i] = r.colours[i + 1];
      // The stamp has to travel with its colour, or the use order would describe the wrong cells.
      r.stamps[i] = r.stamps[i + 1];
      redrawCell(grid, r, i);
    }
    cell = r.count - 1;
  }
  r.colours[cell] = colour;
  stamp(r, cell);
  redrawCell(grid, r, cell);
  return cell;
}

// Steps through the replaceable colours from least to most recently used. kEmptyCell asks for the
// oldest; another colour asks for the one with the next larger stamp. With stamps 7, 5, 9 the
// calls visit 5, 7, 9 and then give -1.
LResult nextByUse(const GridRecord& r, ColorRef colour) {
  int oldest = -1;
  uint32_t after = 0;
  if (colour != kEmptyCell) {
    int at = -1;
    for (int i = r.firstReplaceable; i < r.count; ++i) {
      if (r.colours[i] == colour) at = i;
    }
    if (at < 0) return -1;
    after = r.stamps[at];
  }
  for (int i = r.firstReplaceable; i < r.count; ++i) {
    if (r.colours[i] == kEmptyCell) return -1;
    if (r.stamps[i] <= after && colour != kEmptyCell) continue;
    if (oldest < 0 || r.stamps[i] < r.stamps[oldest]) oldest = i;
  }
  return oldest < 0 ? -1 : static_cast<LResult>(r.colours[oldest]);
}

// Invalidates both the old and the new cell, since the focus frame moves between them. An index
// out of range is ignored.
void setCurrent(WindowHandle grid, GridRecord& r, int cell) {
  if (cell < 0 || cell >= r.count) return;
  redrawCell(grid, r, r.current);
  r.current = static_cast<uint16_t>(cell);
  redrawCell(grid, r, cell);
}

void clickParent(WindowHandle grid) {
  SendMessage(GetParent(grid), kMsgCommand,
              MakeWParam(static_cast<uint32_t>(GetDlgCtrlID(grid)), 2), static_cast<LParam>(grid));
}

// Arrow keys move the current cell without notifying the parent; only space does that. The repeat
// count is applied in one step and the result kept inside the grid.
void keyDown(WindowHandle grid, GridRecord& r, uint32_t key, int repeat) {
  const int columns = std::max(r.columns, 1);
  int cell = r.current;
  switch (key) {
    case kVkSpace: {
      const Rect rect = cellRect(r, r.current);
      DcHandle dc = GetDC(grid);
      // Inverting twice restores the pixels, so the cell flashes and needs no repaint.
      InvertRect(dc, rect);
      InvertRect(dc, rect);
      ReleaseDC(grid, dc);
      clickParent(grid);
      return;
    }
    case kVkLeft:
      // Stops at the start of the row: with 8 columns, cell 10 and repeat 5, the larger of 5 and 8
      // gives 8.
      cell = std::max(cell - repeat, cell - cell % columns);
      break;
    case kVkUp:
      for (int i = 0; i < repeat && cell >= columns; ++i) cell -= columns;
      break;
    case kVkRight:
      // Stops at the row's end or at the last cell, whichever is first. In a grid without cells
      // this yields -1, which setCurrent rejects.
      cell = std::min({cell + repeat, cell - cell % columns + columns - 1, r.count - 1});
      break;
    case kVkDown:
      // May overshoot; the loop then climbs back in the same column. With 10 cells in 4 columns,
      // cell 3 and repeat 2 give 11, which becomes 7.
      cell += repeat * columns;
      while (cell >= r.count && cell >= columns) cell -= columns;
      break;
    default:
      return;
  }
  SendMessage(grid, kHueSetCurrent, static_cast<WParam>(cell), 0);
}

void paintCell(DcHandle dc, const GridRecord& r, int cell, bool focused) {
  Rect rect = cellRect(r, cell);
  const int bx = GetSystemMetrics(kSmCxBorder);
  const int by = GetSystemMetrics(kSmCyBorder);
  // Draws a frame and shrinks rect by it, so successive calls nest inwards and the colour fills
  // what is left.
  auto ring = [&](int colourIndex) {
    FrameRect(dc, rect, GetSysColorBrush(colourIndex));
    rect = Rect{rect.left + bx, rect.top + by, rect.right - bx, rect.bottom - by};
  };
  if (cell == r.current && focused) {
    ring(kColorWindowFrame);
    ring(kColorHighlight);
    ring(kColorWindowFrame);
  } else {
    ring(kColorBtnShadow);
    FillRect(dc, Rect{rect.left, rect.top, rect.right, rect.top + by},
             GetSysColorBrush(kColorWindowFrame));
    FillRect(dc, Rect{rect.left, rect.top, rect.left + bx, rect.bottom},
             GetSysColorBrush(kColorWindowFrame));
    // Drawn after the dark top and left edges, so the light edges own the corners they share.
    FillRect(dc, Rect{rect.left, rect.bottom - by, rect.right, rect.bottom},
             GetSysColorBrush(kColorHighlight));
    FillRect(dc, Rect{rect.right - bx, rect.top, rect.right, rect.bottom},
             GetSysColorBrush(kColorHighlight));
    rect = Rect{rect.left + bx, rect.top + by, rect.right - bx, rect.bottom - by};
  }
  GdiHandle brush = CreateSolidBrush(r.colours[cell]);
  FillRect(dc, rect, brush);
  DeleteObject(brush);
  if (r.colours[cell] == r.marked) {
    const int fx = GetSystemMetrics(kSmCxFrame);
    const int fy = GetSystemMetrics(kSmCyFrame);
    const int cx = (rect.left + rect.right) / 2;
    const int cy = (rect.top + rect.bottom) / 2;
    // Flipping the top bit of each channel moves it by 128, so the mark stands out on dark and
    // light cells alike: 0x404040 gives 0xC0C0C0.
    GdiHandle mark = CreateSolidBrush(r.colours[cell] ^ 0x808080);
    GdiHandle old = SelectObject(dc, mark);
    Ellipse(dc, cx - fx / 2, cy - fy / 2, cx - fx / 2 + fx, cy - fy / 2 + fy);
    // The brush must be out of the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(mark);
  }
}

void paint(WindowHandle grid, const GridRecord& r) {
  PaintInfo info;
  DcHandle dc = BeginPaint(grid, &info);
  if (dc == 0) return;
  const bool focused = GetFocus() == grid;
  for (int i = 0; i < r.count; ++i) {
    if (r.colours[i] == kEmptyCell) continue;
    const Rect rect = cellRect(r, i);
    paintCell(dc, r, i, focused);
    // Takes the finished cell out of the clip region, so the background fill below covers only
    // gaps and empty cells and does not wipe the colours.
    ExcludeClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
  }
  Rect client;
  GetClientRect(grid, &client);
  FillRect(dc, client, GetSysColorBrush(kColorBtnFace));
  EndPaint(grid, &info);
}

LResult gridProc(WindowHandle grid, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) {
    auto* made = static_cast<GridRecord*>(PrivateHeapAlloc(kGridRecordBytes));
    // Returning 0 here makes the window's creation fail.
    if (made == nullptr) return 0;
    SetWindowData(grid, 0, reinterpret_cast<intptr_t>(made));
    return DefWindowProc(grid, message, wParam, lParam);
  }
  GridRecord* r = recordOf(grid);
  if (message == kMsgNcDestroy) {
    // The slot is cleared before the record is freed, so a later message finds null and not a
    // dangling pointer.
    SetWindowData(grid, 0, 0);
    PrivateHeapFree(r);
    return DefWindowProc(grid, message, wParam, lParam);
  }
  if (r == nullptr) return DefWindowProc(grid, message, wParam, lParam);
  const auto colour = static_cast<ColorRef>(lParam);
  switch (message) {
    case kMsgCreate:
      r->count = 4;
      r->current = 0;
      r->firstReplaceable = 0;
      r->stampCounter = 1;
      r->marked = kEmptyCell;
      std::fill(std::begin(r->colours), std::end(r->colours), kEmptyCell);
      std::fill(std::begin(r->stamps), std::end(r->stamps), 0u);
      layOut(grid, *r);
      return 0;
    case kMsgSize:
      layOut(grid, *r);
      return 0;
    case kMsgSetFocus:
    case kMsgKillFocus:
      redrawCell(grid, *r, r->current);
      return 0;
    case kMsgPaint:
      paint(grid, *r);
      return 0;
    case kMsgGetDlgCode:
      return kGridDialogCode;
    case kMsgKeyDown:
      keyDown(grid, *r, static_cast<uint32_t>(wParam), std::max<int>(1, LowWord(lParam)));
      return 0;
    // Hovering moves the current cell just as a press does, but only a press notifies the parent.
    case kMsgMouseMove:
    case kMsgLButtonDown: {
      const int cell =
          cellAt(*r, static_cast<int16_t>(LowWord(lParam)), static_cast<int16_t>(HighWord(lParam)));
      if (cell >= 0) setCurrent(grid, *r, cell);
      if (message == kMsgLButtonDown) {
        if (cell < 0 || r->colours[cell] == kEmptyCell) MessageBeep(0);
        clickParent(grid);
      }
      return 0;
    }
    case kHueGetCount:
      return r->count;
    case kHueSetCount: {
      r->count = static_cast<uint16_t>(
          std::clamp<intptr_t>(static_cast<intptr_t>(wParam), 0, kColourGridCells));
      layOut(grid, *r);
      // A nonzero low word of lParam grows the count to fill the last row: 10 cells laid out as 4
      // by 3 become 12. The count stays as asked if that would pass 256.
      if (LowWord(static_cast<uintptr_t>(lParam)) != 0 &&
          r->columns * r->rows <= kColourGridCells) {
        r->count = static_cast<uint16_t>(r->columns * r->rows);
      }
      if (r->current >= r->count)
        r->current = static_cast<uint16_t>(r->count == 0 ? 0 : r->count - 1);
      InvalidateRect(grid, nullptr, true);
      return r->count;
    }
    case kHueGetColour:
      return wParam < r->count ? static_cast<LResult>(r->colours[wParam]) : 0;
    case kHueSetColour:
      // Checked against the capacity, not the count, so cells can be filled before the count is
      // raised to show them.
      if (wParam >= kColourGridCells) return 0;
      r->colours[wParam] = colour;
      if (r->stamps[wParam] == 0) r->stamps[wParam] = 1;
      redrawCell(grid, *r, static_cast<int>(wParam));
      return 1;
    case kHueGetCurrent:
      return r->current;
    case kHueSetCurrent:
      setCurrent(grid, *r, static_cast<int>(wParam));
      return 1;
    case kHueFind:
      return find(*r, wParam != 0, colour);
    case kHueAddRecent:
      return addRecent(grid, *r, colour);
    case kHueTouch:
      if (wParam < r->count) stamp(*r, static_cast<int>(wParam));
      return 1;
    case kHueSetFirstReplaceable:
      // A value at or above the count protects all cells in use, and addRecent then refuses new
      // colours.
      r->firstReplaceable = static_cast<uint16_t>(std::min<WParam>(wParam, kColourGridCells));
      return 1;
    case kHueSetMarked: {
      // The old colour is kept because cells that lose the mark need redrawing as well as those
      // that gain it.
      const ColorRef old = r->marked;
      r->marked = colour;
      for (int i = 0; i < r->count; ++i) {
        if (r->colours[i] == old || r->colours[i] == colour) redrawCell(grid, *r, i);
      }
      return 1;
    }
    case kHueGetMarked:
      return static_cast<LResult>(r->marked);
    case kHueNextByUse:
      return nextByUse(*r, colour);
    default:
      return DefWindowProc(grid, message, wParam, lParam);
  }
}

LResult markerProc(WindowHandle marker, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgNcCreate:
      SetWindowLongPtr(marker, kGwlStyle,
                       GetWindowLongPtr(marker, kGwlStyle) & ~static_cast<intptr_t>(kWsTabStop));
      break;
    case kMsgPaint: {
      PaintInfo info;
      DcHandle dc = BeginPaint(marker, &info);
      if (dc == 0) return 0;
      Rect client;
      GetClientRect(marker, &client);
      GdiHandle red = CreateSolidBrush(Rgb(255, 0, 0));
      // Rounds up, so an odd height draws one row past the client area, which is clipped. Height 7
      // gives half 4 and row widths 1, 3, 5, 7, 7, 5, 3, 1.
      const int half = (client.height() + 1) / 2;
      const int cx = client.width() / 2;
      for (int row = 0; row < 2 * half; ++row) {
        const int step = row < half ? row : 2 * half - 1 - row;
        const int w = 1 + 2 * step;
        FillRect(dc, Rect{cx - w / 2, row, cx - w / 2 + w, row + 1}, red);
      }
      DeleteObject(red);
      EndPaint(marker, &info);
      return 0;
    }
    case kMsgLButtonUp:
      PostLocalMessage(GetParent(marker), kMsgCommand,
                       MakeWParam(static_cast<uint32_t>(GetDlgCtrlID(marker)), 0),
                       static_cast<LParam>(marker));
      return 0;
    default:
      break;
  }
  return DefWindowProc(marker, message, wParam, lParam);
}

}  // namespace

// Starts with one row and adds rows until cells are at least as wide as high, or one column is
// left. For 10 cells in 104 by 54, the usable 100 by 50 gives 10 by 50, then 5 columns of 20 by
// 25, then 4 columns and 3 rows of 25 by 16.
ColourGridLayout LayOutColourGrid(int count, int clientWidth, int clientHeight) {
  ColourGridLayout layout;
  const int w = clientWidth - 4;
  const int h = clientHeight - 4;
  // A count of 0 is laid out as one cell, which keeps the divisions below valid.
  const int n = std::max(count, 1);
  layout.columns = n;
  layout.rows = 1;
  layout.cellWidth = w / layout.columns;
  layout.cellHeight = h;
  if (w / layout.columns < h) {
    for (int k = 1; layout.columns > 1; ++k) {
      layout.rows = 1 + k;
      // Rounds count divided by rows up, so that no cell is left without a place.
      layout.columns = (n + k) / (1 + k);
      layout.cellWidth = w / layout.columns;
      layout.cellHeight = h / layout.rows;
      if (layout.cellWidth >= layout.cellHeight) break;
    }
  }
  return layout;
}

// The flag is set only on success, so a failed registration is tried again on the next call.
int RegisterControlClassOnce(bool* registered, const char* name, WindowProc proc) {
  if (*registered) return 1;
  WindowClass windowClass;
  windowClass.name = name;
  windowClass.proc = proc;
  // gridProc keeps its record pointer in this slot.
  windowClass.dataSlots = 1;
  *registered = UiRegisterClass(windowClass) != 0;
  return *registered ? 1 : 0;
}

int RegisterColourGridClass() {
  static bool done = false;
  return RegisterControlClassOnce(&done, kColourGridClass, gridProc);
}

int RegisterDiffMarkerClass() {
  static bool done = false;
  return RegisterControlClassOnce(&done, kDiffMarkerClass, markerProc);
}

}  // namespace norvane
