/*
 * Implements the window procedure of the designer's drawing surface and the scrolling, zoom,
 * outline and menu code behind it. The window's one data slot points to a FormatEditor, which
 * holds the origin in cells, the cell size in pixels, the extent and the flags that the functions
 * here share. CanvasWindowProc turns input into calls on the mouse functions or on the installed
 * CanvasHost, which carries out the commands. Extent, scroll bar and caret updates can be posted
 * as messages and merged through flags, so a burst of changes costs one update. Scrolling ends in
 * ScrollCanvasTo, which moves the pixels, the in-place editor and the rulers before it stores the
 * new origin.
 */
#include "Client/Program/Source/designer/CanvasWindow.h"

#include <algorithm>

#include "Client/Program/Source/designer/CanvasDrawing.h"
#include "Client/Program/Source/designer/CanvasEditing.h"
#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/InPlaceEditing.h"
#include "Client/Program/Source/designer/StatusLine.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/drawing/DrawingResources.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::designer {
namespace {

// The message number and key codes here carry the standard Win32 values, so they can be compared
// directly with what the window procedure receives.
constexpr uint32_t kMsgContextMenu = 0x007B;
constexpr uint32_t kCanvasKeyDelete = 0x2E;
constexpr uint32_t kCanvasKeyShift = 0x10;
constexpr uint32_t kCanvasKeyLeft = 0x25;
constexpr uint32_t kCanvasKeyUp = 0x26;
constexpr uint32_t kCanvasKeyRight = 0x27;
constexpr uint32_t kCanvasKeyDown = 0x28;
constexpr uint32_t kFrameHideHints = 1118;
// Bits of the low word of the wheel message's wParam; handleWheel masks with these two, so held
// mouse buttons don't count as a change of keys.
constexpr uint32_t kWheelKeyShift = 0x0004;
constexpr uint32_t kWheelKeyControl = 0x0008;
// One detent of a standard wheel. Finer wheels report smaller deltas, which is why handleWheel
// keeps a remainder between messages.
constexpr int kWheelNotch = 120;
constexpr uint32_t kWsClipChildren = 0x02000000;
constexpr uint32_t kStringQuerySave = 29838;
constexpr uint32_t kStringDesignerCaption = 29839;

constexpr uint16_t kCanvasMenu = 10012;

RecordingCanvasHost g_recordingHost;
// Starts at the recording host and falls back to it when null is installed, so the code below
// calls through it without a null check.
CanvasHost* g_host = &g_recordingHost;

// Shared by every canvas of the process.
struct CanvasShared {
  CursorHandle placing = 0;
  CursorHandle moving = 0;
  // Indexed by the handle number from HitTestHandles, by kNoHandle and by the resize sub-mode, so
  // the order in loadCanvasCursors has to match that numbering.
  CursorHandle handles[kHandleCount] = {};
  // Canvas pixels of the last context menu click. It stays set until kCanvasForgetMenuPoint
  // arrives, so that the chosen command can still read it.
  Point menuPoint{};
  // Wheel movement not yet turned into a scroll or zoom step, with its sign. It belongs to the key
  // combination in wheelKeys and is dropped when that changes.
  int16_t wheelAccumulator = 0;
  uint16_t wheelKeys = 0;
  int wheelLines = 3;
};
CanvasShared g_canvas;

// Gives null until kMsgNcCreate has filled the slot; the window procedure sends such early
// messages to the default handler.
FormatEditor* canvasEditorOf(WindowHandle window) {
  return reinterpret_cast<FormatEditor*>(GetWindowLongPtr(window, 0));
}

void loadCanvasCursors() {
  // Reads as a three by three grid, row by row: diagonal arrows at the corners, straight ones at
  // the edge middles, and the four-way arrow in the centre.
  static constexpr uint16_t kSizing[kHandleCount] = {kIdcSizeNwse, kIdcSizeNs,  kIdcSizeNesw,
                                                     kIdcSizeWe,   kIdcSizeAll, kIdcSizeWe,
                                                     kIdcSizeNesw, kIdcSizeNs,  kIdcSizeNwse};
  // The program's own cursors are made once: every canvas shows the same,
  // and a second load would leave the first behind.
  if (g_canvas.placing == 0) g_canvas.placing = LoadCursor(DrawingResourceModule(), kCursorPlacing);
  if (g_canvas.moving == 0) g_canvas.moving = LoadCursor(DrawingResourceModule(), kCursorMoving);
  // These are system cursors (module 0), which are shared, so loading them again for another
  // canvas leaks nothing.
  for (int i = 0; i < kHandleCount; ++i) g_canvas.handles[i] = LoadCursor(0, kSizing[i]);
}

// A cursor that failed to load would otherwise reach SetCursor as 0 and make the pointer vanish.
CursorHandle orArrow(CursorHandle cursor) {
  return cursor != 0 ? cursor : LoadCursor(0, kIdcArrow);
}

CursorHandle chooseCursor(WindowHandle window, FormatEditor* editor) {
  switch (editor->canvasMode) {
    case kMouseIdle: {
      // The set-cursor message carries no position, so the pointer's place comes from the message
      // queue in screen pixels and is mapped to the canvas.
      Point at = GetMessagePos();
      MapWindowPoints(0, window, &at, 1);
      FEDObject* hit = HitTest(editor, at.x, at.y);
      if (hit == nullptr || !hit->isSelected()) return LoadCursor(0, kIdcArrow);
      // Resize arrows are offered just for a single selected object that isn't text; a group or a
      // text object gets the kNoHandle cursor wherever it is hit.
      if (CountSelected(editor) == 1 && hit->kind() != kKindText)
        return orArrow(g_canvas.handles[HitTestHandles(editor, hit, at.x, at.y)]);
      return orArrow(g_canvas.handles[kNoHandle]);
    }
    case kMousePlacing:
    case kMouseSelecting:
      return orArrow(g_canvas.placing);
    case kMouseMoving:
      return orArrow(g_canvas.moving);
    case kMouseResizing:
      // The sub-mode is the handle being dragged; capping it keeps a larger value from reading
      // past the cursor table.
      return orArrow(g_canvas.handles[std::min<int>(editor->canvasSubMode, kHandleCount - 1)]);
    default:
      return LoadCursor(0, kIdcArrow);
  }
}

// Takes the same signed cell counts as ScrollCanvasTo, old origin minus new, so the rulers shift
// with the canvas. Each ruler follows its own axis and is skipped when that axis stands still.
void scrollRulers(FormatEditor* editor, int columns, int rows) {
  if (editor->horizontalRuler != 0 && columns != 0)
    ScrollWindow(editor->horizontalRuler, columns * editor->columnWidth, 0);
  if (editor->verticalRuler != 0 && rows != 0)
    ScrollWindow(editor->verticalRuler, 0, rows * editor->rowHeight);
}

// Keeps the last visible cell inside the extent. With an extent of -1 to 100 and 40 visible cells,
// 95 becomes 60. With 200 visible cells the upper bound is -100, and the result is -1: content
// smaller than the window sticks to its top or left edge.
int32_t clampedOrigin(int32_t value, int32_t smallest, int32_t largest, int32_t visible) {
  // The upper bound first, so that the lower one wins.
  return std::max(smallest, std::min(value, largest - visible));
}

// Moves the working origin until a point is shown; at is in pixels of the
// canvas as it stands (at the editor's own origin).
void bringPixelIntoView(const FormatEditor* editor, const Rect& client, Point at,
                        int32_t* originColumn, int32_t* originRow) {
  const int cw = editor->columnWidth, rh = editor->rowHeight;
  // Where the point would lie if the working origin were in force. The editor's own origin isn't
  // touched, so callers can chain several points and scroll once at the end.
  auto px = [&] { return at.x - (*originColumn - editor->originColumn) * cw; };
  auto py = [&] { return at.y - (*originRow - editor->originRow) * rh; };
  if (px() >= client.left && px() < client.right && py() >= client.top && py() < client.bottom)
    return;
  // The lowest set bit of the column width, that is, the largest power of two dividing it.
  const int lowest = cw & -cw;
  // For widths whose lowest bit is 8 or less, a step covers a multiple of 8 pixels: width 6 has
  // lowest bit 2, so the step is 4 columns, or 24 pixels. Width 16 gives 0, which is raised to 1
  // so that the loop advances. The single-column loops afterwards finish what the early break
  // leaves; rows move one at a time.
  const int32_t step = std::max(1, 16 / (2 * lowest));
  while (px() >= client.right || px() < client.left) {
    *originColumn += px() >= client.right ? step : -step;
    // Coarse steps can overshoot a window narrower than a step.
    if (client.right - client.left < step * cw) break;
  }
  while (px() >= client.right) ++*originColumn;
  while (px() < client.left) --*originColumn;
  while (py() >= client.bottom) ++*originRow;
  while (py() < client.top) --*originRow;
}

// The same for a cell's top-left corner.
void bringPointIntoView(const FormatEditor* editor, const Rect& client, int32_t column, int32_t row,
                        int32_t* originColumn, int32_t* originRow) {
  // Cell to pixel at the editor's present origin, the frame bringPixelIntoView expects, whatever
  // the working origin already is.
  const Point at{(column - editor->originColumn) * editor->columnWidth,
                 (row - editor->originRow) * editor->rowHeight};
  bringPixelIntoView(editor, client, at, originColumn, originRow);
}

// Scrolls so that the in-place editor's caret and the line below its top
// are shown.
void followCaret(FormatEditor* editor) {
  Point caret{};
  if (editor->inPlaceEditor == 0 || editor->canvasWindow == 0) return;
  if (CaretOwner() != editor->inPlaceEditor || !GetCaretPos(&caret)) {
    // An edit control that keeps its own caret: the corner of the
    // character at the selection's end.
    const auto selection =
        static_cast<uintptr_t>(SendMessage(editor->inPlaceEditor, kEmGetSel, 0, 0));
    // The high word of the selection result is its end, where the caret stands after typing or
    // extending forwards.
    const LResult corner =
        SendMessage(editor->inPlaceEditor, kEmPosFromChar, HighWord(selection), 0);
    // The control has no position for that character index, so there is nothing to follow and the
    // canvas stays where it is.
    if (corner == -1) return;
    caret = Point{static_cast<int16_t>(LowWord(static_cast<uintptr_t>(corner))),
                  static_cast<int16_t>(HighWord(static_cast<uintptr_t>(corner)))};
  }
  MapWindowPoints(editor->inPlaceEditor, editor->canvasWindow, &caret, 1);
  int lineHeight = kPlaceholderRowHeight;
  if (editor->zoomedFont != 0) {
    ScopedDc screen(CreateScreenDc());
    // The line height is measured with the zoomed font, since that is the size on screen. The old
    // font goes back before the DC is released; a DC must not be given up with a foreign font
    // selected.
    const GdiHandle old = SelectObject(screen.get(), editor->zoomedFont);
    TextMetrics metrics{};
    if (GetTextMetrics(screen.get(), &metrics))
      lineHeight = metrics.height + metrics.externalLeading;
    SelectObject(screen.get(), old);
  }
  Rect client{};
  GetClientRect(editor->canvasWindow, &client);
  // Both points work on these local copies, so the canvas makes one scroll at the end instead of
  // two visible ones.
  int32_t column = editor->originColumn, row = editor->originRow;
  // The caret's own point last, so that it wins.
  bringPixelIntoView(editor, client, Point{caret.x, caret.y + lineHeight}, &column, &row);
  bringPixelIntoView(editor, client, caret, &column, &row);
  ScrollCanvasTo(editor, column, row);
}

void showContextMenu(WindowHandle window, FormatEditor* editor, LParam lParam) {
  // A drag in progress would go on under the menu, so it is dropped first. The mode is then set to
  // idle here as well, whatever the host did with it.
  g_host->cancelMouseMode(editor);
  editor->canvasMode = kMouseIdle;
  // Screen coordinates are packed as signed 16-bit halves; a monitor left of or above the primary
  // one gives negative values, which the casts preserve.
  Point screen{static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lParam))),
               static_cast<int16_t>(HighWord(static_cast<uintptr_t>(lParam)))};
  Point at = screen;
  MapWindowPoints(0, window, &at, 1);
  g_canvas.menuPoint = at;
  // A click on an already selected object leaves the selection alone, so the menu can act on a
  // whole group. An unselected object becomes the sole selection, and empty canvas clears it.
  FEDObject* hit = HitTest(editor, at.x, at.y);
  if (hit == nullptr) {
    DeselectAllExcept(window, editor, nullptr);
  } else if (!hit->isSelected()) {
    DeselectAllExcept(window, editor, hit);
    SetObjectSelected(window, editor, hit, true);
  }
  const MenuHandle menu = LoadUiMenu(ResourceId(kCanvasMenu), 0);
  const MenuHandle items = menu != nullptr ? GetSubMenu(menu, 0) : nullptr;
  if (items != nullptr) {
    StripMenuMnemonics(items);
    for (int i = 0; i < GetMenuItemCount(items); ++i) {
      const int id = GetMenuItemID(items, i);
      if (id <= 0) continue;  // a separator
      // Bit 0x8000 of the host's answer means the command is available; without it the item is
      // greyed.
      const uint32_t state = g_host->commandState(editor, static_cast<uint32_t>(id));
      EnableMenuItem(items, static_cast<uint32_t>(id),
                     (state & 0x8000) != 0 ? kMfEnabled : kMfGrayed);
    }
  }
  if (items == nullptr || GetMenuItemCount(items) == 0) {
    MessageBeep(kMbIconExclamation);
  } else {
    // The choice comes back to the canvas as a command.
    TrackPopupMenu(items, kTpmRightButton, screen.x, screen.y, window);
  }
  // Posted rather than done here, because the menu's choice also reaches the window as a message.
  // Queued behind it, this one leaves menuPoint readable while the command runs. The procedure
  // clears the point just for a wParam of -1.
  PostLocalMessage(window, kCanvasForgetMenuPoint, static_cast<WParam>(-1), 0);
  if (menu != nullptr) DestroyUiMenu(menu);
}

