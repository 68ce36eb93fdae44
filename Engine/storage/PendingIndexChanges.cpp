#include "Engine/storage/PendingIndexChanges.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/QueuedTerms.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/ReservedMemory.h"
#include "Engine/storage/shared/SlotItems.h"

namespace norvane {

namespace {

// Region B's entries in address space reserved on first use for the
// largest region, which takes memory only as entries are written; region A
// is the queued terms' count of entry bytes. A bulk load grows both regions
// (up to LargestChangeRegion() each) rather than applying a little of
// region B with every save, so that its changes are applied once, in term
// order, when the load is over; growing moves nothing. Once both regions
// are empty again the arena is given back and they start from their first
// size.
struct Arena {
  ReservedMemory memory;
  uint32_t region = kChangeRegionBytes;  // the room of each region now
  // The room a region may grow to (the first size alone when the largest
  // could not be reserved).
  uint32_t largest = kMostChangeRegionBytes;
  uint32_t usedA = 0;
  uint32_t outstandingB = 0;
};
Arena arena;
PendingIndexChanges* chain = nullptr;
IndexChangeWriterFactory writerFactory = &MakeDataFileIndexChangeWriter;
IndexChangesAppliedHook appliedHook = nullptr;

bool haveArena() {
  if (arena.memory) return true;
  for (const uint32_t most : {LargestChangeRegion(), kChangeRegionBytes}) {
    if (arena.memory.reserve(most)) {
      arena.largest = most;
      return true;
    }
  }
  return false;
}

uint8_t* at(uint32_t entry) { return arena.memory.data() + entry; }
uint32_t nextOf(uint32_t entry) {
  uint32_t next;
  std::memcpy(&next, at(entry) + kChangeLinkOffset, sizeof next);
  return next;
}
void setNext(uint32_t entry, uint32_t next) {
  std::memcpy(at(entry) + kChangeLinkOffset, &next, sizeof next);
}

// Twice the room in both regions. False at the largest size (the caller
// then applies as before).
bool growRegions() {
  if (!arena.memory || arena.region >= arena.largest) return false;
  arena.region = std::min(arena.largest, 2 * arena.region);
  EngineLogPrintf(2, 0, "Pending index changes: regions of %u bytes", arena.region);
  return true;
}

// Both regions empty: a grown arena is given back.
void shrinkWhenEmpty() {
  if (arena.region == kChangeRegionBytes || arena.usedA != 0 || arena.outstandingB != 0) return;
  arena.memory.release();
  arena.region = kChangeRegionBytes;
}
uint32_t keyLength(uint32_t entry) { return at(entry)[kChangeKeyLengthOffset]; }
uint8_t flags(uint32_t entry) { return at(entry)[kChangeFlagsOffset]; }
uint32_t dataLength(uint32_t entry) { return flags(entry) & kChangeDataMask; }
const uint8_t* key(uint32_t entry) { return at(entry) + kChangeKeyOffset; }
const uint8_t* data(uint32_t entry) { return key(entry) + keyLength(entry); }
uint32_t sizeOf(uint32_t entry) { return ChangeEntrySize(keyLength(entry), dataLength(entry)); }

bool sameKey(uint32_t entry, const uint8_t* other, uint32_t otherLength) {
  return keyLength(entry) == otherLength && std::memcmp(key(entry), other, otherLength) == 0;
}

// The list's file use follows its contents.
void settleFileUse(PendingIndexChanges& changes, ChangeList& list) {
  const bool filled = list.first != kNoChangeEntry;
  if (filled && !list.holdsFileUse) {
    changes.file_->addRef();
    list.holdsFileUse = true;
  } else if (!filled && list.holdsFileUse) {
    list.holdsFileUse = false;
    list.bytes = 0;
    DataFile::release(changes.file_);
  }
}

bool isOpen(const DataFile* file) {
  for (PooledBlockFile* f = OpenFileListHead(); f != nullptr; f = f->next_) {
    if (f == file) return true;
  }
  return false;
}

// The entries of a list, in its order, as applyEntries takes them; taking
// one unlinks it.
class ListEntries {
 public:
  explicit ListEntries(ChangeList& list) : list_(list) {}
  bool empty() const { return list_.first == kNoChangeEntry; }
  bool frontStartsKeyAfter(const uint8_t* termKey, uint32_t termKeyLength) const {
    return !sameKey(list_.first, termKey, termKeyLength);
  }
  const uint8_t* key() const { return norvane::key(list_.first); }
  uint32_t keyLength() const { return norvane::keyLength(list_.first); }
  const uint8_t* data() const { return norvane::data(list_.first); }
  uint32_t dataLength() const { return norvane::dataLength(list_.first); }
  bool adding() const { return (flags(list_.first) & kChangeAdd) != 0; }
  uint32_t size() const { return sizeOf(list_.first); }
  void pop() {
    list_.bytes -= std::min(list_.bytes, sizeOf(list_.first));
    list_.first = nextOf(list_.first);
  }
  void dropRest() {
    list_.first = kNoChangeEntry;
    list_.bytes = 0;
  }
  // The terms are not known ahead.
  size_t termCount() const { return 0; }
  size_t keyBytes() const { return 0; }
  // A list's changes are taken one at a time.
  bool termAdditions(const uint8_t**, size_t*, uint32_t*) { return false; }
  void popTerm() {}

