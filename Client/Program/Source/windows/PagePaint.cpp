/*
 * Paints the slots of a record window's front pane and keeps each slot's note of what is on the
 * screen in step with what it should show. PaintFront takes a snapshot of the geometry in
 * FrontPaint, fills the area round the page, draws the outline of the current slot and then calls
 * paintSlot, current slot first. paintSlot draws changed slots through the pane's own DC and
 * merely exposed ones through the caller's DC. The face itself comes from
 * DisplayRecordWithOptionalClip, which then adds the rows shared with neighbouring slots. A paint
 * can stop early for user input or a changed slot count, and then returns false.
 */
#include "Client/Program/Source/windows/PagePaint.h"
#include "Client/Program/Source/windows/PictureButtonPresses.h"

#include <algorithm>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/windows/EditSpelling.h"
#include "Client/Program/Source/windows/FieldUpdates.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PaneLayout.h"
#include "Client/Program/Source/windows/RecordSink.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Client/Program/Source/windows/TagMarker.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Above 0 while PaintFront runs its slot loop. It is a count and not a flag, so that the end of a
// nested paint does not hide the outer one.
int g_paintDepth = 0;
// Null until a painter is installed; ToggleDragFocus does nothing until then.
DragFocusPainter g_dragFocus = nullptr;

