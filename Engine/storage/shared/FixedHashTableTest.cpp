/*
 * Pins down the table's observable behaviour: exact hash values, the insertions at which capacity
 * changes, and lookup among colliding keys. The expected numbers are fixed results of the hash and
 * growth rules, so a change to either shows up here even if every entry can still be found. Each
 * test builds its own table and shares no state with the others.
 */
#include "Engine/storage/shared/FixedHashTable.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(FixedHashTable, HashesAsStored) {
  FixedHashTable three;
  three.init(3, 0);
  EXPECT_EQ(three.hash(reinterpret_cast<const uint8_t*>("abc")), 6382179);
  FixedHashTable eight;
  eight.init(8, 20);
  const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Four 0xFF bytes make the hash 0xFFFFFFFF, so from the fifth byte on the copied sign matters:
  // the top byte counts as -1, not 255. The final sum 4005192352 loses its top bit and becomes
  // 1857708704.
  EXPECT_EQ(eight.hash(ones), 1857708704);
  FixedHashTable none;
  none.init(0, 4);
  EXPECT_EQ(none.hash(ones), 0);
}

struct Entry {
  uint8_t key[8];
  uint8_t value[20];
};

Entry entryFor(uint32_t n) {
  Entry e = {};
  std::memcpy(e.key, &n, sizeof n);
  e.key[7] = static_cast<uint8_t>(n * 7);
  std::memset(e.value, static_cast<int>(n & 0xFF), sizeof e.value);
  std::memcpy(e.value, &n, sizeof n);
  return e;
}

TEST(FixedHashTable, CapacitiesGrowAtTheirThresholdsAndEveryEntryIsFound) {
  FixedHashTable table;
  table.init(8, 20);
  EXPECT_EQ(table.capacity(), 0);
  EXPECT_TRUE(table.isEmpty());
  // The steps sit on both sides of each threshold: 26 entries fit in 53 slots (52 < 53), while the
  // 27th needs 54 and moves the table to 109.
  const struct {
    int insertion;
    int32_t capacity;
  } growth[] = {{1, 23}, {11, 23}, {12, 53}, {26, 53}, {27, 109}, {54, 109}, {55, 221}};
  std::vector<Entry> entries;
  int next = 0;
  for (const auto& step : growth) {
    while (next < step.insertion) {
      // Multiplying by an odd number modulo 2^32 keeps distinct inputs distinct, so no key repeats
      // and the count must reach 55.
      entries.push_back(entryFor(static_cast<uint32_t>(next) * 2654435761u));
      ASSERT_EQ(table.insert(entries.back().key, entries.back().value), 1);
      ++next;
    }
    EXPECT_EQ(table.capacity(), step.capacity) << "after insertion " << step.insertion;
  }
  EXPECT_EQ(table.count(), 55);
  for (const Entry& e : entries) {
    const uint8_t* value = table.find(e.key);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::memcmp(value, e.value, sizeof e.value), 0);
  }
  Entry absent = entryFor(12345);
  EXPECT_EQ(table.find(absent.key), nullptr);
  table.clear();
  EXPECT_EQ(table.capacity(), 0);
  EXPECT_EQ(table.find(entries[0].key), nullptr);
  // The record shape survives clear(), so no second init() is needed.
  EXPECT_EQ(table.insert(entries[0].key, entries[0].value), 1);
  EXPECT_EQ(table.capacity(), 23);
}

TEST(FixedHashTable, CapacitiesAreOddAndNotDivisibleBySmallPrimes) {
  int32_t capacity = 0;
  for (int64_t n = 1; n < 5000; ++n) {
    // Each result feeds the next call, as in a table that grows one entry at a time.
    capacity = FixedHashTable::capacityFor(n, capacity);
    ASSERT_GT(capacity, 2 * n);
    for (int p : {2, 3, 5, 7}) ASSERT_NE(capacity % p, 0) << capacity;
  }
}

TEST(FixedHashTable, PresentKeyKeepsItsFirstValue) {
  FixedHashTable table;
  table.init(3, 2);
  const uint8_t key[] = {'k', 'e', 'y'};
  const uint8_t first[] = {1, 1};
  const uint8_t second[] = {2, 2};
  EXPECT_EQ(table.insert(key, first), 1);
  EXPECT_EQ(table.insert(key, second), 1);
  EXPECT_EQ(table.count(), 1);
  ASSERT_NE(table.find(key), nullptr);
  EXPECT_EQ(table.find(key)[0], 1);
  EXPECT_EQ(table.insert(nullptr, first), 0);
  EXPECT_EQ(table.insert(key, nullptr), 0);
  EXPECT_EQ(table.find(nullptr), nullptr);
}

TEST(FixedHashTable, CollidingKeysAreFoundPastEachOther) {
  // One-byte keys whose hashes are equal modulo 23 share a first slot.
  FixedHashTable table;
  table.init(1, 1);
  const uint8_t keys[] = {1, 24, 47};
  for (uint8_t k : keys) ASSERT_EQ(table.insert(&k, &k), 1);
  ASSERT_EQ(table.capacity(), 23);
  for (uint8_t k : keys) {
    ASSERT_NE(table.find(&k), nullptr);
    EXPECT_EQ(*table.find(&k), k);
  }
  // 70 % 23 is 1, like the others, which sit in slots 1, 2 and 3. The search passes slots 1 and 2,
  // marked as probed past, and stops at slot 3, which is not.
  const uint8_t other = 70;  // same first slot, never stored
  EXPECT_EQ(table.find(&other), nullptr);
}

}  // namespace
}  // namespace norvane