 private:
  ChangeList& list_;
};

// The changes of a file's queued terms, term after term in key order, each
// term's in the order they apply; a term leaves the queue once its last
// change is taken.
class TermEntries {
 public:
  // The terms whose key begins with the prefix.
  TermEntries(QueuedTerms& queued, const uint8_t* prefix, uint32_t prefixLength) : queued_(queued) {
    queued_.termsInOrder(prefix, prefixLength, &terms_);
    load();
  }
  bool empty() const { return term_ == terms_.size(); }
  bool frontStartsKeyAfter(const uint8_t*, uint32_t) const { return change_ == 0; }
  const uint8_t* key() const {
    return batchKeys_[batchParity_].data() + batchKeyAt_[term_ - batchStart_];
  }
  uint32_t keyLength() const { return queued_.keyLength(terms_[term_]); }
  const uint8_t* data() const { return front_.data; }
  uint32_t dataLength() const { return front_.dataLength; }
  bool adding() const { return front_.add; }
  uint32_t size() const { return ChangeEntrySize(keyLength(), front_.dataLength); }
  void pop() {
    if (++change_ < changes_.size()) {
      front_ = queued_.decode(changes_[change_], buffer_);
      return;
    }
    queued_.drop(terms_[term_]);
    ++term_;
    load();
  }
  void dropRest() {
    for (; term_ < terms_.size(); ++term_) queued_.drop(terms_[term_]);
  }
  size_t termCount() const { return terms_.size(); }
  size_t keyBytes() const { return queued_.keyBytes(); }
  // Before the term's first change is taken: its changes as keys one
  // after another, when they are all additions of one length.
  bool termAdditions(const uint8_t** keys, size_t* count, uint32_t* dataLength) {
    if (change_ != 0 || !QueuedTerms::packAdditions(changes_, &packed_, dataLength)) return false;
    *keys = packed_.data();
    *count = changes_.size();
    return true;
  }
  // Takes every change of the term in hand.
  void popTerm() {
    change_ = changes_.size() - 1;
    pop();
  }

