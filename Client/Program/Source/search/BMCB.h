#pragma once
// The client's record bitmap: a set of record numbers of one database, in
// the words of the shared RecordBitmap (growth series, counts, searches),
// with an optional twin on a server, the RBITMAP conversation that the
// server uses when it evaluates a selection.
//
// Every operation is a static function on a pointer; null counts as an
// empty bitmap where the comment says so. A changed bitmap keeps no server
// copy: union, mask, move and clear with the drop flag release it; a copy
// makes the destination's copy follow the source's; loadPacked keeps it
// (the data came from that server); setBit and moveBit leave it to the
// caller, who drops it first.
//
// REQUIRES: the UI thread; the use count is a plain integer.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/BitmapRequests.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class LLFCB;
class ROpenDataFile;
class WorkspaceItemReader;
class WorkspaceItemWriter;
}  // namespace norvane

namespace norvane::selection {

class IDESC;
class StopCheck;

class BMCB final : public RecordSetBitmap {
 public:
  static constexpr uint32_t kNoRecord = RecordBitmap::kNoRecord;

  // A new empty bitmap (no words, no server copy, one use); null when
  // memory runs out.
  static BMCB* create();
  static BMCB* addRef(BMCB* bitmap);
  // Drops one use; the last drops the server copy and frees the bitmap.
  // True when it was freed.
  static bool release(BMCB* bitmap);
  // A new bitmap with the records (and the server copy) of the source;
  // null on any failure.
  static BMCB* duplicate(const BMCB* bitmap);

  // Grows so that record n fits. 255 for a null bitmap or when memory runs
  // out (the words stay as they were).
  [[nodiscard]] static Status grow(BMCB* bitmap, uint32_t n);
  // Zeroes every word, keeping them; with dropCopy first drops the copy.
  static void clear(BMCB* bitmap, bool dropCopy);
  static void forgetServerCopy(BMCB* bitmap);

  // destination := source (null: empty); the destination's server copy
  // follows the source's (C_BITMAP_NEWCOPY, C_BITMAP_OLDCOPY). 0 or 255;
  // a copy request that cannot be sent leaves no copy and still gives 0.
  [[nodiscard]] static Status copyFrom(BMCB* destination, const BMCB* source);
  // destination |= source. 0 or 255.
  [[nodiscard]] static Status unionWith(BMCB* destination, const BMCB* source);
  // destination &= mask, or &= NOT mask with subtract. A mask without
  // words empties the destination, or changes nothing with subtract.
  [[nodiscard]] static Status maskWith(BMCB* destination, const BMCB* mask, bool subtract);
  // Moves the records of source that are in mask into destination.
  [[nodiscard]] static Status moveMasked(BMCB* destination, BMCB* source, const BMCB* mask);

  // Records 0..n inclusive; kNoRecord (or n beyond the words) counts all.
  static uint32_t countUpTo(const BMCB* bitmap, uint32_t n);
  static bool isEmpty(const BMCB* bitmap);
  static int test(const BMCB* bitmap, uint32_t n);
  // In: *state non-zero sets, zero clears; out: the previous state.
  // Clearing beyond the words grows nothing. 255 when a set cannot grow.
  [[nodiscard]] static Status setBit(BMCB* bitmap, uint32_t n, int* state);
  // With a source: takes n out of it and sets it in the destination when
  // it was there; without: sets n in the destination.
  [[nodiscard]] static Status moveBit(BMCB* destination, BMCB* source, uint32_t n);
  // The shared searches: the next (previous) record after (before)
  // *position set in both; kNoRecord starts at an end. 0 or 30.
  [[nodiscard]] static Status nextInMask(const BMCB* bitmap, const BMCB* mask, uint32_t* position,
                                         uint32_t* passed = nullptr);
  [[nodiscard]] static Status prevInMask(const BMCB* bitmap, const BMCB* mask, uint32_t* position,
                                         uint32_t* passed = nullptr);

  // Makes sure the bitmap has a server copy on the database's server: a
  // copy elsewhere is released and the whole bitmap is sent in
  // C_BITMAP_DATA on a new conversation. When that cannot be done the
  // bitmap has no copy.
  static void tieToDatabase(BMCB* bitmap, ROpenDataFile* dataFile);

  // The packed form (BitmapWireForm.h): without a destination fills the
  // header and returns the body length 6 + 2P; with one of that length
  // writes the body. REQUIRES: the bitmap unchanged between the calls.
  static uint32_t packInto(uint8_t* destination, BitmapBodyHeader* header, const BMCB* bitmap);
  // Replaces the records with a packed body the server sent, the server
  // copy kept. A body of 5 bytes or less is the empty set. 255, the bitmap
  // left empty and nothing allocated, for a body that does not hold
  // together or that describes more words than records of the database's
  // record-number width (2, 3 or 4) can need.
  [[nodiscard]] static Status loadPacked(BMCB* bitmap, const uint8_t* data, size_t length,
                                         int recordNumberWidth);

  // Appends every record as a key of the cursor's key width (2, 3 or 4)
  // at the end of its tree, in ascending order or descending with
  // backwards, 201 bytes of keys at a time. 34 (nothing written) when a
  // record does not fit the key width; 0 or the first index status.
  [[nodiscard]] static Status writeKeys(const BMCB* bitmap, IDESC* cursor, bool backwards);
  // Walks the tree at root of the file (keys of prefix + width bytes, no
  // data) and moves each record that follows the prefix from source to
  // destination (moveBit). With unique, moves only when the walk finds
  // exactly one record of the source (or exactly one at all without a
  // source), and stops at the second. Both lose their server copies.
  // The check is asked whether to stop once 800 ms have passed since the
  // call and then every 200 ms: a yes gives 249. 0 when both are null.
  [[nodiscard]] static Status readKeys(BMCB* destination, BMCB* source, LLFCB* file,
                                       TreeAddress root, uint32_t width, uint32_t prefix,
                                       StopCheck* check, bool unique);

  // Workspace item 5 (SelectionWorkspaceItems.cpp): the count and the
  // address of the packed words stored in the workspace's file, written
  // once per bitmap. The item id (0 for null; also when the words could
  // not be stored, the item then left unwritten).
  static int32_t writeItem(const BMCB* bitmap, WorkspaceItemWriter* writer);
  // The restored bitmap (no server copy) with one use for the caller;
  // null for a missing or damaged item.
  static BMCB* readItem(WorkspaceItemReader* reader, int32_t itemId);

  const RecordBitmap& bits() const { return bits_; }
  RecordBitmap& bits() { return bits_; }
  const uint16_t* words() const { return bits_.words(); }
  uint32_t wordCount() const { return bits_.wordCount(); }
  uint32_t useCount() const { return useCount_; }

  RBITMAP* serverCopy() const override { return serverCopy_; }
  void setServerCopy(RBITMAP* copy) override;

 private:
  BMCB() = default;
  ~BMCB();
  BMCB(const BMCB&) = delete;
  BMCB& operator=(const BMCB&) = delete;

  RecordBitmap bits_;
  RBITMAP* serverCopy_ = nullptr;
  uint32_t useCount_ = 1;
};

}  // namespace norvane::selection
