#include "Engine/storage/QueuedTerms.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/shared/BTreeBlock.h"

namespace norvane {

namespace {

// The low byte of a change word.
constexpr uint64_t kQueuedRemovalBit = 0x01;
constexpr uint32_t kQueuedLengthShift = 1;  // 3 bits: data of up to 7 bytes
constexpr uint64_t kQueuedCarriedBit = 0x10;
constexpr uint64_t kQueuedLongDataBit = 0x20;
// Chunk head words.
constexpr uint32_t kQueuedUsedShift = 32;
constexpr uint32_t kQueuedRoomShift = 48;
constexpr uint64_t kQueuedNextMask = 0xFFFFFFFF;
constexpr uint64_t kQueuedUsedMask = 0xFFFF;
// Chunks hold 3, 7, 15, ... changes, up to this many: a term of one change
// takes none (it holds the change itself), one of two or three changes
// four words, and a long run of a frequent term lies in chunks of 4 KB.
constexpr uint32_t kQueuedLargestChunkRoom = 511;
constexpr size_t kFirstTermSlots = 1024;
// A term's changes up to this many are sorted by insertion.
constexpr size_t kInsertionSortMost = 32;

// Up to eight bytes as the high bytes of a big-endian number, the rest
// zero. Built in a register from at most three loads: bytes stored one by
// one and read back as a word would wait for the stores, and a loop of
// single bytes costs a few instructions a byte.
uint64_t bigEndianBytes(const uint8_t* bytes, uint32_t length) {
  if (length >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap64(word);
  }
  uint64_t word = 0;
  uint32_t at = 0;
  if ((length & 4) != 0) {
    uint32_t four;
    std::memcpy(&four, bytes, sizeof four);
    word = uint64_t{__builtin_bswap32(four)} << 32;
    at = 4;
  }
  if ((length & 2) != 0) {
    uint16_t two;
    std::memcpy(&two, bytes + at, sizeof two);
    word |= uint64_t{__builtin_bswap16(two)} << (48 - 8 * at);
    at += 2;
  }
  if ((length & 1) != 0) word |= uint64_t{bytes[at]} << (56 - 8 * at);
  return word;
}

// Whether n bytes at a and b are the same, eight at a time: a key's bytes
// past its prefix are mostly fewer than eight, not worth a call.
bool sameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (x != y) return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The first length bytes (1 to 8) at bytes as the high bytes of a
// big-endian number, the rest zero, as bigEndianBytes makes it, from one
// load: eight bytes must be readable there. A key's first eight bytes so
// made (its prefix) order keys as CompareBytes does where two differ.
uint64_t bigEndianFromEight(const uint8_t* bytes, uint32_t length) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return __builtin_bswap64(word) & (~uint64_t{0} << (64 - 8 * length));
}

// The first and the last Word of n bytes (Word's size at most n, at least
// half of it), which between them cover all n.
template <typename Word>
void copyEnds(uint8_t* to, const uint8_t* from, uint32_t n) {
  Word first;
  Word last;
  std::memcpy(&first, from, sizeof first);
  std::memcpy(&last, from + n - sizeof last, sizeof last);
  std::memcpy(to, &first, sizeof first);
  std::memcpy(to + n - sizeof last, &last, sizeof last);
}

// Copies n bytes (at most 255) as words that may overlap, without a call
// or a string move, whose start costs more than the few to twenty bytes of
// a key.
void copyKeyBytes(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n >= 8) {
    for (uint32_t at = 0; at + 8 < n; at += 8) {
      uint64_t word;
      std::memcpy(&word, from + at, sizeof word);
      std::memcpy(to + at, &word, sizeof word);
    }
    uint64_t last;
    std::memcpy(&last, from + n - 8, sizeof last);
    std::memcpy(to + n - 8, &last, sizeof last);
  } else if (n >= 4) {
    copyEnds<uint32_t>(to, from, n);
  } else if (n >= 2) {
    copyEnds<uint16_t>(to, from, n);
  } else if (n == 1) {
    to[0] = from[0];
  }
}