 private:
  // The changes of the term in hand.
  void load() {
    change_ = 0;
    constexpr size_t kAhead = 8;
    if (term_ + kAhead < terms_.size()) queued_.prefetch(terms_[term_ + kAhead], false);
    if (term_ + kAhead / 2 < terms_.size()) queued_.prefetch(terms_[term_ + kAhead / 2], true);
    for (; term_ < terms_.size(); ++term_) {
      if (term_ >= batchEnd_) {
        // The next terms' changes together: their chunks lie scattered
        // over the queue's pool.
        batchStart_ = term_;
        batchEnd_ = std::min(terms_.size(), term_ + kBatch);
        queued_.collectChanges(terms_.data() + term_, batchEnd_ - term_, batch_);
        // Their keys too, copied together while they are read: the key of
        // the batch before is left as it is, for the term in hand may be
        // that batch's last.
        batchParity_ ^= 1;
        std::vector<uint8_t>& keys = batchKeys_[batchParity_];
        keys.clear();
        for (size_t i = 0; i < batchEnd_ - batchStart_; ++i) {
          const uint32_t t = terms_[batchStart_ + i];
          batchKeyAt_[i] = static_cast<uint32_t>(keys.size());
          keys.insert(keys.end(), queued_.key(t), queued_.key(t) + queued_.keyLength(t));
        }
      }
      changes_.swap(batch_[term_ - batchStart_]);
      queued_.orderChanges(terms_[term_], &changes_);
      if (!changes_.empty()) break;
    }
    if (term_ < terms_.size()) front_ = queued_.decode(changes_[0], buffer_);
  }

