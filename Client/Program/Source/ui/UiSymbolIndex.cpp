/*
 * Finds the value of a symbolic name through an open-addressed hash table of pointers into a
 * symbol table. build() must have succeeded before lookup() can find anything, and the indexed
 * table must outlive the index, because its entries are not copied.
 */
#include "Client/Program/Source/ui/UiSymbolIndex.h"

#include <array>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {
namespace {

// A fixed permutation of the 256 byte values (a shuffle by a fixed linear
// congruential sequence); any permutation hashes as well.
constexpr std::array<std::uint8_t, 256> MakePermutation() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
  std::uint32_t state = 0x2545F491u;
  for (int i = 255; i > 0; --i) {
    state = state * 1664525u + 1013904223u;
    const int j = static_cast<int>((state >> 8) % static_cast<std::uint32_t>(i + 1));
    const std::uint8_t swap = t[i];
    t[i] = t[j];
    t[j] = swap;
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kPermutation = MakePermutation();

std::uint8_t Pearson(std::string_view name, std::uint8_t seed) {
  std::uint8_t h = seed;
  for (const char c : name) h = kPermutation[h ^ static_cast<std::uint8_t>(c)];
  return kPermutation[h ^ seed];
}

}  // namespace

std::uint16_t UiSymbolIndex::hash(std::string_view name) {
  return static_cast<std::uint16_t>(Pearson(name, 99) << 8 | Pearson(name, 77));
}

bool UiSymbolIndex::build(const UiSymbol* table, std::size_t count) {
  PrivateHeapFree(slots_);
  slots_ = static_cast<const UiSymbol**>(PrivateHeapAlloc(kSlots * sizeof(const UiSymbol*)));
  if (!slots_) return false;
  probes_ = count;
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t start = hash(table[e].name);
    // With count at most kSlots, fewer than count slots are taken at this point, so count probes
    // reach a free one. Hash 0xC005 (49157) starts at slot 5.
    for (std::size_t i = 0; i < probes_; ++i) {
      const UiSymbol*& slot = slots_[(start + i) % kSlots];
      if (!slot) {
        slot = &table[e];
        break;
      }
    }
  }
  return true;
}

UiSymbolIndex::~UiSymbolIndex() { PrivateHeapFree(slots_); }

std::uint32_t UiSymbolIndex::lookup(std::string_view name) const {
  if (!slots_) return 0;
  const std::size_t start = hash(name);
  for (std::size_t i = 0; i < probes_; ++i) {
    const UiSymbol* entry = slots_[(start + i) % kSlots];
    // Entries are not removed singly, so an empty slot on the probe path proves that the name is
    // absent. Of two equal names the earlier one in the table is found.
    if (!entry) return 0;
    if (name == entry->name) return entry->value;
  }
  return 0;
}

// Indexes the whole table for a single name; for many names, build one index and keep it.
std::uint32_t LookupSymbol(std::string_view name) {
  UiSymbolIndex index;
  if (!index.build(kUiSymbolTable, kUiSymbolCount)) return 0;
  return index.lookup(name);
}

}  // namespace norvane
