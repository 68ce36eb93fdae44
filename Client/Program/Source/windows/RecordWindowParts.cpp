/*
 * Turns browse mode's requests into work on one record window: metrics are computed here, while
 * pane layout, record changes and dialogs are handed to free functions. The methods keep no state
 * of their own; results are stored in the PerWindow or sent as messages to the status window and
 * scroll bar. Cursor queries chain: a screen point gives a slot, slot and point give a field item,
 * and a slot with a field gives the outline's pane and rectangle. A slot of -1 means none, and
 * both later steps accept it.
 */
#include "Client/Program/Source/windows/RecordWindowParts.h"

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/status/StatusTools.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/windows/FieldPick.h"
#include "Client/Program/Source/windows/FormatFileChanges.h"
#include "Client/Program/Source/windows/GoToRecordDialog.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/RecordChangeNotices.h"
#include "Client/Program/Source/windows/RecordDdeServer.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The screen's line height for a line metric: the metric stands for a
// height on a screen of square pixels, so it is scaled by the pixel's
// height over its width (the horizontal over the vertical resolution).
int ScreenLineHeight(int metric) {
  const DcHandle screen = GetDC(0);
  const int across = GetDeviceCaps(screen, kLogPixelsX);
  const int down = GetDeviceCaps(screen, kLogPixelsY);
  ReleaseDC(0, screen);
  // With 96 across and 72 down, a metric of 30 becomes 30 * 96 / 72 = 40. If either resolution is
  // not positive the metric is returned unscaled, which also keeps the division from a zero
  // divisor.
  return across > 0 && down > 0 ? MulDiv(metric, across, down) : metric;
}

// Compares in screen coordinates. The right and bottom edges are excluded, so two panes that share
// an edge never both claim a point. Only the rectangle counts: a window covered by another one
// still matches.
bool InVisibleWindow(WindowHandle window, Point screen) {
  if (window == 0 || !IsWindowVisible(window)) return false;
  Rect rect;
  GetWindowRect(window, &rect);
  return screen.x >= rect.left && screen.x < rect.right && screen.y >= rect.top &&
         screen.y < rect.bottom;
}

}  // namespace

void RecomputeFaceMetrics(PerWindow* window) {
  if (window == nullptr) return;
  const FontSet* face = window->fontSet();
  const formats::Format::PageMetrics metrics =
      formats::Format::getPageMetrics(face, LayoutOf(window));
  window->faceWidth = metrics.width;
  window->faceHeight = metrics.height;
  window->pageHeight = metrics.heading;
  // Bits 1 to 4, cleared first so that old counts do not mix with the new ones; the other layout
  // flags stay as they are. Masking each value with 3 keeps it within its two bits: flags12 of 2
  // and flags10 of 1 give 4 | 8 = 0xC.
  constexpr std::uint32_t kLineCounts = 0x1E;
  window->layoutFlags = (window->layoutFlags & ~kLineCounts) |
                        static_cast<std::uint32_t>((metrics.flags12 & 3) << 1) |
                        static_cast<std::uint32_t>((metrics.flags10 & 3) << 3);
  window->lineMetric = FontSet::metric(face, 0);
  // Derived from the metric stored just before, so the two assignments must keep this order.
  window->lineHeight = ScreenLineHeight(window->lineMetric);
}

int FieldItemAtPoint(PerWindow* window, int slot, Point screen) {
  const auto* layout = LayoutOf(window);
  if (layout == nullptr || slot < 0) return static_cast<int>(formats::kHitNothing);
  // With extraTextOnly set, a point anywhere in the visible record window counts as the back pane,
  // even outside hBack.
  const bool backPane = InVisibleWindow(window->hBack, screen) ||
                        (window->extraTextOnly && InVisibleWindow(window->window, screen));
  Point point = screen;
  // Converts the copy in place; the hit test below needs slot coordinates, not screen ones.
  if (!ScreenToSlotPoint(window->window, slot, backPane, &point)) {
    return static_cast<int>(formats::kHitNothing);
  }
  const std::uint32_t hit = formats::HitTestRecordFace(window->fontSet(), layout, point, backPane);
  // The low 16 bits keep the 0x8000 mark, so a miss comes back as a large positive number and not
  // as a negative one.
  return static_cast<int>(hit & 0xFFFF);
}