  QueuedTerms& queued_;
  std::vector<uint32_t> terms_;
  size_t term_ = 0;
  // The changes of terms batchStart_ to batchEnd_, as collected, and their
  // keys (at batchKeyAt_ in batchKeys_[batchParity_]).
  static constexpr size_t kBatch = 16;
  std::vector<uint64_t> batch_[kBatch];
  size_t batchStart_ = 0;
  size_t batchEnd_ = 0;
  std::vector<uint8_t> batchKeys_[2];
  uint32_t batchKeyAt_[kBatch] = {};
  uint32_t batchParity_ = 0;
  std::vector<uint64_t> changes_;
  size_t change_ = 0;
  QueuedChange front_{};
  uint8_t buffer_[kShortChangeData] = {};
  std::vector<uint8_t> packed_;
};

// Changes that could not be placed among the queued terms for want of
// memory leave the word index behind the records: logged, and the file
// marked for a rebuild.
void noteLostChanges(PendingIndexChanges& changes) {
  const uint32_t lost = changes.queued_.takeLost();
  if (lost == 0) return;
  EngineLogPrintf(1, 0, "Pending index changes of \"%s\": %u lost for want of memory",
                  changes.file_->path_.c_str(), lost);
  changes.file_->markNeedsRebuild();
}

// Takes entries in order, one term at a time, until the budget is used up
// at a term boundary; every failure is logged and the walk goes on. The
// bytes taken are answered.
template <class Entries>
uint32_t applyEntries(PendingIndexChanges& changes, Entries& entries, int64_t* budget) {
  DataFile& file = *changes.file_;
  uint32_t taken = 0;
  noteLostChanges(changes);
  if (changes.hold_) {
    for (; !entries.empty(); entries.pop()) taken += entries.size();
    entries.dropRest();
    return taken;
  }
  std::unique_ptr<IndexChangeWriter> writer = writerFactory(file);
  if (writer && entries.termCount() != 0)
    writer->expectTerms(entries.termCount(), entries.keyBytes());
  const int width = file.header_.values.recordNumberWidth;
  const uint8_t* term = nullptr;  // the key of the term in hand
  uint32_t termLength = 0;
  bool begun = false;
  bool keyLogged = false;
  auto logFailure = [&](int32_t ordinal, int32_t recordNumber, bool adding, Status status) {
    const bool known = term != nullptr;
    LogIndexingError(file, keyLogged || !known ? nullptr : term,
                     known ? static_cast<int32_t>(termLength) : 0, ordinal, recordNumber, adding,
                     status);
    keyLogged = true;
    // A change lost to a failing or full disk leaves the word index behind
    // the records for good: the file says so until it is rebuilt, even when
    // the disk recovers and the file is closed cleanly.
    if (status == kStatusWriteFailure || status == kStatusDiskFull) file.markNeedsRebuild();
  };
  auto finish = [&]() {
    if (!begun) return;
    const Status status = writer->finishTerm();
    if (status != kStatusOk) logFailure(0, -1, true, status);
  };
  auto logKeyFailure = [&](const uint8_t* data, uint32_t dataLength, bool adding, Status status) {
    const bool numbered = dataLength >= 1 + uint32_t(width) && width >= 2 && width <= 4;
    logFailure(dataLength > 0 ? data[0] : 0,
               numbered ? static_cast<int32_t>(KeyNumberAt(width, data + 1)) : 0, adding, status);
  };
  while (!entries.empty()) {
    if (term != nullptr && entries.frontStartsKeyAfter(term, termLength)) {
      finish();
      term = nullptr;
      // The budget is looked at only where the key changes.
      if (*budget < 1) break;
    }
    const uint32_t size = entries.size();
    bool starting = false;
    if (term == nullptr) {
      term = entries.key();
      termLength = entries.keyLength();
      keyLogged = false;
      starting = true;
      const Status status =
          writer ? writer->beginTerm(term, termLength, entries.dataLength()) : kStatusObjectMissing;
      begun = status == kStatusOk;
      if (!begun) logFailure(0, -1, false, status);
    }
    const uint8_t* keys = nullptr;
    size_t count = 0;
    uint32_t length = 0;
    if (begun && starting && entries.termAdditions(&keys, &count, &length)) {
      // A term of additions only: its keys in one call.
      *budget -= int64_t{size} * static_cast<int64_t>(count);
      taken += static_cast<uint32_t>(size * count);
      for (size_t at = 0; at < count;) {
        size_t added = 0;
        const Status status = writer->addRecordKeys(keys + at * length, count - at, length, &added);
        at += added;
        if (status == kStatusOk) break;
        logKeyFailure(keys + at * length, length, true, status);
        ++at;
      }
      entries.popTerm();
      continue;
    }
    *budget -= size;
    taken += size;
    if (begun) {
      const bool adding = entries.adding();
      const uint8_t* data = entries.data();
      const uint32_t dataLength = entries.dataLength();
      const Status status = adding ? writer->addRecordKey(data) : writer->deleteRecordKey(data);
      if (status != kStatusOk) logKeyFailure(data, dataLength, adding, status);
    }
    entries.pop();
  }
  if (term != nullptr) finish();
  if (writer) {
    // Terms the writer still holds are lost with it when they fail: no
    // one term is named.
    term = nullptr;
    const Status status = writer->finishTerms();
    if (status != kStatusOk) logFailure(0, -1, true, status);
  }
  return taken;
}

// Walks a list in order (applyEntries); the entries taken leave the list.
uint32_t applyList(PendingIndexChanges& changes, ChangeList& list, int64_t* budget) {
  ListEntries entries(list);
  const uint32_t taken = applyEntries(changes, entries, budget);
  if (list.first == kNoChangeEntry) list.bytes = 0;
  return taken;
}

// After an application: a file with nothing left is flushed and its OS
// buffers forced out (unless syncToDisk is false); an emptied list gives
// up its file use.
void afterApplying(PendingIndexChanges& changes, ChangeList& list, bool syncToDisk = true) {
  if (appliedHook != nullptr) appliedHook(changes.file_);
  // The file falls idle once its last change is applied: flushed, on disk
  // and, when nothing else is pending, no longer marked in use.
  if (changes.newList_.first == kNoChangeEntry && changes.sortedList_.first == kNoChangeEntry) {
    DataFile::flushToDisk(changes.file_, syncToDisk);
  }
  settleFileUse(changes, list);
}

// One application's walk along the chain: each file whose list (`which`)
// holds entries has its written records flushed, is given to apply with
// the budget left, and is settled afterwards. The walk ends once the
// budget is used up. The records' flush, which leaves them in the file for
// a killed engine, syncs only with syncRecords: an application that
// empties the file's lists ends in a flush that syncs it anyway.
template <class Apply>
void applyEachFile(ChangeList PendingIndexChanges::*which, int64_t remaining, bool syncToDisk,
                   bool syncRecords, Apply apply) {
  for (PendingIndexChanges* p = chain; p != nullptr && remaining > 0; p = p->next_) {
    ChangeList& list = p->*which;
    if (list.first == kNoChangeEntry) continue;
    DataFile* file = p->file_;
    file->addRef();
    (void)DataFile::flushIfWritten(file, syncToDisk && syncRecords);
    apply(*p, list, &remaining);
    afterApplying(*p, list, syncToDisk);
    DataFile::release(file);
  }
}

// ApplyPendingChanges; syncToDisk false for the applications a save makes
// room with, which leave the OS buffers to the poller's flush rounds: a
// sync there would stall every few hundred saves of a bulk load.
void applySorted(int64_t remaining, bool syncToDisk) {
  applyEachFile(&PendingIndexChanges::sortedList_, remaining, syncToDisk, true,
                [](PendingIndexChanges& changes, ChangeList& list, int64_t* budget) {
                  const uint32_t taken = applyList(changes, list, budget);
                  arena.outstandingB -= std::min(arena.outstandingB, taken);
                });
}

void sortNewEntries(bool syncToDisk);

// The new list stands for the file's queued terms: first is kNoChangeEntry
// while they hold no change, else kQueuedInTerms; its bytes count theirs
// as entries would take them.
constexpr uint32_t kQueuedInTerms = 0;
void settleNewList(PendingIndexChanges& changes) {
  if (changes.queued_.empty()) changes.queued_.clear();
  changes.newList_.first = changes.queued_.empty() ? kNoChangeEntry : kQueuedInTerms;
}

// Applies every file's queued terms in key order straight from the terms:
// all of them are applied at once, so copying them into region B first (as
// sortNewEntries does for the applications a little at a time) would only
// cost an arena's worth of memory. The same changes reach each writer in
// the same order as through region B. The queue holds far fewer bytes than
// kApplyEverything, so every file is reached.
// REQUIRES: region B empty.
void applyNewInOrder() {
  applyEachFile(&PendingIndexChanges::newList_, kApplyEverything, true, false,
                [](PendingIndexChanges& changes, ChangeList& list, int64_t* budget) {
                  TermEntries entries(changes.queued_, nullptr, 0);
                  (void)applyEntries(changes, entries, budget);
                  list.bytes = 0;
                  settleNewList(changes);
                });
  for (const PendingIndexChanges* p = chain; p != nullptr; p = p->next_) {
    if (p->newList_.first != kNoChangeEntry) return;  // queued meanwhile: still counted
  }
  arena.usedA = 0;
}

}  // namespace

uint32_t LargestChangeRegion() {
  const uint64_t memory = PhysicalMemoryBytes();
  uint32_t region = kLeastLargestChangeRegion;
  while (region < kMostChangeRegionBytes && uint64_t{2} * region <= memory / 16) region *= 2;
  return region;
}

void SetIndexChangeWriterFactory(IndexChangeWriterFactory factory) {
  writerFactory =
      factory ? std::move(factory) : IndexChangeWriterFactory(&MakeDataFileIndexChangeWriter);
}

void SetIndexChangesAppliedHook(IndexChangesAppliedHook hook) { appliedHook = hook; }

PendingIndexChanges::PendingIndexChanges(DataFile* file)
    : file_(file), fileOpenNumber_(file != nullptr ? file->openNumber() : 0), next_(chain) {
  chain = this;
}

PendingIndexChanges::~PendingIndexChanges() {
  for (PendingIndexChanges** p = &chain; *p != nullptr; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      break;
    }
  }
  newList_.first = sortedList_.first = kNoChangeEntry;
  settleFileUse(*this, newList_);
  settleFileUse(*this, sortedList_);
}