// A hash of a term key from its prefix and the bytes after it, eight at a
// time (keys are mostly short); eight bytes past the key must be readable.
uint32_t termHash(const uint8_t* key, uint32_t length, uint64_t prefix) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
  uint64_t h = (length * kMultiplier ^ prefix) * kMultiplier;
  h ^= h >> 29;
  uint32_t at = 8;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, key + at, sizeof word);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  if (at < length) {
    h = (h ^ bigEndianFromEight(key + at, length - at)) * kMultiplier;
    h ^= h >> 29;
  }
  h *= kMultiplier;
  return static_cast<uint32_t>(h >> 32);
}

}  // namespace

bool QueuedTerms::add(const uint8_t* head, uint32_t headLength, const uint8_t* rest,
                      uint32_t restLength, const uint8_t* data, uint32_t dataLength,
                      uint8_t flags) {
  if (headLength > 255 || restLength > 255) return false;
  const uint32_t keyLength = headLength + restLength;
  if (keyLength == 0 || keyLength > 255) return false;
  if (dataLength <= kShortChangeData) {
    stage(head, headLength, rest, restLength, shortChange(data, dataLength, flags));
    return true;
  }
  uint64_t change = shortChange(nullptr, 0, flags);
  const size_t longBefore = longData_.size();
  try {
    if (dataLength > 255 || longBefore > (uint64_t{1} << 56)) return false;
    longData_.push_back(static_cast<uint8_t>(dataLength));
    longData_.insert(longData_.end(), data, data + dataLength);
    change |= uint64_t{longBefore} << 8 | kQueuedLongDataBit;
  } catch (const std::bad_alloc&) {
    longData_.resize(longBefore);
    return false;
  }
  stage(head, headLength, rest, restLength, change);
  return true;
}

uint64_t QueuedTerms::shortChange(const uint8_t* data, uint32_t dataLength, uint8_t flags) {
  // The data big-endian in the high seven bytes, the low byte clear.
  const uint64_t bits = ((flags & kChangeAdd) != 0 ? 0 : kQueuedRemovalBit) |
                        ((flags & kChangeCarried) != 0 ? kQueuedCarriedBit : 0);
  if (dataLength == 0) return bits;
  return bits | bigEndianBytes(data, dataLength) | uint64_t{dataLength} << kQueuedLengthShift;
}

bool QueuedTerms::addShort(const uint8_t* head, uint32_t headLength, const uint8_t* rest,
                           uint32_t restLength, uint64_t change) {
  if (headLength > 255 || restLength > 255) return false;
  const uint32_t keyLength = headLength + restLength;
  if (keyLength == 0 || keyLength > 255 || (change & kQueuedLongDataBit) != 0) return false;
  stage(head, headLength, rest, restLength, change);
  return true;
}

inline void QueuedTerms::stage(const uint8_t* head, uint32_t headLength, const uint8_t* rest,
                               uint32_t restLength, uint64_t change) {
  if (staged_ == kStagedChanges) placeStaged();
  // The key is put together where it is staged, and read from there.
  const uint32_t keyLength = headLength + restLength;
  uint8_t* key = stagedKeys_ + stagedKeyBytes_;
  copyKeyBytes(key, head, headLength);
  copyKeyBytes(key + headLength, rest, restLength);
  const uint64_t prefix = bigEndianFromEight(key, std::min<uint32_t>(keyLength, 8));
  const uint32_t hash = termHash(key, keyLength, prefix);
  stage_[staged_++] = {change, prefix, hash, static_cast<uint16_t>(stagedKeyBytes_),
                       static_cast<uint8_t>(keyLength)};
  stagedKeyBytes_ += keyLength;
}

uint32_t QueuedTerms::takeLost() {
  placeStaged();
  const uint32_t lost = lost_;
  lost_ = 0;
  return lost;
}

