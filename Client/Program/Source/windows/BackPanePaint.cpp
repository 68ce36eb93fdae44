/*
 * Decides whether a record window's back pane needs painting and draws field 0 of the current
 * record there. `PaintBack` compares the slot with what the window last painted, resets or applies
 * the scroll origin, loads the slot and picks the device context; `DisplayRecordBackAsync` then
 * draws the text or asks the slot's sink for it. The window's last painted record and the slot's
 * change flags carry the state from one call to the next, and both are updated even when nothing
 * was drawn.
 */
#include "Client/Program/Source/windows/BackPanePaint.h"

#include "Client/Program/Source/formats/FieldText.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/windows/FieldUpdates.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PagePaint.h"
#include "Client/Program/Source/windows/RecordSink.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kFieldPresent = 3;
constexpr Status kStatusDataArriving{238};
constexpr int kExtraTextStyle = 3;
constexpr std::int16_t kEveryField = -2;
constexpr std::uint32_t kEveryFieldWithExtraText = 0x8001;

// The search only when it looks at field 0.
SearchSpec* SearchForExtraText(SearchSpec* search) {
  // Only the first condition is looked at; a field 0 condition further down the list does not
  // count.
  if (search == nullptr || search->conditions == nullptr) return nullptr;
  const SearchCondition& condition = search->conditions[0];
  if (condition.field == kEveryField) {
    // Bit 0 must be set and bit 15 clear: flags 0x0001 and 0x0003 pass, 0x8001 and 0x8000 do not.
    return (condition.flags & kEveryFieldWithExtraText) == 1 ? search : nullptr;
  }
  return condition.field == 0 ? search : nullptr;
}

}  // namespace

void DisplayRecordBackAsync(DrawingSurface* surface, const Rect& rect, int x, std::uint32_t flags,
                            FontSet* set, formats::TextGenerator* generator,
                            const formats::EditSelection* selection,
                            formats::RecordDisplayState* state, SearchSpec* search, void* spelling,
                            int editField, RECSINK* sink) {
  (void)spelling;
  Rect clip{};
  surface->getClipBox(&clip);
  TraceLog(1, 0, "DisplayRecordBackAsync: (%d,%d) - (%d,%d), clip=(%d,%d)-(%d,%d)", rect.left,
           rect.top, rect.right, rect.bottom, clip.left, clip.top, clip.right, clip.bottom);
  if (generator == nullptr || set == nullptr) return;
  formats::FieldTextDrawing d;
  d.surface = surface;
  // x moves the left edge alone, so the text area gets narrower instead of shifting.
  d.rectangle = Rect{rect.left + x, rect.top, rect.right, rect.bottom};
  d.fontSet = set;
  d.generator = generator;
  d.colourIndex = kExtraTextStyle;
  const Status status = generator->refreshStatus();
  // Arriving data is no failure: it goes on to the test of field 0 below, which decides between
  // drawing and asking.
  if (status != kStatusOk && status != kStatusDataArriving) {
    // Deleted, missing and failed records are shown by their hatch or
    // background alone.
    formats::DrawFieldText(d);
    return;
  }
  // Without a sink there is nobody to ask, and the text is drawn from whatever the generator
  // holds.
  RRECREQUEST* request = sink != nullptr ? sink->blocks().requester() : nullptr;
  // This return comes before the origin, the brush origin and the link marking are touched, so
  // there is nothing to undo.
  if (request != nullptr && request->fieldState(0) < kFieldPresent) {
    // The text follows when the data arrives; nothing is painted meanwhile.
    // Out of memory leaves the field unasked; a request that cannot go out
    // marks its fields present and empty itself.
    if (request->wantField(0) == kStatusOk) (void)request->requestMissing();
    return;
  }
  generator->selectField(0);
  const formats::RecordDisplayState::Node* node =
      state != nullptr ? state->findNode(0, false) : nullptr;
  Point oldOrigin{};
  int shifted = 0;
  if (node != nullptr && (node->horizontal != 0 || node->vertical != 0)) {
    shifted = surface->offsetOrigin(node->horizontal, node->vertical, &oldOrigin);
    // Keeps the 8 by 8 brush pattern in step with the shifted text. The minus applies first and
    // the mask brings the result into 0 to 7: a shift of 3 gives 5.
    SetBrushOrgEx(surface->outputDc, -node->horizontal & 7, -node->vertical & 7, nullptr);
    // Moving the origin right uncovers a strip beyond the right edge of rect, which is filled
    // here. With rect from 0 to 200 and a shift of 20 the strip runs from 200 to 220.
    if (node->horizontal > 0) {
      formats::FillWithFontSetBrush(
          surface,
          Rect{rect.right, rect.top + node->vertical, rect.right + node->horizontal,
               rect.bottom + node->vertical},
          set, 0);
    }
    // The text is drawn where the scrolled pane shows it.
    d.rectangle = Rect{d.rectangle.left, d.rectangle.top, d.rectangle.right + node->horizontal,
                       d.rectangle.bottom + node->vertical};
  }
  d.search = SearchForExtraText(search);
  // The caller may pass a selection that belongs to another field; it must not be shown in this
  // one.
  if (selection != nullptr && selection->field == 0 &&
      (selection->flags & formats::kEditSelectionShown) != 0) {
    d.selectionStart = selection->start;
    d.selectionEnd = selection->end;
  }
  d.spellingMarks = editField == 0 && spelling != nullptr;
  // The font set belongs to the caller and is used for other drawing too, so the marking is
  // switched on for this one call and off again after it.
  set->linkMarking = (flags & formats::kFaceMarkLinks) != 0;
  formats::DrawFieldText(d);
  set->linkMarking = false;
  // Must be the same test as before the drawing. A result of 1 from the shift is undone by the
  // opposite shift; otherwise the saved origin is put back.
  if (node != nullptr && (node->horizontal != 0 || node->vertical != 0)) {
    if (shifted == 1) {
      surface->offsetOrigin(-node->horizontal, -node->vertical, nullptr);
    } else {
      SetWindowOrgEx(surface->outputDc, oldOrigin.x, oldOrigin.y, nullptr);
    }
  }
  if (request != nullptr) (void)request->requestMissing();  // as above
}

