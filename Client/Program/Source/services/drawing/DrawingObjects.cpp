// The shared drawing objects and the system metrics table. Each object is
// made on first use and kept in a variable of this file; the pattern and
// split-bar brushes and the pens are made again after RefreshUiMetrics.

#include <array>

#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/drawing/DrawingResources.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// Holds zeros until readMetrics has run; g_metricsRead tells the two states apart, since 0 is also
// a valid metric.
std::array<int, kSystemMetricCount> g_metrics{};
bool g_metricsRead = false;

void readMetrics() {
  for (int i = 0; i < kSystemMetricCount; ++i)
    g_metrics[static_cast<size_t>(i)] = GetSystemMetrics(i);
  g_metricsRead = true;
}

// Made once, never deleted before the library ends.
struct Lasting {
  // A handle of 0 means not made yet, here and in Renewed; the getters test for it and make the
  // object on the spot.
  CursorHandle cursors[8] = {};
  GdiHandle checkMark = 0;
  GdiHandle checkBoxes = 0;
  GdiHandle tickBoxes = 0;
  GdiHandle uiBitmaps[6] = {};
  GdiHandle cellBitmap = 0;
  GdiHandle scrollBarBrush = 0;
  GdiHandle yellow = 0;
  GdiHandle hatchCross = 0;
  GdiHandle hatchDiagCross = 0;
};
Lasting g_lasting;

// Made again with the current colours after a change.
struct Renewed {
  GdiHandle patternBitmaps[4] = {};  // 103, A, B, C
  GdiHandle patternBrushes[4] = {};
  GdiHandle splitBitmaps[4] = {};  // vertical, horizontal, horizontal shadow, vertical dashed
  GdiHandle splitBrushes[4] = {};
  GdiHandle pens[3] = {};  // shadow, highlight, button text
};
Renewed g_renewed;

// Zeroing each handle is what makes the getters build the object again; a handle left in place
// would be handed out after its deletion.
void deleteAll(GdiHandle* objects, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (objects[i] != 0) DeleteObject(objects[i]);
    objects[i] = 0;
  }
}

// A pattern brush does not own the bitmap it was made from, so both are deleted, the brushes
// first. Handles that callers took earlier are dead after this and have to be fetched again.
void deleteRenewed() {
  deleteAll(g_renewed.patternBrushes, 4);
  deleteAll(g_renewed.patternBitmaps, 4);
  deleteAll(g_renewed.splitBrushes, 4);
  deleteAll(g_renewed.splitBitmaps, 4);
  deleteAll(g_renewed.pens, 3);
}

// Once a slot is filled it decides what comes back, not the id, so each cursor needs a slot of its
// own. A null module stands for the system's cursors. A failed load leaves 0 and is tried again on
// the next call.
CursorHandle cursor(int slot, bool system, uint16_t id) {
  CursorHandle& kept = g_lasting.cursors[slot];
  if (kept == 0) kept = LoadCursor(system ? nullptr : DrawingResourceModule(), id);
  return kept;
}

GdiHandle lastingBitmap(GdiHandle& kept, ModuleHandle module, uint16_t id) {
  if (kept == 0) kept = LoadBitmap(module, id);
  return kept;
}

// An 8 x 8 monochrome bitmap of rows given top to bottom (bit 7 leftmost).
GdiHandle monochromePattern(const uint8_t (&rows)[8]) {
  uint8_t bits[16] = {};
  // CreateBitmap expects rows padded to 16 bits: the eight pixels fill the first byte and the
  // second stays 0, which makes 8 x 2 = 16 bytes in all.
  for (int y = 0; y < 8; ++y) bits[2 * y] = rows[y];
  return CreateBitmap(8, 8, 1, 1, bits, sizeof bits);
}