bool QueuedTerms::reserveTables() {
  // Every change takes at least ChangeEntrySize(1, 0) bytes of the queue's
  // room and adds at most one term, whose key bytes are fewer than its
  // change's; the slots double while more than half are taken. Where a
  // system refuses that much address space, a region of the first size is
  // what the arena is likely to have been given as well.
  for (const size_t room : {size_t{LargestChangeRegion()}, size_t{kChangeRegionBytes}}) {
    const size_t most = room / ChangeEntrySize(1, 0);
    if (terms_.reserve(most) && keyBytes_.reserve(room) &&
        slots_.reserve(std::max(kFirstTermSlots, 2 * std::bit_ceil(most))))
      return true;
  }
  terms_.release();
  keyBytes_.release();
  slots_.release();
  return false;
}

void QueuedTerms::placeStaged() {
  if (slots_.empty() && staged_ != 0) {
    if (!reserveTables()) {
      lost_ += staged_;
      staged_ = stagedKeyBytes_ = 0;
      return;
    }
    slots_.growZeroed(kFirstTermSlots);
  }
  // The table memory the staged changes reach is fetched in passes, each
  // reading what the one before fetched: their slots, then their terms,
  // then the terms' key bytes and last chunks, so that the fetches of a
  // pass overlap. What is fetched is only a hint: placing a change may
  // double the slots, and a slot may name a term of another key.
  const size_t mask = slots_.size() - 1;
  for (uint32_t i = 0; i < staged_; ++i) __builtin_prefetch(&slots_[stage_[i].hash & mask]);
  for (uint32_t i = 0; i < staged_; ++i) {
    const uint32_t listed = slots_[stage_[i].hash & mask];
    if (listed != 0) __builtin_prefetch(&terms_[listed - 1]);
  }
  for (uint32_t i = 0; i < staged_; ++i) {
    const uint32_t listed = slots_[stage_[i].hash & mask];
    if (listed == 0) continue;
    const Term& t = terms_[listed - 1];
    if (t.keyLength > sizeof t.prefix) __builtin_prefetch(keyBytes_.data() + t.keyAt);
    if (t.count > 1) __builtin_prefetch(pool() + t.last);
  }
  for (uint32_t i = 0; i < staged_; ++i) {
    const Staged& c = stage_[i];
    try {
      const uint32_t t = findOrAdd(stagedKeys_ + c.keyAt, c.keyLength, c.hash, c.prefix);
      Term& term = terms_[t];
      if (term.count == 0) {
        term.first = static_cast<uint32_t>(c.change);
        term.last = static_cast<uint32_t>(c.change >> 32);
        term.hasLongData = false;
        ++liveTerms_;
      } else if (term.count == 1) {
        // The second change: the first leaves the term for a chunk with
        // room for both and one more.
        const uint64_t first = only(term);
        const uint32_t chunk = newChunk(3);
        term.first = term.last = chunk;
        append(term, first);
        append(term, c.change);
      } else {
        append(term, c.change);
      }
      term.hasLongData = term.hasLongData || (c.change & kQueuedLongDataBit) != 0;
      ++term.count;
    } catch (const std::bad_alloc&) {
      ++lost_;
    }
  }
  staged_ = stagedKeyBytes_ = 0;
}

// Inlined where the staged changes are placed: the probe is the path of
// nearly every change, adding a term the path of few.
inline uint32_t QueuedTerms::findOrAdd(const uint8_t* key, uint32_t keyLength, uint32_t hash,
                                       uint64_t prefix) {
  const size_t mask = slots_.size() - 1;
  size_t slot = hash & mask;
  // Keys of equal length and first eight bytes differ only past those.
  constexpr uint32_t kInPrefix = sizeof(uint64_t);
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Term& t = terms_[slots_[slot] - 1];
    if (t.hash == hash && t.keyLength == keyLength && t.prefix == prefix &&
        (keyLength <= kInPrefix ||
         sameBytes(keyBytes_.data() + t.keyAt + kInPrefix, key + kInPrefix, keyLength - kInPrefix)))
      return slots_[slot] - 1;
  }
  return addTerm(key, keyLength, hash, prefix, slot);
}