// Returns 0 when the designer stays open. Order matters: first a drag is cancelled, then the
// in-place text is taken, and after that the changed flag is read, so that an edit just accepted
// also leads to the question.
LResult closeQuery(WindowHandle window, FormatEditor* editor) {
  SendMessage(window, kMsgCancelMode, 0, 0);
  // Closing takes the text edited in place first; a refused one keeps the
  // designer open.
  if (editor->inPlaceEditor != 0 && !g_host->endInPlaceEditing(editor)) return 0;
  const WindowHandle designer = GetParent(window);
  const WindowHandle client = designer != 0 ? GetParent(designer) : 0;
  if ((editor->flags & kEditorChangedSinceSave) != 0 && editor->mode != EditMode::kViewOnly) {
    // The designer is brought to the front first, so the user sees which format the question is
    // about.
    if (client != 0) SendMessage(client, kMsgMdiActivate, designer, 0);
    const int answer = MessageBoxResW(GetTopLevel(window), kStringQuerySave, kStringDesignerCaption,
                                      kMbYesNoCancel | kMbIconQuestion | kMbTaskModal);
    // Saving may fail, so the command's own result decides whether the close went through.
    if (answer == kIdYes) return g_host->command(editor, window, kCommandSaveAndClose, 0);
    // Cancel, and a message box that could not be shown, both count as staying open; nothing is
    // discarded without an explicit No.
    if (answer != kIdNo) return 0;
  }
  // The host drops the editor's state while the window still exists; the MDI client then destroys
  // the designer, and this canvas with it.
  g_host->discard(editor);
  if (client != 0) SendMessage(client, kMsgMdiDestroy, designer, 0);
  return 1;
}

