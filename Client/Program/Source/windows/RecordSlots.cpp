// The record slots of a record window's page: which record each slot
// must show, loading it lazily, and the notices that mark slots changed.

#include <new>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/GrowthCache.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordSink.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/ui/DeviceContext.h"

namespace norvane::windows {
namespace {

constexpr int kSlotNotFound = 0xFFFF;

// The tag bits of a stored record; none for the empty and the new record.
std::uint32_t TagBits(const PerWindow* window, std::int32_t record) {
  if (record < 0 || window->database == nullptr || window->database->conversation == nullptr) {
    return 0;
  }
  return static_cast<std::uint32_t>(
             window->database->conversation->tagMask(static_cast<std::uint32_t>(record))) &
         kSlotTagBits;
}

// Replaces the tag bits and keeps the changed and first-display bits: flags 0x181 with bits 0x2
// become 0x182. The new bits are not masked here, so they must lie within kSlotTagBits, as those
// from TagBits do.
void SetTagBits(RecordSlot* slot, std::uint32_t bits) {
  slot->flags = (slot->flags & ~kSlotTagBits) | bits;
}

// The record at the selection index: -1 where there is none, -2 for the
// record being added just past the end.
std::int32_t RecordAtIndex(const PerWindow* window, std::int32_t index) {
  Scan* scan = CurrentScan(window);
  std::uint32_t number = Scan::kNoRecord;
  if (scan != nullptr && Scan::getRecordNumbers(scan, index, 1, &number) == kStatusOk &&
      number != Scan::kNoRecord) {
    return static_cast<std::int32_t>(number);
  }
  // The index is tested for being negative before the unsigned comparison. With 7 records and a
  // record being added, index 7 gives -2 and index 8 gives -1.
  if (window->newRecord != nullptr && index >= 0 &&
      static_cast<std::uint32_t>(index) == Scan::count(scan)) {
    return RECHDR::kNewRecord;
  }
  return RECHDR::kNullRecord;
}

// The slot index taken modulo the slot count.
RecordSlot* SlotAt(PerWindow* window, int slot, int* index) {
  // Adding count before the second modulo brings negative slots into range: of 3 slots, -1 becomes
  // 2 and 4 becomes 1. count is the divisor and must not be 0.
  const int count = window->slotCount();
  *index = ((slot % count) + count) % count;
  return window->slot(*index);
}

// The slot's wanted record, one use; null when it cannot be had.
RECHDR* WantedRecord(PerWindow* window, std::int32_t wanted) {
  // Both ways out hand the caller one use, so RecordSlot::empty can release a stored record and
  // the new one alike. While no record is being added, -2 yields null.
  if (wanted != RECHDR::kNewRecord) return RECHDR::get(window->database, wanted);
  RECHDR::addRef(window->newRecord);
  return window->newRecord;
}

bool HasKeyField(const PerWindow* window) {
  const auto* file = dynamic_cast<const formats::FormatFile*>(window->formatFile);
  return file != nullptr && file->keyField() >= 0;
}

}  // namespace

int PerWindow::currentSlotIndex() const {
  return slotCount_ > 0 ? ((browsePosition % slotCount_) + slotCount_) % slotCount_ : 0;
}

// Decides which record each slot must show without loading one; a slot whose wantedRecord changed
// is loaded later by ensureSlotLoaded. The page start is the browse position rounded down to a
// multiple of the slot count, so position 7 with 3 slots starts at 6. An unchanged start returns
// at once and leaves the slots and their tag bits as they are.
void PerWindow::fillPage(PerWindow* window) {
  if (window == nullptr) return;
  const int count = window->slotCount();
  const std::int32_t start = count * (window->browsePosition / count);
  if (start == window->pageFirst) return;
  const int current = window->currentSlotIndex();
  for (int i = 0; i < count; ++i) {
    RecordSlot* slot = window->slot(i);
    const std::int32_t wanted = RecordAtIndex(window, start + i);
    if (wanted != slot->wantedRecord) {
      TraceLog(1, 0, "%X: FillPage(%d): current=%d, oldreq=%d, newreq=%d, changed=%d",
               static_cast<unsigned>(window->window), i, slot->shownRecord, slot->wantedRecord,
               wanted, slot->changedFields);
      slot->wantedRecord = wanted;
      // The slot keeps the former record's display state until loadSlot empties it, so the current
      // field's value is reset here.
      if (i == current) setCurrentFieldValue(window, 0);
    }
    SetTagBits(slot, TagBits(window, wanted));
  }
  window->pageFirst = start;
}

void PerWindow::fillCurrentPage(WindowHandle window) { fillPage(fromWindow(window)); }

// The pointer belongs to the slot and carries no extra use, so it must not be relied on after the
// slot is emptied or loaded again. A slot number outside the page wraps, and null means the record
// could not be had.
RECHDR* PerWindow::getRecord(PerWindow* window, int slot) {
  fillPage(window);
  if (window == nullptr) return nullptr;
  int index;
  RecordSlot* at = SlotAt(window, slot, &index);
  ensureSlotLoaded(window, index);
  return at->record;
}

RECHDR* PerWindow::getCurrentRecord(PerWindow* window) {
  return window != nullptr ? getRecord(window, window->currentSlotIndex()) : nullptr;
}

// Loads the slot, notes the wanted record as shown and makes the generator when there is none,
// with a null record too if none could be had. Unlike getRecord it does not fill the page first.
// The slot keeps the generator's use.
formats::TextGenerator* PerWindow::getTextGenerator(PerWindow* window, int slot) {
  if (window == nullptr || slot < 0) return nullptr;
  int index;
  RecordSlot* at = SlotAt(window, slot, &index);
  ensureSlotLoaded(window, index);
  // A missing record marks the slot on each call, even when its number was noted as shown before.
  if (at->wantedRecord != at->shownRecord || at->record == nullptr) {
    markSlotChanged(window, index);
    // Must be tested before shownRecord is overwritten. An empty position also leaves -1 there, so
    // the flag is set again after one.
    if (at->shownRecord == -1) at->flags |= kSlotFirstDisplay;
    at->shownRecord = at->wantedRecord;
  }
  if (at->generator == nullptr) {
    at->generator = formats::TextGenerator::create(LayoutOf(window), at->record, true);
  }
  return at->generator;
}

void PerWindow::ensureSlotLoaded(PerWindow* window, int slot) {
  RecordSlot* at = window != nullptr ? window->slot(slot) : nullptr;
  if (at == nullptr) return;
  // A null record is tried again at each call, which is how a record that arrives late gets in.
  if (at->record == nullptr || at->record->recordNumber != at->wantedRecord) {
    loadSlot(window, slot);
  }
}

void PerWindow::loadSlot(PerWindow* window, int slot) {
  RecordSlot* at = window != nullptr ? window->slot(slot) : nullptr;
  if (at == nullptr) return;
  // Pairs with the call with 0 further down, so no return may come between the two.
  ThingQuietTraces(1);
  RECHDR* record = WantedRecord(window, at->wantedRecord);
  // A record that still cannot be had leaves the slot as it is: callers
  // hold its generator across calls (a field scroll across a paint), so it
  // is made again only when the record arrives or another one is wanted.
  const bool missingBefore = at->record == nullptr && at->loadedRecord == at->wantedRecord;
  // missingBefore is worked out before empty(), which wipes record and loadedRecord; for the same
  // reason both are set after it. A fresh slot holds kSlotNotLoaded, so its first load takes this
  // branch even when the record is missing.
  if (record != nullptr || !missingBefore) {
    at->empty();
    at->record = record;
    at->loadedRecord = at->wantedRecord;
    at->flags &= ~kSlotRecordChanged;
    at->paintedMarks &= ~kSlotRecordChanged;
  }
  // Without a sink the slot still shows what has arrived when it is next
  // painted; it only hears of nothing.
  if (at->sink == nullptr) at->sink = new (std::nothrow) RECSINK(window->window, slot);
  if (at->sink != nullptr && record != nullptr) at->sink->blocks().setRecord(record->recordCopy);
  ThingQuietTraces(0);
  // Nothing tells the slot of a record that arrives after a failed fetch
  // but this load, so it asks for the repaint itself.
  if (record != nullptr && missingBefore) markSlotChanged(window, slot);
}

// The style update is requested whichever slot changed, the back pane's only for the current slot.
// The picture bit is left as it was.
void PerWindow::markSlotChanged(PerWindow* window, int slot) {
  RecordSlot* at = window != nullptr ? window->slot(slot) : nullptr;
  if (at == nullptr) return;
  at->changedFields |= kChangedFront | kChangedExtraText;
  RequestUpdate(window, kUpdateStyleFlags);
  if (slot == window->currentSlotIndex()) RequestUpdate(window, kUpdateBackPane);
}

// Answers from wantedRecord without loading, so a number comes back even for a record that cannot
// be had.
std::int32_t PerWindow::getRecordNumber(PerWindow* window, int slot) {
  if (window == nullptr || (window->viewFlags & kViewNotInitialised) != 0 || slot < 0) {
    return RECHDR::kNullRecord;
  }
  fillPage(window);
  int index;
  return SlotAt(window, slot, &index)->wantedRecord;
}

std::int32_t PerWindow::getCurrentRecordNumber(PerWindow* window) {
  return window != nullptr ? getRecordNumber(window, window->currentSlotIndex())
                           : RECHDR::kNullRecord;
}

int PerWindow::findSlotByRecord(PerWindow* window, std::int32_t record) {
  if (window == nullptr) return kSlotNotFound;
  for (int i = 0; i < window->slotCount(); ++i) {
    if (window->slot(i)->wantedRecord == record) return i;
  }
  return kSlotNotFound;
}

// The last match wins here, the first in findSlotByRecord: on a page of 70, -1, -1, asking for -1
// gives slot 2's state here and index 1 there. The pointer reaches into the slot array, so it must
// not be kept across a change of the slot count.
formats::RecordDisplayState* PerWindow::findDisplayStateByRecord(PerWindow* window,
                                                                 std::int32_t record) {
  if (window == nullptr) return nullptr;
  formats::RecordDisplayState* found = nullptr;
  for (int i = 0; i < window->slotCount(); ++i) {
    if (window->slot(i)->wantedRecord == record) found = &window->slot(i)->displayState;
  }
  return found;
}

void PerWindow::noteRecordChanged(PerWindow* window, std::int32_t record, int field) {
  if (window == nullptr) return;
  // A field of -1 stands for any field, so it counts as a picture change when the file has a key
  // field.
  const bool pictures =
      IsPictureField(window->formatFile, field) || (field == -1 && HasKeyField(window));
  bool matched = false;
  // Record 0 stands for every record, so the back pane is asked for even if the loop meets no
  // slot.
  bool currentMatched = record == 0;
  for (int i = 0; i < window->slotCount(); ++i) {
    RecordSlot* slot = window->slot(i);
    if (record != 0 && slot->wantedRecord != record) continue;
    matched = true;
    if (i == window->currentSlotIndex()) currentMatched = true;
    slot->changedFields |= kChangedFront | kChangedExtraText;
    if (pictures) {
      slot->changedFields |= kChangedPicture;
      RequestUpdate(window, kUpdateCurrentField);
    }
    SetTagBits(slot, TagBits(window, slot->wantedRecord));
    slot->invalidateGenerator();
  }
  if (matched) RequestUpdate(window, kUpdateStyleFlags);
  if (currentMatched) {
    RequestUpdate(window, kUpdateBackPane);
    NoteCurrentRecordChanged(window);
  }
}

// Compares the fresh bits with what was last painted, not with the bits held before, so a tag that
// is back in its painted state asks for nothing.
void PerWindow::noteTagsChanged(PerWindow* window, std::int32_t record) {
  if (window == nullptr) return;
  std::uint32_t requests = 0;
  for (int i = 0; i < window->slotCount(); ++i) {
    RecordSlot* slot = window->slot(i);
    if (record != 0 && slot->wantedRecord != record) continue;
    SetTagBits(slot, TagBits(window, slot->wantedRecord));
    const std::uint32_t painted = slot->paintedMarks & kSlotTagBits;
    if ((slot->flags & kSlotTagBits) != painted) {
      requests |= kUpdateStyleFlags;
      if (i == window->currentSlotIndex()) requests |= kUpdateBackPane;
    }
  }
  if (requests != 0) RequestUpdate(window, requests);
}

formats::GrowthRecord* PerWindow::layoutListItem(PerWindow* window) {
  auto* format = LayoutOf(window);
  if (format == nullptr || !format->isListLayout()) return nullptr;
  formats::TextGenerator* generator = getTextGenerator(window, 0);
  if (generator == nullptr || formats::HasPendingGrowingItem(generator)) return nullptr;
  const DcHandle screen = GetDC(0);
  formats::GrowthRecord* growth =
      formats::GrowthCache::get(screen, generator, window->fontSet(), format, 0, false);
  ReleaseDC(0, screen);
  return growth;
}

void PerWindow::setCurrentFieldValue(PerWindow* window, std::int32_t value) {
  RecordSlot* slot = window != nullptr ? window->slot(window->currentSlotIndex()) : nullptr;
  if (slot == nullptr) return;
  // A field without a node is left alone: nothing is stored for it.
  formats::RecordDisplayState::Node* node =
      slot->displayState.findNode(window->currentField, false);
  if (node != nullptr) node->value = value;
}

}  // namespace norvane::windows
