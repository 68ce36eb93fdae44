#pragma once
// The new changes of one file's queue, grouped by term as they are queued:
// a hash table of the distinct term keys, each term holding its changes in
// queue order in a chain of chunks that double in size (a term of one
// change holds it itself). Applying them needs no sort of the whole queue:
// only the distinct terms are sorted, and then each term's own changes,
// which a bulk load mostly queues in order already.
//
// A change is one 64-bit word: data of up to kShortChangeData bytes
// zero-padded and big-endian in the high seven bytes, then its length, a
// removal bit, the carried bit and a bit for data kept aside (longer data,
// whose word holds its place in a byte store instead). For data kept in the
// word, ordering the words orders the changes by data bytes, then length
// (the shorter first), then an addition before a removal.
//
// Changes are first staged a few hundred at a time and then placed in the
// table together, the table memory they reach fetched in passes before any
// is placed: a load's terms lie scattered over tables of megabytes.
//
// REQUIRES: one thread (the engine's window thread).

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/ReservedMemory.h"

namespace norvane {

inline constexpr uint32_t kShortChangeData = 7;

// One change as the application takes it.
struct QueuedChange {
  const uint8_t* data;
  uint32_t dataLength;
  bool add;
  bool carried;
};

class QueuedTerms {
 public:
  QueuedTerms() = default;
  QueuedTerms(const QueuedTerms&) = delete;
  QueuedTerms& operator=(const QueuedTerms&) = delete;

  // Queues one change (kChangeAdd and kChangeCarried of flags); false for
  // a key of 0 or above 255 bytes or data above 255, or when no memory is
  // left for longer data, and nothing is queued then. A change staged but
  // not placed for want of memory is counted (takeLost).
  bool add(const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t dataLength,
           uint8_t flags) {
    return add(key, keyLength, nullptr, 0, data, dataLength, flags);
  }
  // The same for a key given in two pieces, head then rest (a field prefix
  // and a word's key): they are put together where the change is staged.
  bool add(const uint8_t* head, uint32_t headLength, const uint8_t* rest, uint32_t restLength,
           const uint8_t* data, uint32_t dataLength, uint8_t flags);
  // The word add makes of a change of data of kShortChangeData bytes at
  // most, and the same word with another first data byte (of data of one
  // byte at least): a caller that
  // queues many changes of one data but for its first byte makes the word
  // once.
  static uint64_t shortChange(const uint8_t* data, uint32_t dataLength, uint8_t flags);
  static uint64_t withFirstDataByte(uint64_t change, uint8_t byte) {
    return (change & ~(uint64_t{0xFF} << 56)) | uint64_t{byte} << 56;
  }
  // add of a change made by shortChange; false as add.
  bool addShort(const uint8_t* head, uint32_t headLength, const uint8_t* rest, uint32_t restLength,
                uint64_t change);
  // True when no term holds a change.
  bool empty() const { return liveTerms_ == 0 && staged_ == 0; }
  // The changes lost for want of memory since the last call.
  uint32_t takeLost();

  // The terms holding changes whose key begins with the prefix (all of
  // them for an empty one), in key order (byte order, a key before the
  // longer keys it begins). The other calls below take terms it gave.
  void termsInOrder(const uint8_t* prefix, uint32_t prefixLength, std::vector<uint32_t>* terms);
  const uint8_t* key(uint32_t term) const { return keyBytes_.data() + terms_[term].keyAt; }
  uint32_t keyLength(uint32_t term) const { return terms_[term].keyLength; }
  // The key bytes of every term queued since the last clear, dropped ones
  // too: at least those of the terms termsInOrder gives.
  size_t keyBytes() const { return keyBytes_.size(); }
  // The term's changes in the order they are applied: data, then an
  // addition before a removal; equal ones in queue order.
  void changesInOrder(uint32_t term, std::vector<uint64_t>* changes) const {
    collectChanges(&term, 1, changes);
    orderChanges(term, changes);
  }
  // The changes of count terms, changes[i] those of terms[i] in queue
  // order: the terms' chains are walked side by side, a chunk of each at a
  // time, so that the reads of their chunks, scattered over the pool and
  // each found only from the one before, wait for memory together.
  void collectChanges(const uint32_t* terms, size_t count, std::vector<uint64_t>* changes) const;
  // A term's changes as collectChanges gave them put in the order of
  // changesInOrder.
  void orderChanges(uint32_t term, std::vector<uint64_t>* changes) const;
  // Fetches a term from memory ahead of its turn: the term itself, and
  // with its chunk also its first chunk (fetch the term first).
  void prefetch(uint32_t term, bool chunk) const {
    if (!chunk) {
      __builtin_prefetch(&terms_[term]);
      return;
    }
    if (terms_[term].count > 1) __builtin_prefetch(pool() + terms_[term].first);
    __builtin_prefetch(keyBytes_.data() + terms_[term].keyAt);
  }
  // A change word of changesInOrder; data of the word itself is written to
  // buffer (kShortChangeData bytes), other data is pointed to where it lies.
  QueuedChange decode(uint64_t change, uint8_t* buffer) const;
  // When every change of changesInOrder's words is an addition of data of
  // one length kept in its word: their data one after another in keys
  // (resized to hold them, with room to spare), *dataLength their length.
  // False (keys unspecified) otherwise.
  static bool packAdditions(const std::vector<uint64_t>& changes, std::vector<uint8_t>* keys,
                            uint32_t* dataLength);
  // The term's changes are dropped (a later change of its key starts it
  // again).
  void drop(uint32_t term);
  // Every change dropped and the memory given back.
  void clear();