// Slot 0 loads the program bitmap, slots 1 to 3 build theirs from kRows[slot - 1]. Without a
// bitmap the result is 0 and the next call tries again. The bitmap is kept beside the brush
// because deleting the brush does not delete it.
GdiHandle patternBrush(int slot) {
  static constexpr uint8_t kRows[3][8] = {{0x0F, 0x1E, 0x3C, 0x78, 0xF0, 0xE1, 0xC3, 0x87},
                                          {0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C},
                                          {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}};
  GdiHandle& brush = g_renewed.patternBrushes[slot];
  if (brush != 0) return brush;
  GdiHandle& bitmap = g_renewed.patternBitmaps[slot];
  if (bitmap == 0) {
    bitmap = slot == 0 ? LoadBitmap(DrawingResourceModule(), kBitmapPattern)
                       : monochromePattern(kRows[slot - 1]);
  }
  if (bitmap != 0) brush = CreatePatternBrush(bitmap);
  return brush;
}

// The four split-bar patterns, made together: the scroll-bar brush with
// lines of the frame (or shadow) colour at 0 and, for thin frames, at 4.
void makeSplitBars() {
  const DcHandle screen = GetDC(0);
  const DcHandle memory = CreateCompatibleDC(screen);
  const GdiHandle frame = CreateSolidBrush(GetSysColor(kColorWindowFrame));
  const GdiHandle shadow = CreateSolidBrush(GetSysColor(kColorBtnShadow));
  const int bx = UiMetric(kSmCxBorder), by = UiMetric(kSmCyBorder);
  // The tile repeats every 8 pixels, so a single thin line shows only in every 8th column or row,
  // and a bar 6 wide can fall between two of them. The second line at 4 halves the distance, and
  // such a bar then meets one wherever it lies.
  const bool thinX = UiMetric(kSmCxFrame) < 8, thinY = UiMetric(kSmCyFrame) < 8;
  const GdiHandle scroll = GetScrollBarColorBrush();
  const Rect whole{0, 0, 8, 8};
  for (int slot = 0; slot < 4; ++slot) {
    // Made from the screen's context, because a new memory context holds a monochrome bitmap and
    // would yield another.
    GdiHandle bitmap = CreateCompatibleBitmap(screen, 8, 8);
    g_renewed.splitBitmaps[slot] = bitmap;
    const GdiHandle old = SelectObject(memory, bitmap);
    FillRect(memory, whole, scroll);
    const bool vertical = slot == 0 || slot == 3;
    const GdiHandle line = slot == 2 ? shadow : frame;
    if (vertical) {
      FillRect(memory, Rect{0, 0, bx, 8}, line);
      if (thinX) FillRect(memory, Rect{4, 0, 4 + bx, 8}, line);
    } else {
      FillRect(memory, Rect{0, 0, 8, by}, line);
      if (thinY) FillRect(memory, Rect{0, 4, 8, 4 + by}, line);
    }
    if (slot == 3) {
      // Painting rows 0, 3, 4 and 7 over leaves the line in rows 1, 2, 5 and 6. Rows 7 and 0 meet
      // where tiles join, so dashes and gaps are both two pixels long throughout.
      for (const Rect& row : {Rect{0, 0, 8, 1}, Rect{0, 3, 8, 5}, Rect{0, 7, 8, 8}}) {
        FillRect(memory, row, scroll);
      }
    }
    SelectObject(memory, old);
    g_renewed.splitBrushes[slot] = CreatePatternBrush(bitmap);
  }
  // These two brushes served only the painting above. The brush in scroll is the shared one and
  // has to stay.
  DeleteObject(frame);
  DeleteObject(shadow);
  DeleteDC(memory);
  ReleaseDC(0, screen);
}

GdiHandle splitBar(int slot) {
  // The first request for a slot makes all four, so the other getters find theirs ready.
  if (g_renewed.splitBrushes[slot] == 0) makeSplitBars();
  return g_renewed.splitBrushes[slot];
}

GdiHandle pen(int slot, int colour) {
  GdiHandle& kept = g_renewed.pens[slot];
  // Width 0 draws one pixel wide under any mapping. The colour is read when the pen is made and
  // holds until deleteRenewed.
  if (kept == 0) kept = CreatePen(kPsSolid, 0, GetSysColor(colour));
  return kept;
}

}  // namespace