// The strict comparisons mean that empty rectangles and ones that only touch do not meet: 0 to 10
// and 10 to 20 share no pixel. PaintFront relies on this when it leaves the update area empty.
bool Meets(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

RRECREQUEST* RequestOf(RECSINK* sink) {
  return sink != nullptr ? sink->blocks().requester() : nullptr;
}

// What every face of the window is drawn with: the edit selection when the
// slot shows the record being edited, the caret and edit field, the
// pressed button, the record pane.
formats::RecordFaceDrawing WindowFace(DrawingSurface* surface, PerWindow* window, int slot,
                                      RECSINK* sink, formats::RecordDisplayState* state,
                                      formats::EditSelection* selection) {
  formats::RecordFaceDrawing d;
  d.surface = surface;
  d.fontSet = window->fontSet();
  RecordSlot* at = window->slot(slot);
  d.generator = at != nullptr ? at->generator : nullptr;
  d.availableWidth = PageGeometryOf(window).faceWidth;
  d.frontPane = GetParent(window->hFront);
  d.displayState = state;
  d.pressedButton = PageCurrentPressedButton(window, slot);
  d.request = RequestOf(sink);
  d.pictures = sink != nullptr ? &sink->blocks() : nullptr;
  if (window->inEditMode()) {
    d.editField = window->editField;
    d.caretField = window->editField;
    // Only the current slot gets the selection. The result keeps a pointer to the caller's
    // selection object, which therefore has to live until the face is drawn.
    if (slot == window->currentSlotIndex()) {
      *selection = formats::EditSelection{window->editField, formats::kEditSelectionShown,
                                          window->selectionStart, window->selectionEnd};
      d.selection = selection;
      d.spelling = EditFieldSpelling(window);
    }
  }
  return d;
}

// The one-pixel contrast pen: black on a light background, else white.
GdiHandle ContrastPen(const FontSet* set) {
  const ColorRef back = set != nullptr ? set->description.backgrounds[0] : Rgb(255, 255, 255);
  // The weights add up to 256, so white comes out as 255. Only dark backgrounds get the white pen:
  // pure blue gives 28 and a white pen, pure red gives 76 and a black one.
  const int luminance = (77 * RedOf(back) + 150 * GreenOf(back) + 29 * BlueOf(back)) / 256;
  // The caller owns the pen and has to delete it after selecting the old one back.
  return CreatePen(kPsSolid, 1, luminance > 64 ? Rgb(0, 0, 0) : Rgb(255, 255, 255));
}

// LineTo leaves out its end point, so the pixels 0 to right - 1 are drawn.
void LineAcross(DcHandle dc, int y, int right) {
  MoveToEx(dc, 0, y, nullptr);
  LineTo(dc, right, y);
}

void LineDown(DcHandle dc, int x, int top, int length) {
  MoveToEx(dc, x, top, nullptr);
  LineTo(dc, x, top + length);
}

// The page of one paint: its geometry and the two surfaces.
struct FrontPaint {
  PerWindow* window;
  WindowHandle pane;
  PageGeometry g;
  int style;  // k
  formats::Format* format;
  FontSet* set;
  // updateDc is the caller's, and its clip box is the area exposed by a paint message. paneDc
  // comes from GetDC, so it also reaches slots outside that area.
  DcHandle updateDc;
  DcHandle paneDc;
  DrawingSurface updateSurface;
  DrawingSurface paneSurface;
  Rect update;  // the area to paint, page coordinates

  int n() const { return g.slotCount; }
  int t() const { return g.lineHeight; }
  int slotTop(int i) const { return g.headingTop + i * g.pitch(); }
  int faceX() const { return n() >= 2 ? 1 : 0; }
  // The separator line above slot i (also the page bottom for i = n).
  int edgeY(int i) const { return slotTop(i) + (g.gap != 0 ? t() : 0); }
  int pageRight() const { return n() >= 2 ? g.faceWidth + 2 : g.faceWidth; }
  // The gap is added back because no further slot overlaps the last face. Three slots with pitch
  // 69, separator 1, gap 32 and no heading end at 240: the last face of height 100 covers rows 139
  // to 238, and row 239 is left for the bottom line.
  int pageBottom() const {
    return n() >= 2 ? n() * g.pitch() + g.separator + g.gap + g.headingTop : g.faceHeight;
  }
  std::int32_t wanted(int i) const {
    const RecordSlot* slot = window->slot(i);
    return slot != nullptr ? slot->wantedRecord : -1;
  }

  // A one-pixel edge of slot i drawn again from its back.
  void redrawEdge(DcHandle dc, DrawingSurface* surface, int y, int i) {
    formats::FillWithFontSetBrush(surface, Rect{0, y, pageRight(), y + 1}, set, 0);
    // The distance from the top of the face selects the matching row of the slot's back. The brush
    // has just filled the strip, so the back is drawn without a background of its own.
    DrawSlotBack(surface, dc, faceX(), y, g.faceWidth, 1, y - (slotTop(i) + g.separator), set,
                 format, wanted(i), formats::kFaceNoBackground);
  }
  Rect slotRect(int i) const;
  // Whether slot i lies in the paint message's update region.
  bool meetsUpdate(int i) const {
    const Rect page{0, 0, pageRight(), pageBottom()};
    // In a list layout, an update that touches the page counts for every slot.
    const bool list = format != nullptr && format->isListLayout();
    return Meets(page, update) && (list || Meets(slotRect(i), update));
  }
  void fillOutsidePage();
  void drawOutline(int oldCurrent, int current);
  // false when painting must stop.
  bool paintSlot(int i, int current, bool* facePainted);
};

// The rows a slot answers for when an update area is tested. Slot 0 includes the heading, since it
// is painted along with that slot. In style 2 the areas join without overlap: with pitch 69, line
// height 16 and no heading, slot 1 covers 85 to 154 and slot 2 starts at 154. The last filled slot
// before an empty one, or at the end of the page, takes one line more.
Rect FrontPaint::slotRect(int i) const {
  Rect r{0, slotTop(i), pageRight(), slotTop(i) + g.pitch()};
  if (i == 0 && g.headingTop > 0) r.top = 0;
  if (n() >= 2 && style == 2 && i > 0) r.top += t();
  if (n() >= 2 && style == 1) r.bottom += t();
  if (n() >= 2 && style == 2) {
    r.bottom += (i + 1 >= n() || wanted(i + 1) == -1) ? 2 * t() : t();
  }
  return r;
}

void FrontPaint::fillOutsidePage() {
  Rect client;
  GetClientRect(pane, &client);
  const Point origin = ScrollOrigin(pane);
  // The DCs have the scroll origin as their window origin, so the client area is moved into page
  // coordinates before it is compared with the page.
  client = Rect{client.left + origin.x, client.top + origin.y, client.right + origin.x,
                client.bottom + origin.y};
  const int right = pageRight();
  const int bottom = pageBottom();
  // The first four areas surround the page; the last two are the one-pixel columns beside the
  // heading, which exist only when there are several slots. An area comes out inverted where the
  // page reaches past the client edge, and the loop skips it.
  Rect areas[] = {
      {client.left, client.top, 0, client.bottom},
      {right, client.top, client.right, client.bottom},
      {0, client.top, right, 0},
      {0, bottom, right, client.bottom},
      {0, 0, 1, g.headingTop},
      {g.faceWidth + 1, 0, g.faceWidth + 2, g.headingTop},
  };
  const int count = n() >= 2 ? 6 : 4;
  for (int i = 0; i < count; ++i) {
    if (areas[i].left < areas[i].right && areas[i].top < areas[i].bottom &&
        Meets(areas[i], update)) {
      formats::FillWithFontSetBrush(&updateSurface, areas[i], set, 0);
    }
  }
}

// Marks the current slot among several. After a change of slot it draws through the pane DC,
// because the old and new outlines may lie outside the update area. With no change it draws only
// if the update area meets the page.
void FrontPaint::drawOutline(int oldCurrent, int current) {
  if (n() < 2) return;
  const bool moved = oldCurrent != current && oldCurrent >= 0 && oldCurrent < n();
  const Rect page{0, 0, pageRight(), pageBottom()};
  if (!moved && oldCurrent == current && !Meets(update, page)) return;
  const DcHandle dc = moved || oldCurrent != current ? paneDc : updateDc;
  DrawingSurface* surface = dc == paneDc ? &paneSurface : &updateSurface;
  const GdiHandle pen = ContrastPen(set);
  const GdiHandle oldPen = SelectObject(dc, pen);
  const int right = pageRight();
  if (g.separator == 0) {
    // Without separators the outline's edges lie one pixel above the slot
    // and P - t + 1 below that.
    const int span = g.pitch() - t() + 1;
    if (moved) {
      redrawEdge(dc, surface, slotTop(oldCurrent) - 1, oldCurrent);
      redrawEdge(dc, surface, slotTop(oldCurrent) - 1 + span, oldCurrent);
    }
    // The page frame uses the same left and right columns as the outline, so it has to be drawn
    // before the outline's lines.
    FrameRect(dc, Rect{0, -1, right, pageBottom()},
              static_cast<GdiHandle>(set != nullptr ? set->words[kWordBrushes] : 0));
    LineAcross(dc, slotTop(current) - 1, right);
    LineAcross(dc, slotTop(current) - 1 + span, right);
    LineDown(dc, 0, slotTop(current) - 1, span + 1);
    LineDown(dc, right - 1, slotTop(current) - 1, span + 1);
  } else {
    if (moved) {
      // Neighbouring slots share one edge line, which can stay when the outline moves by one slot.
      // Going from slot 1 to slot 2, edge 1 is redrawn plain, edge 3 gets the pen and edge 2 is
      // left alone. When the current slot has not moved, paintSlot draws these lines.
      if (oldCurrent != current + 1) {
        redrawEdge(dc, surface, edgeY(oldCurrent), oldCurrent);
        LineAcross(dc, edgeY(current + 1), right);
      }
      if (oldCurrent + 1 != current) {
        if (oldCurrent + 1 < n()) redrawEdge(dc, surface, edgeY(oldCurrent + 1), oldCurrent + 1);
        LineAcross(dc, edgeY(current), right);
      }
    }
    FrameRect(dc, Rect{0, g.headingTop, right, pageBottom()},
              static_cast<GdiHandle>(set != nullptr ? set->words[kWordBrushes] : 0));
    // These two edges can lie on the page frame just drawn, so they are drawn again over it.
    if (current == n() - 1) LineAcross(dc, pageBottom() - 1, right);
    if (current == 0) LineAcross(dc, edgeY(0), right);
    LineDown(dc, 0, edgeY(current), g.pitch() + g.separator);
    LineDown(dc, right - 1, edgeY(current), g.pitch() + g.separator);
  }
  // A pen must not be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  updateSurface.resetStyle();
  paneSurface.resetStyle();
}

// Compares what the slot shows with what it should show and picks a surface: the pane when the
// content has changed, the update surface when the slot is only exposed, none when neither holds.
// Fails when the slot does not exist or when drawing changed the number of slots.
bool FrontPaint::paintSlot(int i, int current, bool* facePainted) {
  RecordSlot* slot = window->slot(i);
  if (slot == nullptr) return false;
  updateSurface.resetStyle();
  paneSurface.resetStyle();
  // The record is loaded and its generator made first: a record shown for
  // the first time marks the slot for its first display.
  if (slot->wantedRecord != -1) PerWindow::getTextGenerator(window, i);
  const bool inUpdate = meetsUpdate(i);

  // Going from one record to another needs no clearing, but going between a record and an empty
  // slot does: shown 7 and wanted -1 clears, shown 7 and wanted 8 only repaints.
  const bool wholeClear = (slot->flags & kSlotFirstDisplay) != 0 ||
                          ((slot->shownRecord == -1) != (slot->wantedRecord == -1)) ||
                          (slot->record == nullptr && slot->wantedRecord != -1);
  const bool repaint = wholeClear || slot->shownRecord != slot->wantedRecord ||
                       (slot->changedFields & kChangedFront) != 0;
  const bool markToggled =
      (slot->flags & kSlotRecordChanged) != (slot->paintedMarks & kSlotRecordChanged);
  // True when the changed mark is the only reason to draw, so the rest of the face can stay as it
  // is.
  const bool placeholdersOnly = markToggled && !repaint && !inUpdate;

  const int x = faceX();
  const int y = slotTop(i);
  const int s = g.separator;
  const int markX = x;
  const int markY = y + s;
  DrawingSurface* surface = nullptr;
  DcHandle dc = 0;
  if (repaint || markToggled) {
    surface = &paneSurface;
    dc = paneDc;
    slot->paintedMarks =
        (slot->paintedMarks & ~kSlotRecordChanged) | (slot->flags & kSlotRecordChanged);
    if (wholeClear) {
      ClearSlot(surface, dc, x, y, s, window, i, g.headingTop, t(),
                PageCurrentPressedButton(window, i));
      slot->flags &= ~kSlotFirstDisplay;
      // The clearing wiped the tag marks as well. Forgetting them here makes the comparison at the
      // end draw them again.
      slot->paintedMarks &= ~kSlotTagBits;
    }
  } else if (inUpdate) {
    surface = &updateSurface;
    dc = updateDc;
  }

  if (surface != nullptr) {
    if (n() >= 2 && s != 0 && (inUpdate || slot->shownRecord == -1 || slot->wantedRecord == -1)) {
      // The edges above and below the current slot belong to its outline. With slot 2 current,
      // these are the lines above slots 2 and 3.
      if (i == current || i == current + 1) {
        const GdiHandle pen = ContrastPen(set);
        const GdiHandle oldPen = SelectObject(dc, pen);
        LineAcross(dc, edgeY(i), pageRight());
        SelectObject(dc, oldPen);
        DeleteObject(pen);
      } else {
        redrawEdge(dc, surface, edgeY(i), i);
      }
    }
    const std::uint32_t paintedTags = slot->paintedMarks & kSlotTagBits;
    if (inUpdate && !wholeClear && slot->wantedRecord != -1) {
      ClearSlot(&updateSurface, updateDc, x, y, s, window, i, g.headingTop, t(),
                PageCurrentPressedButton(window, i));
      // The clearing removed the tag marks inside the update area only. They are put back there,
      // so that the removal that follows finds the same marks over the whole slot.
      if (paintedTags != 0) {
        TagMarker::draw(updateDc, window->lineHeight, window->lineMetric, markX, markY, 0,
                        paintedTags);
      }
    }
    if (paintedTags != 0) {
      TagMarker::draw(dc, window->lineHeight, window->lineMetric, markX, markY, paintedTags, 0);
    }
    ToggleDragFocus(pane, dc);
    const std::int32_t pageStart = window->browsePosition - window->currentSlotIndex();
    const std::int32_t count = SelectionRecordCount(window);
    if (i == 0 && g.headingTop > 0 && slot->generator != nullptr) {
      // The heading and the body share one generator but need different positions, so the
      // environment is set for the heading first and then replaced for the slot's own record. With
      // three slots, browse position 7 gives the heading 7 / 3 = 2.
      slot->generator->setMergeEnvironment(window->browsePosition / n(), pageStart, count, nullptr);
      DrawHeadingBand(surface, x, window, i, slot->sink, &slot->displayState, placeholdersOnly);
    }
    if (slot->generator != nullptr) {
      slot->generator->setMergeEnvironment(0, pageStart + i, count, nullptr);
    }
    const std::int32_t height =
        DisplayRecordWithOptionalClip(surface, dc, x, y, s, window, i, g.headingTop, t(),
                                      slot->sink, &slot->displayState, placeholdersOnly);
    // The height of a drawn face becomes the window's face height. An empty slot has no height to
    // report, and g keeps the height this paint began with.
    if (slot->wantedRecord != -1 && height > 0) window->faceHeight = height;
    *facePainted = true;
    // Drawing can change the number of slots, and then g no longer describes the page.
    if (window->slotCount() != n()) return false;
    if (n() >= 2 && s == 0) {
      const int span = g.pitch() - t() + 1;
      const GdiHandle pen = ContrastPen(set);
      const GdiHandle oldPen = SelectObject(dc, pen);
      // Without separators the outline runs through rows that neighbouring faces draw over. The
      // upper edge is therefore repaired after the current slot and the one before it, the lower
      // edge after the current slot and the one after it.
      if (i == current || i + 1 == current) LineAcross(dc, slotTop(current) - 1, pageRight());
      if (i == current || i == current + 1) {
        LineAcross(dc, slotTop(current) - 1 + span, pageRight());
      }
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    }
    ToggleDragFocus(pane, dc);
    if (paintedTags != 0) {
      // Through the update DC the marks are put back at once. After drawing through the pane DC
      // they are only noted as gone, and the comparison that follows draws them.
      if (dc == updateDc) {
        TagMarker::draw(dc, window->lineHeight, window->lineMetric, markX, markY, 0, paintedTags);
      } else {
        slot->paintedMarks &= ~kSlotTagBits;
      }
    }
  }

  const std::uint32_t tags = slot->flags & kSlotTagBits;
  const std::uint32_t painted = slot->paintedMarks & kSlotTagBits;
  if (tags != painted) {
    TagMarker::draw(paneDc, window->lineHeight, window->lineMetric, markX, markY, painted, tags);
    slot->paintedMarks = (slot->paintedMarks & ~kSlotTagBits) | tags;
  }

  // From here the slot counts as up to date, so a later paint that does not expose it finds
  // nothing to draw until something changes.
  slot->shownRecord = slot->wantedRecord;
  slot->paintedMarks =
      (slot->paintedMarks & ~kSlotRecordChanged) | (slot->flags & kSlotRecordChanged);
  TraceLog(1, 0, "CHANGED_FRONT(%d) :=0", i);
  slot->changedFields &= ~kChangedFront;
  return true;
}

// Sets the DC's window origin to the pane's scroll origin and its brush
// origin to the pane's place on the screen, so patterns meet across panes.
void PrepareDc(DcHandle dc, WindowHandle pane) {
  const Point origin = ScrollOrigin(pane);
  SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
  Point screen{0, 0};
  MapWindowPoints(pane, 0, &screen, 1);
  // The remainder of a negative number is negative in C++, so 8 is added before the second
  // remainder: a pane at screen x -3 gets brush origin 5.
  SetBrushOrgEx(dc, ((screen.x % 8) + 8) % 8, ((screen.y % 8) + 8) % 8, nullptr);
}

}  // namespace