void handleWheel(FormatEditor* editor, WindowHandle window, WParam wParam) {
  const uint16_t keys = LowWord(wParam) & (kWheelKeyShift | kWheelKeyControl);
  // A remainder gathered while scrolling must not count towards a zoom step, or the reverse, so
  // pressing or releasing Shift or Control starts afresh.
  if (keys != g_canvas.wheelKeys) {
    g_canvas.wheelAccumulator = 0;
    g_canvas.wheelKeys = keys;
  }
  // Summed wider than the kept 16 bits: a remainder and a large delta must
  // not wrap round to the other direction.
  int accumulator = g_canvas.wheelAccumulator + static_cast<int16_t>(HighWord(wParam));
  if ((keys & kWheelKeyControl) != 0) {
    // One zoom command per full notch, posted so that each runs as its own message after this one
    // returns.
    while (accumulator >= kWheelNotch) {
      PostLocalMessage(window, kMsgCommand, kCommandZoomOut, 0);
      accumulator -= kWheelNotch;
    }
    while (accumulator <= -kWheelNotch) {
      PostLocalMessage(window, kMsgCommand, kCommandZoomIn, 0);
      accumulator += kWheelNotch;
    }
    g_canvas.wheelAccumulator = static_cast<int16_t>(accumulator);
    return;
  }
  if ((keys & kWheelKeyShift) != 0) {
    // Five columns per notch, so one column is 24 units. A delta of 60 gives 2 columns and keeps
    // 12. Division truncates towards zero, so the remainder has the sign of the movement.
    const int n = accumulator * 5 / kWheelNotch;
    g_canvas.wheelAccumulator = static_cast<int16_t>(accumulator - n * 24);
    ScrollCanvasBy(editor, -n, 0);
    return;
  }
  // A line count of zero or below would break the division further down, so 3 is used in its
  // place.
  const int lines = g_canvas.wheelLines > 0 ? g_canvas.wheelLines : 3;
  const int n = accumulator * lines / kWheelNotch;
  // Keeps what the whole lines didn't use. With 3 lines per notch a delta of 50 scrolls 1 line (40
  // units) and keeps 10; a second 50 makes 60, which scrolls 1 more and keeps 20.
  g_canvas.wheelAccumulator = static_cast<int16_t>(accumulator - kWheelNotch * n / lines);
  ScrollCanvasBy(editor, 0, -n);
}