int UiMetric(int index) {
  if (!g_metricsRead) readMetrics();
  // An index outside the table gives 0 instead of a read past its end.
  return index >= 0 && index < kSystemMetricCount ? g_metrics[static_cast<size_t>(index)] : 0;
}

void RefreshUiMetrics() {
  deleteRenewed();
  readMetrics();
}

void DeleteSharedDrawingObjects() {
  deleteRenewed();
  for (CursorHandle& c : g_lasting.cursors) {
    if (c != 0) DestroyIcon(c);
    c = 0;
  }
  // This brush may be a pattern with a bitmap of its own, which DeleteObject alone would leave
  // behind.
  DeleteColorBrush(g_lasting.scrollBarBrush);
  g_lasting.scrollBarBrush = 0;
  GdiHandle* objects[] = {&g_lasting.checkMark, &g_lasting.checkBoxes, &g_lasting.tickBoxes,
                          &g_lasting.yellow,    &g_lasting.hatchCross, &g_lasting.hatchDiagCross};
  for (GdiHandle* object : objects) {
    if (*object != 0) DeleteObject(*object);
    *object = 0;
  }
  deleteAll(g_lasting.uiBitmaps, 6);
}

CursorHandle GetArrowCursor() { return cursor(0, true, kIdcArrow); }
CursorHandle GetWaitCursor() { return cursor(1, true, kIdcWait); }
CursorHandle GetIBeamCursor() { return cursor(2, true, kIdcIBeam); }
CursorHandle GetPointingHandCursor() { return cursor(3, false, kCursorPointingHand); }
CursorHandle GetOpenHandCursor() { return cursor(4, false, kCursorOpenHand); }
CursorHandle GetGrabCursor() { return cursor(5, false, kCursorGrab); }
CursorHandle GetIBeamBoxCursor() { return cursor(6, false, kCursorIBeamBox); }
CursorHandle GetIBeamWaveCursor() { return cursor(7, false, kCursorIBeamWave); }

GdiHandle GetCheckMarkBitmap(Size* size) {
  const GdiHandle bitmap = lastingBitmap(g_lasting.checkMark, nullptr, kObmCheck);
  if (size != nullptr) {
    BitmapInfo info;
    // A failed load leaves info zeroed, so the size comes out as 0 x 0.
    GetObjectSafe(bitmap, sizeof info, &info);
    *size = Size{info.width, info.height};
  }
  return bitmap;
}

GdiHandle GetCheckBoxesBitmap(int kind, Point* origin, Size* cell) {
  const GdiHandle bitmap = lastingBitmap(g_lasting.checkBoxes, nullptr, kObmCheckBoxes);
  BitmapInfo info;
  GetObjectSafe(bitmap, sizeof info, &info);
  // The system's strip has four columns and three rows. One of 52 x 39 gives cells of 13 x 13,
  // with kind 1 at (13, 0) and kind 2 at (13, 26).
  const Size c{info.width / 4, info.height / 3};
  if (cell != nullptr) *cell = c;
  if (origin != nullptr) {
    *origin = kind == 1 ? Point{c.cx, 0} : kind == 2 ? Point{c.cx, 2 * c.cy} : Point{0, 0};
  }
  return bitmap;
}

GdiHandle GetTickBoxBitmap(int kind, Point* origin, Size* cell) {
  const GdiHandle bitmap =
      lastingBitmap(g_lasting.tickBoxes, DrawingResourceModule(), kBitmapTickBoxes);
  BitmapInfo info;
  GetObjectSafe(bitmap, sizeof info, &info);
  // One column of three cells here, so the kind moves the origin down and not sideways: with cells
  // 13 high, to 13 or 26.
  const Size c{info.width, info.height / 3};
  if (cell != nullptr) *cell = c;
  if (origin != nullptr) {
    *origin = kind == 1 ? Point{0, c.cy} : kind == 2 ? Point{0, 2 * c.cy} : Point{0, 0};
  }
  return bitmap;
}

