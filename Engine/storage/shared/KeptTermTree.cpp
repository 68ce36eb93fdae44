/*
 * Replaces, extends or removes the set of record numbers stored under one term, where the term's
 * entry holds the packed address of a second tree keyed by record number. SetKeptTermRecords runs
 * one cursor on each tree: it settles the record tree first, through InsertBitmapKeys, and only
 * then writes that tree's root into the term's entry. It therefore calls SeekTerm twice, before
 * and after the record work. KeptTermKey prepares the key bytes such a call takes.
 */
#include "Engine/storage/shared/KeptTermTree.h"

#include <cstring>

#include <unicode/uchar.h>

#include "Engine/storage/shared/NumberKeys.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordKeyRuns.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TreeItemStore.h"

namespace norvane {

// *data is stored whatever the status and is null when the seek hands back no entry, so the status
// has to be looked at before the pointer is used.
Status SeekTerm(IndexCursor& term, const uint8_t* key, uint32_t keyLength, uint8_t** data) {
  const uint8_t* found = nullptr;
  uint32_t foundLength = 0;
  const Status st = term.seek(key, keyLength, CompareBytes, nullptr, nullptr, &found, &foundLength);
  if (data != nullptr) *data = const_cast<uint8_t*>(found);
  return st;
}

Status InsertBitmapKeys(IndexCursor& cursor, const RecordBitmap* bitmap, bool descending) {
  const uint32_t width = cursor.keyLength_;
  // Keys are built in a four-byte buffer below, so a wider key must be refused here.
  if (width < 2 || width > 4) return kStatusItemTooLong;
  // Starting from kNoRecord, prevInMask yields the highest record. If that one fits the width, all
  // lower ones do, so one test covers the bitmap before the first write.
  uint32_t highest = RecordBitmap::kNoRecord;
  if (RecordBitmap::prevInMask(bitmap, bitmap, &highest, nullptr) == kStatusOk &&
      !RecordFitsKeyWidth(width, highest)) {
    return kStatusRecordBeyondKeyWidth;
  }
  // Taken once, before the loop: the first run written gives the tree a root, and testing again
  // would switch to the seek path halfway.
  const bool intoEmpty = cursor.root_.offsetByte == kAddressNone;
  uint8_t run[kBitmapRunBytes];
  uint32_t fill = 0;
  // Writes the pending keys as one update and empties the buffer. With nothing pending it does
  // nothing, so the closing call also suits an empty bitmap and the key-by-key path.
  auto insertRun = [&]() -> Status {
    if (fill == 0) return kStatusOk;
    cursor.level_ = -1;
    const Status st = cursor.update(run, fill, nullptr, kUpdateAppendInOrder);
    fill = 0;
    return st;
  };
  uint32_t position = RecordBitmap::kNoRecord;
  for (;;) {
    const Status next = descending ? RecordBitmap::prevInMask(bitmap, bitmap, &position, nullptr)
                                   : RecordBitmap::nextInMask(bitmap, bitmap, &position, nullptr);
    if (next != kStatusOk) break;
    uint8_t key[4];
    PutKeyNumber(static_cast<int>(width), key, position);
    Status st;
    if (intoEmpty) {
      // Runs hold whole keys only. At width 3, 66 keys take 198 bytes; the 67th would pass 200, so
      // the run is written first and that key starts the next one.
      if (fill + width > kBitmapRunBytes) {
        st = insertRun();
        if (st != kStatusOk) return st;
      }
      std::memcpy(run + fill, key, width);
      fill += width;
      continue;
    }
    // The seek tells whether the record is there already and, when it is absent, sets the position
    // that the insert below works from.
    st = cursor.seek(key, width, CompareBytes, nullptr, nullptr, nullptr, nullptr);
    if (st == kStatusOk) continue;
    if (st != kStatusAbsent) return st;
    st = cursor.update(key, width, nullptr, kUpdateInsertAfter);
    if (st != kStatusOk) return st;
  }
  // The last run is still in the buffer when the bitmap ends.
  return insertRun();
}

Status SetKeptTermRecords(TreeItemStore* items, TreeAddress* termRoot, const RecordBitmap* bitmap,
                          const uint8_t* key, uint32_t keyLength, uint32_t recordWidth,
                          bool keepExisting, const TreeAddress* rootOverride) {
  if (keyLength == 0 || keyLength > kMaxKeptTermKey) return kStatusItemTooLong;
  const uint32_t width = items->addressWidth();
  IndexCursor term(items, kCursorBorrowed);
  term.dataLength_ = width;
  term.root_ = *termRoot;
  IndexCursor records(items, kCursorBorrowed);
  records.keyLength_ = recordWidth;

  uint8_t* data = nullptr;
  Status st = SeekTerm(term, key, keyLength, &data);
  if (st != kStatusOk && st != kStatusAbsent) return st;
  const bool found = st == kStatusOk;
  if (found) records.root_ = UnpackTreeAddress(width, data);
  if (bitmap != nullptr) {
    // Checked before the old records go, so a refused bitmap changes nothing.
    uint32_t highest = RecordBitmap::kNoRecord;
    if (RecordBitmap::prevInMask(bitmap, bitmap, &highest, nullptr) == kStatusOk &&
        !RecordFitsKeyWidth(recordWidth, highest)) {
      return kStatusRecordBeyondKeyWidth;
    }
  }
  if (found && !keepExisting) {
    st = records.deleteTree();
    if (st != kStatusOk) return st;
  }
  if (bitmap != nullptr) {
    st = InsertBitmapKeys(records, bitmap, false);
    if (st != kStatusOk) return st;
  }
  // The override decides emptiness too: one whose offsetByte is kAddressNone removes a term that
  // exists.
  const TreeAddress root = rootOverride != nullptr ? *rootOverride : records.root_;
  const bool empty = root.offsetByte == kAddressNone;
  if (!found && empty) return kStatusOk;
  uint8_t packed[8] = {};
  if (!empty) PackTreeAddress(width, packed, root);

  // The record-tree work may have moved what the first seek pointed at.
  st = SeekTerm(term, key, keyLength, &data);
  // Both seeks must agree. A term that vanished in between means a damaged tree, and one that
  // appeared is reported as existing.
  if (found && st != kStatusOk) return st == kStatusAbsent ? kStatusDamagedTreeBlock : st;
  if (!found && st != kStatusAbsent) return st == kStatusOk ? kStatusExists : st;
  // A packed address has a fixed width, so the new one overwrites the old in place and the term
  // tree, with its root, keeps its shape.
  if (found && !empty) {
    st = term.makeWritable();
    if (st != kStatusOk) return st;
    std::memcpy(data, packed, width);
    EndCacheWrite();
    return kStatusOk;
  }
  // Here a found term has no records left, and a missing one has a root to store, since the other
  // pairings returned above.
  st = found ? term.update(nullptr, 0, nullptr, kUpdateDelete)
             : term.update(key, keyLength, packed, kUpdateInsertAfter);
  if (st != kStatusOk) return st;
  *termRoot = term.root_;
  return kStatusOk;
}

Status KeptTermKey(TermRules* rules, const char32_t* name, size_t count,
                   uint8_t out[kMaxKeptTermKey], uint32_t* outLength) {
  *outLength = 0;
  if (rules == nullptr || name == nullptr) return kStatusDamagedFormat;
  uint32_t fill = 0;
  // The leading byte fills slot 0, so a fill of 1 at the end means that the name gave no key byte.
  out[fill++] = kKeptTermByte;
  // The name's words, split at white space, each made into its key; the
  // marks and separators below 0x10 are dropped, so the words run together.
  for (size_t start = 0; start < count;) {
    // At a white-space character end stays equal to start, so repeated spaces make no empty words.
    size_t end = start;
    while (end < count && !u_isUWhiteSpace(static_cast<UChar32>(name[end]))) ++end;
    if (end > start) {
      const uint8_t* made = nullptr;
      const int madeLength = rules->makeKey(&made, name + start, end - start, false);
      for (int i = 0; i < madeLength; ++i) {
        if (made[i] < kKeyFirstCharacter) continue;
        // Tested only when a byte is about to be stored: 64 key bytes fill the 65 slots exactly,
        // and a 65th fails with *outLength still 0.
        if (fill == kMaxKeptTermKey) return kStatusDamagedFormat;
        out[fill++] = made[i];
      }
    }
    start = end + 1;
  }
  if (fill == 1) return kStatusDamagedFormat;
  *outLength = fill;
  return kStatusOk;
}

}  // namespace norvane