// The result tells whether the caller is done: true also covers the cases with nothing to paint,
// while false is returned too when the pane's device context cannot be had. From GetDC on there is
// no early return, so the context is released on every path.
bool PaintBack(PerWindow* window, WindowHandle pane, DcHandle updateDc, bool force) {
  if (window == nullptr || pane == 0 || updateDc == 0) return true;
  const int current = window->currentSlotIndex();
  RecordSlot* slot = window->slot(current);
  if (slot == nullptr) return true;
  if (!window->extraTextOnly && window->splitY == 0) return true;  // the pane is hidden
  const DcHandle paneDc = GetDC(pane);
  if (paneDc == 0) return false;
  // A slot without a record counts as changed on each call, so its pane is painted again every
  // time.
  const bool recordChanged =
      slot->wantedRecord != window->backPaneRecord || slot->record == nullptr;
  // The scroll state goes back to zero before `ScrollOrigin` is asked, so that a new record starts
  // at its top left and not where the previous one was scrolled to.
  if (recordChanged) {
    SetWindowLong(pane, 0, 0);
    SetWindowLong(pane, 4, 0);
    SetScrollPos(pane, kSbHorz, 0, true);
    SetScrollPos(pane, kSbVert, 0, true);
  }
  const Point origin = ScrollOrigin(pane);
  // Both contexts are prepared because the choice between them falls only after the slot is
  // loaded.
  for (DcHandle dc : {updateDc, paneDc}) SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
  Rect client;
  GetClientRect(pane, &client);
  // The box is in scrolled coordinates and starts at the top of the text. A pane 100 high scrolled
  // down by 40 gives a bottom of 140, which lands on the pane's lower edge.
  const Rect box{client.left, client.top, client.right + origin.x, client.bottom + origin.y};
  TraceLog(1, 0, "PaintBack: scroll=(%d,%d)", origin.x, origin.y);
  TraceLog(1, 0, "PaintBack: box=(%d,%d)-(%d,%d)", box.left, box.top, box.right, box.bottom);
  Point screen{0, 0};
  MapWindowPoints(pane, 0, &screen, 1);
  for (DcHandle dc : {updateDc, paneDc}) {
    // A remainder takes the sign of its left operand, and a pane left of or above the primary
    // screen has negative coordinates. Adding 8 corrects this: -3 becomes 5.
    SetBrushOrgEx(dc, ((screen.x % 8) + 8) % 8, ((screen.y % 8) + 8) % 8, nullptr);
  }
  FontSet::unrealize(window->fontSet());
  PerWindow::ensureSlotLoaded(window, current);

  DcHandle dc = 0;
  // New content has to cover the whole pane, so it goes through the pane's own context, which the
  // update region does not clip. The record is tested again because the slot has been loaded since
  // the first test.
  if (recordChanged || (slot->changedFields & kChangedExtraText) != 0 || slot->record == nullptr) {
    dc = paneDc;
  } else if (force) {
    dc = updateDc;
  }
  if (dc != 0) {
    formats::TextGenerator* generator = PerWindow::getTextGenerator(window, current);
    DrawingSurface surface;
    surface.init(dc);
    // A toggle, so the call after the drawing reverses this one; both need the same context.
    ToggleDragFocus(pane, dc);
    // Built for whichever field is being edited; the drawing ignores it unless that is field 0.
    // Outside edit mode no selection is passed and the edit field is -1.
    formats::EditSelection selection{window->editField, formats::kEditSelectionShown,
                                     window->selectionStart, window->selectionEnd};
    const bool editing = window->inEditMode();
    DisplayRecordBackAsync(&surface, box, 0, formats::kFaceMarkLinks, window->fontSet(), generator,
                           editing ? &selection : nullptr, &slot->displayState,
                           HighlightedSearch(window), nullptr, editing ? window->editField : -1,
                           slot->sink);
    ToggleDragFocus(pane, dc);
  }
  // Recorded even when field 0 was only asked for. Painting it after its arrival therefore needs
  // the change flag set again or a forced call.
  window->backPaneRecord = slot->wantedRecord;
  slot->changedFields &= ~kChangedExtraText;
  ReleaseDC(pane, paneDc);
  TheFrameParts().toolbarPostUpdate(0);
  // Waiting input matters only after real drawing; a call that drew nothing returns true.
  return !(dc != 0 && UserInputPending() != 0);
}

}  // namespace norvane::windows