// Works out a target origin from the bar's request, limits it to the extent and hands the
// difference to ScrollCanvasBy. The same codes serve both bars, so the left and right names also
// stand for up and down.
void handleScrollBar(FormatEditor* editor, WindowHandle window, bool vertical, WParam wParam) {
  Rect client{};
  GetClientRect(window, &client);
  const int32_t current = vertical ? editor->originRow : editor->originColumn;
  // A page is half the window, so half of the old view stays visible: 400 pixels at 16 per row
  // make 12 rows.
  const int32_t page = vertical ? client.height() / (2 * editor->rowHeight)
                                : client.width() / (2 * editor->columnWidth);
  int32_t target = current;
  switch (LowWord(wParam)) {
    case kSbLineLeft:
      target = current - 1;
      break;
    case kSbLineRight:
      target = current + 1;
      break;
    case kSbPageLeft:
      target = current - page;
      break;
    case kSbPageRight:
      target = current + page;
      break;
    case kSbThumbPosition:
    case kSbThumbTrack:
      // The thumb position comes in 16 bits and is an origin, which may be negative since the
      // extent begins one cell before the page; the signed cast keeps it so.
      target = static_cast<int16_t>(HighWord(wParam));
      break;
    default:
      return;
  }
  if (vertical) {
    target = clampedOrigin(target, editor->extentTop, editor->extentBottom, editor->visibleRows);
    ScrollCanvasBy(editor, 0, target - current);
  } else {
    target = clampedOrigin(target, editor->extentLeft, editor->extentRight, editor->visibleColumns);
    ScrollCanvasBy(editor, target - current, 0);
  }
}

// The one bar's range and enabling; true when it was disabled now.
bool updateOneBar(WindowHandle window, int bar, int32_t smallest, int32_t largest, int32_t position,
                  uint32_t* flags, uint32_t disabledFlag) {
  // The caller passes the last permitted origin as largest, not the extent's end. An extent of -1
  // to 81 with 50 visible cells gives a range of -1 to 31; with 100 visible it gives -19, and the
  // bar is disabled because there is nowhere to scroll.
  if (largest > smallest) {
    EnableScrollBar(window, bar, true);
    *flags &= ~disabledFlag;
    int minimum = 0, maximum = 0;
    GetScrollRange(window, bar, &minimum, &maximum);
    // An unchanged range is not set again, and the position is written when it differs, which
    // spares the bar needless redraws.
    if (minimum == smallest && maximum == largest) {
      if (GetScrollPos(window, bar) != position) SetScrollPos(window, bar, position, true);
    } else {
      // The range is set without redrawing because the position set next redraws the bar once for
      // both.
      SetScrollRange(window, bar, smallest, largest, false);
      SetScrollPos(window, bar, position, true);
    }
    return false;
  }
  *flags |= disabledFlag;
  return EnableScrollBar(window, bar, false);
}

// Arrow keys nudge by the key's repeat count, Delete deletes; false for
// other keys.
bool handleCanvasKey(WindowHandle window, FormatEditor* editor, WParam key, LParam lParam) {
  // When key messages pile up, Windows merges them and counts the repeats in the low word; using
  // the count keeps the distance right. A count of 0 is treated as one press.
  const int32_t repeat = std::max<int32_t>(1, static_cast<int32_t>(LowWord(lParam)));
  const bool shift = GetKeyState(kCanvasKeyShift) < 0;
  switch (key) {
    case kCanvasKeyLeft:
      g_host->nudge(editor, -repeat, 0, shift);
      return true;
    case kCanvasKeyRight:
      g_host->nudge(editor, repeat, 0, shift);
      return true;
    case kCanvasKeyUp:
      g_host->nudge(editor, 0, -repeat, shift);
      return true;
    case kCanvasKeyDown:
      g_host->nudge(editor, 0, repeat, shift);
      return true;
    case kCanvasKeyDelete:
      // Sent as a command so that the key and the menu item take the same path through the host.
      SendMessage(window, kMsgCommand, kCommandDelete, 0);
      return true;
    default:
      return false;
  }
}

// Mouse positions are signed: while the mouse is captured, a drag past the left or top edge
// reports negative pixels.
Point pointOf(LParam lParam) {
  return Point{static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lParam))),
               static_cast<int16_t>(HighWord(static_cast<uintptr_t>(lParam)))};
}

