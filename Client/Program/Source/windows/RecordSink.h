#pragma once
// RECSINK: the record sink of one record slot. It holds the slot's
// record-data holder (the requester on the record and the per-field
// picture blocks) and turns what the record's conversation tells it into
// the slot's flags and the window's update requests, so that painting
// never waits for data: the painter asks for missing fields through the
// holder's requester and draws a placeholder, and the sink asks for the
// repaint when they arrive. The slot is found again through the window
// handle each time, so a notice for a window or slot that has gone does
// nothing.
//
// REQUIRES: the UI thread (the record conversation calls it there).

#include <cstdint>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordFieldBlocks.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

class PerWindow;
struct RecordSlot;

class RECSINK final : public RecordWatcher {
 public:
  RECSINK(WindowHandle window, int slotIndex) : window_(window), slotIndex_(slotIndex) {}
  // Detaches from the record and frees the field blocks.
  ~RECSINK();
  RECSINK(const RECSINK&) = delete;
  RECSINK& operator=(const RECSINK&) = delete;

  RecordFieldBlocks& blocks() { return blocks_; }
  WindowHandle window() const { return window_; }
  int slotIndex() const { return slotIndex_; }

  // The record's header arrived: every field of the slot counts as changed.
  void HeaderArrived();
  // A change notice came for the record, or its data is slow to come.
  void RecordTouched();
  void FieldsArrived(const std::uint16_t* fields, std::int32_t count);
  // The record was changed elsewhere: its fields are shown again.
  void RecordChanged();

  // What the record conversation tells the holder's owner: the finished
  // header, the two slow notices (each a touch: the slot's mark is painted
  // while the record keeps it waiting), the fields that arrived, and a
  // change of the record on the server.
  void recordStatusChanged(RRecord*) override { HeaderArrived(); }
  void headerSlow(RRecord*) override { RecordTouched(); }
  void fieldsArrived(RRecord*, const std::uint16_t* fields, std::int32_t count) override {
    FieldsArrived(fields, count);
  }
  void dataSlow(RRecord*) override { RecordTouched(); }
  void recordChanged(RRecord*) override { RecordChanged(); }

 private:
  // The window's data and the slot this sink serves; false when either
  // has gone.
  bool find(PerWindow** window, RecordSlot** slot) const;

  RecordFieldBlocks blocks_{this};
  WindowHandle window_;
  int slotIndex_;
};

}  // namespace norvane::windows

namespace norvane::windows {

// Windows whose current record other windows' selections follow get the
// current-record-changed flag and a relational update pending.
void NoteCurrentRecordChanged(PerWindow* window);
// The format file's key field, or a field whose attribute word has both
// 0x400 and 0x80: its data is a list of pictures or objects.
bool IsPictureField(const FormatFile* file, int field);

}  // namespace norvane::windows
