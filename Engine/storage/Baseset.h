#pragma once
// The baseset: the set of live record numbers of one database file (every
// record slot from the first record slot on that holds a record), kept in
// memory as a RecordBitmap and built by walking the slot table.
//
// Stored forms, in the database file:
//   - slot 1 holds a 9-byte item: bytes 0-4 the address of the stored
//     bitmap (offset byte, then the sector number in 4 bytes), bytes 5-8 the
//     live count, 32-bit little-endian. The address is written in this
//     5-byte form and read back in the file's disk-address width.
//   - the stored bitmap is a large object (MemHandle.h) with the bit layout
//     of RecordBitmap (record n = bit n AND 7 of byte n >> 3). It grows in
//     steps of 512 bytes (4,096 records) and is kept bit for bit up to date
//     on every change, but a load never reads it: the slot table is the
//     authority.
//
// REQUIRES: the engine's window thread (see BlockFile.h).

#include <cstdint>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

namespace baseset_layout {
inline constexpr uint32_t kSlot = 1;
inline constexpr uint32_t kAddressOffset = 0;
inline constexpr uint32_t kAddressBytes = 5;  // always written in the widest form
inline constexpr uint32_t kCountOffset = 5;
inline constexpr uint32_t kItemBytes = 9;
// The stored bitmap grows in steps of this many bytes.
inline constexpr uint32_t kStepBytes = 512;
inline constexpr uint32_t kStepRecords = kStepBytes * 8;
// The size the stored bitmap needs to hold record n.
inline constexpr uint64_t StoredBytesFor(uint32_t record) {
  return uint64_t{kStepBytes} * (record / kStepRecords + 1);
}
}  // namespace baseset_layout

class Baseset {
 public:
  // The baseset of file (not counted: the file owns the baseset), unloaded.
  explicit Baseset(BlockFile* file);
  Baseset(const Baseset&) = delete;
  Baseset& operator=(const Baseset&) = delete;

  // Back to unloaded: count 0, clean, no stored bitmap (the sector number of
  // the address is left). The bitmap keeps its words; the next load
  // rebuilds it. Called when the file's cached state is discarded.
  void reset();

  // Builds the baseset once: 0 when loaded or on success. A header read
  // failure leaves it unloaded. Once the header is read the baseset counts
  // as loaded even when a later step fails; that failure is returned once:
  //   - a slot-1 item that cannot be read (the slot table is still walked);
  //   - a walk of the slot table that fails: the bitmap holds the records
  //     found so far, the highest-slot fields are never lowered, and the
  //     file is marked as needing a rebuild.
  // A stored bitmap whose address does not lead to a sound large object of
  // whole 512-byte steps is dropped (it is not freed: its address cannot be
  // trusted) and a fresh one is written from the loaded bitmap.
  Status ensureLoaded();

  // Gives a new record slot (never a reused one: the highest slot + 1) and
  // makes it live. *record receives the number. 0 or the failing status
  // (255 when the bitmap cannot grow; the count is then unchanged).
  Status addNewRecord(uint32_t* record);
  // Makes an existing record slot live again (undelete).
  Status addRecord(uint32_t record);
  // Takes a record out (delete).
  Status removeRecord(uint32_t record);

  // Writes the slot-1 item when the stored address or count changed: the
  // status of the write, 600 when there is nothing to write. The baseset
  // stays dirty when the write fails, so the next flush tries again.
  Status save();

  // For i in 0 .. count - 1 sets bit i AND 7 of output[i >> 3] when record
  // first + i is live; the caller zeroes output (count / 8 rounded up
  // bytes). Loads the baseset first; its status is returned.
  Status copyWindow(uint8_t* output, uint32_t first, uint32_t count);

  BlockFile* file() const { return file_; }
  RecordBitmap* bitmap() { return &bitmap_; }
  const RecordBitmap* bitmap() const { return &bitmap_; }
  uint32_t liveCount() const { return liveCount_; }
  bool loaded() const { return loaded_; }
  bool dirty() const { return dirty_; }
  const DiskAddress& storedAddress() const { return storedAddress_; }

 private:
  // Reads the slot-1 item into storedAddress_; 0 or a read failure.
  Status readStoredItem();
  // Drops a stored address that does not lead to a sound stored bitmap.
  // Answers true when one was dropped.
  bool dropUnsoundStoredBitmap();
  // Writes the loaded bitmap as a new stored bitmap.
  void writeFreshStoredBitmap();
  // Raises highestAllocated to highest and highestEntry to lastVisited
  // (kSlotNone: left as it is); neither is ever lowered.
  void raiseHighestSlots(uint32_t highest, uint32_t lastVisited);
  void markNeedsRebuild();
  // Sets or clears the record's bit in the stored bitmap and follows a move
  // of the object; a failure there never fails the caller.
  Status updateStoredBit(uint32_t record, bool live);
  Status setLive(uint32_t record);

  BlockFile* file_;
  RecordBitmap bitmap_;
  uint32_t liveCount_ = 0;
  bool loaded_ = false;
  DiskAddress storedAddress_;
  bool dirty_ = false;
};

// ensureLoaded, then copies the baseset into destination. Every non-zero
// status is logged ("BasesetLoad returned %d") and returned.
Status BasesetLoad(Baseset* baseset, RecordBitmap* destination);
// A new bitmap (*out, owned by the caller even on failure) holding a copy
// of the baseset: what walks over the live records of a start work on.
// 255 when it cannot be made, else BasesetLoad's status.
Status CopyOfBaseset(Baseset* baseset, RecordBitmap** out);

// Sets the record's bit in the stored bitmap at *address, making the object
// when there is none and growing it to StoredBytesFor(record) when the
// record lies beyond its end (new bytes 0); *address follows the object.
// *changed = the bit was clear. 22 when there is still no byte for the
// record; large-object failures are passed on.
Status SetStoredBasesetBit(BlockFile& file, uint32_t record, DiskAddress* address, bool* changed);
// Clears the bit; *changed = it was set. 22 when the record lies beyond the
// stored bitmap's end or there is none.
Status ClearStoredBasesetBit(BlockFile& file, uint32_t record, DiskAddress* address, bool* changed);

}  // namespace norvane
