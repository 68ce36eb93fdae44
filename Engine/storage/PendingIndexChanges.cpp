#include "Engine/storage/PendingIndexChanges.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Engine/storage/DataFile.h"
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

// Region A at offset 0, region B at `regionB`, in address space reserved
// on first use for the largest regions, which takes memory only as entries
// are written. A bulk load grows both regions (up to LargestChangeRegion()
// each) rather than applying a little of region B with every save, so that
// its changes are applied once, in term order, when the load is over;
// growing moves nothing, since region B begins where the largest region A
// would end. Once both regions are empty again the arena is given back and
// they start from their first size.
struct Arena {
  ReservedMemory memory;
  uint32_t region = kChangeRegionBytes;  // the room of each region now
  // Where region B begins: the room a region may grow to (the first size
  // alone when the largest could not be reserved).
  uint32_t regionB = kMostChangeRegionBytes;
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
    if (arena.memory.reserve(2 * size_t{most})) {
      arena.regionB = most;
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
  if (!arena.memory || arena.region >= arena.regionB) return false;
  arena.region = std::min(arena.regionB, 2 * arena.region);
  EngineLogPrintf(2, 0, "Pending index changes: regions of %u bytes", arena.region);
  return true;
}

void releaseSortRoom();

// Both regions empty: a grown arena is given back.
void shrinkWhenEmpty() {
  if (arena.region == kChangeRegionBytes || arena.usedA != 0 || arena.outstandingB != 0) return;
  arena.memory.release();
  arena.region = kChangeRegionBytes;
  releaseSortRoom();
}
uint32_t keyLength(uint32_t entry) { return at(entry)[kChangeKeyLengthOffset]; }
uint8_t flags(uint32_t entry) { return at(entry)[kChangeFlagsOffset]; }
uint32_t dataLength(uint32_t entry) { return flags(entry) & kChangeDataMask; }
const uint8_t* key(uint32_t entry) { return at(entry) + kChangeKeyOffset; }
const uint8_t* data(uint32_t entry) { return key(entry) + keyLength(entry); }
uint32_t sizeOf(uint32_t entry) { return ChangeEntrySize(keyLength(entry), dataLength(entry)); }

int compareBytes(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn) {
  const int c = std::memcmp(a, b, std::min(an, bn));
  if (c != 0) return c;
  return an < bn ? -1 : (an > bn ? 1 : 0);
}

bool sameKey(uint32_t a, uint32_t b) {
  return keyLength(a) == keyLength(b) && std::memcmp(key(a), key(b), keyLength(a)) == 0;
}

// Data, then an addition before a removal: the order within one key.
int compareData(uint32_t a, uint32_t b) {
  int c = compareBytes(data(a), dataLength(a), data(b), dataLength(b));
  if (c == 0)
    c = int{static_cast<uint8_t>(flags(b) & kChangeAdd)} -
        int{static_cast<uint8_t>(flags(a) & kChangeAdd)};
  return c;
}

// The first eight key bytes, zero-padded, as a big-endian number: where two
// of them differ, they order the keys as compareBytes does (a key that ends
// early pads with the smallest byte, and the shorter key comes first).
uint64_t keyPrefix(uint32_t entry) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, key(entry), std::min<uint32_t>(keyLength(entry), sizeof bytes));
  uint64_t prefix = 0;
  for (uint8_t b : bytes) prefix = (prefix << 8) | b;
  return prefix;
}

uint64_t keyHash(uint32_t entry) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(key(entry)), keyLength(entry)));
}

