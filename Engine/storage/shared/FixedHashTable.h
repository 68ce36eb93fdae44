#pragma once
// A hash table of records with a key and a value of fixed lengths, in one
// slot array with linear probing. A slot is a state byte (0 empty, 1 used,
// 2 used and probed past by an insertion), the key, then the value.
// REQUIRES: external synchronisation.

#include <cstdint>

namespace norvane {

class FixedHashTable {
 public:
  FixedHashTable() = default;
  ~FixedHashTable();
  FixedHashTable(const FixedHashTable&) = delete;
  FixedHashTable& operator=(const FixedHashTable&) = delete;

  // Sets the record shape; the table must be empty.
  void init(int32_t keyLength, int32_t valueLength);

  // The hash of keyLength bytes of key; 0 when keyLength is below 1.
  int32_t hash(const uint8_t* key) const;

  // The stored value of key, or null.
  uint8_t* find(const uint8_t* key) const;

  // Stores key with value; 1 when stored or already present (the first
  // value stays), 0 when it could not be stored.
  int insert(const uint8_t* key, const uint8_t* value);

  bool isEmpty() const { return count_ == 0; }

  // Frees the slots; the table can be filled again.
  void clear();

  int32_t capacity() const { return capacity_; }
  int32_t count() const { return count_; }

  // The capacity that growth picks for n entries from a table of capacity.
  static int32_t capacityFor(int64_t n, int32_t capacity);

 private:
  uint8_t* slot(uint8_t* slots, int32_t index) const {
    return slots + static_cast<int64_t>(index) * slotSize_;
  }
  bool grow(int64_t n);
  // Probes for key in slots of capacity; stores it in the first empty slot.
  int place(uint8_t* slots, int32_t capacity, const uint8_t* key, const uint8_t* value);

  int32_t keyLength_ = 0;
  int32_t valueLength_ = 0;
  int32_t slotSize_ = 1;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  uint8_t* slots_ = nullptr;
};

}  // namespace norvane