__attribute__((noinline)) uint32_t QueuedTerms::addTerm(const uint8_t* key, uint32_t keyLength,
                                                        uint32_t hash, uint64_t prefix,
                                                        size_t slot) {
  const uint32_t index = static_cast<uint32_t>(terms_.size());
  // Refused before anything is added when either table is full.
  if (terms_.size() == terms_.most() || keyLength > keyBytes_.most() - keyBytes_.size())
    throw std::bad_alloc();
  terms_.push_back({prefix, hash, static_cast<uint32_t>(keyBytes_.size()), 0, 0, 0,
                    static_cast<uint8_t>(keyLength), false});
  keyBytes_.append(key, keyLength);
  slots_[slot] = index + 1;
  if (2 * terms_.size() > slots_.size()) {
    // Half full: twice the slots, in place (the new half is still zero),
    // every term placed again.
    const size_t before = slots_.size();
    slots_.growZeroed(2 * before);
    std::memset(slots_.data(), 0, before * sizeof(uint32_t));
    const size_t mask = slots_.size() - 1;
    for (uint32_t j = 0; j < terms_.size(); ++j) {
      size_t s = terms_[j].hash & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = j + 1;
    }
  }
  return index;
}

uint32_t QueuedTerms::newChunk(uint32_t room) {
  if (!poolMemory_) {
    // A change takes at least ChangeEntrySize(1, 0) bytes of the queue's
    // room, and its term's chunks at most four times that. Where a system
    // refuses that much address space, a region of the first size is what
    // the arena is likely to have been given as well.
    if (!poolMemory_.reserve(size_t{4} * LargestChangeRegion()) &&
        !poolMemory_.reserve(size_t{4} * kChangeRegionBytes))
      throw std::bad_alloc();
    poolWords_ = 1;  // word 0 ends chains
  }
  const size_t at = poolWords_;
  if (at + room + 1 > std::min<size_t>(kQueuedNextMask, poolMemory_.size() / sizeof(uint64_t)))
    throw std::bad_alloc();
  poolWords_ += room + 1;
  pool()[at] = uint64_t{room} << kQueuedRoomShift;
  return static_cast<uint32_t>(at);
}

inline void QueuedTerms::append(Term& term, uint64_t change) {
  uint64_t head = pool()[term.last];
  if ((head >> kQueuedUsedShift & kQueuedUsedMask) == head >> kQueuedRoomShift) {
    appendChunk(term);
    head = pool()[term.last];
  }
  const uint32_t used = static_cast<uint32_t>(head >> kQueuedUsedShift & kQueuedUsedMask);
  pool()[term.last + 1 + used] = change;
  pool()[term.last] = head + (uint64_t{1} << kQueuedUsedShift);
}

__attribute__((noinline)) void QueuedTerms::appendChunk(Term& term) {
  const uint32_t room = static_cast<uint32_t>(pool()[term.last] >> kQueuedRoomShift);
  const uint32_t chunk = newChunk(std::min(2 * room + 1, kQueuedLargestChunkRoom));
  pool()[term.last] |= chunk;
  term.last = chunk;
}