PendingIndexChanges* PendingIndexChanges::chainHead() { return chain; }

PendingIndexChanges* PendingIndexChanges::of(DataFile* file) {
  if (file == nullptr) return nullptr;
  PendingIndexChanges* found = nullptr;
  for (PendingIndexChanges* p = chain; p != nullptr;) {
    PendingIndexChanges* next = p->next_;
    const bool empty =
        p->newList_.first == kNoChangeEntry && p->sortedList_.first == kNoChangeEntry;
    // An object with entries holds its file open; an empty one may have
    // outlived its file, whose memory may now hold another file.
    if (empty && !isOpen(p->file_)) {
      delete p;
    } else if (p->file_ == file) {
      found = p;
    }
    p = next;
  }
  if (found != nullptr && found->fileOpenNumber_ != file->openNumber()) {
    found->fileOpenNumber_ = file->openNumber();
    found->hold_ = found->loading_ = false;
  }
  if (found == nullptr) found = new (std::nothrow) PendingIndexChanges(file);
  return found;
}

int PendingIndexStateOf(const DataFile* file) {
  for (const PendingIndexChanges* p = chain; p != nullptr; p = p->next_) {
    if (p->file_ != file) continue;
    if (p->newList_.first != kNoChangeEntry || p->sortedList_.first != kNoChangeEntry) return 1;
  }
  return 0;
}