void RecordWindowParts::layOutPanes(PerWindow* window, int kind) { LayoutPanes(window, kind); }

void RecordWindowParts::recomputeFaceMetrics(PerWindow* window) { RecomputeFaceMetrics(window); }

void RecordWindowParts::showPosition(PerWindow* window, std::int32_t position) {
  (void)position;
  // The position itself is not passed on. Only the active child may update the status window, or a
  // move in a background window would replace what is shown for the active one.
  if (window->window != 0 && window->window == TheFrame().activeChild) ShowActiveWindowInStatus();
}

void RecordWindowParts::showStepBrowseKind(std::int32_t kind) {
  const WindowHandle status = TheFrame().statusWindow;
  if (status != 0) SendMessage(status, kToolCancelState, static_cast<WParam>(kind), 0);
}

void RecordWindowParts::setPageScrollPosition(PerWindow* window, int position) {
  const WindowHandle bar = window->window != 0 ? GetDlgItem(window->window, kPageScrollBarId) : 0;
  // The last argument asks the bar to redraw itself at once.
  if (bar != 0) SendMessage(bar, kSbmSetPos, static_cast<WParam>(position), 1);
}

int RecordWindowParts::slotUnderCursor(PerWindow* window) {
  // The cursor's place when the current message was posted, not where it is now.
  // fieldItemUnderCursor reads the same value, so within one message both answers concern the same
  // point.
  Point point = GetMessagePos();
  bool inside = false;
  const int slot = PerWindow::slotAtPoint(window, &point, &inside);
  return inside ? slot : -1;
}

int RecordWindowParts::fieldItemUnderCursor(PerWindow* window, int slot) {
  return FieldItemAtPoint(window, slot, GetMessagePos());
}

void RecordWindowParts::setPickOutline(PerWindow* window, int slot, int field) {
  if (window == nullptr || slot < 0) {
    SetPickOutline(0, -1, nullptr);
    return;
  }
  // In the pane that shows the slot, in its client coordinates.
  Rect outline;
  // A field of 0 or less outlines the whole slot and is passed on as -1.
  const WindowHandle pane = field > 0 ? PerWindow::getFieldRect(window, slot, field, &outline)
                                      : PerWindow::slotRect(window, slot, false, &outline);
  // The pane is tested first because the rectangle is read only once a pane was found. An empty
  // rectangle is treated like no pane.
  if (pane == 0 || outline.width() <= 0 || outline.height() <= 0) {
    SetPickOutline(0, -1, nullptr);
    return;
  }
  SetPickOutline(pane, field > 0 ? field : -1, &outline);
}

FontSet* RecordWindowParts::formatFontSet(PerWindow* window, Format* format) {
  (void)window;
  // A null format, or one that is not a formats::Format, casts to null and so counts as having no
  // font set of its own.
  auto* layout = dynamic_cast<formats::Format*>(format);
  return layout != nullptr && layout->hasOwnFontSet() ? layout->getFontSet() : nullptr;
}

void RecordWindowParts::recordsAdded(PerWindow* window, LParam data) {
  if (data == 0) {
    TakeAddedRecords(window);
  } else {
    ShowAddedRecord(window, static_cast<std::int32_t>(data));
  }
}

void RecordWindowParts::goToRecord(PerWindow* window) { RunGoToRecord(window); }

void RecordWindowParts::loadFormatNamedAs(PerWindow* window, Format* named) {
  LoadFormatNamedAs(window, named, CurrentStatusProgress());
}

void RecordWindowParts::removeRecords(PerWindow* window, BMCB* records) {
  RemoveRecordsFromLevels(window, records);
}

void RecordWindowParts::endDdeConversations(PerWindow* window) {
  // Conversations are found by window handle, so this must run before kMsgDestroy sets the handle
  // to 0; afterwards it does nothing.
  if (window != nullptr && window->window != 0) EndDdeConversations(window->window);
}

}  // namespace norvane::windows
