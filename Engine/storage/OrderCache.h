#pragma once
// The sequence cache of a database: per list of sort keys the database was
// ordered by, the finished order as a tree of record numbers, reused until
// a record change touches one of its fields. The first entry is the custom
// sequence (the default order the format file names); the others are the
// most recently used orders, at most ten entries in all.
//
// Table (16-bit words, little-endian when stored, no gaps), per entry:
//     n            number of sort keys (0 ends the table)
//     n words      the sort keys: bits 0 to 11 the field number, bit 15
//                  (0x8000) descending
//     state        signed: -1 no order stored, 0 stale, 1 current
//     3 words      the order tree's address: offset byte, 32-bit sector
//                  little-endian, one byte 0
// The table ends at its length, at an entry with n = 0, or where an entry
// would reach past the length.
//
// Stored as a large object (the table can pass the 255 bytes of an item);
// its address is kept in the information item.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

inline constexpr uint32_t kMaxOrderEntries = 10;
inline constexpr uint16_t kSortDescending = 0x8000;
inline constexpr uint16_t kSortFieldMask = 0x0FFF;
inline constexpr int16_t kOrderNone = -1;
inline constexpr int16_t kOrderStale = 0;
inline constexpr int16_t kOrderCurrent = 1;
inline constexpr uint16_t kOrderAbsentState = 65535;
inline constexpr uint32_t kOrderEntryExtraWords = 5;
inline constexpr uint32_t kChangedFieldBytes = 512;  // one bit per field 0 to 4,095
// A stored table longer than this is taken as damaged.
inline constexpr uint32_t kMaxStoredOrderCacheBytes = 65536;

// Frees the order tree at an address (its owner knows the tree's shape).
using OrderTreeFreer = Status (*)(void* context, DiskAddress tree);
// Copies an order tree into a rebuilt database; 0 with the copy's address.
using OrderTreeCopier = Status (*)(void* context, DiskAddress tree, DiskAddress* copy);

struct OrderEntryView {
  uint16_t n = 0;
  const uint16_t* keys = nullptr;
  int16_t state = kOrderNone;
  DiskAddress address;
};

class OrderCache {
 public:
  OrderCache() = default;

  // The first entry with exactly these keys: its word offset, -1 when none.
  int find(uint16_t n, const uint16_t* keys) const;
  // The entry's state and address; none: state 65535 and an empty address.
  void lookup(uint16_t n, const uint16_t* keys, uint16_t* state, DiskAddress* address) const;
  // Makes (n, keys) the first entry. An existing entry keeps its state for
  // a state below -1 and its address for a null one. 1, or 0 when the
  // table cannot grow (nothing changed).
  int setCustom(uint16_t n, const uint16_t* keys, int state, const DiskAddress* address);
  // The custom sequence read from the format file (n 0: none) becomes the
  // first entry with slot 0's tree: state 1 when slot 0 holds an item and
  // the header marks it used, 0 when it holds one otherwise, else -1.
  // With slot 0 empty, an entry of these keys that the cache already holds
  // keeps its state and tree. Nothing new needs storing, so dirty_ is left
  // as it was.
  void customFromFormatFile(uint16_t n, const uint16_t* keys, DiskAddress slotZero,
                            bool slotZeroUsed);
  // The first entry's keys (empty when the table is empty) and address.
  std::vector<uint16_t> customKeys() const;
  DiskAddress customAddress() const;
  // Records a newly built order (null: keys known, no order).
  int setTree(uint16_t n, const uint16_t* keys, const DiskAddress* address);
  // Moves the entry to the front (toFront) or just after the custom
  // sequence and keeps ten entries, freeing the trees of the rest. The
  // entry's new position, or -1 when it is absent.
  int promote(uint16_t n, const uint16_t* keys, bool toFront);
  // The order to start from for these keys: an exact entry with a stored
  // order, else the one agreeing on the longest leading run of fields
  // (directions ignored; the first wins ties). Empty when none.
  DiskAddress bestFor(uint16_t n, const uint16_t* keys) const;
  // Record saves mark the fields they changed.
  void markFieldChanged(uint16_t field);
  // Makes every current order over a marked field stale; clears the marks.
  void invalidateChanged();
  // Appends every entry of source (a rebuilt database's old cache), each
  // with its tree copied when it has one and the copy succeeds, else
  // with state -1.
  void copyFrom(const OrderCache& source, OrderTreeCopier copier, void* context);
  // Every entry as {n, n keys, state} (16-bit little-endian words); the
  // byte count, and only that when buffer is null.
  uint32_t list(uint8_t* buffer) const;
  // One log line per entry: "OrderCache(" keys ")=current" or "=old".
  void dump() const;
  std::vector<OrderEntryView> entries() const;

  // The stored form: a large object of the words. A cache that cannot be
  // read is left empty (and 0 answered with the reason's status).
  Status load(BlockFile* file, DiskAddress address);
  // Frees the object at *address and stores the table as a new one; an
  // empty table stores nothing. *address receives the new address.
  Status store(BlockFile* file, DiskAddress* address);

  void setTreeFreer(OrderTreeFreer freer, void* context) {
    freeTree_ = freer;
    treeContext_ = context;
  }

  std::vector<uint16_t> words_;  // the table; its size is the length
  uint8_t changedFields_[kChangedFieldBytes] = {};
  bool changedPending_ = false;
  bool customChanged_ = false;
  bool dirty_ = false;

 private:
  struct Place {
    uint32_t offset;
    uint16_t n;
  };
  std::vector<Place> places() const;
  static void putAddress(uint16_t* words, const DiskAddress* address);
  static DiskAddress getAddress(const uint16_t* words);
  bool sameKeys(uint32_t offset, uint16_t n, const uint16_t* keys) const;
  void moveEntry(uint32_t from, uint32_t words, uint32_t to);
  void freeTreeAt(uint32_t offset);

  OrderTreeFreer freeTree_ = nullptr;
  void* treeContext_ = nullptr;
};

}  // namespace norvane