// Returns true when nothing is left to paint, which includes being called without a window, pane
// or DC. On false, some slots may not have been painted.
bool PaintFront(PerWindow* window, WindowHandle pane, DcHandle updateDc, bool paintMessage) {
  if (window == nullptr || pane == 0 || updateDc == 0) return true;
  FrontPaint p{window,
               pane,
               PageGeometryOf(window),
               LayoutStyle(window->layoutFlags),
               LayoutOf(window),
               window->fontSet(),
               updateDc,
               0,
               {},
               {},
               {}};
  // pageState holds the slot that was current at the last paint, which drawOutline needs in order
  // to remove the old outline, so it is read before being replaced.
  const int oldCurrent = window->pageState;
  const int current = window->currentSlotIndex();
  window->pageState = current;
  p.paneDc = GetDC(pane);
  if (p.paneDc == 0) return false;
  PrepareDc(updateDc, pane);
  PrepareDc(p.paneDc, pane);
  FontSet::unrealize(p.set);
  p.updateSurface.init(updateDc);
  p.paneSurface.init(p.paneDc);
  // Without a paint message the update area stays empty and meets nothing, so only slots whose
  // content or marks changed are drawn.
  if (paintMessage) GetClipBox(updateDc, &p.update);

  p.fillOutsidePage();
  p.drawOutline(oldCurrent, current);

  ++g_paintDepth;
  bool complete = true;
  bool facePainted = false;
  const int n = p.n();
  // Puts the current slot first and the others in rising order after it. With four slots and slot
  // 2 current, the order is 2, 0, 1, 3.
  const auto slotOfStep = [current](int step) {
    return step == 0 ? current : (step - 1 < current ? step - 1 : step);
  };
  for (int step = 0; step < n; ++step) {
    const int i = slotOfStep(step);
    // Input can stop the loop only after a face has been painted, so each paint that has something
    // to draw makes some progress.
    if (facePainted && window->slotCount() == n && UserInputPending() != 0) {
      // The paint gives way to the input; the slots it leaves are painted
      // by the idle pass, as changed ones. The paint message's region is
      // validated with this paint, and the input may be held back by a
      // running command, so no later paint message would come for them.
      complete = false;
      bool left = false;
      // Without a paint message nothing needs marking here: paintSlot clears a slot's change marks
      // only at its end, so the slots not reached still have theirs.
      for (int rest = step; paintMessage && rest < n; ++rest) {
        RecordSlot* slot = window->slot(slotOfStep(rest));
        if (slot == nullptr || !p.meetsUpdate(slotOfStep(rest))) continue;
        slot->changedFields |= kChangedFront;
        left = true;
      }
      if (left) RequestUpdate(window, kUpdateStyleFlags);
      break;
    }
    if (facePainted && window->slotCount() != n) {
      complete = false;
      break;
    }
    if (!p.paintSlot(i, current, &facePainted)) {
      complete = false;
      break;
    }
  }
  --g_paintDepth;
  ReleaseDC(pane, p.paneDc);

  // The record faces of a list layout can turn out higher or lower than assumed, so the new height
  // is passed on once the slots are done and the DC is released.
  if (p.format != nullptr && p.format->isListLayout()) {
    FollowFaceHeight(window, pane, window->faceHeight);
  }
  TheFrameParts().toolbarPostUpdate(0);
  return complete;
}

