/*
 * Finds weekday and month names through ICU and compares picture text with them. A Windows
 * language number is first turned into an ICU locale name, which then opens either a date format,
 * whose symbols are the names, or a collator. Names and collators are kept in function-level maps
 * for the life of the process, failed lookups included, so a language that failed once is not
 * tried again.
 */
#include "Client/Program/Source/services/dates/DateNames.h"

#include <unicode/locid.h>
#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>

#include <map>
#include <memory>
#include <tuple>

namespace norvane {
namespace {

std::string localeOfExactLanguage(std::uint32_t language) {
  char name[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(language, name, sizeof name, &error);
  if (U_FAILURE(error) || length <= 0) return std::string();
  return std::string(name, static_cast<std::size_t>(length));
}

struct CollatorClose {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};

UCollator* collatorOf(std::uint32_t language) {
  static std::map<std::uint32_t, std::unique_ptr<UCollator, CollatorClose>> collators;
  auto found = collators.find(language);
  if (found != collators.end()) return found->second.get();
  // The map owns the collator and callers only borrow it. A failed open is stored as null, which
  // MatchNameIgnoringCaseAndMarks treats as no match.
  UErrorCode error = U_ZERO_ERROR;
  UCollator* collator = ucol_open(DateLocaleOfLanguage(language).c_str(), &error);
  if (U_FAILURE(error)) collator = nullptr;
  // Primary strength compares base letters only, so JULI equals Juli and Marz equals März.
  if (collator != nullptr) ucol_setStrength(collator, UCOL_PRIMARY);
  return collators.emplace(language, collator).first->second.get();
}

UDateFormatSymbolType symbolType(DateNameKind kind) {
  switch (kind) {
    case DateNameKind::kWeekday:
      // Standalone forms are the names as they appear without a day number: in Polish the
      // nominative lipiec, not the genitive lipca.
      return UDAT_STANDALONE_WEEKDAYS;
    case DateNameKind::kMonth:
      return UDAT_STANDALONE_MONTHS;
    case DateNameKind::kShortWeekday:
      return UDAT_STANDALONE_SHORT_WEEKDAYS;
    case DateNameKind::kShortMonth:
      return UDAT_STANDALONE_SHORT_MONTHS;
  }
  return UDAT_STANDALONE_MONTHS;
}

bool readName(const std::string& locale, DateNameKind kind, int index, std::u16string* name) {
  UErrorCode error = U_ZERO_ERROR;
  UDateFormat* format =
      udat_open(UDAT_NONE, UDAT_NONE, locale.c_str(), nullptr, 0, nullptr, 0, &error);
  if (U_FAILURE(error)) return false;
  // ICU counts weekdays from 1 (Sunday) and months from 0.
  const bool weekday = kind == DateNameKind::kWeekday || kind == DateNameKind::kShortWeekday;
  UChar buffer[64];
  // July, index 7, is therefore read as symbol 6, while Sunday stays 1. A name too long for the
  // buffer sets a failure code and is dropped, not cut.
  const int32_t length =
      udat_getSymbols(format, symbolType(kind), weekday ? index : index - 1, buffer, 64, &error);
  udat_close(format);
  if (U_FAILURE(error) || length <= 0) return false;
  name->assign(reinterpret_cast<const char16_t*>(buffer),
               static_cast<std::size_t>(std::min(length, 63)));
  // Some locales abbreviate with a point, so "So." is kept as "So" and any point in the picture
  // remains ordinary text.
  if (!name->empty() && name->back() == u'.') name->pop_back();
  return !name->empty();
}

}  // namespace

std::string DateLocaleOfLanguage(std::uint32_t language) {
  std::string locale = localeOfExactLanguage(language);
  // Without sublanguage bits the second lookup would only repeat the first. For 1031 (0x407) the
  // fallback is 7, plain German.
  if (locale.empty() && (language & ~kPrimaryLanguageMask) != 0) {
    locale = localeOfExactLanguage(language & kPrimaryLanguageMask);
  }
  return locale;
}

bool LocaleDateName(std::uint32_t language, DateNameKind kind, int index, std::u16string* name) {
  using Key = std::tuple<std::uint32_t, int, int>;
  static std::map<Key, std::u16string> cache;
  const Key key{language, static_cast<int>(kind), index};
  auto found = cache.find(key);
  if (found == cache.end()) {
    std::u16string read;
    const std::string locale = DateLocaleOfLanguage(language);
    if (!locale.empty()) readName(locale, kind, index, &read);
    // An empty string records that there is no name. The caller's name is left untouched in that
    // case.
    found = cache.emplace(key, read).first;
  }
  if (found->second.empty()) return false;
  *name = found->second;
  return true;
}

std::size_t MatchNameIgnoringCaseAndMarks(std::uint32_t language, std::u16string_view text,
                                          std::u16string_view name) {
  UCollator* collator = collatorOf(language);
  if (collator == nullptr || name.empty()) return 0;
  // A mark written as a character of its own makes the text one unit longer
  // than the name; a precomposed one keeps the length.
  for (std::size_t length = name.size(); length <= name.size() + 2 && length <= text.size();
       ++length) {
    // The shortest equal prefix wins. If the text spells März with a separate umlaut mark it has 5
    // units against the name's 4: length 4 covers only "Mär" and differs, length 5 matches and is
    // returned. Text shorter than the name never enters the loop.
    if (ucol_strcoll(collator, reinterpret_cast<const UChar*>(text.data()),
                     static_cast<int32_t>(length), reinterpret_cast<const UChar*>(name.data()),
                     static_cast<int32_t>(name.size())) == UCOL_EQUAL) {
      return length;
    }
  }
  return 0;
}

}  // namespace norvane