// For messages whose lParam is a pointer. An address from another process means nothing in this
// one, so such a message is logged and dropped before the pointer is used.
bool takesPointerMessage(WindowHandle window, uint32_t message) {
  if (!InMessageFromOtherProcess()) return true;
  TraceLog(1, 0, "%X: message %u from another process dropped", static_cast<unsigned>(window),
           static_cast<unsigned>(message));
  return false;
}

// The printable area in canvas pixels at the present origin. With the page at column 0, origin 3,
// columns 8 pixels wide and 80 printable columns, it runs from -24 to 616.
Rect outlineRect(const FormatEditor* editor) {
  const int left = (editor->pageLeft - editor->originColumn) * editor->columnWidth;
  const int top = (editor->pageTop - editor->originRow) * editor->rowHeight;
  return Rect{left, top, left + editor->printableWidth * editor->columnWidth,
              top + editor->printableHeight * editor->rowHeight};
}

// Marks four strips one pixel wide instead of the whole rectangle, so the objects inside the
// outline need no repaint. The strips match the lines DrawPrintableOutline draws.
void invalidateOutline(const FormatEditor* editor) {
  if (editor->canvasWindow == 0) return;
  const Rect r = outlineRect(editor);
  const Rect edges[4] = {{r.left, r.top, r.right, r.top + 1},
                         {r.left, r.bottom - 1, r.right, r.bottom},
                         {r.left, r.top, r.left + 1, r.bottom},
                         {r.right - 1, r.top, r.right, r.bottom}};
  for (const Rect& edge : edges) InvalidateCanvasRect(editor->canvasWindow, edge, true);
}

}  // namespace

// Notes the command and answers with the preset commandResult. The high word of wParam is dropped,
// so the record holds the bare command number.
LResult RecordingCanvasHost::command(FormatEditor*, WindowHandle, WParam wParam, LParam lParam) {
  commands.push_back({LowWord(wParam), lParam});
  return commandResult;
}

// Passing null brings back the recording host. The former host is returned so that the caller can
// reinstall it; ownership isn't taken, so a host must outlive its time here.
CanvasHost* InstallCanvasHost(CanvasHost* host) {
  CanvasHost* previous = g_host;
  g_host = host != nullptr ? host : &g_recordingHost;
  return previous;
}

CanvasHost* CurrentCanvasHost() { return g_host; }

int RegisterCanvasClass() {
  WindowClass canvasClass;
  canvasClass.name = kCanvasClassName;
  canvasClass.proc = &CanvasWindowProc;
  // The slot holds the FormatEditor pointer that canvasEditorOf reads.
  canvasClass.dataSlots = 1;
  // PaintCanvas paints the background itself; a real class brush would erase first and make the
  // canvas flicker.
  canvasClass.background = GetStockObject(kNullBrush);
  return RegisterWindowClass(canvasClass);
}

// The editor travels as the creation parameter and is stored during kMsgNcCreate, so it has to
// outlive the window. The canvas starts with no size and without a visible style; whoever creates
// it has to place and show it.
WindowHandle CreateCanvasWindow(WindowHandle designer, FormatEditor* editor) {
  if (RegisterCanvasClass() == 0) return 0;
  return CreateWindowEx(0, kCanvasClassName, "",
                        kWsChild | kWsClipChildren | kWsVScroll | kWsHScroll, 0, 0, 0, 0, designer,
                        0, editor);
}

// The flag marks a request already in the queue, so repeated calls post one message. The window
// procedure clears it before doing the work, which lets a change made during the update ask for
// another.
void PostCanvasScrollBarUpdate(FormatEditor* editor) {
  if (editor->canvasWindow == 0 || (editor->canvasFlags & kCanvasScrollBarsPosted) != 0) return;
  editor->canvasFlags |= kCanvasScrollBarsPosted;
  PostLocalMessage(editor->canvasWindow, kCanvasUpdateScrollBars, 0, 0);
}

// Merged in the same way as the scroll bar update. Callers that need both post this one first, so
// that the bars are set from the new extent.
void PostCanvasExtentUpdate(FormatEditor* editor) {
  if (editor->canvasWindow == 0 || (editor->canvasFlags & kCanvasExtentPosted) != 0) return;
  editor->canvasFlags |= kCanvasExtentPosted;
  PostLocalMessage(editor->canvasWindow, kCanvasUpdateExtent, 0, 0);
}

void UpdateCanvasScrollBars(FormatEditor* editor) {
  const WindowHandle window = editor->canvasWindow;
  if (window == 0) return;
  const bool horizontal = updateOneBar(
      window, kSbHorz, editor->extentLeft, editor->extentRight - editor->visibleColumns,
      editor->originColumn, &editor->canvasFlags, kCanvasHorizontalDisabled);
  const bool vertical =
      updateOneBar(window, kSbVert, editor->extentTop, editor->extentBottom - editor->visibleRows,
                   editor->originRow, &editor->canvasFlags, kCanvasVerticalDisabled);
  // A bar that has just been disabled needs its frame area redrawn; posting lets that happen after
  // the current work.
  if (horizontal || vertical) PostLocalMessage(window, kMsgNcPaint, 0, 0);
}

// Recomputes the visible cells and the scrollable extent, then pulls the origin back inside. The
// extent spans the page with a margin of one cell on each side, widened by live objects lying
// outside it. The cell sizes must not be zero.
void UpdateCanvasExtent(FormatEditor* editor) {
  Rect client{};
  if (editor->canvasWindow != 0) GetClientRect(editor->canvasWindow, &client);
  // Counts whole cells: 405 pixels at 8 per column give 50, and the partly shown column doesn't
  // count. Without a window both counts are 0.
  editor->visibleColumns = client.width() / editor->columnWidth;
  editor->visibleRows = client.height() / editor->rowHeight;
  int32_t left = editor->pageLeft - 1, top = editor->pageTop - 1;
  int32_t right = editor->pageRight + 1, bottom = editor->pageBottom + 1;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive()) continue;
    left = std::min(left, o->position.left);
    top = std::min(top, o->position.top);
    right = std::max(right, o->position.right);
    bottom = std::max(bottom, o->position.bottom);
  }
  editor->extentLeft = left;
  editor->extentTop = top;
  editor->extentRight = right;
  editor->extentBottom = bottom;
  ScrollCanvasTo(editor, clampedOrigin(editor->originColumn, left, right, editor->visibleColumns),
                 clampedOrigin(editor->originRow, top, bottom, editor->visibleRows));
}