std::int32_t DisplayRecordWithOptionalClip(DrawingSurface* surface, DcHandle dc, int x, int y,
                                           int separator, PerWindow* window, int slot,
                                           int headingTop, int lineHeight, RECSINK* sink,
                                           formats::RecordDisplayState* state,
                                           bool placeholdersOnly) {
  RecordSlot* at = window->slot(slot);
  if (at == nullptr) return 0;
  const PageGeometry page = PageGeometryOf(window);
  const int style = LayoutStyle(window->layoutFlags);
  const bool empty = at->wantedRecord == -1;
  surface->save();
  // In style 2 the face above reaches two lines into this slot. An empty slot leaves the first of
  // them alone and starts its background one line down.
  if (page.slotCount >= 2 && style == 2 && empty) {
    surface->intersectClip(x, y + lineHeight, 0x3FFFFFFF, 0x3FFFFFFF);
  }
  std::uint32_t flags = placeholdersOnly ? 0x10003 : 0x3;
  if (slot == 0 && headingTop > 0 && HeadingLines(window->layoutFlags) == 1) {
    flags |= formats::kFaceBackgroundLineDown;
  }
  if (window->inEditMode()) {
    flags |=
        slot == window->currentSlotIndex() ? formats::kFaceEditCurrent : formats::kFaceEditOther;
  }
  if ((at->flags & kSlotRecordChanged) != 0) flags |= formats::kFaceRecordChanged;
  flags |= formats::kFaceMarkLinks;

  // Cleared first, so that the trace after the drawing tells about this face and not an earlier
  // one.
  formats::SetPlaceholdersDrawn(false);
  formats::EditSelection selection;
  formats::RecordFaceDrawing d = WindowFace(surface, window, slot, sink, state, &selection);
  d.x = x;
  d.y = y + separator;
  d.flags = flags;
  d.band = formats::kBandBody;
  d.search = HighlightedSearch(window);
  std::int32_t height = page.faceHeight;
  if (empty || d.generator == nullptr) {
    // A slot past the end of the selection shows the face's background,
    // as a face whose record does not exist does.
    formats::DrawFaceFrame(surface, x, y + separator, window->fontSet(), LayoutOf(window), 0);
  } else {
    height = formats::DrawRecordFace(d);
  }
  TraceLog(1, 0, "DisplayRecordWithOptionalClip(%d): bUsedClocks=%d", slot,
           formats::PlaceholdersDrawn() ? 1 : 0);
  surface->restore();
  // The neighbours' strips lie over rows of this face, so they are drawn after it.
  DrawNeighbourBacks(surface, dc, x, y, separator, window, slot);
  return height;
}

