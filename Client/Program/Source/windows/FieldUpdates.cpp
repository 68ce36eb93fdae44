/*
 * Brings a record window's panes into line with its state by turning pending changes into
 * repaints, field requests and a scroll range. Single-field repaints go through invalidateField,
 * which looks up the field's rectangle in one slot, or takes the whole front pane for a list
 * layout. updateCurrentField loads the current slot, asks for the field when the record or its
 * pictures changed, then repaints if another object is shown. HighlightedSearch picks the search
 * whose matches count, and invalidateHighlights carries it to the fields of each slot.
 */
#include "Client/Program/Source/windows/FieldUpdates.h"

#include <algorithm>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FaceItems.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/windows/RecordSink.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {
namespace {

// Field states are compared by order, so field 0 counts as arrived from this state upwards.
constexpr std::uint32_t kFieldArrived = 3;
// The value -1, used for no field, has this bit set too, so one test rejects both.
constexpr int kFieldNumberFlag = 0x8000;
// Of a condition's flags: field 0 takes part in a search of all fields.
constexpr std::uint32_t kExtraTextSearchMask = 0x8001;
// Under the mask, flags 0x0001 match and 0x8001 do not: the high bit keeps field 0 out even when
// the low bit is set.
constexpr std::uint32_t kExtraTextSearched = 0x1;

// A field shows one of its objects at a time: those of the slot's record
// (its working list while the field is edited).
int FieldObjectCount(const RecordSlot* slot, int field) {
  // A slot without a record counts 0 objects, which updateCurrentField turns into shown object 0.
  return slot->record != nullptr ? formats::CountFieldObjectsOnFace(slot->record, field) : 0;
}

// The search verbs and kinds whose matches are shown (history commands
// are verb + 10 x kind).
bool ShowsMatches(std::int32_t command) {
  // With kVerbSelect at 1701, command 1742 lies 41 above it: remainder 1 is the verb's offset and
  // quotient 4 the kind.
  const std::int32_t verb = selection::kVerbSelect + (command - selection::kVerbSelect) % 10;
  const std::int32_t kind = (command - selection::kVerbSelect) / 10;
  // Below the first verb the remainder or the quotient is negative, so neither part has a meaning.
  if (command < static_cast<std::int32_t>(selection::kVerbSelect)) return false;
  const bool verbShows = verb == selection::kVerbSelect || verb == selection::kVerbSelectAlso ||
                         verb == selection::kVerbInclude || verb == selection::kVerbStepBrowse ||
                         verb == selection::kVerbFreshSelection;
  const bool kindShows = kind == selection::kSearchIndexTerms ||
                         kind == selection::kSearchRelational || kind == selection::kSearchData;
  return verbShows && kindShows;
}

bool ExtraTextArrived(PerWindow* window, int slotIndex) {
  RecordSlot* slot = window->slot(slotIndex);
  if (slot == nullptr || slot->sink == nullptr) return false;
  const RRECREQUEST* requester = slot->sink->blocks().requester();
  return requester != nullptr && requester->fieldState(0) >= kFieldArrived;
}

}  // namespace

int ExtraTextScrollMax(int lines, int lineHeight, int clientHeight) {
  // Seven lines of 20 pixels in a pane 100 high give 140 - 100 = 40; five lines give 0, raised to
  // 1.
  return std::max(1, lines * lineHeight - clientHeight);
}

void UpdateExtraTextScroll(PerWindow* window) {
  if (window == nullptr) return;
  const int current = window->currentSlotIndex();
  PerWindow::ensureSlotLoaded(window, current);
  // Returning here, or below for want of a generator, skips the clearing at the end, so the update
  // stays pending for a later call.
  if (!ExtraTextArrived(window, current)) return;
  formats::TextGenerator* generator = PerWindow::getTextGenerator(window, current);
  if (generator == nullptr) return;
  Rect client;
  GetClientRect(window->hBack, &client);
  const DcHandle dc = GetDC(window->hBack);
  std::int32_t height = 0;
  std::int32_t lines = 0;
  formats::MeasureFace(dc, client.width(), window->fontSet(), generator, false, &height, &lines);
  ReleaseDC(window->hBack, dc);
  const int max = ExtraTextScrollMax(lines, FontSet::metric(window->fontSet(), 1), client.height());
  int minimum = 0;
  int maximum = 0;
  GetScrollRange(window->window, kSbVert, &minimum, &maximum);
  const bool editMode = (window->layoutFlags & kLayoutEditMode) != 0;
  // In edit mode the range only grows: a maximum of 40 stays when the text now needs 20, but rises
  // when it needs 60. Outside edit mode it follows the text both ways.
  if (!(editMode && maximum >= max)) SetScrollRange(window->window, kSbVert, minimum, max, true);
  window->updateFlags &= ~kUpdateBackResized;
}

SearchSpec* HighlightedSearch(PerWindow* window) {
  if (window == nullptr || (window->viewFlags & kViewHighlightMatches) == 0 ||
      window->inEditMode()) {
    return nullptr;
  }
  Level* level = window->currentLevel;
  selection::HistoryEntry* entry = level != nullptr ? level->history : nullptr;
  // The result points into the history entry itself, so it must not be kept beyond the entry's
  // life.
  return entry != nullptr && ShowsMatches(entry->command) ? &entry->spec : nullptr;
}

