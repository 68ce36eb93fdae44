#pragma once
// The text changes of validation that need no record: the case of a
// field's words and the layout of a date term.
//
// Any thread: nothing here keeps state.

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane::windows {

// Options of "Change case".
inline constexpr std::uint16_t kCaseIndexedWords = 0x04;
inline constexpr std::uint16_t kCaseOtherWords = 0x08;
inline constexpr std::uint16_t kCaseUpper = 0x20;
inline constexpr std::uint16_t kCaseLower = 0x40;
inline constexpr std::uint16_t kCaseEveryWord = 0x80;

// Changes the case of the code points of a field's text, where a separator
// (2 to 7, odd when its word is not indexed) starts a word: text before the
// first separator always, a word after an even separator with 0x04 and one
// after an odd separator with 0x08. Upper (0x20) or lower case (0x40) maps
// every character; every-word mode (0x80) gives each word (and each part
// after a '-') a title-case first letter; else the first letter of each
// sentence (the text's first word, and a word after one ending in '.') is
// given one. True when anything changed.
bool ChangeTextCase(std::u32string* text, std::uint16_t options);

// Options of "Reformat a date".
inline constexpr std::uint16_t kDateSetForm = 0x01;
inline constexpr std::uint16_t kDateSetYear = 0x02;
inline constexpr std::uint16_t kDateSetDayMonth = 0x04;
inline constexpr std::uint16_t kDateFormYearFirst = 0x08;
inline constexpr std::uint16_t kDateFormMonthFirst = 0x20;
inline constexpr std::uint16_t kDateFourDigitYear = 0x40;
inline constexpr std::uint16_t kDateLeadingZero = 0x80;

// A date term written again by the options; century is the assumed
// century (0 for 2000). False, and out untouched, when the term is no
// date or would not change.
bool ReformatDateTerm(std::u16string_view term, std::uint16_t options, int century,
                      std::u16string* out);

}  // namespace norvane::windows
