/*
 * Keeps counted lists of record numbers and translates between a record and its position in a
 * list. Reads go through a walker: it is brought to the wanted position by the shortest way, from
 * where it stands or from either end, and the records from there on are copied out in runs. Sets
 * without an order walk their bitmap, while ordered and tag-list sets step a tree cursor that
 * several sets may share, so cachedPosition_ counts only while the walker is known to stand there.
 * A change takes two passes: the targets first locate the record in their old contents, and only
 * then is the change applied.
 */
#include "Client/Program/Source/search/Scan.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/RecordKeyRuns.h"
#include "Platform/core/Window.h"

namespace norvane::selection {
namespace {

// Head of the chain of live sets, newest first, linked through next_. The constructor and
// destructor maintain it.
Scan* g_first = nullptr;
// Countdown to the step that fails. With 3, two steps succeed, the third fails and leaves 0, so
// the steps after it succeed again.
int g_failAt = 0;

// One fallible step of a copy or rebuild; false when a test made it fail.
bool stepSucceeds() { return g_failAt == 0 || --g_failAt != 0; }

// Calls visit(key, position) for every entry of the cursor's tree from the
// start, a run at a time, until it answers false. 0, or the step's status
// other than the end of the sequence.
template <typename Visit>
Status forEachKey(IDESC* cursor, Visit visit) {
  // From a cleared position a step of 1 lands on the first entry. The step also answers how many
  // entries lie side by side from key on, so the loop reads those without stepping and then steps
  // over the whole run.
  cursor->clearPosition();
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  uint32_t run = 0;
  std::int32_t position = 0;
  Status st = IDESC::step(cursor, &key, &keyLength, nullptr, nullptr, 1, &run);
  while (st == kStatusOk) {
    const uint32_t width = cursor->keyWidth();
    for (uint32_t i = 0; i < run; ++i) {
      // Stopping early also answers kStatusOk, so a visitor that stops because of a failure has to
      // record that failure itself.
      if (!visit(key + i * width, position + static_cast<std::int32_t>(i))) return kStatusOk;
    }
    position += static_cast<std::int32_t>(run);
    st = IDESC::step(cursor, &key, &keyLength, nullptr, nullptr, static_cast<int>(run), &run);
  }
  // Running off the end is how a complete pass finishes, so that status becomes success; another
  // one means that entries may have been missed.
  return st == kStatusNoFurtherIndexEntry ? kStatusOk : st;
}

}  // namespace

namespace testing {
void FailScanStep(int n) { g_failAt = n; }
}  // namespace testing

Scan::Scan() : next_(g_first) { g_first = this; }

Scan::~Scan() {
  // Walking the links rather than the sets lets the head be unlinked in the same way as a later
  // set.
  for (Scan** link = &g_first; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

Scan* Scan::first() { return g_first; }

// The nothrow form turns a failed allocation into null, which duplicate relies on to fall back to
// sharing the set.
Scan* Scan::create() { return new (std::nothrow) Scan(); }

Scan* Scan::addRef(Scan* set) {
  if (set != nullptr) ++set->useCount_;
  return set;
}

// Gives back one use. The last one gives up the source before the set is deleted, since the
// destructor only takes the set off the chain.
void Scan::release(Scan* set) {
  if (set == nullptr || --set->useCount_ != 0) return;
  set->releaseSource();
  delete set;
}

// Gives up the set's uses of its source. Clearing each pointer keeps a later attach or release
// from giving up the same use twice.
void Scan::releaseSource() {
  BMCB::release(bitmap_);
  bitmap_ = nullptr;
  LFCB::safeRelease(database_);
  database_ = nullptr;
  IDESC::release(cursor_);
  cursor_ = nullptr;
}

std::uint32_t Scan::recordWidth() const { return cursor_ != nullptr ? cursor_->keyWidth() : 4; }

// The new source is retained before the old one is released: when the set is attached again to the
// bitmap or cursor it already holds, releasing first could drop the last use.
std::uint32_t Scan::attach(Scan* set, IDESC* order, BMCB* bitmap) {
  BMCB::addRef(bitmap);
  if (order != nullptr) order->addRef();
  set->releaseSource();
  set->bitmap_ = bitmap;
  set->cursor_ = order;
  set->flags_ = static_cast<std::uint8_t>((set->flags_ & ~(kOrdered | kTagList)) |
                                          (order != nullptr ? kOrdered : 0));
  set->walkerRecord_ = kNoRecord;
  // The count comes from the bitmap even for an ordered set, so the order must list exactly the
  // bitmap's records; otherwise positions near the end would be wrong.
  set->count_ = BMCB::countUpTo(bitmap, kNoRecord);
  set->cachedPosition_ = -1;
  return set->count_;
}

// Without a database or an open conversation the set is still marked as a tag list. It then has no
// cursor, and a position in it cannot be reached. As in attach, the new source is retained before
// the old one goes.
std::uint32_t Scan::attachTags(Scan* set, LFCB* database, int colour) {
  if (colour != ROpenDataFile::kTagRed) colour = ROpenDataFile::kTagBlack;
  IDESC* cursor = nullptr;
  if (database != nullptr && database->conversation != nullptr) {
    cursor = static_cast<IDESC*>(database->conversation->tags[colour].cursor);
  }
  LFCB::safeAddRef(database);
  if (cursor != nullptr) cursor->addRef();
  set->releaseSource();
  set->database_ = database;
  set->cursor_ = cursor;
  set->flags_ = static_cast<std::uint8_t>((set->flags_ & ~kOrdered) | kTagList);
  set->tagColour_ = static_cast<std::uint8_t>(colour);
  set->count_ =
      database != nullptr ? ROpenDataFile::countTagged(database->conversation, colour) : 0;
  set->cachedPosition_ = -1;
  return set->count_;
}

BMCB* Scan::getBitmap(const Scan* set) {
  return set != nullptr && (set->flags_ & kTagList) == 0 ? set->bitmap_ : nullptr;
}

// Puts the walker outside the list, from where one step forward reaches the first entry and one
// step back the last. getRecordNumbers counts its steps from that state.
void Scan::resetWalker() {
  if (walksCursor()) {
    if (cursor_ != nullptr) cursor_->clearPosition();
  } else {
    walkerRecord_ = kNoRecord;
  }
}

// Moves the walker by steps entries (negative: backwards).
Status Scan::walk(std::int64_t steps) {
  if (steps == 0) return kStatusOk;
  // Counts the steps asked for before taking them, so a walk that fails part way still counts in
  // full.
  walked_ += static_cast<std::uint64_t>(steps < 0 ? -steps : steps);
  if (walksCursor()) {
    if (cursor_ == nullptr) return kStatusNoFurtherIndexEntry;
    uint32_t run = 0;
    // The cursor takes the whole distance in one call, while the bitmap walk below goes record by
    // record.
    return IDESC::step(cursor_, nullptr, nullptr, nullptr, nullptr, static_cast<int>(steps), &run);
  }
  for (; steps > 0; --steps) {
    // The bitmap serves as its own mask, so each of its records qualifies and one call moves
    // exactly one position.
    const Status st = BMCB::nextInMask(bitmap_, bitmap_, &walkerRecord_);
    if (st != kStatusOk) return st;
  }
  for (; steps < 0; ++steps) {
    const Status st = BMCB::prevInMask(bitmap_, bitmap_, &walkerRecord_);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

// Positions count from 0. With n = 0 this only moves the walker and out may be null; applyChange
// uses that to bring the cursor to an entry before changing the tree.
Status Scan::getRecordNumbers(Scan* set, std::int32_t position, std::uint32_t n,
                              std::uint32_t* out) {
  std::fill(out, out + n, kNoRecord);
  if (position < 0 || static_cast<std::uint32_t>(position) >= set->count_) {
    set->cachedPosition_ = -1;
    return kStatusOk;
  }
  // Another set may have stepped the shared cursor since this set used it. The cached position
  // then no longer tells where the cursor stands, and the walk has to start from an end.
  if (set->walksCursor() && (set->cursor_ == nullptr || set->cursor_->positionOwner() != set)) {
    set->cachedPosition_ = -1;
  }
  // Picks the shortest walk. With 10000 records and the walker at 0, position 9999 is 9999 steps
  // ahead but 1 from the end, so the walker is reset and goes -1. From there position 9990 is 9
  // back, nearer than either end, and is reached with -9 and no reset.
  if (position != set->cachedPosition_) {
    const std::int64_t cached = set->cachedPosition_;
    const std::int64_t toEnd = static_cast<std::int64_t>(set->count_) - position;
    std::int64_t steps;
    bool reset;
    if (cached == -1) {
      reset = true;
      // From outside the list position p takes p + 1 steps forward or count - p back. In a set of
      // 3, position 1 takes 2 forward and position 2 takes 1 back.
      steps = position < toEnd ? position + 1 : -toEnd;
    } else if (cached > position) {
      const std::int64_t back = cached - position;
      reset = position < back;
      steps = reset ? position + 1 : -back;
    } else {
      const std::int64_t forward = position - cached;
      reset = toEnd < forward;
      steps = reset ? -toEnd : forward;
    }
    if (reset) set->resetWalker();
    const Status st = set->walk(steps);
    if (st != kStatusOk) {
      // After a failed walk the walker may stand anywhere, so the position is forgotten and the
      // next read starts from an end.
      set->cachedPosition_ = -1;
      return st;
    }
    set->cachedPosition_ = position;
    if (set->walksCursor()) set->cursor_->setPositionOwner(set);
  }
  if (n == 0) return kStatusOk;
  // Never read beyond the last record: positions there stay kNoRecord.
  n = std::min<std::uint32_t>(n, set->count_ - static_cast<std::uint32_t>(position));
  const Status st = set->readRun(out, n);
  if (st != kStatusOk) set->cachedPosition_ = -1;
  return st;
}

// Reads n records from the walker on (the walker at cachedPosition).
Status Scan::readRun(std::uint32_t* out, std::uint32_t n) {
  // n is at least 1 here, as getRecordNumbers returns earlier for 0. The walker already stands on
  // the first record wanted, and cachedPosition_ moves along with each further one, ending at the
  // last record read.
  if (!walksCursor()) {
    out[0] = walkerRecord_;
    for (std::uint32_t i = 1; i < n; ++i) {
      ++walked_;
      const Status st = BMCB::nextInMask(bitmap_, bitmap_, &walkerRecord_);
      if (st != kStatusOk) return st;
      out[i] = walkerRecord_;
      ++cachedPosition_;
    }
    return kStatusOk;
  }
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  uint32_t run = 0;
  const int width = static_cast<int>(recordWidth());
  // A step of 0 stays on the current entry and only fetches its key and run.
  Status st = IDESC::step(cursor_, &key, &keyLength, nullptr, nullptr, 0, &run);
  std::uint32_t filled = 0;
  while (st == kStatusOk) {
    // A run may hold more entries than are still wanted. For n = 25 and runs of 10 the loop takes
    // 10, 10 and 5.
    const std::uint32_t take = std::min(run, n - filled);
    for (std::uint32_t i = 0; i < take; ++i) out[filled + i] = KeyNumberAt(width, key + i * width);
    filled += take;
    if (filled == n) break;
    walked_ += take;
    st = IDESC::step(cursor_, &key, &keyLength, nullptr, nullptr, static_cast<int>(take), &run);
    // The cursor stands on the first entry of the run being read, so cachedPosition_ advances only
    // once the step to the next run has succeeded. In the 25-record example it ends 20 past the
    // start, not 24.
    if (st == kStatusOk) cachedPosition_ += static_cast<std::int32_t>(take);
  }
  cursor_->setPositionOwner(this);
  return st;
}

int Scan::find(Scan* set, std::uint32_t record, std::int32_t* position) {
  if (set == nullptr) return 0;
  // A plain membership question on a tag list goes to the database and needs no walk of the tree.
  if ((set->flags_ & kTagList) != 0 && position == nullptr) {
    set->cachedPosition_ = -1;
    return set->database_ != nullptr && set->database_->conversation != nullptr
               ? set->database_->conversation->isTagged(record, set->tagColour_)
               : 0;
  }
  if (set->walksCursor()) {
    set->cachedPosition_ = -1;
    if (set->cursor_ == nullptr) return 0;
    const uint32_t width = set->recordWidth();
    // A number too wide for the order's keys cannot be in it, and cutting it to fit could match
    // another record.
    if (!RecordFitsKeyWidth(width, record)) return 0;
    uint8_t key[4];
    PutKeyNumber(static_cast<int>(width), key, record);
    std::int32_t found = -1;
    // A walk that fails before the record is reached does not find it.
    (void)forEachKey(set->cursor_, [&](const uint8_t* entry, std::int32_t at) {
      if (std::memcmp(entry, key, width) != 0) return true;
      found = at;
      return false;
    });
    set->cursor_->clearPosition();
    if (found < 0) return 0;
    if (position != nullptr) *position = found;
    return 1;
  }
  if (BMCB::test(set->bitmap_, record) == 0) return 0;
  if (position != nullptr)
    *position = static_cast<std::int32_t>(BMCB::countUpTo(set->bitmap_, record)) - 1;
  // The number of records up to and including this one, less one, is its position. In 2, 4, 6, 9
  // record 4 has two such records and so position 1.
  return 1;
}

int Scan::positionInBitmap(Scan* set, const BMCB* bitmap, std::int32_t position) {
  if (bitmap == nullptr) return 1;
  std::uint32_t record = kNoRecord;
  // A position outside the set leaves kNoRecord with a good status, so both have to be checked
  // before the bitmap is tested.
  if (getRecordNumbers(set, position, 1, &record) != kStatusOk || record == kNoRecord) return 0;
  return BMCB::test(bitmap, record);
}

Status Scan::nextInBitmap(Scan* set, const BMCB* bitmap, std::int32_t* position, bool forward) {
  if (set->walksCursor() && (set->cursor_ == nullptr || set->cursor_->positionOwner() != set)) {
    set->cachedPosition_ = -1;
  }
  if (set->cachedPosition_ == -1) {
    set->resetWalker();
    // A backward search starts just past the last record, so the walker counts as standing at
    // count_. A forward one starts at -1, which the field already holds.
    if (!forward) set->cachedPosition_ = static_cast<std::int32_t>(set->count_);
  }
  if (!set->walksCursor()) {
    uint32_t passed = 0;
    // passed counts the set's own records stepped over, the match included. In 10, 20, 30, 40, 50
    // with 20 and 40 wanted, a fresh forward search passes 2 and gives -1 + 2 = 1; a fresh
    // backward one passes 2 and gives 5 - 2 = 3.
    const Status st = forward
                          ? BMCB::nextInMask(set->bitmap_, bitmap, &set->walkerRecord_, &passed)
                          : BMCB::prevInMask(set->bitmap_, bitmap, &set->walkerRecord_, &passed);
    set->walked_ += passed;
    if (st != kStatusOk) {
      set->cachedPosition_ = -1;
      return st;
    }
    set->cachedPosition_ +=
        forward ? static_cast<std::int32_t>(passed) : -static_cast<std::int32_t>(passed);
    *position = set->cachedPosition_;
    return kStatusOk;
  }
  const int width = static_cast<int>(set->recordWidth());
  const int direction = forward ? 1 : -1;
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  uint32_t run = 0;
  // at is the position of the entry the cursor stands on, the first of the current run. Going
  // backwards, the run's other entries lie at lower addresses and lower positions.
  std::int32_t at = set->cachedPosition_ + direction;
  Status st = IDESC::step(set->cursor_, &key, &keyLength, nullptr, nullptr, direction, &run);
  ++set->walked_;
  while (st == kStatusOk) {
    for (uint32_t i = 0; i < run; ++i) {
      const uint8_t* entry =
          forward ? key + i * width : key - static_cast<std::ptrdiff_t>(i) * width;
      if (BMCB::test(bitmap, KeyNumberAt(width, entry)) != 0) {
        // The cursor stays on the run's first entry, so the cached position is at, while the
        // caller gets the position of the match i entries further on. Caching the match's position
        // would put later walks off by i.
        set->cachedPosition_ = at;
        set->cursor_->setPositionOwner(set);
        *position = at + direction * static_cast<std::int32_t>(i);
        return kStatusOk;
      }
    }
    at += direction * static_cast<std::int32_t>(run);
    set->walked_ += run;
    st = IDESC::step(set->cursor_, &key, &keyLength, nullptr, nullptr,
                     direction * static_cast<int>(run), &run);
  }
  set->cachedPosition_ = -1;
  return st;
}

int Scan::positionsOf(Scan* set, const BMCB* bitmap, BMCB** out) {
  *out = nullptr;
  // The count lets the walks stop at the last possible match instead of reading on to the end of
  // the set.
  const std::uint32_t wanted = BMCB::countUpTo(bitmap, kNoRecord);
  if (wanted == 0) return 0;
  BMCB* positions = BMCB::create();
  if (positions == nullptr) return 0;
  std::uint32_t made = 0;
  bool failed = false;
  const auto mark = [&](std::uint32_t at) {
    int state = 1;
    failed = BMCB::setBit(positions, at, &state) != kStatusOk;
    ++made;
    return !failed && made < wanted;
  };
  if (!set->walksCursor()) {
    // A local record number does the walking, so the set's own walker and cached position stay
    // valid.
    std::uint32_t record = kNoRecord;
    std::uint32_t passed = 0;
    std::uint32_t before = 0;
    while (BMCB::nextInMask(set->bitmap_, bitmap, &record, &passed) == kStatusOk) {
      before += passed;
      // before counts the set's records up to and including the match, hence the - 1 for its
      // position.
      if (!mark(before - 1)) break;
    }
  } else if (set->cursor_ != nullptr) {
    const int width = static_cast<int>(set->recordWidth());
    // forEachKey runs first and mark may set failed during it; only then is failed read on the
    // right. The order matters, because a pass that mark stops answers kStatusOk even when setting
    // the bit failed.
    failed = forEachKey(set->cursor_,
                        [&](const uint8_t* key, std::int32_t at) {
                          return BMCB::test(bitmap, KeyNumberAt(width, key)) == 0 ||
                                 mark(static_cast<std::uint32_t>(at));
                        }) != kStatusOk ||
             failed;
    set->cachedPosition_ = -1;
  }
  if (failed) {
    BMCB::release(positions);
    return 0;
  }
  *out = positions;
  return 1;
}

Status Scan::removePositions(Scan* set, const BMCB* positions) {
  // The flags must be exactly kOrdered: a tag list's tree belongs to its database and an unordered
  // set has no order to rebuild. Other sets are left alone with a good status.
  if (set == nullptr || set->flags_ != kOrdered || set->cursor_ == nullptr) return kStatusOk;
  const uint32_t width = set->recordWidth();
  std::vector<uint8_t> kept;
  const Status read = forEachKey(set->cursor_, [&](const uint8_t* key, std::int32_t at) {
    if (BMCB::test(positions, static_cast<std::uint32_t>(at)) == 0)
      kept.insert(kept.end(), key, key + width);
    return true;
  });
  set->cachedPosition_ = -1;
  if (read != kStatusOk) return read;
  // The new order is built apart and swapped in only when complete, so a failure leaves the old
  // cursor and count in place. Dropping positions 1 and 3 from 9, 7, 5, 3, 1 keeps 9, 5, 1.
  IDESC* order = stepSucceeds() ? IDESC::createTemporary(set->cursor_->file()) : nullptr;
  if (order == nullptr) return kStatusOutOfMemory;
  order->setWidths(width, 0);
  Status st = stepSucceeds() ? kStatusOk : kStatusOutOfMemory;
  if (st == kStatusOk && !kept.empty()) {
    st = IDESC::appendFixedKeys(order, width, kept.data(), static_cast<uint32_t>(kept.size()));
  }
  if (st != kStatusOk) {
    IDESC::release(order);
    return st;
  }
  // Only this set's use of the old order is given up; a set sharing that cursor holds a use of its
  // own and keeps showing the old order.
  IDESC::release(set->cursor_);
  set->cursor_ = order;
  set->count_ = static_cast<std::uint32_t>(kept.size() / width);
  return kStatusOk;
}

Status Scan::moveRange(BMCB* destination, BMCB* source, Scan* set, std::int32_t first,
                       std::int32_t last) {
  BMCB::forgetServerCopy(destination);
  BMCB::forgetServerCopy(source);
  // Positions count from 1 here, so the range is cut to 1 .. count_ and at - 1 is what gets read.
  // A range of 0 .. 100 over 4 records reads positions 0 to 3 in one batch.
  first = std::max(first, 1);
  last = std::min<std::int64_t>(last, set->count_);
  constexpr std::uint32_t kBatch = 20;
  std::uint32_t records[kBatch];
  for (std::int32_t at = first; at <= last;) {
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::int32_t>(kBatch, last - at + 1));
    Status st = getRecordNumbers(set, at - 1, n, records);
    if (st != kStatusOk) return st;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (records[i] == kNoRecord) continue;
      st = BMCB::moveBit(destination, source, records[i]);
      // Records moved before a failure stay moved; nothing is rolled back.
      if (st != kStatusOk) return st;
    }
    at += static_cast<std::int32_t>(n);
  }
  return kStatusOk;
}

std::int32_t Scan::addRecord(Scan* set, std::uint32_t record) {
  if ((set->flags_ & kTagList) == 0) {
    BMCB::forgetServerCopy(set->bitmap_);
    int state = 1;
    // setBit hands back the bit's earlier value in state, so a nonzero state means that the record
    // already belonged.
    if (BMCB::setBit(set->bitmap_, record, &state) != kStatusOk || state != 0) return -1;
    if ((set->flags_ & kOrdered) == 0) {
      ++set->count_;
      // The walker's position may have moved with a record before it.
      set->cachedPosition_ = -1;
      set->walkerRecord_ = kNoRecord;
      return static_cast<std::int32_t>(BMCB::countUpTo(set->bitmap_, record)) - 1;
    }
  }
  std::int32_t at = -1;
  if (find(set, record, &at) != 0) return -1;
  if ((set->flags_ & kTagList) != 0) {
    ROpenDataFile* file = set->database_ != nullptr ? set->database_->conversation : nullptr;
    ROpenDataFile::TagChange change;
    change.record = record;
    change.addWhenAbsent = true;
    change.colour = set->tagColour_;
    const Status tagged = ROpenDataFile::setTag(file, change);
    // Counted afresh rather than incremented, since setTag may answer that there was nothing to
    // do.
    set->count_ = ROpenDataFile::countTagged(file, set->tagColour_);
    // A record the tag tree did not take is not in the list.
    if (tagged != kStatusOk && tagged != kStatusNothingToDo) return -1;
  } else {
    const uint32_t width = set->recordWidth();
    if (!RecordFitsKeyWidth(width, record)) return -1;
    uint8_t key[4];
    PutKeyNumber(static_cast<int>(width), key, record);
    // With the position cleared the new key goes after the last entry, which makes count_ - 1 its
    // position.
    set->cursor_->clearPosition();
    if (IDESC::update(set->cursor_, key, width, nullptr, 2) != kStatusOk) return -1;
    ++set->count_;
  }
  set->cachedPosition_ = -1;
  return static_cast<std::int32_t>(set->count_) - 1;
}

// Works out where the change takes place while the set still has its old contents. A removal looks
// the record up; an addition gets count_, or -1 when the record already belongs. A restoration
// changes nothing here, so pendingPosition_ still holds the place found by the last removal, and
// the record can go back there.
std::int32_t Scan::locateChange(int kind, Scan* set, std::uint32_t record) {
  if (set == nullptr) return -1;
  if ((set->flags_ & kTagList) == 0) {
    if (kind == kRemoved || kind == kRemovedElsewhere) {
      // A set that is a target twice in one notice is searched only once.
      if ((set->noticeFlags_ & kNoticeLocated) == 0) {
        std::int32_t at = -1;
        set->pendingPosition_ = find(set, record, &at) != 0 ? at : -1;
      }
    } else if (kind == kAddedHere || kind == kAdded) {
      set->pendingPosition_ =
          find(set, record, nullptr) != 0 ? -1 : static_cast<std::int32_t>(set->count_);
    }
  }
  set->noticeFlags_ |= kNoticeLocated;
  return set->pendingPosition_;
}

void Scan::applyChange(int kind, Scan* set, std::uint32_t record) {
  // The located bit is taken off by the first call, so a set shown by two windows has the change
  // applied once although both windows are told of it.
  if (set == nullptr || (set->noticeFlags_ & kNoticeLocated) == 0) return;
  const bool tagList = (set->flags_ & kTagList) != 0;
  if (set->pendingPosition_ == -1 && !tagList) {
    set->noticeFlags_ &= ~kNoticeLocated;
    return;
  }
  set->noticeFlags_ &= ~kNoticeLocated;
  const bool removed = kind == kRemoved || kind == kRemovedElsewhere;
  const bool known = removed || kind == kRestored || kind == kAddedHere || kind == kAdded;
  if (!tagList) {
    BMCB::forgetServerCopy(set->bitmap_);
    int state = kind > 0 ? 1 : 0;
    if (BMCB::setBit(set->bitmap_, record, &state) != kStatusOk) {
      TraceLog(1, 0, "Scan: record %u not changed in the bitmap", static_cast<unsigned>(record));
    }
  }
  if (known) {
    const uint32_t width = set->recordWidth();
    uint8_t key[4] = {};
    const bool fits = RecordFitsKeyWidth(width, record);
    if (fits) PutKeyNumber(static_cast<int>(width), key, record);
    ROpenDataFile* file =
        tagList && set->database_ != nullptr ? set->database_->conversation : nullptr;
    if (tagList) {
      ROpenDataFile::TagChange change;
      change.record = record;
      // A removal passes both flags as false and the other kinds pass both as true, so one call
      // serves either direction.
      change.addWhenAbsent = !removed;
      change.keepWhenPresent = !removed;
      change.colour = set->tagColour_;
      const Status tagged = ROpenDataFile::setTag(file, change);
      if (tagged != kStatusOk && tagged != kStatusNothingToDo) {
        TraceLog(1, 0, "Scan: record %u not changed in the tag list",
                 static_cast<unsigned>(record));
      }
    } else if ((set->flags_ & kOrdered) != 0 && set->cursor_ != nullptr && fits) {
      if (removed) {
        // A position outside the set also answers kStatusOk but leaves cachedPosition_ at -1. The
        // comparison makes sure that the cursor stands on the located entry before the entry under
        // it is deleted.
        if (getRecordNumbers(set, set->pendingPosition_, 0, nullptr) == kStatusOk &&
            set->cachedPosition_ == set->pendingPosition_) {
          if (IDESC::update(set->cursor_, nullptr, 0, nullptr, 0) == kStatusOk) --set->count_;
        }
      } else if (kind == kRestored &&
                 static_cast<std::uint32_t>(set->pendingPosition_) < set->count_) {
        if (getRecordNumbers(set, set->pendingPosition_, 0, nullptr) == kStatusOk &&
            IDESC::update(set->cursor_, key, width, nullptr, 2) == kStatusOk) {
          ++set->count_;
        }
      } else {
        set->cursor_->clearPosition();
        if (IDESC::update(set->cursor_, key, width, nullptr, 2) == kStatusOk) ++set->count_;
      }
    } else if ((set->flags_ & kOrdered) == 0) {
      set->walkerRecord_ = kNoRecord;
      set->count_ = removed ? set->count_ - 1 : set->count_ + 1;
    }
    if (tagList) set->count_ = ROpenDataFile::countTagged(file, set->tagColour_);
  }
  set->cachedPosition_ = -1;
}

void Scan::replaceBitmap(Scan* set, BMCB* oldBitmap, BMCB* newBitmap) {
  // count_ and the walker are kept as they are, so the new bitmap must hold the same records as
  // the old one. It is retained before the old one is released, in case both are the same.
  if (set == nullptr || (set->flags_ & kTagList) != 0 || set->bitmap_ != oldBitmap) return;
  set->bitmap_ = BMCB::addRef(newBitmap);
  BMCB::release(oldBitmap);
}

IDESC* Scan::invalidateSharers(Scan* set) {
  if (set == nullptr || (set->flags_ & kOrdered) == 0) return nullptr;
  // The set itself is on the chain too, so its own position is forgotten along with the others.
  for (Scan* s = g_first; s != nullptr; s = s->next_) {
    if (s->walksCursor() && s->cursor_ == set->cursor_) s->cachedPosition_ = -1;
  }
  return set->cursor_;
}

Scan* Scan::duplicate(Scan* set) {
  if (set == nullptr) return nullptr;
  Scan* copy = stepSucceeds() ? create() : nullptr;
  if (copy == nullptr) return addRef(set);
  copy->count_ = set->count_;
  copy->cachedPosition_ = set->cachedPosition_;
  copy->pendingPosition_ = set->pendingPosition_;
  copy->flags_ = set->flags_;
  if ((set->flags_ & kTagList) != 0) {
    // The copy shares the tag list's cursor. The position copied above does no harm, because the
    // cursor's positionOwner is not the copy and its first read starts from an end.
    copy->database_ = set->database_;
    copy->tagColour_ = set->tagColour_;
    LFCB::safeAddRef(copy->database_);
    copy->cursor_ = set->cursor_;
    if (copy->cursor_ != nullptr) copy->cursor_->addRef();
    return copy;
  }
  copy->bitmap_ = stepSucceeds() ? BMCB::duplicate(set->bitmap_) : nullptr;
  bool failed = set->bitmap_ != nullptr && copy->bitmap_ == nullptr;
  if (!failed && (set->flags_ & kOrdered) != 0) {
    IDESC* order = nullptr;
    failed = !stepSucceeds() || set->cursor_ == nullptr ||
             IDESC::copyTree(&order, set->cursor_, set->cursor_->file()) != kStatusOk;
    // Handed over even after a failure, so that releasing the copy also releases whatever order
    // was made.
    copy->cursor_ = order;
    // The new cursor stands nowhere yet and the source's cursor went through copyTree, so neither
    // set keeps its position. An unordered copy instead takes the walker's record together with
    // its position.
    set->cachedPosition_ = -1;
    copy->cachedPosition_ = -1;
  } else {
    copy->walkerRecord_ = set->walkerRecord_;
  }
  if (failed) {
    release(copy);
    return addRef(set);
  }
  return copy;
}

void Scan::clearNotices() {
  for (Scan* s = g_first; s != nullptr; s = s->next_) s->noticeFlags_ &= ~kNoticeLocated;
}

void NoticeRecordChange(int kind, std::uint32_t record, const std::vector<ChangeTarget>& targets) {
  // A located bit left from an earlier notice would make locateChange keep an old position.
  Scan::clearNotices();
  // All targets are located and told before one set changes. Targets may share a set, and
  // SendMessage returns only when the window has handled the message, so a window that reads its
  // set meanwhile still finds the old contents.
  for (const ChangeTarget& t : targets) {
    const std::int32_t at = Scan::locateChange(kind, t.set, record);
    if (t.window != 0) {
      SendMessage(t.window, kind <= 0 ? kMsgRecordRemovedAt : kMsgRecordAddedAt, kRecordChangeOne,
                  static_cast<LParam>(at));
    }
  }
  for (const ChangeTarget& t : targets) Scan::applyChange(kind, t.set, record);
}

void NoticeDatabaseChange(LFCB* database, int kind, std::uint32_t record) {
  std::vector<ChangeTarget> targets;
  PerWindow* start = FirstWindow();
  for (PerWindow* w = start; w != nullptr;) {
    // The targets are gathered before a message goes out, so a handler that opens or closes a
    // window does not disturb the walk.
    if (w->getDatabase() == database) targets.push_back({w->getWindow(), w->getScan()});
    w = w->nextWindow();
    // The windows form a ring, so the walk ends on coming back to the first one; the null test
    // covers having no window at all.
    if (w == start) break;
  }
  NoticeRecordChange(kind, record, targets);
}

}  // namespace norvane::selection
