// The bitmap transfers of the client's trees: a bitmap's records written as
// record-number keys, and the records of a tree's keys read into bitmaps.

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/StopCheck.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Engine/storage/shared/RecordKeyRuns.h"

namespace norvane::selection {

namespace {

// The walk's first question comes after 800 ms, the others 200 ms apart.
constexpr uint32_t kFirstStopCheckMs = 800;
// The spacing keeps the cost of asking down: the walk calls stopNow for each key, and
// SpacedStopCheck is given these times to space the questions.
constexpr uint32_t kStopCheckIntervalMs = 200;

}  // namespace

// The records go out in runs of packed keys, ascending or, with backwards, descending. A null
// cursor or an empty bitmap writes nothing and counts as success.
Status BMCB::writeKeys(const BMCB* bitmap, IDESC* cursor, bool backwards) {
  if (cursor == nullptr) return kStatusOk;
  const uint32_t width = cursor->keyWidth();
  if (width < 2 || width > 4) return kStatusBadHeader;
  uint32_t highest = kNoRecord;
  // Searching back from kNoRecord finds the highest record. If that one fits the key width, so do
  // the lower ones, so a record too wide is refused before the first key is written.
  if (prevInMask(bitmap, bitmap, &highest) != kStatusOk) return kStatusOk;
  if (!RecordFitsKeyWidth(width, highest)) return kStatusRecordBeyondKeyWidth;
  const uint32_t perRun = kKeyRunBytes / width;
  uint8_t run[kKeyRunBytes];
  uint32_t n = 0;
  uint32_t record = kNoRecord;
  for (;;) {
    const Status found =
        backwards ? prevInMask(bitmap, bitmap, &record) : nextInMask(bitmap, bitmap, &record);
    if (found == kStatusOk) PutKeyNumber(static_cast<int>(width), run + n++ * width, record);
    // A run goes out when full, and a partial one after the last record. With room for 4 keys, 10
    // records go out as 4, 4 and 2; with 8 records the final turn has n at 0 and skips the update.
    if (n == perRun || (found != kStatusOk && n != 0)) {
      cursor->clearPosition();
      const Status st = IDESC::update(cursor, run, n * width, nullptr, kUpdateInsertAfter);
      if (st != kStatusOk) return st;
      n = 0;
    }
    if (found != kStatusOk) return kStatusOk;
  }
}

// Each key holds prefix bytes and then the record number in width bytes. Bits moved before a stop
// or a failure stay moved, as nothing is undone here.
Status BMCB::readKeys(BMCB* destination, BMCB* source, LLFCB* file, TreeAddress root,
                      uint32_t width, uint32_t prefix, StopCheck* check, bool unique) {
  if (destination == nullptr && source == nullptr) return kStatusOk;
  if (file == nullptr) return kStatusOutOfMemory;
  forgetServerCopy(destination);
  forgetServerCopy(source);
  SpacedStopCheck stop(check, kFirstStopCheckMs, kStopCheckIntervalMs);
  BlockFileTreeItems items(*file);
  Status moved = kStatusOk;
  bool stopped = false;
  uint32_t found = 0;
  uint32_t only = kNoRecord;
  const Status st = WalkTreeKeys(&items, root, prefix + width, [&](const uint8_t* key) {
    if (stop.stopNow()) {
      stopped = true;
      return false;
    }
    const uint32_t record = KeyNumberAt(static_cast<int>(width), key + prefix);
    // In unique mode nothing moves during the walk. Keys 5 and 9 bring found to 2, which ends the
    // walk with no move; key 5 alone is moved afterwards. Keys whose record is not in source don't
    // count, but two keys of one record count as two.
    if (unique) {
      if (source != nullptr && test(source, record) == 0) return true;
      only = record;
      return ++found < 2;
    }
    moved = moveBit(destination, source, record);
    return moved == kStatusOk;
  });
  if (st != kStatusOk) return st;
  if (stopped) return kStatusCancelled;
  if (moved != kStatusOk) return moved;
  if (unique && found == 1) return moveBit(destination, source, only);
  return kStatusOk;
}

}  // namespace norvane::selection