// An entry in its sorted place, with the order of its data beside it so
// that sorting one key's entries reads no arena bytes.
struct SortedEntry {
  uint32_t orderHigh;
  uint32_t orderLow;
  uint32_t entry;
  uint64_t order() const { return uint64_t{orderHigh} << 32 | orderLow; }
};
// Once sorted, the first entry of each key's run carries this bit in
// orderLow (which dataOrder leaves clear), so that applying the entries
// tells where a term ends without comparing keys.
constexpr uint32_t kFirstOfKey = 0x80;
// The arrays of a sort take tens of megabytes in a bulk load: large pages.
// A resize leaves the new elements uninitialised (they are plain numbers,
// and every one is written before it is read), so that the memory is not
// zeroed by hand right after the kernel has zeroed it.
template <class T>
struct SortAllocator : LargePageAllocator<T> {
  template <class U>
  struct rebind {
    using other = SortAllocator<U>;
  };
  SortAllocator() = default;
  template <class U>
  SortAllocator(const SortAllocator<U>&) {}
  template <class U>
  void construct(U* p) noexcept {
    static_assert(std::is_trivially_default_constructible_v<U>);
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using SortArray = std::vector<T, SortAllocator<T>>;
using SortedOrder = SortArray<SortedEntry>;

// The arrays of sortedEntryOrder, kept from one sort to the next. A bulk
// load's sort fills them with far more than an arena of the first size
// holds: they are given back with the grown arena.
struct SortRoom {
  struct Key {
    uint64_t prefix;
    size_t hash;
    uint32_t at;  // its bytes in keyBytes
    uint32_t length;
    uint32_t count;  // entries
  };
  SortArray<Key> keys;
  SortArray<uint8_t> keyBytes;
  std::vector<uint32_t> slots;  // key index + 1, 0 when free
  SortArray<uint32_t> keyOf;    // of each entry in list order
  SortArray<uint32_t> order;    // key indices in key order
  SortArray<uint32_t> next;     // each key's next place in sorted
  SortedOrder sorted;
};
SortRoom& sortRoom() {
  static SortRoom room;
  return room;
}
void releaseSortRoom() { sortRoom() = SortRoom(); }

// Data of up to this many bytes orders by dataOrder.
constexpr uint32_t kOrderedDataBytes = 7;

// compareData's order of an entry with at most kOrderedDataBytes of data as
// one number: the data zero-padded and big-endian (where two differ, they
// order as compareBytes does), then its length (the shorter first), then a
// removal after an addition.
uint64_t dataOrder(uint32_t entry) {
  const uint32_t length = dataLength(entry);
  const uint8_t* bytes = data(entry);
  uint64_t order = 0;
  for (uint32_t i = 0; i < kOrderedDataBytes; ++i) order = order << 8 | (i < length ? bytes[i] : 0);
  return order << 8 | length << 1 | ((flags(entry) & kChangeAdd) != 0 ? 0 : 1);
}

// Brings one key's entries, given in list order, into compareData order,
// equal entries keeping their list order (a stable sort). A bulk load
// queues the records in one direction, so a run is often in order already
// or in strictly the reverse order, which costs one pass.
void sortKeyRun(SortedEntry* first, SortedEntry* last, bool longData) {
  if (last - first < 2) return;
  if (longData) {
    std::stable_sort(first, last, [](const SortedEntry& a, const SortedEntry& b) {
      return compareData(a.entry, b.entry) < 0;
    });
    return;
  }
  bool ascending = true;
  bool descending = true;
  for (SortedEntry* p = first + 1; p < last && (ascending || descending); ++p) {
    const uint64_t before = p[-1].order(), order = p->order();
    ascending = ascending && before <= order;
    descending = descending && before > order;
  }
  if (ascending) return;
  if (descending) {
    std::reverse(first, last);
    return;
  }
  std::stable_sort(first, last, [](const SortedEntry& a, const SortedEntry& b) {
    return a.order() < b.order();
  });
}

// A stable sort of the list by key, then data, then an addition before a
// removal: equal entries keep their list order. The entries are first
// grouped by key (a hash table of the distinct keys, whose bytes are kept
// together beside it, so that finding an entry's key reads no other entry);
// only the distinct keys are sorted, with their first eight bytes beside
// them, and then each key's entries, with the order of their data beside
// them. bytes (the list's) bounds the room the entries take. The entries in
// their new order; valid until the next call.
const SortedOrder& sortedEntryOrder(uint32_t list, uint32_t bytes) {
  using Key = SortRoom::Key;
  SortRoom& room = sortRoom();
  SortArray<Key>& keys = room.keys;
  SortArray<uint8_t>& keyBytes = room.keyBytes;
  std::vector<uint32_t>& slots = room.slots;
  SortArray<uint32_t>& keyOf = room.keyOf;
  SortArray<uint32_t>& order = room.order;
  SortedOrder& sorted = room.sorted;
  keys.clear();
  keyBytes.clear();
  keyOf.clear();
  slots.assign(1024, 0);
  // Address space only: the pages are taken as they are written, and the
  // arrays never grow by copying what they hold.
  const size_t most = bytes / ChangeEntrySize(1, 0) + 1;
  keyOf.reserve(most);
  keys.reserve(most);
  keyBytes.reserve(bytes);
  sorted.reserve(most);
  size_t mask = slots.size() - 1;
  bool longData = false;
  // The list is read kLookAhead entries ahead of the entry in hand, and the
  // table's slot, key and key bytes of the entries ahead are fetched from
  // memory while earlier ones are placed: a load's terms lie scattered
  // over tables of megabytes. What is fetched is only a hint, and may have
  // moved when the entry's turn comes.
  constexpr uint64_t kLookAhead = 16;
  struct Ahead {
    uint32_t entry;
    size_t hash;
  };
  Ahead ahead[kLookAhead];
  uint32_t unread = list;  // the next entry to read ahead
  uint64_t taken = 0;      // entries placed
  uint64_t read = 0;       // entries read ahead; [taken, read) in ahead
  auto readAhead = [&]() {
    const size_t hash = keyHash(unread);
    __builtin_prefetch(&slots[hash & mask]);
    ahead[read++ % kLookAhead] = {unread, hash};
    unread = nextOf(unread);
  };
  // The key of an entry read ahead whose slot was fetched, or null.
  auto keyAhead = [&](uint64_t i) -> const Key* {
    const uint32_t listed = slots[ahead[i % kLookAhead].hash & mask];
    return listed != 0 && listed <= keys.size() ? &keys[listed - 1] : nullptr;
  };
  while (unread != kNoChangeEntry && read < kLookAhead) readAhead();
  while (taken < read) {
    const uint32_t e = ahead[taken % kLookAhead].entry;
    const size_t hash = ahead[taken % kLookAhead].hash;
    ++taken;
    if (unread != kNoChangeEntry) readAhead();
    if (taken + kLookAhead / 2 < read) {
      if (const Key* k = keyAhead(taken + kLookAhead / 2)) __builtin_prefetch(k);
    }
    if (taken + 2 < read) {
      if (const Key* k = keyAhead(taken + 2)) __builtin_prefetch(keyBytes.data() + k->at);
    }
    const uint32_t length = keyLength(e);
    const uint8_t* bytesOfKey = key(e);
    size_t slot = hash & mask;
    for (; slots[slot] != 0; slot = (slot + 1) & mask) {
      const Key& k = keys[slots[slot] - 1];
      if (k.hash == hash && k.length == length &&
          std::memcmp(keyBytes.data() + k.at, bytesOfKey, length) == 0)
        break;
    }
    uint32_t k = slots[slot] - 1;
    if (slots[slot] == 0) {
      k = static_cast<uint32_t>(keys.size());
      keys.push_back({keyPrefix(e), hash, static_cast<uint32_t>(keyBytes.size()), length, 0});
      keyBytes.insert(keyBytes.end(), bytesOfKey, bytesOfKey + length);
      slots[slot] = k + 1;
      if (2 * keys.size() > slots.size()) {
        // Half full: twice the slots, every key placed again.
        slots.assign(2 * slots.size(), 0);
        mask = slots.size() - 1;
        for (uint32_t j = 0; j < keys.size(); ++j) {
          size_t s = keys[j].hash & mask;
          while (slots[s] != 0) s = (s + 1) & mask;
          slots[s] = j + 1;
        }
      }
    }
    ++keys[k].count;
    keyOf.push_back(k);
    longData = longData || dataLength(e) > kOrderedDataBytes;
  }
  // Distinct keys in key order.
  order.resize(keys.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    return compareBytes(keyBytes.data() + x.at, x.length, keyBytes.data() + y.at, y.length) < 0;
  });
  // Each key's next place, apart from the rest of the key so that the
  // scattering below reads little besides the entries.
  SortArray<uint32_t>& next = room.next;
  next.resize(keys.size());
  uint32_t place = 0;
  for (uint32_t k : order) {
    next[k] = place;
    place += keys[k].count;
  }
  // The list again, each entry into its key's next place.
  sorted.resize(keyOf.size());
  size_t i = 0;
  for (uint32_t e = list; e != kNoChangeEntry; e = nextOf(e), ++i) {
    const uint64_t data = longData ? 0 : dataOrder(e);
    sorted[next[keyOf[i]]++] = {static_cast<uint32_t>(data >> 32), static_cast<uint32_t>(data), e};
  }
  // Each key's run now ends where its next place points.
  uint32_t start = 0;
  for (uint32_t k : order) {
    sortKeyRun(sorted.data() + start, sorted.data() + next[k], longData);
    if (start != next[k]) sorted[start].orderLow |= kFirstOfKey;
    start = next[k];
  }
  return sorted;
}

// The list linked again in sortedEntryOrder's order; its new head.
uint32_t sortEntries(uint32_t list, uint32_t bytes) {
  const SortedOrder& sorted = sortedEntryOrder(list, bytes);
  uint32_t head = kNoChangeEntry;
  for (size_t i = sorted.size(); i-- > 0;) {
    setNext(sorted[i].entry, head);
    head = sorted[i].entry;
  }
  return head;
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
  uint32_t front() const { return list_.first; }
  bool frontStartsKeyAfter(uint32_t term) const { return !sameKey(list_.first, term); }
  void pop() {
    list_.bytes -= std::min(list_.bytes, sizeOf(list_.first));
    list_.first = nextOf(list_.first);
  }
  void dropRest() {
    list_.first = kNoChangeEntry;
    list_.bytes = 0;
  }

 private:
  ChangeList& list_;
};

// Entries in the order of an array of their offsets (sortedEntryOrder's),
// where they lie in the arena out of order: the entries a few places ahead
// are fetched while one is applied.
class OrderedEntries {
 public:
  explicit OrderedEntries(const SortedOrder& order) : order_(order) {}
  bool empty() const { return next_ == order_.size(); }
  uint32_t front() const { return order_[next_].entry; }
  bool frontStartsKeyAfter(uint32_t) const { return (order_[next_].orderLow & kFirstOfKey) != 0; }
  void pop() {
    constexpr size_t kFetchAhead = 8;
    if (++next_ + kFetchAhead < order_.size())
      __builtin_prefetch(at(order_[next_ + kFetchAhead].entry));
  }
  void dropRest() { next_ = order_.size(); }