// Draws at the top of the page whatever the slot's own position. The caller has to set the
// generator's merge environment for the heading beforehand.
void DrawHeadingBand(DrawingSurface* surface, int x, PerWindow* window, int slot, RECSINK* sink,
                     formats::RecordDisplayState* state, bool placeholdersOnly) {
  RecordSlot* at = window->slot(slot);
  if (at == nullptr || at->generator == nullptr) return;
  formats::EditSelection selection;
  formats::RecordFaceDrawing d = WindowFace(surface, window, slot, sink, state, &selection);
  d.x = x;
  d.y = 0;
  d.flags = placeholdersOnly ? 0x10003 : 0x3;
  if (window->inEditMode()) d.flags |= formats::kFaceEditCurrent;
  if ((at->flags & kSlotRecordChanged) != 0) d.flags |= formats::kFaceRecordChanged;
  d.band = formats::kBandHeading1;
  formats::DrawRecordFace(d);
}

// Draws a strip of a slot's back, where yOffset is the row of the face at which the strip starts.
// For the last 16 rows of a 100-row face at y 200, yOffset is 84, so the whole back is placed at
// 116 and clipped to the strip.
void DrawSlotBack(DrawingSurface* surface, DcHandle dc, int x, int y, int width, int height,
                  int yOffset, FontSet* set, formats::Format* format, std::int32_t wantedRecord,
                  std::uint32_t flags) {
  (void)dc;
  surface->save();
  if (surface->intersectClip(x, y, x + width, y + height) == kNullRegion) {
    surface->restore();
    return;
  }
  bool drawn = false;
  if (wantedRecord != -1) {
    drawn = formats::DrawFormatBack(surface, x, y - yOffset, set, format,
                                    flags | formats::kFacePictureBackgrounds, formats::kBandBody,
                                    kNoPressedButton) != 0;
  }
  // An empty slot, or one whose format draws no back, gets the plain brush, unless the flags ask
  // to keep what is already there.
  if (!drawn && (flags & (formats::kFaceNoBackground | formats::kFaceBackgroundLineDown)) == 0) {
    formats::FillWithFontSetBrush(surface, Rect{x, y, x + width, y + height}, set, 0);
  }
  surface->restore();
  surface->resetStyle();
}

