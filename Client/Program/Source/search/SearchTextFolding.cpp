/*
 * Prepares search text for comparison: converts bytes to UTF-16, derives folding options from a
 * condition's flags, and applies them through the shared normalisation. Results are copied into
 * strings the caller owns.
 */
#include "Client/Program/Source/search/SearchTextFolding.h"

#include "Client/Program/Source/search/SearchSpec.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Engine/storage/shared/TextNormalisation.h"

namespace norvane {

// FoldSearchText hands its option bits on without translating them, so both sets must have equal
// values.
static_assert(kFoldUpperCase == kNormaliseUpperCase && kFoldDecompose == kNormaliseDecompose &&
                  kFoldDropPunctuation == kNormaliseDropPunctuation &&
                  kFoldWildcards == kNormaliseWildcards,
              "the folding options are those of the shared normalisation");

// Clears out before reading text, so text must not point into out. Null or empty text gives 0.
size_t FoldSearchText(std::u16string* out, const char16_t* text, size_t length, unsigned options) {
  out->clear();
  if (!text || length == 0) return 0;
  // The normalisation may rewrite the units it is given.
  std::u16string units(text, length);
  const char16_t* folded = nullptr;
  const size_t count = NormaliseText(
      &folded, units.data(), units.size(),
      options & (kFoldUpperCase | kFoldDecompose | kFoldDropPunctuation | kFoldWildcards));
  // A null result leaves out empty, and the returned length follows out rather than count.
  if (folded) out->assign(folded, count);
  return out->size();
}

std::u16string SearchTextToUtf16(const uint8_t* bytes, size_t length, int kind) {
  if (!bytes || length == 0) return {};
  const char16_t* units = nullptr;
  size_t consumed = length;
  const size_t count = BytesToUtf16(&units, bytes, &consumed, kind, nullptr);
  return units ? std::u16string(units, count) : std::u16string();
}

// The flags ask for exact matching, so each one that is absent adds a folding: flags of 0 give all
// three. kFoldWildcards is not set here.
unsigned FoldOptionsOfCondition(uint32_t conditionFlags) {
  unsigned options = 0;
  if (!(conditionFlags & kConditionMatchCase)) options |= kFoldUpperCase;
  if (!(conditionFlags & kConditionMatchAccents)) options |= kFoldDecompose;
  if (!(conditionFlags & kConditionMatchPunctuation)) options |= kFoldDropPunctuation;
  return options;
}

}  // namespace norvane
