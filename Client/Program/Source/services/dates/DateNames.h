#pragma once
// Names of weekdays and months for a Windows language number, from ICU
// (the full language first, then its primary language), and the comparing
// of a picture's letters with them (an ICU collator at primary strength:
// without regard to case and marks). The program's English strings serve
// where ICU has no locale. REQUIRES: the UI thread (names are cached).

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane {

enum class DateNameKind { kWeekday, kMonth, kShortWeekday, kShortMonth };

// The primary language of a language number is its low ten bits.
inline constexpr std::uint32_t kPrimaryLanguageMask = 0x3FF;
// Month numbers of the names (1 January ... 12 December).
inline constexpr int kJuly = 7;

// The ICU locale of a language number, trying its primary language when
// the full one is unknown; empty when neither is known.
std::string DateLocaleOfLanguage(std::uint32_t language);

// The name (index 1 Sunday ... 7 Saturday, or 1-12 for months), a trailing
// '.' removed; false when the language has no locale.
bool LocaleDateName(std::uint32_t language, DateNameKind kind, int index, std::u16string* name);

// How many units of text, from its start, equal name at primary strength
// in the language's collation; 0 when no prefix does.
std::size_t MatchNameIgnoringCaseAndMarks(std::uint32_t language, std::u16string_view text,
                                          std::u16string_view name);

}  // namespace norvane