// Moves the origin without limiting it to the extent; that is left to the caller, and
// KeepCellsInView relies on it to reach cells outside. The new origin is stored at the end, since
// the shifts are computed from the old one.
void ScrollCanvasTo(FormatEditor* editor, int32_t column, int32_t row) {
  // Old minus new, because content moves against the origin: going from column 10 to 12 at 8
  // pixels each shifts the image 16 pixels to the left.
  const int32_t columns = editor->originColumn - column;
  const int32_t rows = editor->originRow - row;
  if (columns == 0 && rows == 0) return;
  const int dx = columns * editor->columnWidth, dy = rows * editor->rowHeight;
  if (editor->canvasWindow != 0) ScrollWindow(editor->canvasWindow, dx, dy);
  // The image moves without its children: the in-place editor goes along.
  if (editor->inPlaceEditor != 0) {
    Rect at{};
    GetWindowRect(editor->inPlaceEditor, &at);
    Point corner{at.left, at.top};
    MapWindowPoints(0, editor->canvasWindow, &corner, 1);
    MoveWindow(editor->inPlaceEditor, corner.x + dx, corner.y + dy, at.width(), at.height(), true);
  }
  scrollRulers(editor, columns, rows);
  editor->originColumn = column;
  editor->originRow = row;
  PostCanvasScrollBarUpdate(editor);
}

void ScrollCanvasBy(FormatEditor* editor, int32_t columns, int32_t rows) {
  const int32_t column = clampedOrigin(editor->originColumn + columns, editor->extentLeft,
                                       editor->extentRight, editor->visibleColumns);
  const int32_t row = clampedOrigin(editor->originRow + rows, editor->extentTop,
                                    editor->extentBottom, editor->visibleRows);
  // At the edge of the extent the clamped origin doesn't change, and nothing is redrawn or posted.
  if (column == editor->originColumn && row == editor->originRow) return;
  ScrollCanvasTo(editor, column, row);
}

void KeepCellsInView(FormatEditor* editor, const CellRect& cells) {
  Rect client{};
  if (editor->canvasWindow != 0) GetClientRect(editor->canvasWindow, &client);
  // A window without area can show no cell, and the search loops would have no position to settle
  // on.
  if (client.width() <= 0 || client.height() <= 0) return;
  int32_t column = editor->originColumn, row = editor->originRow;
  bringPointIntoView(editor, client, cells.left, cells.top, &column, &row);
  // The test looks at the top-left cell alone: when it is visible, the canvas stays put even if
  // the far end is hidden.
  if (column == editor->originColumn && row == editor->originRow) return;
  column = editor->originColumn;
  row = editor->originRow;
  // The far corner goes first and the near corner second, so the near one wins when both don't
  // fit. With 50 columns of 8 pixels shown from 0, cells 60 to 70 bring the origin to 20 and fit
  // whole; cells 60 to 130 move it to 80 and then back to 60. The right and bottom bounds are
  // exclusive, hence the minus one.
  bringPointIntoView(editor, client, cells.right - 1, cells.bottom - 1, &column, &row);
  bringPointIntoView(editor, client, cells.left, cells.top, &column, &row);
  ScrollCanvasTo(editor, column, row);
}

// The steps are 50, 66, 100, 150 and 200. A value outside the list falls to 50, so 120 zooms
// straight to the smallest step.
int32_t ZoomedOut(int32_t zoom) {
  if (zoom == 200) return 150;
  if (zoom == 150) return 100;
  if (zoom == 100) return 66;
  return 50;
}

// The reverse of ZoomedOut along the same steps; a value outside the list goes to 200.
int32_t ZoomedIn(int32_t zoom) {
  if (zoom == 50) return 66;
  if (zoom == 66) return 100;
  if (zoom == 100) return 150;
  return 200;
}

void SetCanvasZoom(FormatEditor* editor, int32_t zoom) {
  editor->zoom = zoom;
  UpdateEditorScale(editor);
}

// Paints from back to front; the mouse feedback comes last so that the objects can't cover it.
void PaintCanvas(FormatEditor* editor, DcHandle dc, const Rect& paint) {
  PaintCanvasBackground(editor, dc, paint);
  DrawAllObjects(dc, editor);
  if ((editor->canvasFlags & kCanvasShowPrintableArea) != 0) {
    // Storing the phase drawn here keeps the timer from drawing the same one again right after a
    // repaint.
    editor->outlinePhase = OutlinePhase(GetTickCount());
    DrawPrintableOutline(editor, dc, editor->outlinePhase);
  }
  RedrawMouseFeedback(editor, dc);
}