void QueuedTerms::termsInOrder(const uint8_t* prefix, uint32_t prefixLength,
                               std::vector<uint32_t>* terms) {
  placeStaged();
  // Sorted by their first 24 key bytes, held in the entries sorted, so
  // that comparing reads no term: only keys that share those bytes and run
  // past them (package names of one family) are compared further, from
  // the key bytes the entry points to. Zero padding orders a key before
  // the longer keys it begins, as CompareBytes does.
  constexpr uint32_t kWords = 3;
  constexpr uint32_t kInWords = kWords * sizeof(uint64_t);
  struct Placed {
    uint64_t words[kWords];  // key bytes big-endian, zero-padded
    uint32_t keyAt;
    uint32_t keyLength;
    uint32_t term;
  };
  // Megabytes in a load: on large pages.
  std::vector<Placed, LargePageAllocator<Placed>> placed;
  placed.reserve(liveTerms_);
  for (uint32_t t = 0; t < terms_.size(); ++t) {
    const Term& term = terms_[t];
    if (term.count == 0) continue;
    const uint8_t* k = keyBytes_.data() + term.keyAt;
    if (prefixLength != 0 &&
        (term.keyLength < prefixLength || std::memcmp(k, prefix, prefixLength) != 0))
      continue;
    Placed p{{term.prefix}, term.keyAt, term.keyLength, t};
    for (uint32_t w = 1; w < kWords && 8 * w < term.keyLength; ++w)
      p.words[w] = bigEndianBytes(k + 8 * w, std::min<uint32_t>(term.keyLength - 8 * w, 8));
    placed.push_back(p);
  }
  const uint8_t* const keys = keyBytes_.data();
  std::sort(placed.begin(), placed.end(), [keys](const Placed& a, const Placed& b) {
    for (uint32_t w = 0; w < kWords; ++w) {
      if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
    }
    if (a.keyLength <= kInWords || b.keyLength <= kInWords) return a.keyLength < b.keyLength;
    return CompareBytes(keys + a.keyAt + kInWords, a.keyLength - kInWords,
                        keys + b.keyAt + kInWords, b.keyLength - kInWords) < 0;
  });
  terms->clear();
  terms->reserve(placed.size());
  for (const Placed& p : placed) terms->push_back(p.term);
}

void QueuedTerms::collectChanges(const uint32_t* terms, size_t count,
                                 std::vector<uint64_t>* changes) const {
  constexpr size_t kSideBySide = 64;
  uint32_t at[kSideBySide];
  for (size_t from = 0; from < count; from += kSideBySide) {
    const size_t n = std::min(count - from, kSideBySide);
    bool more = false;
    for (size_t i = 0; i < n; ++i) {
      const Term& term = terms_[terms[from + i]];
      changes[from + i].clear();
      at[i] = term.count > 1 ? term.first : 0;
      if (term.count == 1) changes[from + i].push_back(only(term));
      more = more || at[i] != 0;
    }
    while (more) {
      more = false;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t c = at[i];
        if (c == 0) continue;
        const uint64_t head = pool()[c];
        const uint32_t used = static_cast<uint32_t>(head >> kQueuedUsedShift & kQueuedUsedMask);
        changes[from + i].insert(changes[from + i].end(), pool() + c + 1, pool() + c + 1 + used);
        at[i] = static_cast<uint32_t>(head & kQueuedNextMask);
        more = more || at[i] != 0;
      }
    }
  }
}

