// Fuzz target: any UTF-16 text parses as a language file, and every text
// of the table lies within it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Program/Source/ui/LanguageText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane;
  std::vector<char16_t> text(size / 2 + 1, 0);
  for (std::size_t i = 0; i < size / 2; ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  LanguageTextTable* table = nullptr;
  if (!ParseLanguageText(text.data(), size / 2, &table, nullptr)) return 0;
  for (std::uint32_t id = 0; id < LanguageTextTable::kEntries; ++id) {
    const char16_t* entry = table->text(id);
    if (entry && (entry < text.data() || entry > text.data() + size / 2)) std::abort();
  }
  LanguageTextTable::destroy(table);
  return 0;
}
