#pragma once
// The lookup index over the symbol table: 16,384 slots of entry pointers
// (64 KB, private heap), filled by Pearson hashing with linear probing. It
// lives only while a language file is parsed.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Client/Program/Source/ui/UiSymbolTable.h"

namespace norvane {

class UiSymbolIndex {
 public:
  static constexpr std::size_t kSlots = 16384;

  // Indexes entries [0, count) of table. False when the slots cannot be had.
  bool build(const UiSymbol* table, std::size_t count);
  ~UiSymbolIndex();

  // The value of the symbol with exactly that (upper-case) name, or 0.
  std::uint32_t lookup(std::string_view name) const;

  // The 16-bit hash: high byte P(name, 99), low byte P(name, 77).
  static std::uint16_t hash(std::string_view name);

 private:
  const UiSymbol** slots_ = nullptr;
  std::size_t probes_ = 0;  // at most the number of entries
};

// The value of a symbol of the built-in table, or 0 (through an index built
// for the call).
std::uint32_t LookupSymbol(std::string_view name);

}  // namespace norvane