void QueuedTerms::orderChanges(uint32_t t, std::vector<uint64_t>* changes) const {
  const Term& term = terms_[t];
  if (changes->size() < 2) return;
  if (term.hasLongData) {
    std::stable_sort(changes->begin(), changes->end(), [this](uint64_t a, uint64_t b) {
      uint8_t bufferA[kShortChangeData];
      uint8_t bufferB[kShortChangeData];
      const QueuedChange x = decode(a, bufferA);
      const QueuedChange y = decode(b, bufferB);
      const int c = CompareBytes(x.data, x.dataLength, y.data, y.dataLength);
      return c != 0 ? c < 0 : (x.add && !y.add);
    });
    return;
  }
  // The carried bit takes no part in the order.
  auto order = [](uint64_t change) { return change & ~kQueuedCarriedBit; };
  // A bulk load queues a term's records in one direction: its changes are
  // often in order already, or in strictly the reverse order.
  bool ascending = true;
  bool descending = true;
  for (size_t i = 1; i < changes->size() && (ascending || descending); ++i) {
    const uint64_t before = order((*changes)[i - 1]), now = order((*changes)[i]);
    ascending = ascending && before <= now;
    descending = descending && before > now;
  }
  if (ascending) return;
  if (descending) {
    std::reverse(changes->begin(), changes->end());
    return;
  }
  std::vector<uint64_t>& c = *changes;
  if (c.size() <= kInsertionSortMost) {
    // Few: an insertion sort, stable and without memory of its own.
    for (size_t i = 1; i < c.size(); ++i) {
      const uint64_t moved = c[i];
      size_t j = i;
      for (; j > 0 && order(c[j - 1]) > order(moved); --j) c[j] = c[j - 1];
      c[j] = moved;
    }
    return;
  }
  // A load queues each ordinal's records rising, the ordinals mixed: when
  // the changes of every leading data byte are in order, placing them by
  // that byte, in their order, sorts them.
  size_t counts[257] = {};
  uint64_t lastOf[256];
  bool eachInOrder = true;
  for (const uint64_t w : c) {
    const uint32_t b = static_cast<uint32_t>(w >> 56);
    if (counts[b + 1] != 0 && order(lastOf[b]) > order(w)) eachInOrder = false;
    lastOf[b] = w;
    ++counts[b + 1];
  }
  if (!eachInOrder) {
    std::stable_sort(c.begin(), c.end(),
                     [&](uint64_t a, uint64_t b) { return order(a) < order(b); });
    return;
  }
  for (size_t b = 1; b < 257; ++b) counts[b] += counts[b - 1];
  std::vector<uint64_t> placed(c.size());
  for (const uint64_t w : c) placed[counts[w >> 56]++] = w;
  c.swap(placed);
}

QueuedChange QueuedTerms::decode(uint64_t change, uint8_t* buffer) const {
  const bool add = (change & kQueuedRemovalBit) == 0;
  const bool carried = (change & kQueuedCarriedBit) != 0;
  if ((change & kQueuedLongDataBit) != 0) {
    const uint8_t* at = longData_.data() + (change >> 8);
    return {at + 1, at[0], add, carried};
  }
  const uint32_t length = static_cast<uint32_t>(change >> kQueuedLengthShift & 7);
  for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(change >> (56 - 8 * i));
  return {buffer, length, add, carried};
}

bool QueuedTerms::packAdditions(const std::vector<uint64_t>& changes, std::vector<uint8_t>* keys,
                                uint32_t* dataLength) {
  if (changes.empty()) return false;
  constexpr uint64_t kKind =
      kQueuedRemovalBit | kQueuedLongDataBit | uint64_t{7} << kQueuedLengthShift;
  const uint64_t kind = changes[0] & kKind;
  const uint32_t length = static_cast<uint32_t>(kind >> kQueuedLengthShift);
  if ((kind & (kQueuedRemovalBit | kQueuedLongDataBit)) != 0 || length == 0) return false;
  for (const uint64_t change : changes) {
    if ((change & kKind) != kind) return false;
  }
  // Each word's bytes in memory order, eight at a time: the bytes past the
  // data are overwritten by the next key's.
  const size_t bytes = changes.size() * length;
  if (keys->size() < bytes + sizeof(uint64_t)) keys->resize(bytes + sizeof(uint64_t));
  uint8_t* out = keys->data();
  for (const uint64_t change : changes) {
    const uint64_t inOrder = __builtin_bswap64(change);
    std::memcpy(out, &inOrder, sizeof inOrder);
    out += length;
  }
  *dataLength = length;
  return true;
}

void QueuedTerms::drop(uint32_t t) {
  Term& term = terms_[t];
  if (term.count == 0) return;
  term.count = 0;
  term.first = term.last = 0;
  --liveTerms_;
}

void QueuedTerms::clear() {
  terms_.release();
  keyBytes_.release();
  slots_.release();
  poolMemory_.release();
  poolWords_ = 0;
  longData_ = {};
  liveTerms_ = 0;
  staged_ = stagedKeyBytes_ = 0;
}

}  // namespace norvane
