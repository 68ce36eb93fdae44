// Bringing the caret of the edited field into view: the pane scrolls down
// or up by a third of its page in whole lines, and across by a third of its
// width, as far as its scroll range allows.

#include <algorithm>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {
namespace {

constexpr int kCaretPaneOriginX = 0;
constexpr int kCaretPaneOriginY = 4;
constexpr std::uint32_t kTraceScrolling = 0x40000000;

// The maximum of the pane's scroll range in that direction; 0 without the
// scroll bar.
int RangeMaximum(WindowHandle pane, int bar) {
  const std::uint32_t styleBit = bar == kSbHorz ? kWsHScroll : kWsVScroll;
  int minimum = 0;
  int maximum = 0;
  if ((GetWindowLongPtr(pane, kGwlStyle) & styleBit) == 0) return 0;
  GetScrollRange(pane, bar, &minimum, &maximum);
  return std::max(0, maximum);
}

// The new origin stored with the pane and its scroll bar; the pane's pixels
// moved and the editor's rectangle with them when it changed.
void MoveOrigin(PerWindow* window, int bar, int old, int origin) {
  FieldEditor& editor = window->edit.editor;
  const int offset = bar == kSbHorz ? kCaretPaneOriginX : kCaretPaneOriginY;
  if (origin != old) {
    const int dx = bar == kSbHorz ? old - origin : 0;
    const int dy = bar == kSbVert ? old - origin : 0;
    TraceLog(0, kTraceScrolling, "ScrollWindow(%4.4X,%d,%d)", static_cast<unsigned>(editor.pane),
             dx, dy);
    ScrollWindow(editor.pane, dx, dy);
    FontSet::unrealize(window->fontSet());
    // A field's rectangle is kept in the pane's client coordinates.
    if (editor.field != 0)
      editor.rect = Rect{editor.rect.left + dx, editor.rect.top + dy, editor.rect.right + dx,
                         editor.rect.bottom + dy};
  }
  SetWindowLong(editor.pane, offset, origin);
  SetScrollPos(editor.pane, bar, origin, true);
}

}  // namespace

void AdjustEditScrollV(PerWindow* window, int y, int reference) {
  if (window == nullptr) return;
  const FieldEditor& editor = window->edit.editor;
  const int line = editor.lineHeight;
  if (editor.pane == 0 || line <= 0) return;
  const int origin = GetWindowLong(editor.pane, kCaretPaneOriginY);
  Rect client;
  GetClientRect(editor.pane, &client);
  const int height = client.height();
  std::int32_t h, v;
  editor.scrollOffset(&h, &v);
  // In the pane's content: a field's rectangle is in client coordinates.
  const int top = editor.rect.top + (editor.field != 0 ? origin : 0);
  const int caret = top + y - v;
  if (caret - y + reference >= origin && caret + line - origin <= height) return;
  const int caretLine = caret / line;
  int topLine = origin / line;
  const int pageLines = std::max((line + height - 1) / line - 1, 1);
  const int step = std::max((pageLines + 2) / 3, 1);
  while (caretLine < topLine && topLine > 0) topLine = std::max(topLine - step, 0);
  while (caretLine - topLine >= pageLines) topLine += step;
  int next = topLine * line;
  if (editor.field != 0) next = std::min(next, RangeMaximum(editor.pane, kSbVert));
  if (next != origin) {
    TraceLog(0, kTraceScrolling, "AdjustEditScrollV: scroll old=%d, new=%d", origin, next);
  }
  MoveOrigin(window, kSbVert, origin, next);
}

void ScrollFieldToCaretH(PerWindow* window, int x, int width) {
  if (window == nullptr) return;
  const FieldEditor& editor = window->edit.editor;
  if (editor.pane == 0 || editor.field <= 0) return;
  const int old = GetWindowLong(editor.pane, kCaretPaneOriginX);
  Rect client;
  GetClientRect(editor.pane, &client);
  const int paneWidth = client.width();
  std::int32_t h, v;
  editor.scrollOffset(&h, &v);
  const int caret = editor.rect.left + old + x - h;
  int origin = old;
  if (caret - origin + width - x >= 0 && caret - origin < paneWidth) return;
  // A pane narrower than three pixels still moves by one.
  const int step = std::max((paneWidth + 2) / 3, 1);
  while (caret - origin < 0 && origin > 0) origin = std::max(origin - step, 0);
  while (caret - origin > paneWidth) origin += step;
  origin = std::min(origin, RangeMaximum(editor.pane, kSbHorz));
  MoveOrigin(window, kSbHorz, old, origin);
}

}  // namespace norvane::windows
