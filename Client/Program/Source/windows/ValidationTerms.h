#pragma once
// What a term of a field is to validation: a word, a number or a date (or
// nothing, when it looks like a number but is not well formed), indexed or
// not; and the number and date syntax the lists and rules read, lenient or
// strict.
//
// Any thread: nothing here keeps state, but the term rules passed in are
// the frame thread's.

#include <cstdint>
#include <string_view>

namespace norvane {
class TermRules;
}

namespace norvane::windows {

// Term classes.
inline constexpr int kTermWord = 0x02;
inline constexpr int kTermNumber = 0x04;
inline constexpr int kTermDate = 0x08;
inline constexpr int kTermIndexed = 0x10;
inline constexpr int kTermNotIndexed = 0x20;

// Look-up and syntax codes of validation.
inline constexpr int kMatchFound = 1;
inline constexpr int kMatchSourceUnavailable = 5;
inline constexpr int kMatchBadDate = 7;
inline constexpr int kMatchBadNumber = 8;
inline constexpr int kMatchBadDateSeparators = 9;
inline constexpr int kMatchTooLong = 10;
inline constexpr int kMatchDayNotAllowed = 13;
inline constexpr int kMatchDayRequired = 14;
inline constexpr int kMatchBadDateForm = 15;
inline constexpr int kMatchTextOutside = 16;
inline constexpr int kMatchDateOutside = 17;
inline constexpr int kMatchNumberOutside = 18;
inline constexpr int kMatchLengthOutside = 19;
inline constexpr int kMatchCountOutside = 20;
inline constexpr int kMatchNotFound = 23;
inline constexpr int kMatchTermLengthOutside = 24;
inline constexpr int kMatchOtherDatabase = 29;

// Codes that let a value pass.
inline bool MatchPasses(int code) { return code == kMatchFound || code == kMatchOtherDatabase; }

// The outcome of reading a term with the number and date syntax: code 0
// and whether it is a date, or the code that stops it (-1: strict mode met
// a character outside the syntax, so the term has no class).
struct NumberSyntax {
  int code = 0;
  bool date = false;
};
NumberSyntax ReadNumberSyntax(std::u16string_view text, bool strict);

// A date read into its parts; the day is 0 for a month and year alone.
struct ValidationDate {
  int day = 0;
  int month = 0;
  int year = 0;
  int parts = 0;
  char separator = 0;
};
// 0, or 7 and 15 as the date syntax gives them. February has 29 days in
// Gregorian leap years only.
int ParseValidationDate(std::u16string_view text, ValidationDate* out);

// The class of a term as FieldWordBuffer gives it (a leading separator
// skipped; its low bit the index state), with the term rules' test of a
// number term (null rules: a leading sign or digit). 0 for an empty or
// malformed term.
int ClassifyTerm(TermRules* rules, std::u16string_view term, bool strict);

// The characters '-', '.' and '0'-'9' of a text (at most 63) read as a
// number.
double NumberOfText(std::u16string_view text);

}  // namespace norvane::windows
