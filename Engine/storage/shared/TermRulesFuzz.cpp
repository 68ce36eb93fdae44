// Fuzz target: stored index-term rules (a rules text or an older rule
// table) load or are refused without a fault, and the loaded rules turn
// any record text and any search term into keys without one. The first
// input byte says where the rules end and the text begins.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/RulesText.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"

namespace {

int checkKey(void* context, const uint8_t* key, size_t keyLength, int, int, int) {
  norvane::TermRules* rules = static_cast<norvane::TermRules*>(context);
  if (key == nullptr && keyLength != 0) std::abort();
  const char32_t* text = nullptr;
  size_t prefixLength = 0;
  (void)rules->keyToText(&text, key, keyLength, "f", &prefixLength);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane;
  if (size < 1 || size > 65536) return 0;
  const size_t rulesLength = std::min<size_t>(size - 1, size_t{data[0]} * 8);
  const uint8_t* rulesBytes = data + 1;
  const uint8_t* text = rulesBytes + rulesLength;
  const size_t textLength = size - 1 - rulesLength;

  // The same bytes as UTF-16 rules text, read straight.
  {
    std::u16string units(rulesLength / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<char16_t>(rulesBytes[2 * i] | (rulesBytes[2 * i + 1] << 8));
    }
    TermRules* rules = TermRules::get(nullptr);
    if (rules == nullptr) return 0;
    int line = 0;
    const char16_t* word = nullptr;
    (void)ParseRulesText(rules, units.data(), units.size(), &line, &word);
    rules->release();
  }

  TermRules* rules = TermRules::get(nullptr);
  if (rules == nullptr) return 0;
  if (rules->load(rulesBytes, rulesLength, BuiltInCodePageTable(3)) == 1) {
    int termNumber = 0;
    for (int kind : {0, 3}) {
      (void)rules->emitTermKeys(checkKey, rules, text, textLength, kind, 2, &termNumber);
      TermRange range;
      (void)rules->termToKeyRange(1, 0, 0, text, textLength, kind, &range, 0);
    }
    std::vector<char32_t> characters;
    for (size_t i = 0; i + 1 < textLength && characters.size() < 64; i += 2) {
      characters.push_back(static_cast<char32_t>(text[i] | (text[i + 1] << 8)));
    }
    const uint8_t* key = nullptr;
    (void)rules->makeKey(&key, characters.data(), characters.size(), false);
    (void)rules->isNumberTerm(characters.data(), characters.size(), true);
  }
  rules->release();
  return 0;
}