// Puts a slot back to its bare background before the record is drawn, and for slot 0 the heading
// band as well.
void ClearSlot(DrawingSurface* surface, DcHandle dc, int x, int y, int separator, PerWindow* window,
               int slot, int headingTop, int lineHeight, int pressedButton) {
  const PageGeometry page = PageGeometryOf(window);
  FontSet* set = window->fontSet();
  formats::Format* format = LayoutOf(window);
  const int style = LayoutStyle(window->layoutFlags);
  std::uint32_t flags = 0;
  if (window->inEditMode()) {
    flags =
        slot == window->currentSlotIndex() ? formats::kFaceEditCurrent : formats::kFaceEditOther;
  }
  if (slot == 0 && headingTop > 0) {
    surface->save();
    if (surface->intersectClip(x, 0, x + page.faceWidth, headingTop) != kNullRegion) {
      formats::FillWithFontSetBrush(surface, Rect{x, 0, x + page.faceWidth, headingTop}, set, 0);
      formats::DrawFormatBack(surface, x, 0, set, format, flags, formats::kBandHeading1,
                              pressedButton);
    }
    surface->restore();
  }
  int height = page.faceHeight;
  const RecordSlot* next = window->slot(slot + 1);
  // The last line is left to the next slot when that one has a record. With face height 100, line
  // height 16 and separator 1, the clearing ends at y + 85, which is where the next slot's
  // separator line lies.
  if (page.slotCount >= 2 && style == 2 && next != nullptr && next->wantedRecord != -1) {
    height -= lineHeight;
  }
  const RecordSlot* at = window->slot(slot);
  DrawSlotBack(surface, dc, x, y + separator, page.faceWidth, height, 0, set, format,
               at != nullptr ? at->wantedRecord : -1, flags);
}