void DrawPrintableOutline(FormatEditor* editor, DcHandle dc, int phase) {
  // While the host works out the printable size, the stored width and height may be stale, so a
  // paint or timer tick arriving then draws no outline.
  if ((editor->canvasFlags & kCanvasComputingPrintableArea) != 0) return;
  if (editor->printableWidth <= 0 || editor->printableHeight <= 0) return;
  const Rect r = outlineRect(editor);
  const ColorRef oldText = SetTextColor(dc, Rgb(240, 96, 32));
  const ColorRef oldBack = SetBkColor(dc, Rgb(255, 255, 255));
  Point oldOrigin{};
  // Shifting the brush origin by the phase is what makes the pattern travel along the edges. It is
  // set before the brush is selected, since GDI applies a new origin to the next brush selected.
  SetBrushOrgEx(dc, phase, phase, &oldOrigin);
  const GdiHandle oldBrush = SelectObject(dc, GetPatternBrushA());
  // kPatCopy overwrites the pixels below, so the next phase replaces this one without an erase.
  PatBlt(dc, r.left, r.top, r.width(), 1, kPatCopy);
  PatBlt(dc, r.left, r.bottom - 1, r.width(), 1, kPatCopy);
  PatBlt(dc, r.left, r.top, 1, r.height(), kPatCopy);
  PatBlt(dc, r.right - 1, r.top, 1, r.height(), kPatCopy);
  SelectObject(dc, oldBrush);
  SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
}

// The phase changes after 200 ms and runs from 0 to 7, a cycle of 1.6 seconds: tick 1000 gives 5,
// and tick 1700 gives 8, which wraps to 0.
int OutlinePhase(uint32_t tickCount) { return static_cast<int>((tickCount / 200) & 7); }

// Called from the 50 ms timer, about four times per phase; the repeats return before a DC is
// fetched. It draws straight to the window, without invalidating, so the objects aren't repainted
// for the animation.
void AdvancePrintableOutline(FormatEditor* editor, uint32_t tickCount) {
  if ((editor->canvasFlags & kCanvasShowPrintableArea) == 0 || editor->canvasWindow == 0) return;
  const int phase = OutlinePhase(tickCount);
  // Each canvas keeps the phase it drew: with one phase for all, the first
  // canvas's timer would take every change and the others' outlines stand.
  if (phase == editor->outlinePhase) return;
  editor->outlinePhase = phase;
  const DcHandle dc = GetDC(editor->canvasWindow);
  if (dc == 0) return;
  DrawPrintableOutline(editor, dc, phase);
  ReleaseDC(editor->canvasWindow, dc);
}

void RefreshPrintableArea(FormatEditor* editor) {
  const bool shown = (editor->canvasFlags & kCanvasShowPrintableArea) != 0;
  // The outline is invalidated twice: here at its old size, to erase it, and again below at the
  // new size. When the host can't give a size, the old one stays.
  if (shown) invalidateOutline(editor);
  editor->canvasFlags |= kCanvasComputingPrintableArea;
  int32_t columns = 0, rows = 0;
  if (g_host->printableSize(editor, &columns, &rows)) {
    editor->printableWidth = columns;
    editor->printableHeight = rows;
  }
  editor->canvasFlags &= ~kCanvasComputingPrintableArea;
  if (shown) invalidateOutline(editor);
}

void SetCanvasWheelLines(int lines) { g_canvas.wheelLines = lines; }

Point LastCanvasMenuPoint() { return g_canvas.menuPoint; }

// Clears the click point and the wheel state but keeps the loaded cursors, which later canvases go
// on using.
void ResetCanvasState() {
  g_canvas.menuPoint = Point{};
  g_canvas.wheelAccumulator = 0;
  g_canvas.wheelKeys = 0;
  g_canvas.wheelLines = 3;
}