int AddPendingChange(PendingIndexChanges* changes, const uint8_t* keyBytes, uint32_t length,
                     const uint8_t* dataBytes, uint32_t dataBytesLength, uint8_t flag) {
  return AddPendingChange(changes, keyBytes, length, nullptr, 0, dataBytes, dataBytesLength, flag);
}

namespace {

// Room in the arena for a change of length key bytes and dataLength data
// bytes, then queue() to queue it; 1 when queued.
template <typename Queue>
int addChange(PendingIndexChanges* changes, uint32_t length, uint32_t dataBytesLength,
              Queue queue) {
  if (!haveArena()) return 0;
  const uint32_t size = ChangeEntrySize(length, dataBytesLength);
  if (uint64_t{arena.usedA} + size > arena.region && !growRegions()) {
    applySorted(kApplyEverything, false);
    sortNewEntries(false);
  }
  const int64_t excess = int64_t{arena.outstandingB} + arena.usedA + size - arena.region;
  if (excess > 0 && !growRegions()) applySorted(std::max<int64_t>(2 * excess, kLeastRelief), false);

  if (!queue()) return 0;
  changes->newList_.first = kQueuedInTerms;
  changes->newList_.bytes += size;
  arena.usedA += size;
  settleFileUse(*changes, changes->newList_);
  return 1;
}

bool keyPiecesFit(uint32_t headLength, uint32_t restLength) {
  const uint32_t length = headLength + restLength;
  return headLength <= 255 && restLength <= 255 && length != 0 && length <= 255;
}

}  // namespace

int AddPendingChange(PendingIndexChanges* changes, const uint8_t* head, uint32_t headLength,
                     const uint8_t* rest, uint32_t restLength, const uint8_t* dataBytes,
                     uint32_t dataBytesLength, uint8_t flag) {
  if (changes == nullptr || !keyPiecesFit(headLength, restLength) ||
      dataBytesLength > kChangeDataMask)
    return 0;
  return addChange(changes, headLength + restLength, dataBytesLength, [&] {
    return changes->queued_.add(head, headLength, rest, restLength, dataBytes, dataBytesLength,
                                flag);
  });
}

