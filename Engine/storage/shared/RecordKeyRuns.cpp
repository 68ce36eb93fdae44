/*
 * Appends fixed-width big-endian keys to the end of an index tree and walks such a tree in order.
 * Record numbers are checked against the key width, packed into a stack buffer and passed to the
 * cursor one run at a time. The cursor owns the working root, so the caller's copy is refreshed
 * after each run. The walk hands one key at a time to a callback that can end it early.
 */
#include "Engine/storage/shared/RecordKeyRuns.h"

#include "Engine/storage/shared/IndexCursor.h"

namespace norvane {

bool RecordFitsKeyWidth(uint32_t width, uint32_t record) {
  // Width 2 shifts 0x10000 right by 16 and leaves 1, so it is refused; 0xFFFF leaves 0 and fits.
  return width >= 4 || (uint64_t{record} >> (8 * width)) == 0;
}

Status AppendKeyRuns(IndexCursor* cursor, uint32_t width, const uint8_t* keys, uint32_t length,
                     int mode) {
  if (width == 0) return kStatusOk;
  // Rounded down to whole keys so that none is split between runs: width 2 gives 200 bytes, width
  // 3 gives 201, width 4 gives 200.
  const uint32_t perRun = (kKeyRunBytes / width) * width;
  const uint32_t whole = length - length % width;
  for (uint32_t done = 0; done < whole;) {
    const uint32_t n = whole - done < perRun ? whole - done : perRun;
    // Unpositioned, the cursor puts the run after the tree's last entry.
    cursor->level_ = -1;
    const Status st = cursor->update(keys + done, n, nullptr, mode);
    if (st != kStatusOk) return st;
    done += n;
  }
  return kStatusOk;
}

Status AppendRecordRuns(TreeItemStore* items, TreeAddress* root, uint32_t width,
                        const uint32_t* records, uint32_t count) {
  if (width < 2 || width > 4) return kStatusBadHeader;
  // A separate pass over all records, because a misfit found while appending would leave earlier
  // runs in the tree.
  for (uint32_t i = 0; i < count; ++i) {
    if (!RecordFitsKeyWidth(width, records[i])) return kStatusRecordBeyondKeyWidth;
  }
  IndexCursor cursor(items, kCursorBorrowed);
  cursor.keyLength_ = width;
  cursor.root_ = *root;
  const uint32_t perRun = kKeyRunBytes / width;
  uint8_t run[kKeyRunBytes];
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < perRun ? count - done : perRun;
    for (uint32_t i = 0; i < n; ++i)
      PutKeyNumber(static_cast<int>(width), run + i * width, records[done + i]);
    // The root is copied out before the status is tested, so the caller's address follows the tree
    // after a failed run too.
    const Status st = AppendKeyRuns(&cursor, width, run, n * width, kUpdateAppendInOrder);
    *root = cursor.root_;
    if (st != kStatusOk) return st;
    done += n;
  }
  return kStatusOk;
}

Status WalkTreeKeys(TreeItemStore* items, TreeAddress root, uint32_t keyLength,
                    const std::function<bool(const uint8_t* key)>& visit) {
  IndexCursor cursor(items, kCursorBorrowed);
  cursor.keyLength_ = keyLength;
  cursor.root_ = root;
  for (;;) {
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    const Status st = cursor.step(&key, &length, nullptr, nullptr, 1, nullptr);
    if (st == kStatusNoFurtherIndexEntry) return kStatusOk;
    if (st != kStatusOk) return st;
    // The callback gets no length and relies on keyLength readable bytes.
    if (length != keyLength) return kStatusDamagedTreeBlock;
    if (!visit(key)) return kStatusOk;
  }
}

}  // namespace norvane
