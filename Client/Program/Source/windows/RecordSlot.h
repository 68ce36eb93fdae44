#pragma once
// One position on the page of a record window: the record it must show
// (wanted record: a record number, -1 past the end of the selection, -2
// the window's record being added), the record it showed at its last
// paint, the record's shared header, its text generator and its record
// sink, the tag bits and marks, the fields that changed since the last
// paint and the per-field display state. A slot loads its record lazily
// (PerWindow::loadSlot), when the painter or a caller asks for it.
//
// REQUIRES: the UI thread.

#include <climits>
#include <cstdint>

#include "Client/Program/Source/formats/RecordDisplayState.h"
#include "Client/Program/Source/seams/FormatObjects.h"

namespace norvane::formats {
class Format;
class TextGenerator;
struct GrowthRecord;
}  // namespace norvane::formats

namespace norvane::windows {

class RECSINK;

// state bits: 0-6 the tag bits of the wanted record (bit 0 black, bit 1
// red), 7 a change notice came for the loaded record, 8 the slot's first
// display. paintedMarks: bits 0-6 the tag bits as last painted, bit 7 the
// changed mark as last painted.
inline constexpr std::uint32_t kSlotTagBits = 0x7F;
inline constexpr std::uint32_t kSlotRecordChanged = 0x80;
inline constexpr std::uint32_t kSlotFirstDisplay = 0x100;
// changedFields bits.
inline constexpr std::uint16_t kChangedFront = 0x1;
inline constexpr std::uint16_t kChangedExtraText = 0x2;  // field 0, shown in the back pane
inline constexpr std::uint16_t kChangedPicture = 0x4;
inline constexpr std::uint16_t kChangedAll = 0x7;
// loadedRecord of a slot holding nothing.
inline constexpr std::int32_t kSlotNotLoaded = INT32_MIN;

struct RecordSlot {
  // "ITEM" while the slot is live.
  static constexpr std::uint32_t kLiveTag = 0x4D455449u;

  RecordSlot() = default;
  ~RecordSlot() { clear(); }
  // The slot array moves its slots when it changes size; record,
  // generator, sink and display state go along.
  RecordSlot(RecordSlot&& other) noexcept { *this = static_cast<RecordSlot&&>(other); }
  RecordSlot& operator=(RecordSlot&& other) noexcept;
  RecordSlot(const RecordSlot&) = delete;
  RecordSlot& operator=(const RecordSlot&) = delete;

  // A new slot: live, nothing held, shown record -1, the rest 0.
  void init();
  // Releases record and generator, detaches the sink from the record and
  // frees its field blocks, marks every display-state node free and
  // forgets the loaded record.
  void empty();
  // Clears the tag, empties the slot, destroys its sink and clears its
  // display state.
  void clear();
  // Tells the sink the record changed (its field objects are made again),
  // asks the record's copy for the record again when reload is set, and
  // invalidates the generator.
  void refresh(bool reload);
  // The generator's next selection reads the record again.
  void invalidateGenerator();

  std::uint32_t tag = kLiveTag;
  RECHDR* record = nullptr;                     // counted
  formats::TextGenerator* generator = nullptr;  // one use
  RECSINK* sink = nullptr;                      // owned
  std::int32_t shownRecord = -1;
  // The wanted record of the last load; with record null it could not be
  // had, and the slot keeps its generator until that changes.
  std::int32_t loadedRecord = kSlotNotLoaded;
  std::uint32_t paintedMarks = 0;
  std::int32_t wantedRecord = 0;
  std::uint32_t flags = 0;  // the state bits above
  std::uint16_t changedFields = 0;
  formats::RecordDisplayState displayState;
};

}  // namespace norvane::windows
