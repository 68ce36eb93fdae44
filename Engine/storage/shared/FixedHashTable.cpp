/*
 * Keeps fixed-size records in one heap array, reached by hashing the key and stepping forward slot
 * by slot, wrapping at the end. Insertion first makes room, then probes, marking the used slots it
 * steps over; lookup relies on those marks to stop early. Both must therefore use the same hash
 * and the same order of steps. init() has to set the record shape before the first insertion.
 */
#include "Engine/storage/shared/FixedHashTable.h"

#include <cstdlib>
#include <cstring>

namespace norvane {

namespace {

constexpr uint8_t kSlotEmpty = 0;
constexpr uint8_t kSlotUsed = 1;
constexpr uint8_t kSlotProbedPast = 2;

bool isGoodCapacity(int64_t c) { return c % 2 != 0 && c % 3 != 0 && c % 5 != 0 && c % 7 != 0; }

}  // namespace

FixedHashTable::~FixedHashTable() { clear(); }

void FixedHashTable::init(int32_t keyLength, int32_t valueLength) {
  clear();
  keyLength_ = keyLength;
  valueLength_ = valueLength;
  slotSize_ = keyLength + valueLength + 1;
}

int32_t FixedHashTable::hash(const uint8_t* key) const {
  if (keyLength_ < 1 || key == nullptr) return 0;
  uint32_t h = 0;
  for (int32_t i = 0; i < keyLength_; ++i) {
    uint32_t high = static_cast<uint32_t>(static_cast<int32_t>(h) >> 24);  // sign copied
    h = (h << 8) + (high * 314159u + key[i]);
  }
  return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

uint8_t* FixedHashTable::find(const uint8_t* key) const {
  if (key == nullptr || capacity_ == 0) return nullptr;
  int32_t index = hash(key) % capacity_;
  for (int32_t probes = 0; probes < capacity_; ++probes) {
    uint8_t* s = slot(slots_, index);
    if (s[0] == kSlotEmpty) return nullptr;
    if (std::memcmp(s + 1, key, keyLength_) == 0) return s + 1 + keyLength_;
    // No insertion has stepped past this slot, so the key cannot lie further on and the search
    // ends before an empty slot.
    if (s[0] == kSlotUsed) return nullptr;
    if (++index == capacity_) index = 0;
  }
  return nullptr;
}

int FixedHashTable::insert(const uint8_t* key, const uint8_t* value) {
  if (key == nullptr || value == nullptr) return 0;
  // Room is made before the key is looked for, so a repeated key can enlarge the table too. If
  // growth fails, the entry still goes into the old array when a slot is free.
  grow(static_cast<int64_t>(count_) + 1);
  if (capacity_ == 0) return 0;
  int placed = place(slots_, capacity_, key, value);
  if (placed == 2) {
    ++count_;
    return 1;
  }
  return placed;
}

// 2 when stored in an empty slot, 1 when the key was there, 0 when full.
int FixedHashTable::place(uint8_t* slots, int32_t capacity, const uint8_t* key,
                          const uint8_t* value) {
  int32_t index = hash(key) % capacity;
  for (int32_t probes = 0; probes < capacity; ++probes) {
    uint8_t* s = slot(slots, index);
    if (s[0] == kSlotEmpty) {
      s[0] = kSlotUsed;
      std::memcpy(s + 1, key, keyLength_);
      std::memcpy(s + 1 + keyLength_, value, valueLength_);
      return 2;
    }
    if (std::memcmp(s + 1, key, keyLength_) == 0) return 1;
    s[0] = kSlotProbedPast;
    if (++index == capacity) index = 0;
  }
  return 0;
}

int32_t FixedHashTable::capacityFor(int64_t n, int32_t capacity) {
  // Keeps the table under half full. At capacity 23, n = 11 stays (22 < 23); n = 12 searches up
  // from 48 and takes 53, since 49 and 51 divide by 7 and 3.
  if (2 * n < capacity) return capacity;
  int64_t c = 4 * n > 20 ? 4 * n : 20;
  while (!isGoodCapacity(c)) ++c;
  return c > INT32_MAX ? 0 : static_cast<int32_t>(c);
}

bool FixedHashTable::grow(int64_t n) {
  int32_t capacity = capacityFor(n, capacity_);
  if (capacity == capacity_) return true;
  if (capacity == 0) return false;
  uint8_t* slots = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity), slotSize_));
  if (slots == nullptr) return false;
  for (int32_t i = 0; i < capacity_; ++i) {
    uint8_t* s = slot(slots_, i);
    if (s[0] != kSlotEmpty) place(slots, capacity, s + 1, s + 1 + keyLength_);
  }
  // Pointers that find() returned lead into this array and are invalid from here on.
  std::free(slots_);
  slots_ = slots;
  capacity_ = capacity;
  return true;
}

void FixedHashTable::clear() {
  std::free(slots_);
  slots_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

}  // namespace norvane