int AddPendingShortChange(PendingIndexChanges* changes, const uint8_t* head, uint32_t headLength,
                          const uint8_t* rest, uint32_t restLength, uint32_t dataBytesLength,
                          uint64_t change) {
  if (changes == nullptr || !keyPiecesFit(headLength, restLength) ||
      dataBytesLength > kShortChangeData)
    return 0;
  return addChange(changes, headLength + restLength, dataBytesLength, [&] {
    return changes->queued_.addShort(head, headLength, rest, restLength, change);
  });
}

void ApplyPendingChanges(int32_t budget) {
  applySorted(budget, true);
  shrinkWhenEmpty();
}

void SortPendingChanges() {
  sortNewEntries(true);
  shrinkWhenEmpty();
}

namespace {

void sortNewEntries(bool syncToDisk) {
  if (!arena.memory) return;
  // Region B is written from its start: whatever it still holds goes first.
  if (arena.outstandingB != 0) applySorted(kApplyEverything, syncToDisk);
  uint32_t written = 0;
  std::vector<uint32_t> terms;
  std::vector<uint64_t> termChanges;
  for (PendingIndexChanges* p = chain; p != nullptr; p = p->next_) {
    // Written in their order into region B, each linked to the next.
    const uint32_t head = written;
    uint32_t bytes = 0;
    uint32_t previous = kNoChangeEntry;
    if (!p->hold_ && !p->queued_.empty()) {
      p->queued_.termsInOrder(nullptr, 0, &terms);
      noteLostChanges(*p);
      for (const uint32_t t : terms) {
        p->queued_.changesInOrder(t, &termChanges);
        const uint32_t length = p->queued_.keyLength(t);
        for (const uint64_t c : termChanges) {
          uint8_t buffer[kShortChangeData];
          const QueuedChange change = p->queued_.decode(c, buffer);
          const uint32_t e = written;
          uint8_t* q = at(e);
          q[kChangeKeyLengthOffset] = static_cast<uint8_t>(length);
          q[kChangeFlagsOffset] =
              static_cast<uint8_t>((change.add ? kChangeAdd : 0) |
                                   (change.carried ? kChangeCarried : 0) | change.dataLength);
          std::memcpy(q + kChangeKeyOffset, p->queued_.key(t), length);
          if (change.dataLength != 0)
            std::memcpy(q + kChangeKeyOffset + length, change.data, change.dataLength);
          if (previous != kNoChangeEntry) setNext(previous, e);
          previous = e;
          const uint32_t size = ChangeEntrySize(length, change.dataLength);
          written += size;
          bytes += size;
        }
      }
      if (previous != kNoChangeEntry) setNext(previous, kNoChangeEntry);
    }
    p->sortedList_.first = previous == kNoChangeEntry ? kNoChangeEntry : head;
    p->sortedList_.bytes = bytes;
    p->queued_.clear();
    p->newList_.first = kNoChangeEntry;
    p->newList_.bytes = 0;
    settleFileUse(*p, p->sortedList_);
    settleFileUse(*p, p->newList_);
  }
  arena.usedA = 0;
  arena.outstandingB = written;
}

// An open database with records written since its last flush, or null.
// The walk is asked for at every turn of the loop; it is made only while
// some file was marked since a walk last found none.
DataFile* writtenDatabase() {
  if (!DataFile::recordsWrittenSeen()) return nullptr;
  // DataFile is final: a look at the type stands in for the cast's walk of
  // the class hierarchy, which every turn of a busy loop would pay.
  for (PooledBlockFile* f = OpenFileListHead(); f != nullptr; f = f->next_) {
    if (typeid(*f) != typeid(DataFile)) continue;
    auto* file = static_cast<DataFile*>(f);
    if (file->fileFlags_ & kFileRecordWritten) return file;
  }
  DataFile::clearRecordsWrittenSeen();
  return nullptr;
}

}  // namespace