GdiHandle GetUiBitmap101() {
  return lastingBitmap(g_lasting.uiBitmaps[0], DrawingResourceModule(), 101);
}
GdiHandle GetUiBitmap102() {
  return lastingBitmap(g_lasting.uiBitmaps[1], DrawingResourceModule(), 102);
}
GdiHandle GetUiBitmap117() {
  return lastingBitmap(g_lasting.uiBitmaps[2], DrawingResourceModule(), 117);
}
GdiHandle GetUiBitmap123() {
  return lastingBitmap(g_lasting.uiBitmaps[3], DrawingResourceModule(), 123);
}
GdiHandle GetUiBitmap126() {
  return lastingBitmap(g_lasting.uiBitmaps[4], DrawingResourceModule(), 126);
}
GdiHandle GetUiBitmap134() {
  return lastingBitmap(g_lasting.uiBitmaps[5], DrawingResourceModule(), 134);
}

GdiHandle GetSharedCellBitmap(Size* cell) {
  const GdiHandle bitmap =
      lastingBitmap(g_lasting.cellBitmap, DrawingResourceModule(), kBitmapSharedCells);
  if (cell != nullptr) {
    BitmapInfo info;
    GetObjectSafe(bitmap, sizeof info, &info);
    *cell = Size{info.width, info.height / 2};
  }
  return bitmap;
}

// The next GetSharedCellBitmap loads the bitmap again; handles it returned before are no longer
// valid.
void DeleteSharedCellBitmap() {
  if (g_lasting.cellBitmap != 0) DeleteObject(g_lasting.cellBitmap);
  g_lasting.cellBitmap = 0;
}

// The system owns the brushes that GetSysColorBrush returns, so these four are neither kept nor
// deleted here.
GdiHandle GetWindowFrameBrush() { return GetSysColorBrush(kColorWindowFrame); }
GdiHandle GetButtonHighlightBrush() { return GetSysColorBrush(kColorBtnHighlight); }
GdiHandle GetButtonShadowBrush() { return GetSysColorBrush(kColorBtnShadow); }
GdiHandle GetButtonFaceBrush() { return GetSysColorBrush(kColorBtnFace); }

GdiHandle GetScrollBarColorBrush() {
  if (g_lasting.scrollBarBrush == 0) {
    g_lasting.scrollBarBrush = CreateColorBrush(0, GetSysColor(kColorScrollBar));
  }
  return g_lasting.scrollBarBrush;
}

GdiHandle GetYellowBrush() {
  if (g_lasting.yellow == 0) g_lasting.yellow = CreateSolidBrush(Rgb(255, 255, 0));
  return g_lasting.yellow;
}

GdiHandle GetHatchBrushCross() {
  if (g_lasting.hatchCross == 0) {
    g_lasting.hatchCross = CreateHatchBrush(kHsCross, GetSysColor(kColorWindowText));
  }
  return g_lasting.hatchCross;
}

GdiHandle GetHatchBrushDiagCross() {
  if (g_lasting.hatchDiagCross == 0) {
    g_lasting.hatchDiagCross = CreateHatchBrush(kHsDiagCross, GetSysColor(kColorWindowText));
  }
  return g_lasting.hatchDiagCross;
}

GdiHandle GetPatternBrush() { return patternBrush(0); }
GdiHandle GetPatternBrushA() { return patternBrush(1); }
GdiHandle GetPatternBrushB() { return patternBrush(2); }
GdiHandle GetPatternBrushC() { return patternBrush(3); }

// The slot numbers carry meaning in makeSplitBars: 0 and 3 are vertical, 2 takes the shadow colour
// and 3 is broken into dashes.
GdiHandle GetSplitBarBrushVertical() { return splitBar(0); }
GdiHandle GetSplitBarBrushHorizontal() { return splitBar(1); }
GdiHandle GetSplitBarBrushHorizontalShadow() { return splitBar(2); }
GdiHandle GetSplitBarBrushVerticalDashed() { return splitBar(3); }

GdiHandle GetShadowPen() { return pen(0, kColorBtnShadow); }
GdiHandle GetHighlightPen() { return pen(1, kColorBtnHighlight); }
GdiHandle GetButtonTextPen() { return pen(2, kColorBtnText); }

}  // namespace norvane