LResult CanvasWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) {
    const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
    SetWindowLongPtr(window, 0, reinterpret_cast<intptr_t>(info->createParam));
    return DefWindowProc(window, message, wParam, lParam);
  }
  FormatEditor* editor = canvasEditorOf(window);
  if (editor == nullptr) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgCreate:
      g_canvas.menuPoint = Point{};
      editor->canvasWindow = window;
      loadCanvasCursors();
      // The timer runs even while the outline is hidden; AdvancePrintableOutline then returns at
      // once, so switching the outline on needs no further setup.
      SetTimer(window, kCanvasOutlineTimer, 50);
      return 0;
    case kMsgDestroy:
      // An editor still open goes with its text (closing took it already):
      // its font, help context and the Insert popup are given back.
      if (editor->inPlaceEditor != 0) EndInPlaceEdit(window, editor, false);
      g_host->canvasDestroyed(editor);
      KillTimer(window, kCanvasOutlineTimer);
      // The check leaves the field alone if the editor has been given another canvas in the
      // meantime.
      if (editor->canvasWindow == window) editor->canvasWindow = 0;
      return DefWindowProc(window, message, wParam, lParam);
    case kMsgSize:
      // The extent is queued ahead of the bars, whose ranges depend on the visible cells it
      // computes. The bars are requested separately because an unchanged origin makes
      // ScrollCanvasTo return without asking for them.
      PostCanvasExtentUpdate(editor);
      PostCanvasScrollBarUpdate(editor);
      return 0;
    case kMsgSetFocus:
      // While text is edited in place, focus given to the canvas is handed on, so typing continues
      // in the editor.
      if (editor->inPlaceEditor != 0) SetFocus(editor->inPlaceEditor);
      return 0;
    case kMsgPaint: {
      PaintInfo paint;
      const DcHandle dc = BeginPaint(window, &paint);
      if (dc != 0) {
        Rect client{};
        GetClientRect(window, &client);
        // The whole client area is passed, not just the damaged part; the DC from BeginPaint clips
        // the drawing to what needs repainting.
        PaintCanvas(editor, dc, client);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case kCanvasCloseQuery:
      return closeQuery(window, editor);
    case kMsgSetCursor:
      // The message also arrives for child windows and for the scroll bars, which keep their own
      // cursors.
      if (static_cast<WindowHandle>(wParam) != window || LowWord(lParam) != kHtClient)
        return DefWindowProc(window, message, wParam, lParam);
      if (const WindowHandle frame = GetTopLevel(window); frame != 0 && frame != window)
        SendMessage(frame, kFrameHideHints, 0, 0);
      SetCursor(chooseCursor(window, editor));
      return 1;
    case kMsgRButtonUp: {
      // The system's own way to a context menu: the click in screen pixels.
      Point at{static_cast<int16_t>(LowWord(lParam)), static_cast<int16_t>(HighWord(lParam))};
      MapWindowPoints(window, 0, &at, 1);
      // The casts to 16 bits keep the bit pattern of negative coordinates, and showContextMenu
      // reads them back as signed: -5 travels as 0xFFFB.
      SendMessage(window, kMsgContextMenu, window,
                  static_cast<LParam>(
                      MakeWParam(static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y))));
      return 0;
    }
    case kMsgContextMenu:
      showContextMenu(window, editor, lParam);
      return 0;
    case kMsgKeyDown:
      // With an in-place editor open, arrows and Delete must not move or remove the object whose
      // text is being edited.
      if (editor->inPlaceEditor == 0 && handleCanvasKey(window, editor, wParam, lParam)) return 0;
      return DefWindowProc(window, message, wParam, lParam);
    case kMsgChar:
      if (editor->inPlaceEditor != 0) {
        // The character ends the editing and goes no further.
        g_host->endInPlaceEditing(editor);
        return 0;
      }
      // Enter completes a drag, or opens the properties when nothing is being dragged; Escape
      // (0x1B) abandons it.
      if (wParam == '\r') {
        if (editor->canvasMode == kMouseIdle) {
          SendMessage(window, kMsgCommand, kCommandItemProperties, 0);
        } else {
          g_host->finishMouseMode(editor);
        }
      } else if (wParam == 0x1B) {
        g_host->cancelMouseMode(editor);
      }
      return 0;
    case kMsgCommand:
      return g_host->command(editor, window, wParam, lParam);
    case kMsgCancelMode:
      // The capture is lost, or a command comes: the drag ends without
      // effect.
      if (editor->canvasMode != kMouseIdle) g_host->cancelMouseMode(editor);
      return 0;
    case kMsgLButtonDown:
      MouseDown(window, editor, static_cast<uint32_t>(wParam), pointOf(lParam));
      return 0;
    case kMsgMouseMove: {
      MouseMove(window, editor, pointOf(lParam));
      const Point cell = PixelPointToCell(editor, pointOf(lParam), nullptr);
      TrackMousePosition(cell.x, cell.y);
      return 0;
    }
    case kMsgLButtonUp:
      if (editor->canvasMode != kMouseIdle) g_host->finishMouseMode(editor);
      return 0;
    case kMsgLButtonDoubleClick:
      MouseDoubleClick(window, editor, static_cast<uint32_t>(wParam), pointOf(lParam));
      return 0;
    case kMsgCtlColorEdit:
      if (const GdiHandle brush = InPlaceEditorColours(static_cast<WindowHandle>(lParam),
                                                       static_cast<DcHandle>(wParam), editor))
        return static_cast<LResult>(brush);
      return DefWindowProc(window, message, wParam, lParam);
    case kMsgTimer:
      if (wParam == kCanvasOutlineTimer) AdvancePrintableOutline(editor, GetTickCount());
      return 0;
    case kMsgHScroll:
    case kMsgVScroll:
      handleScrollBar(editor, window, message == kMsgVScroll, wParam);
      return 0;
    case kMsgMouseWheel:
      handleWheel(editor, window, wParam);
      return 0;
    case kCanvasUpdateScrollBars:
      // Cleared before the update, not after, so that a request made while it runs is posted
      // instead of lost.
      editor->canvasFlags &= ~kCanvasScrollBarsPosted;
      UpdateCanvasScrollBars(editor);
      return 0;
    case kCanvasUpdateExtent:
      editor->canvasFlags &= ~kCanvasExtentPosted;
      UpdateCanvasExtent(editor);
      return 0;
    case kCanvasFollowCaret:
      // Works in two steps: wParam 0 asks, and the message posted with 1 does the scrolling.
      // Several requests in a row thus lead to one scroll, made after the messages already queued.
      if (wParam == 0 && (editor->canvasFlags & kCanvasCaretPosted) == 0) {
        editor->canvasFlags |= kCanvasCaretPosted;
        PostLocalMessage(window, kCanvasFollowCaret, 1, 0);
      } else if (wParam == 1) {
        editor->canvasFlags &= ~kCanvasCaretPosted;
        followCaret(editor);
      }
      return 0;
    case kCanvasFontSetChanged: {
      if (!takesPointerMessage(window, message)) return 0;
      auto* set = reinterpret_cast<FontSet*>(lParam);
      editor->canvasFlags |= kCanvasFontSetWasChanged;
      if (set != editor->fontSet) {
        // The new set is referenced before the old one is released, and the editor holds its own
        // reference from then on. If the pointer is the same, the counts stay as they are but the
        // steps below still run, since the set's contents may have changed.
        if (set != nullptr) set->addRef();
        FontSet::release(editor->fontSet);
        editor->fontSet = set;
      }
      // The scale comes first because the later steps measure in cells, whose pixel size it
      // determines.
      UpdateEditorScale(editor);
      RefreshPrintableArea(editor);
      PostCanvasExtentUpdate(editor);
      PostCanvasScrollBarUpdate(editor);
      return 0;
    }
    case kCanvasPlaceField:
      if (!takesPointerMessage(window, message)) return 0;
      g_host->placeField(editor, reinterpret_cast<FEDObject*>(lParam));
      return 0;
    case kCanvasForgetMenuPoint:
      if (wParam == static_cast<WParam>(-1)) g_canvas.menuPoint = Point{};
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace norvane::designer