void PendingIndexIdleStep() {
  if (DataFile* file = writtenDatabase()) {
    (void)DataFile::flushIfWritten(file);
    return;
  }
  if (arena.outstandingB == 0) SortPendingChanges();
  ApplyPendingChanges(kIdleStepBudget);
}

bool WrittenDatabasePending() { return writtenDatabase() != nullptr; }

bool BusyFlushStep() {
  DataFile* file = writtenDatabase();
  if (file == nullptr) return true;
  if (!DataFile::flushSlice(file, kBusyFlushSliceSectors)) return false;
  // The rest of the file's sectors, synced, then its header; its queued
  // index changes stay queued, so the file stays marked in use.
  (void)DataFile::flush(file, true);
  FlushIdle(*file);
  file->fileFlags_ &= ~kFileRecordWritten;
  return writtenDatabase() == nullptr;
}

void ApplyAllPendingChanges() {
  ApplyPendingChanges(kApplyEverything);
  if (arena.memory && arena.outstandingB == 0) applyNewInOrder();
  // Whatever is left (region B could not be emptied): sorted and applied.
  SortPendingChanges();
  ApplyPendingChanges(kApplyEverything);
}

// The idle step flushes only files with records written, so only those
// count as work: another dirty file would keep the poller stepping while
// no step would ever clean it.
int HasPendingIndexWork() {
  return arena.usedA != 0 || arena.outstandingB != 0 || writtenDatabase() != nullptr ? 1 : 0;
}

void ApplyChangesForPrefix(PendingIndexChanges* changes, const uint8_t* prefix,
                           uint32_t prefixLength) {
  if (changes == nullptr || !arena.memory) return;
  if (prefixLength == 2 && prefix[0] == 0x80) {
    ++prefix;
    prefixLength = 1;
  }
  auto matches = [&](uint32_t e) {
    return keyLength(e) >= prefixLength && std::memcmp(key(e), prefix, prefixLength) == 0;
  };
  // Moves the matching entries of a list, in their order, into a list of
  // their own; the rest keep theirs.
  auto takeMatching = [&](ChangeList& from) {
    ChangeList taken;
    uint32_t takenTail = kNoChangeEntry;
    uint32_t keptTail = kNoChangeEntry;
    uint32_t kept = kNoChangeEntry;
    for (uint32_t e = from.first; e != kNoChangeEntry;) {
      const uint32_t next = nextOf(e);
      setNext(e, kNoChangeEntry);
      uint32_t& head = matches(e) ? taken.first : kept;
      uint32_t& tail = matches(e) ? takenTail : keptTail;
      if (tail == kNoChangeEntry)
        head = e;
      else
        setNext(tail, e);
      tail = e;
      if (matches(e)) {
        taken.bytes += sizeOf(e);
        from.bytes -= std::min(from.bytes, sizeOf(e));
      }
      e = next;
    }
    from.first = kept;
    return taken;
  };
  DataFile* file = changes->file_;
  file->addRef();
  int64_t unlimited = kApplyEverything;
  ChangeList sorted = takeMatching(changes->sortedList_);
  const uint32_t applied = applyList(*changes, sorted, &unlimited);
  arena.outstandingB -= std::min(arena.outstandingB, applied);
  TermEntries fresh(changes->queued_, prefix, prefixLength);
  unlimited = kApplyEverything;
  const uint32_t freshBytes = applyEntries(*changes, fresh, &unlimited);
  // Their bytes stay counted in region A until the next sort.
  changes->newList_.bytes -= std::min(changes->newList_.bytes, freshBytes);
  settleNewList(*changes);
  afterApplying(*changes, changes->sortedList_);
  settleFileUse(*changes, changes->newList_);
  DataFile::release(file);
  shrinkWhenEmpty();
}

}  // namespace norvane

namespace norvane {

uint32_t PendingRegionAUsed() { return arena.usedA; }
uint32_t PendingRegionBOutstanding() { return arena.outstandingB; }

}  // namespace norvane