 private:
  struct Term {
    uint64_t prefix;  // the first eight key bytes (bigEndianFromEight)
    uint32_t hash;
    uint32_t keyAt;  // in keyBytes_
    // The chunks of its changes, in words of the pool: the first, and the
    // one changes are appended to. A term of one change (most of a load's)
    // holds it here instead (only), and takes chunks from its second.
    uint32_t first;
    uint32_t last;
    uint32_t count;  // changes; 0 when dropped
    uint8_t keyLength;
    bool hasLongData;
  };
  // Stages a change word under its key, given in two pieces.
  void stage(const uint8_t* head, uint32_t headLength, const uint8_t* rest, uint32_t restLength,
             uint64_t change);
  // Places the staged changes in the table.
  void placeStaged();
  // Reserves the terms', keys' and slots' address space for the most the
  // queue's room can take.
  bool reserveTables();
  // Found in the slots, or added at the free slot the probe ended at.
  uint32_t findOrAdd(const uint8_t* key, uint32_t keyLength, uint32_t hash, uint64_t prefix);
  uint32_t addTerm(const uint8_t* key, uint32_t keyLength, uint32_t hash, uint64_t prefix,
                   size_t slot);
  void append(Term& term, uint64_t change);
  static uint64_t only(const Term& term) { return uint64_t{term.last} << 32 | term.first; }
  // The term's last chunk full: a new one, twice as large, linked after it.
  void appendChunk(Term& term);
  uint32_t newChunk(uint32_t capacity);

  // The tables grow in place, in address space reserved once, so that
  // growing copies nothing and fills no memory twice: a load's tables take
  // megabytes, and fresh memory is what it mostly pays for.
  ReservedArray<Term> terms_;
  ReservedArray<uint8_t> keyBytes_;
  ReservedArray<uint32_t> slots_;  // term index + 1, 0 when free
  uint64_t* pool() const { return reinterpret_cast<uint64_t*>(poolMemory_.data()); }

  // Chunks: a head word (next chunk, changes held, room), then the changes.
  // Word 0 is never a chunk, so that 0 ends a chain. Address space for the
  // most the queue's room can take is reserved at once, so that the pool
  // grows without copying what it holds.
  ReservedMemory poolMemory_;
  size_t poolWords_ = 0;
  std::vector<uint8_t> longData_;  // {length, bytes} of data kept aside
  uint32_t liveTerms_ = 0;
  uint32_t lost_ = 0;
  // Staged changes: their words, hashes and keys (in stagedKeys_).
  static constexpr uint32_t kStagedChanges = 256;
  struct Staged {
    uint64_t change;
    uint64_t prefix;
    uint32_t hash;
    uint16_t keyAt;
    uint8_t keyLength;
  };
  Staged stage_[kStagedChanges];
  // Eight bytes past the most the keys take, so that a key's bytes are
  // read eight at a time; zero, so that every byte read is defined.
  uint8_t stagedKeys_[kStagedChanges * 255 + sizeof(uint64_t)] = {};
  uint32_t staged_ = 0;
  uint32_t stagedKeyBytes_ = 0;
};

}  // namespace norvane