 private:
  const SortedOrder& order_;
  size_t next_ = 0;
};

// Takes entries in order, one term at a time, until the budget is used up
// at a term boundary; every failure is logged and the walk goes on. The
// bytes taken are answered.
template <class Entries>
uint32_t applyEntries(PendingIndexChanges& changes, Entries& entries, int64_t* budget) {
  DataFile& file = *changes.file_;
  uint32_t taken = 0;
  if (changes.hold_) {
    for (; !entries.empty(); entries.pop()) taken += sizeOf(entries.front());
    entries.dropRest();
    return taken;
  }
  std::unique_ptr<IndexChangeWriter> writer = writerFactory(file);
  const int width = file.header_.values.recordNumberWidth;
  uint32_t term = kNoChangeEntry;
  bool begun = false;
  bool keyLogged = false;
  auto logFailure = [&](int32_t ordinal, int32_t recordNumber, bool adding, Status status) {
    const bool known = term != kNoChangeEntry;
    LogIndexingError(file, keyLogged || !known ? nullptr : key(term),
                     known ? static_cast<int32_t>(keyLength(term)) : 0, ordinal, recordNumber,
                     adding, status);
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
  while (!entries.empty()) {
    const uint32_t e = entries.front();
    if (term != kNoChangeEntry && entries.frontStartsKeyAfter(term)) {
      finish();
      term = kNoChangeEntry;
      // The budget is looked at only where the key changes.
      if (*budget < 1) break;
    }
    const uint32_t size = sizeOf(e);
    entries.pop();
    *budget -= size;
    taken += size;
    if (term == kNoChangeEntry) {
      term = e;
      keyLogged = false;
      const Status status =
          writer ? writer->beginTerm(key(e), keyLength(e), dataLength(e)) : kStatusObjectMissing;
      begun = status == kStatusOk;
      if (!begun) logFailure(0, -1, false, status);
    }
    if (!begun) continue;
    const bool adding = (flags(e) & kChangeAdd) != 0;
    const Status status = adding ? writer->addRecordKey(data(e)) : writer->deleteRecordKey(data(e));
    if (status != kStatusOk) {
      const bool numbered = dataLength(e) >= 1 + uint32_t(width) && width >= 2 && width <= 4;
      logFailure(dataLength(e) > 0 ? data(e)[0] : 0,
                 numbered ? static_cast<int32_t>(KeyNumberAt(width, data(e) + 1)) : 0, adding,
                 status);
    }
  }
  if (term != kNoChangeEntry) finish();
  if (writer) {
    // Terms the writer still holds are lost with it when they fail: no
    // one term is named.
    term = kNoChangeEntry;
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
// budget is used up.
template <class Apply>
void applyEachFile(ChangeList PendingIndexChanges::*which, int64_t remaining, bool syncToDisk,
                   Apply apply) {
  for (PendingIndexChanges* p = chain; p != nullptr && remaining > 0; p = p->next_) {
    ChangeList& list = p->*which;
    if (list.first == kNoChangeEntry) continue;
    DataFile* file = p->file_;
    file->addRef();
    (void)DataFile::flushIfWritten(file, syncToDisk);
    apply(*p, list, &remaining);
    afterApplying(*p, list, syncToDisk);
    DataFile::release(file);
  }
}

// ApplyPendingChanges; syncToDisk false for the applications a save makes
// room with, which leave the OS buffers to the poller's flush rounds: a
// sync there would stall every few hundred saves of a bulk load.
void applySorted(int64_t remaining, bool syncToDisk) {
  applyEachFile(&PendingIndexChanges::sortedList_, remaining, syncToDisk,
                [](PendingIndexChanges& changes, ChangeList& list, int64_t* budget) {
                  const uint32_t taken = applyList(changes, list, budget);
                  arena.outstandingB -= std::min(arena.outstandingB, taken);
                });
}

void sortNewEntries(bool syncToDisk);

// Applies every file's new entries in sortedEntryOrder's order where they
// lie in region A: all of them are applied at once, so copying them into
// region B first (as sortNewEntries does for the applications a little at
// a time) would only cost a second arena's worth of memory. The same
// changes reach each writer in the same order as through region B. Region
// A holds far fewer bytes than kApplyEverything, so every file is reached.
// REQUIRES: region B empty.
void applyNewInOrder() {
  applyEachFile(
      &PendingIndexChanges::newList_, kApplyEverything, true,
      [](PendingIndexChanges& changes, ChangeList& list, int64_t* budget) {
        static const SortedOrder kNone;
        OrderedEntries entries(changes.hold_ ? kNone : sortedEntryOrder(list.first, list.bytes));
        (void)applyEntries(changes, entries, budget);
        list.first = kNoChangeEntry;
        list.bytes = 0;
      });
  for (const PendingIndexChanges* p = chain; p != nullptr; p = p->next_) {
    if (p->newList_.first != kNoChangeEntry) return;  // queued meanwhile: region A stays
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
  if (changes == nullptr || length == 0 || length > 255 || dataBytesLength > kChangeDataMask)
    return 0;
  if (!haveArena()) return 0;
  const uint32_t size = ChangeEntrySize(length, dataBytesLength);
  if (uint64_t{arena.usedA} + size > arena.region && !growRegions()) {
    applySorted(kApplyEverything, false);
    sortNewEntries(false);
  }
  const int64_t excess = int64_t{arena.outstandingB} + arena.usedA + size - arena.region;
  if (excess > 0 && !growRegions()) applySorted(std::max<int64_t>(2 * excess, kLeastRelief), false);

  const uint32_t e = arena.usedA;
  uint8_t* p = at(e);
  p[kChangeKeyLengthOffset] = static_cast<uint8_t>(length);
  p[kChangeFlagsOffset] = static_cast<uint8_t>((flag & (kChangeAdd | kChangeCarried)) |
                                               (dataBytesLength & kChangeDataMask));
  std::memcpy(p + kChangeKeyOffset, keyBytes, length);
  if (dataBytesLength != 0) std::memcpy(p + kChangeKeyOffset + length, dataBytes, dataBytesLength);
  setNext(e, changes->newList_.first);
  changes->newList_.first = e;
  changes->newList_.bytes += size;
  arena.usedA += size;
  settleFileUse(*changes, changes->newList_);
  return 1;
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
  for (PendingIndexChanges* p = chain; p != nullptr; p = p->next_) {
    static const SortedOrder kNone;
    const SortedOrder& sorted =
        p->hold_ ? kNone : sortedEntryOrder(p->newList_.first, p->newList_.bytes);
    // Copied in their new order into region B, each linked to the next;
    // region A is read out of order, so the entries a few places ahead are
    // fetched while one is copied.
    constexpr size_t kFetchAhead = 8;
    const uint32_t head = sorted.empty() ? kNoChangeEntry : arena.regionB + written;
    uint32_t bytes = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (i + kFetchAhead < sorted.size()) __builtin_prefetch(at(sorted[i + kFetchAhead].entry));
      const uint32_t e = sorted[i].entry;
      const uint32_t size = sizeOf(e);
      const uint32_t copy = arena.regionB + written;
      std::memcpy(at(copy), at(e), size);
      setNext(copy, i + 1 < sorted.size() ? copy + size : kNoChangeEntry);
      written += size;
      bytes += size;
    }
    p->sortedList_.first = head;
    p->sortedList_.bytes = bytes;
    p->newList_.first = kNoChangeEntry;
    p->newList_.bytes = 0;
    settleFileUse(*p, p->sortedList_);
    settleFileUse(*p, p->newList_);
  }
  arena.usedA = 0;
  arena.outstandingB = written;
}

// An open database with records written since its last flush, or null.
DataFile* writtenDatabase() {
  for (PooledBlockFile* f = OpenFileListHead(); f != nullptr; f = f->next_) {
    auto* file = dynamic_cast<DataFile*>(f);
    if (file != nullptr && (file->fileFlags_ & kFileRecordWritten)) return file;
  }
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
  ChangeList fresh = takeMatching(changes->newList_);
  fresh.first = sortEntries(fresh.first, fresh.bytes);
  unlimited = kApplyEverything;
  // Their bytes stay counted in region A until the next sort.
  (void)applyList(*changes, fresh, &unlimited);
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