void PerWindow::invalidateField(PerWindow* window, int slot, int field) {
  if (window == nullptr || (field & kFieldNumberFlag) != 0) return;
  if ((formats::Format::getStyleFlags(LayoutOf(window)) & formats::Format::kListLayoutStyle) != 0) {
    InvalidateRect(window->hFront, nullptr, false);
    return;
  }
  Rect rect;
  const WindowHandle pane = getFieldRect(window, slot, field, &rect);
  // A field the layout does not show has an empty rectangle and causes no repaint.
  if (rect.width() > 0 && rect.height() > 0) InvalidateRect(pane, &rect, false);
}

void PerWindow::invalidateKeyFields(PerWindow* window, int slot) {
  const formats::Format* format = LayoutOf(window);
  const formats::FormatFile* file = format != nullptr ? format->formatFile() : nullptr;
  if (file == nullptr || file->keyField() < 0) return;
  invalidateField(window, slot, file->keyField());
  for (int field = 0; field < file->getFieldCount(); ++field) {
    // The key field was repainted above, so the loop leaves it out even when it is a picture
    // field.
    if (field != file->keyField() && formats::IsPictureField(file->attributes(field))) {
      invalidateField(window, slot, field);
    }
  }
}

int PerWindow::currentFieldNumber(PerWindow* window) {
  const formats::Format* format = LayoutOf(window);
  if (format == nullptr) return -1;
  const formats::FormatFile* file = format->formatFile();
  // The window's own choice of field counts only if the file has several key fields and the layout
  // shows that field; otherwise the layout's key field is taken.
  if (file != nullptr && file->hasSeveralKeyFields() &&
      format->isFieldVisible(window->currentField)) {
    return window->currentField;
  }
  return format->keyField();
}

void PerWindow::updateCurrentField(PerWindow* window) {
  if (window == nullptr) return;
  const formats::Format* format = LayoutOf(window);
  int field = currentFieldNumber(window);
  if (format == nullptr || !format->isFieldVisible(field)) field = -1;
  // Cleared before the page is filled and the slot loaded, so the flag would stay set if either
  // step raised it again.
  window->updateFlags &= ~kUpdateCurrentField;
  fillPage(window);
  const int current = window->currentSlotIndex();
  ensureSlotLoaded(window, current);
  RecordSlot* slot = window->slot(current);
  if (slot == nullptr) return;
  // While the slot has no record this branch runs on each call, even for a record number already
  // seen.
  if (slot->wantedRecord != window->currentFieldRecordSeen ||
      (slot->changedFields & kChangedPicture) != 0 || slot->record == nullptr) {
    slot->changedFields &= ~kChangedPicture;
    RRECREQUEST* requester = slot->sink != nullptr ? slot->sink->blocks().requester() : nullptr;
    if (field >= 0 && requester != nullptr &&
        requester->wantField(static_cast<std::uint16_t>(field)) == kStatusOk) {
      (void)requester->requestMissing();
    }
    // The shown object stays one the field holds (the first when it holds
    // none).
    if (field >= 0) {
      // With no objects last is -1, and the outer max brings the result back to 0. With four
      // objects, a shown value of 7 becomes 3.
      const int last = FieldObjectCount(slot, field) - 1;
      const int shown =
          std::max(0, std::min(slot->displayState.getFieldValue(field).value_or(0), last));
      slot->displayState.setFieldValue(field, shown);
    }
    window->currentFieldRecordSeen = slot->wantedRecord;
  }
  const int value = field >= 0 ? slot->displayState.getFieldValue(field).value_or(0) : 0;
  // The last value is kept per window, not per slot. When field is -1 the value is 0 and
  // invalidateField ignores the call.
  if (value != window->currentFieldValueShown) {
    invalidateField(window, current, field);
    window->currentFieldValueShown = value;
  }
}

void PerWindow::invalidateHighlights() {
  const SearchSpec* spec = HighlightedSearch(this);
  if (spec == nullptr || spec->conditionCount < 1) return;
  // Only the first condition decides which fields are repainted.
  const SearchCondition& condition = spec->conditions[0];
  const formats::Format* format = LayoutOf(this);
  const formats::FormatFile* file = format != nullptr ? format->formatFile() : nullptr;
  for (int slot = 0; slot < slotCount(); ++slot) {
    if (condition.field >= 0) {
      invalidateField(this, slot, condition.field);
      continue;
    }
    if (condition.field != kConditionAllFields || file == nullptr) continue;
    const bool extraText = (condition.flags & kExtraTextSearchMask) == kExtraTextSearched;
    int steps = 0;
    // The step count bounds the walk to one more than the file's fields, so it ends even if
    // nextField never returns a negative number.
    for (int field = format->nextField(-1); field >= 0 && steps <= file->getFieldCount();
         field = format->nextField(field), ++steps) {
      const std::uint16_t attributes = file->attributes(field);
      // Picture and OLE fields are passed over in a search of all fields, though a condition
      // naming one directly does repaint it.
      if (formats::IsPictureField(attributes) || formats::IsOleField(attributes)) continue;
      if (field == 0 && !extraText) continue;
      invalidateField(this, slot, field);
    }
  }
}

}  // namespace norvane::windows
