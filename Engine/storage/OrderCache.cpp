/*
 * Keeps finished sort orders in one flat vector of 16-bit words, where an entry's position is also
 * its rank: the first is the custom sequence, and promote cuts off what falls behind the tenth.
 * Methods find entries through places(), and the offsets it gives hold only until words_ is next
 * changed. Record saves mark fields, and invalidateChanged later turns the current orders over
 * them stale. The tree freer has to be set before trees are replaced or dropped, or their space is
 * not given back. load and store carry the words to and from the file, with dirty_ telling that
 * there is something to store.
 */
#include "Engine/storage/OrderCache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/MemHandle.h"

namespace norvane {

// Walks the table from the start and stops at the first entry that is empty or reaches past the
// end, so each place returned lies wholly inside words_.
std::vector<OrderCache::Place> OrderCache::places() const {
  std::vector<Place> out;
  const uint32_t length = static_cast<uint32_t>(words_.size());
  for (uint32_t at = 0; at < length;) {
    const uint16_t n = words_[at];
    // Added in 64 bits so that a large n cannot wrap. With n = 2 an entry needs 7 words: a table
    // of 7 holds it, while one of 6 ends before it.
    if (n == 0 || uint64_t{at} + n + kOrderEntryExtraWords > length) break;
    out.push_back({at, n});
    at += n + kOrderEntryExtraWords;
  }
  return out;
}

// Packs the offset byte and the 32-bit sector into three words. Offset 0x12 with sector 0x0A0B0C0D
// becomes 0x0D12, 0x0B0C, 0x000A. A null address is written as three zero words.
void OrderCache::putAddress(uint16_t* words, const DiskAddress* address) {
  const uint8_t offset = address == nullptr ? 0 : address->offsetByte;
  const uint32_t sector = address == nullptr ? 0 : address->sector;
  words[0] = static_cast<uint16_t>(offset | ((sector & 0xFF) << 8));
  words[1] = static_cast<uint16_t>(sector >> 8);
  words[2] = static_cast<uint16_t>(sector >> 24);
}

// The reverse of putAddress; the high byte of the third word is ignored.
DiskAddress OrderCache::getAddress(const uint16_t* words) {
  DiskAddress a;
  a.offsetByte = static_cast<uint8_t>(words[0] & 0xFF);
  a.sector =
      (uint32_t{words[0]} >> 8) | (uint32_t{words[1]} << 8) | (uint32_t{words[2] & 0xFFu} << 24);
  return a;
}

// Compares the key words whole, so the same field with another direction is a different key. The
// offset must come from places(), or the comparison could run past the table.
bool OrderCache::sameKeys(uint32_t offset, uint16_t n, const uint16_t* keys) const {
  return words_[offset] == n && std::equal(keys, keys + n, words_.begin() + offset + 1);
}

int OrderCache::find(uint16_t n, const uint16_t* keys) const {
  if (n == 0) return -1;
  for (const Place& p : places()) {
    if (sameKeys(p.offset, n, keys)) return static_cast<int>(p.offset);
  }
  return -1;
}

void OrderCache::lookup(uint16_t n, const uint16_t* keys, uint16_t* state,
                        DiskAddress* address) const {
  // A stored state of -1 also reads as 65535 here, so by the state alone a known entry without an
  // order looks the same as an absent one.
  const int at = find(n, keys);
  if (at < 0) {
    *state = kOrderAbsentState;
    *address = DiskAddress{};
    return;
  }
  *state = words_[at + 1 + n];
  *address = getAddress(&words_[at + 2 + n]);
}

// Moves the entry of `count` words at `from` so that it starts at `to`
// (to <= from); the entries between move down.
void OrderCache::moveEntry(uint32_t from, uint32_t count, uint32_t to) {
  // With entries at 0, 7 and 13 of 7, 6 and 6 words, moving the last one to 7 puts the second at
  // 13. No word is lost, and the table keeps its length.
  std::rotate(words_.begin() + to, words_.begin() + from, words_.begin() + from + count);
}

// Frees the tree but leaves the entry's words alone, so the caller must overwrite or drop the
// entry afterwards.
void OrderCache::freeTreeAt(uint32_t offset) {
  const uint16_t n = words_[offset];
  const DiskAddress tree = getAddress(&words_[offset + 2 + n]);
  if (freeTree_ != nullptr && tree.offsetByte != kOffsetNoItem) {
    // A tree not freed is unreachable space, which the next compaction takes back.
    (void)freeTree_(treeContext_, tree);
  }
}

// Moves an existing entry to the front or inserts a new one there, then writes its words. keys
// must not point into words_, because the move or the insert would shift them.
int OrderCache::setCustom(uint16_t n, const uint16_t* keys, int state, const DiskAddress* address) {
  if (n == 0) return 0;
  const int at = find(n, keys);
  int oldState = kOrderNone;
  DiskAddress oldAddress;
  if (at >= 0) {
    oldState = static_cast<int16_t>(words_[at + 1 + n]);
    oldAddress = getAddress(&words_[at + 2 + n]);
    if (state < kOrderNone) state = oldState;
    // oldAddress is a copy taken before the move, so it stays right when the words change place.
    if (address == nullptr) address = &oldAddress;
    moveEntry(static_cast<uint32_t>(at), n + kOrderEntryExtraWords, 0);
  } else {
    try {
      words_.insert(words_.begin(), n + kOrderEntryExtraWords, 0);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    // A new entry has no earlier state to keep, so the request to keep it turns into "no order".
    if (state < kOrderNone) state = kOrderNone;
    oldState = kOrderNone - 1;  // nothing to keep
    customChanged_ = true;
  }
  dirty_ = true;
  words_[0] = n;
  std::copy(keys, keys + n, words_.begin() + 1);
  // If the state is unchanged, only the address is written and customChanged_ stays false.
  if (!customChanged_ && state == oldState) {
    putAddress(&words_[2 + n], address);
  } else {
    words_[1 + n] = static_cast<uint16_t>(state);
    putAddress(&words_[2 + n], address);
    customChanged_ = true;
  }
  return 1;
}

void OrderCache::customFromFormatFile(uint16_t n, const uint16_t* keys, DiskAddress slotZero,
                                      bool slotZeroUsed) {
  if (n == 0) return;
  // A tree in slot 0 counts as current only if the header marks it used. One that is there but
  // unused is stale, and an empty slot gives -1.
  const int state = slotZero.offsetByte != kOffsetNoItem
                        ? (slotZeroUsed ? kOrderCurrent : kOrderStale)
                        : kOrderNone;
  const bool wasDirty = dirty_;
  if (slotZero.offsetByte == kOffsetNoItem && find(n, keys) >= 0) {
    // Storing the cache cleared slot 0: the entry read back from the stored
    // cache keeps its state and its tree.
    setCustom(n, keys, kOrderNone - 1, nullptr);
  } else {
    setCustom(n, keys, state, &slotZero);
  }
  // setCustom sets dirty_ whenever it changes the table, but what was just read from the format
  // file is no reason to store the cache.
  dirty_ = wasDirty;
}

std::vector<uint16_t> OrderCache::customKeys() const {
  const std::vector<Place> all = places();
  if (all.empty()) return {};
  return std::vector<uint16_t>(words_.begin() + 1, words_.begin() + 1 + all[0].n);
}

DiskAddress OrderCache::customAddress() const {
  const std::vector<Place> all = places();
  if (all.empty()) return DiskAddress{};
  return getAddress(&words_[2 + all[0].n]);
}

// Replaces the tree of an existing entry, or appends an entry at the end of the table. The old
// tree is freed first, so the address passed in must not be that of the tree already stored there.
int OrderCache::setTree(uint16_t n, const uint16_t* keys, const DiskAddress* address) {
  if (n == 0) return 0;
  int at = find(n, keys);
  if (at >= 0) {
    freeTreeAt(static_cast<uint32_t>(at));
  } else {
    // Entries after a broken end are dropped, so the new one is reachable.
    const std::vector<Place> all = places();
    // Entries with 2 and 1 keys take 7 and 6 words, so the end is 13. A new entry with 3 keys
    // starts there and the table grows to 21 words.
    const uint32_t end = all.empty() ? 0 : all.back().offset + all.back().n + kOrderEntryExtraWords;
    try {
      words_.resize(end);
      words_.resize(end + n + kOrderEntryExtraWords, 0);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    at = static_cast<int>(end);
    customChanged_ = true;
    // Starting from "no order" makes the check below see a change once a tree is recorded.
    words_[at + 1 + n] = static_cast<uint16_t>(kOrderNone);
  }
  dirty_ = true;
  words_[at] = n;
  std::copy(keys, keys + n, words_.begin() + at + 1);
  if (address == nullptr || address->offsetByte == kOffsetNoItem) {
    words_[at + 1 + n] = static_cast<uint16_t>(kOrderNone);
    putAddress(&words_[at + 2 + n], nullptr);
  } else {
    if (static_cast<int16_t>(words_[at + 1 + n]) != kOrderCurrent) customChanged_ = true;
    words_[at + 1 + n] = static_cast<uint16_t>(kOrderCurrent);
    putAddress(&words_[at + 2 + n], address);
  }
  return 1;
}

// The new position is 0 or 1, but an entry already at or before its target stays put and its own
// position is returned. Trimming to ten entries happens only after a move.
int OrderCache::promote(uint16_t n, const uint16_t* keys, bool toFront) {
  const std::vector<Place> all = places();
  const size_t target = toFront ? 0 : 1;
  size_t index = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (sameKeys(all[i].offset, n, keys)) {
      index = i;
      break;
    }
  }
  if (index == all.size()) return -1;
  if (index <= target) return static_cast<int>(index);
  moveEntry(all[index].offset, n + kOrderEntryExtraWords, all[target].offset);
  dirty_ = true;
  customChanged_ = true;
  // The offsets in all are out of date once entries have moved, so the places are read again.
  const std::vector<Place> moved = places();
  if (moved.size() > kMaxOrderEntries) {
    // The trees must be freed before the resize, because their addresses are in the words being
    // cut off.
    for (size_t i = kMaxOrderEntries; i < moved.size(); ++i) freeTreeAt(moved[i].offset);
    words_.resize(moved[kMaxOrderEntries].offset);
  }
  return static_cast<int>(target);
}

DiskAddress OrderCache::bestFor(uint16_t n, const uint16_t* keys) const {
  const int exact = find(n, keys);
  // A stale order is accepted as well, since any state from 0 up means that a tree exists.
  if (exact >= 0 && static_cast<int16_t>(words_[exact + 1 + n]) >= 0)
    return getAddress(&words_[exact + 2 + n]);
  DiskAddress best;
  uint32_t bestRun = 0;
  for (const Place& p : places()) {
    if (static_cast<int16_t>(words_[p.offset + 1 + p.n]) < 0) continue;
    uint32_t run = 0;
    // For the keys {3, 5, 7}, an entry {3, 9} agrees on one field and {0x8003, 5} on two, so the
    // second wins. The mask removes the direction bit.
    while (run < p.n && run < n &&
           (words_[p.offset + 1 + run] & kSortFieldMask) == (keys[run] & kSortFieldMask)) {
      ++run;
    }
    // Strictly greater, so the earlier entry wins a tie and an entry whose first field differs is
    // never chosen.
    if (run > bestRun) {
      bestRun = run;
      best = getAddress(&words_[p.offset + 2 + p.n]);
    }
  }
  return best;
}

void OrderCache::markFieldChanged(uint16_t field) {
  field &= kSortFieldMask;
  // One bit per field: field 13 sets bit 5 of byte 1. The mask keeps the field at 4,095 or below,
  // which is bit 7 of byte 511, the last one.
  changedFields_[field >> 3] |= static_cast<uint8_t>(1u << (field & 7));
  changedPending_ = true;
}

void OrderCache::invalidateChanged() {
  if (!changedPending_) return;
  for (const Place& p : places()) {
    uint16_t& state = words_[p.offset + 1 + p.n];
    // Only current orders can turn stale; entries that are stale already or have no order are left
    // alone.
    if (static_cast<int16_t>(state) < kOrderCurrent) continue;
    for (uint16_t i = 0; i < p.n; ++i) {
      const uint16_t field = words_[p.offset + 1 + i] & kSortFieldMask;
      if ((changedFields_[field >> 3] & (1u << (field & 7))) != 0) {
        state = static_cast<uint16_t>(kOrderStale);
        dirty_ = true;
        customChanged_ = true;
        break;
      }
    }
  }
  std::memset(changedFields_, 0, sizeof changedFields_);
  changedPending_ = false;
}

// Appends behind whatever this cache already holds. source must be another cache, because its
// views point into its words and growing words_ here would invalidate them.
void OrderCache::copyFrom(const OrderCache& source, OrderTreeCopier copier, void* context) {
  for (const OrderEntryView& e : source.entries()) {
    DiskAddress copy;
    int16_t state = kOrderNone;
    // Without a copier, or when the copy fails, the keys are still kept with state -1, so the list
    // of known sequences survives.
    if (e.state >= 0 && copier != nullptr && copier(context, e.address, &copy) == kStatusOk) {
      state = e.state;
    } else {
      copy = DiskAddress{};
    }
    try {
      const size_t at = words_.size();
      words_.resize(at + e.n + kOrderEntryExtraWords, 0);
      words_[at] = e.n;
      std::copy(e.keys, e.keys + e.n, words_.begin() + static_cast<long>(at) + 1);
      words_[at + 1 + e.n] = static_cast<uint16_t>(state);
      putAddress(&words_[at + 2 + e.n], &copy);
    } catch (const std::bad_alloc&) {
      return;
    }
    dirty_ = true;
    customChanged_ = true;
  }
}

// The key pointers refer to words_ itself, so the views are valid only until the table changes.
std::vector<OrderEntryView> OrderCache::entries() const {
  std::vector<OrderEntryView> out;
  for (const Place& p : places()) {
    out.push_back({p.n, &words_[p.offset + 1], static_cast<int16_t>(words_[p.offset + 1 + p.n]),
                   getAddress(&words_[p.offset + 2 + p.n])});
  }
  return out;
}

// Call it with null first to learn the size. An entry with 2 keys gives n, two keys and the state,
// which makes 8 bytes; the tree address is left out.
uint32_t OrderCache::list(uint8_t* buffer) const {
  uint32_t bytes = 0;
  auto put = [&](uint16_t w) {
    if (buffer != nullptr) {
      buffer[bytes] = static_cast<uint8_t>(w);
      buffer[bytes + 1] = static_cast<uint8_t>(w >> 8);
    }
    bytes += 2;
  };
  for (const OrderEntryView& e : entries()) {
    put(e.n);
    for (uint16_t i = 0; i < e.n; ++i) put(e.keys[i]);
    put(static_cast<uint16_t>(e.state));
  }
  return bytes;
}

void OrderCache::dump() const {
  for (const OrderEntryView& e : entries()) {
    std::string line = "OrderCache(";
    // At most ten keys are printed, and the last one shown gets the closing bracket even if the
    // entry has more.
    const uint16_t shown = std::min<uint16_t>(e.n, 10);
    for (uint16_t i = 0; i < shown; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "%d%c", static_cast<int16_t>(e.keys[i]),
                    i + 1 == shown ? ')' : ',');
      line += key;
    }
    line += "=";
    line += e.state != 0 ? "current" : "old";
    EngineLogPrintf(1, 0, "%s", line.c_str());
  }
}

Status OrderCache::load(BlockFile* file, DiskAddress address) {
  // Cleared before anything is read, so a failure further down leaves the cache empty.
  words_.clear();
  if (address.offsetByte == kOffsetNoItem) return kStatusOk;
  MemHandle handle;
  MemHandleInit(&handle);
  Status st = MemHandleOpen(&handle, file, address.offsetByte, address.sector);
  uint32_t size = 0;
  if (st == kStatusOk) st = MemHandleSize(&handle, &size);
  // The table is made of 16-bit words, so an odd byte count cannot be a valid one.
  if (st == kStatusOk && (size % 2 != 0 || size > kMaxStoredOrderCacheBytes))
    st = kStatusDamagedFormat;
  std::vector<uint8_t> bytes(size);
  if (st == kStatusOk && size != 0) st = MemHandleReadWrite(&handle, 0, bytes.data(), size, 1);
  if (st != kStatusOk) return st;
  words_.resize(size / 2);
  for (uint32_t i = 0; i < size / 2; ++i)
    words_[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return kStatusOk;
}

Status OrderCache::store(BlockFile* file, DiskAddress* address) {
  // Only whole entries are stored. The new object is written before the
  // old one is freed, so a failure leaves the stored cache as it was.
  const std::vector<Place> all = places();
  // The length comes from the last whole entry and not from words_.size(), so words after a broken
  // end are not written.
  const uint32_t length =
      all.empty() ? 0 : all.back().offset + all.back().n + kOrderEntryExtraWords;
  DiskAddress created;
  if (length != 0) {
    std::vector<uint8_t> bytes(2 * length);
    for (uint32_t i = 0; i < length; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(words_[i]);
      bytes[2 * i + 1] = static_cast<uint8_t>(words_[i] >> 8);
    }
    MemHandle handle;
    MemHandleInit(&handle);
    Status st = MemHandleCreate(&handle, file, 2 * length, &created);
    if (st != kStatusOk) return st;
    st = MemHandleReadWrite(&handle, 0, bytes.data(), 2 * length, 0);
    if (st != kStatusOk) {
      (void)MemHandleFree(&handle);  // the earlier failure is the one reported
      return st;
    }
  }
  // From here on the new object is the valid one. If freeing the old one fails, that status is
  // returned, but *address already names the new object. An empty table leaves an empty address.
  const DiskAddress old = *address;
  *address = created;
  dirty_ = false;
  if (old.offsetByte != kOffsetNoItem) return MemHandleFreeAt(file, old.offsetByte, old.sector);
  return kStatusOk;
}

}  // namespace norvane