// Completes the rows where faces overlap, so that a slot can be painted without repainting its
// neighbours. The slot itself must exist, as its record is read without a test.
void DrawNeighbourBacks(DrawingSurface* surface, DcHandle dc, int x, int y, int separator,
                        PerWindow* window, int slot) {
  const PageGeometry page = PageGeometryOf(window);
  if (page.slotCount < 2) return;
  const int t = page.lineHeight;
  const int w = page.faceWidth;
  const int h = page.faceHeight;
  FontSet* set = window->fontSet();
  formats::Format* format = LayoutOf(window);
  const std::int32_t here = window->slot(slot)->wantedRecord;
  const RecordSlot* previous = slot > 0 ? window->slot(slot - 1) : nullptr;
  const RecordSlot* next = window->slot(slot + 1);
  const int top = y + separator;
  switch (LayoutStyle(window->layoutFlags)) {
    case 1:
      // In style 1 this slot's first line is also the last line of the face above, and its last
      // line is the first line of the face below. Both backs are drawn without background, so that
      // this face stays visible beneath them.
      if (previous != nullptr && previous->wantedRecord != -1) {
        DrawSlotBack(surface, dc, x, top, w, t, h - t, set, format, previous->wantedRecord,
                     formats::kFaceNoBackground);
      }
      if (next != nullptr) {
        DrawSlotBack(surface, dc, x, top + h - t, w, t, 0, set, format, next->wantedRecord,
                     formats::kFaceNoBackground);
      }
      break;
    case 2:
      // In style 2 only the border between a record and an empty slot needs care. The last line of
      // the final record is drawn with its background, either at the foot of its own slot or, when
      // the empty slot is painted, one line below that slot's top.
      if (here != -1 && next != nullptr && next->wantedRecord == -1) {
        DrawSlotBack(surface, dc, x, top + h - t, w, t, h - t, set, format, here, 0);
      }
      if (previous != nullptr && previous->wantedRecord != -1 && here == -1) {
        DrawSlotBack(surface, dc, x, y + t, w, t, h - t, set, format, previous->wantedRecord, 0);
      }
      break;
    default:
      break;
  }
}

// The press is kept once for the whole program, so it counts here only if both window and slot
// match.
int PageCurrentPressedButton(PerWindow* window, int slot) {
  const ButtonPress& press = CurrentButtonPress();
  return press.pressed && press.window == window && press.slot == slot ? press.id
                                                                       : kNoPressedButton;
}

int PagePaintDepth() { return g_paintDepth; }

void InstallDragFocusPainter(DragFocusPainter painter) { g_dragFocus = painter; }

void ToggleDragFocus(WindowHandle pane, DcHandle dc) {
  if (g_dragFocus != nullptr) g_dragFocus(pane, dc);
}

}  // namespace norvane::windows
