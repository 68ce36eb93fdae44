/*
 * Turns notices about a slot's record into changed marks on the slot and update requests for its
 * window. Each handler looks up the window and slot first and does nothing when either has gone.
 * It then marks the slot, and work for the current field, the back pane and dependents is
 * requested only when the slot is the current one. Marks are added to those already there, so
 * several notices before a repaint add up.
 */
#include "Client/Program/Source/windows/RecordSink.h"

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordDdeServer.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"

namespace norvane::windows {
namespace {

// FieldsArrived's flags.
constexpr std::uint16_t kArrivedFront = kChangedFront;
constexpr std::uint16_t kArrivedExtraText = kChangedExtraText;
constexpr std::uint16_t kArrivedPicture = kChangedPicture;
// Counts as front text that arrived, but is never looked up as a picture field.
constexpr std::uint16_t kNoField = 0xFFFF;

// Null when the window has no format file or one of another class; callers have to allow for that.
const formats::FormatFile* FileOf(const PerWindow* window) {
  return dynamic_cast<const formats::FormatFile*>(window->formatFile);
}

}  // namespace

// DDE clients are told whether or not other windows depend on this one; the relational update is
// set pending only when some do.
void NoteCurrentRecordChanged(PerWindow* window) {
  // DDE clients with advise links hear of every change of the record.
  if (window->window != 0) NotifyDdeAdvisors(window->window);
  if (window->relationalDependents == 0) return;
  window->updateFlags |= kUpdateCurrentRecordChanged;
  window->relationalUpdatePending = true;
}

// Negative fields are refused before the key field is compared, because a file without a key field
// has a negative one and would match. Otherwise both attribute bits are needed; one alone gives
// false.
bool IsPictureField(const FormatFile* file, int field) {
  const auto* formatFile = dynamic_cast<const formats::FormatFile*>(file);
  if (formatFile == nullptr || field < 0) return false;
  if (field == formatFile->keyField()) return true;
  constexpr std::uint16_t kPicture = formats::kFieldKey | formats::kFieldDefined;
  return (formatFile->attributes(field) & kPicture) == kPicture;
}

// The record is detached before the blocks are freed.
RECSINK::~RECSINK() {
  blocks_.setRecord(nullptr);
  blocks_.releaseAll();
}

// The window may be set even when the result is false, so callers must go by the result, not by
// the window pointer.
bool RECSINK::find(PerWindow** window, RecordSlot** slot) const {
  *window = PerWindow::fromWindow(window_);
  *slot = *window != nullptr ? (*window)->slot(slotIndex_) : nullptr;
  return *slot != nullptr;
}

void RECSINK::HeaderArrived() {
  TraceLog(1, 0, "RECSINK::HeaderArrived(%d)", slotIndex_);
  PerWindow* window;
  RecordSlot* slot;
  if (!find(&window, &slot)) return;
  slot->changedFields |= kChangedAll;
  slot->invalidateGenerator();
  RequestUpdate(window, kUpdateStyleFlags);
  if (slotIndex_ == window->currentSlotIndex()) {
    RequestUpdate(window, kUpdateCurrentField | kUpdateBackPane | kUpdateBackResized);
    NoteCurrentRecordChanged(window);
  }
}

void RECSINK::RecordTouched() {
  PerWindow* window;
  RecordSlot* slot;
  if (!find(&window, &slot)) return;
  slot->flags |= kSlotRecordChanged;
  // The mark is painted once: further slow notices find it in paintedMarks and ask for no repaint.
  if ((slot->paintedMarks & kSlotRecordChanged) == 0) RequestUpdate(window, kUpdateStyleFlags);
}

// Sorts the arrived fields into front, extra text and picture. With a key field present, fields
// {0, 5} give extra text for 0 and front for 5, plus picture if 5 is a picture field; 0 adds front
// only when the format merges it.
void RECSINK::FieldsArrived(const std::uint16_t* fields, std::int32_t count) {
  PerWindow* window;
  RecordSlot* slot;
  if (!find(&window, &slot)) return;
  const formats::FormatFile* file = FileOf(window);
  const auto* format = LayoutOf(window);
  // Without a key field every arrival may change what the picture code
  // shows, so the current field is always brought up to date.
  std::uint16_t arrived = file == nullptr || file->keyField() < 0 ? kArrivedPicture : 0;
  // Once all three kinds are set, further fields cannot add anything and the loop stops.
  constexpr std::uint16_t kEvery = kArrivedFront | kArrivedExtraText | kArrivedPicture;
  for (std::int32_t i = 0; i < count && arrived != kEvery; ++i) {
    const std::uint16_t field = fields[i];
    if (field == 0) {
      arrived |= kArrivedExtraText;
      if (formats::Format::mergeRefersToField(format, 0)) arrived |= kArrivedFront;
    } else {
      arrived |= kArrivedFront;
      if (field != kNoField && IsPictureField(file, field)) arrived |= kArrivedPicture;
    }
  }
  slot->changedFields |= arrived;
  slot->invalidateGenerator();
  if ((arrived & kArrivedFront) != 0) RequestUpdate(window, kUpdateStyleFlags);
  if (slotIndex_ != window->currentSlotIndex()) return;
  if ((arrived & kArrivedExtraText) != 0)
    RequestUpdate(window, kUpdateBackPane | kUpdateBackResized);
  if ((arrived & kArrivedPicture) != 0) RequestUpdate(window, kUpdateCurrentField);
  if (arrived != 0) NoteCurrentRecordChanged(window);
}

// Only marks the slot and drops its field objects; no update is requested here.
void RECSINK::RecordChanged() {
  TraceLog(1, 0, "RECSINK::RecordChanged(%d)", slotIndex_);
  PerWindow* window;
  RecordSlot* slot;
  if (!find(&window, &slot)) return;
  // The object lists are made again from the new field text.
  if (slot->record != nullptr) Pictures().releaseFieldObjects(slot->record);
  slot->changedFields |= kChangedAll;
}

}  // namespace norvane::windows
