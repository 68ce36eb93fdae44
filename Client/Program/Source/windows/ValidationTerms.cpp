/*
 * Sorts a term into word, number or date, and reads dates and numbers out of text for validation.
 * ClassifyTerm strips the leading separator that carries the index state, decides whether the rest
 * looks like a number, and only then hands it to ReadNumberSyntax, which scans it once and tells a
 * number from a date. That scan judges the form alone; the ranges of month and day are tested in
 * ParseValidationDate, a separate step that ClassifyTerm does not take. Syntax failures come back
 * as kMatch codes.
 */
#include "Client/Program/Source/windows/ValidationTerms.h"

#include <unicode/uchar.h>

#include <cstdlib>
#include <string>

#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/com/VariantTime.h"

namespace norvane::windows {
namespace {

constexpr int kMostSyntaxCharacters = 67;
constexpr std::size_t kMostDateCharacters = 19;
constexpr std::size_t kMostNumberCharacters = 63;

bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isDateSeparator(char16_t c) { return c == u'/' || c == u'-' || c == u'.'; }

// The state of one pass over a number or date.
struct SyntaxReader {
  int count = 0;
  int dots = 0;
  int slashes = 0;
  int dashes = 0;
  bool commaSeen = false;
  bool afterComma = false;
  int run = 0;           // digits of the run being read
  int monthDigits = -1;  // the run between the first and second '.'
  int broken = 0;        // the first code 8 or 9 met

  // Only the first code is kept, so the failure nearest the start of the text decides the result.
  void fail(int code) {
    if (broken == 0) broken = code;
  }
  // Closes a run of digits at a separator or at the end. After a comma it must hold exactly three:
  // "1,234" passes, "1,23" gives kMatchBadNumber.
  void endRun() {
    if (afterComma && run != 3) fail(kMatchBadNumber);
    afterComma = false;
  }
  void separator(char16_t c) {
    endRun();
    switch (c) {
      case u',':
        if (dots > 0 || slashes > 0 || dashes > 0) fail(kMatchBadNumber);
        commaSeen = true;
        afterComma = true;
        break;
      case u'.':
        ++dots;
        // run is cleared only at the end of this method, so here it still holds the digits since
        // the first dot: 1 for "2024.5.17".
        if (dots == 2) monthDigits = run;
        if (dots > 2) fail(kMatchBadDateSeparators);
        break;
      case u'/':
        // A single dot or a comma before it means a decimal or grouped number, which a slash
        // cannot continue.
        if (dots == 1 || commaSeen) fail(kMatchBadNumber);
        if (++slashes > 2) fail(kMatchBadDateSeparators);
        break;
      default:
        if (dots == 1 || commaSeen) fail(kMatchBadNumber);
        if (++dashes > 2) fail(kMatchBadDateSeparators);
        break;
    }
    if (slashes > 0 && dashes > 0) fail(kMatchBadDateSeparators);
    run = 0;
  }
  void finish() {
    endRun();
    // With two dots the text is year.month.day: month and last run need one or two digits each,
    // while the length of the year is not tested here.
    if (dots >= 2 && (monthDigits < 1 || monthDigits > 2 || run < 1 || run > 2)) {
      fail(kMatchBadDateSeparators);
    }
  }
};

}  // namespace

NumberSyntax ReadNumberSyntax(std::u16string_view text, bool strict) {
  SyntaxReader reader;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (isAsciiDigit(c)) {
      ++reader.run;
      ++reader.count;
    } else if (c == u',' || c == u'.' || c == u'/' || c == u'-') {
      // Without this, "12-" would count a dash and be taken for a date.
      if (c == u'-' && i + 1 == text.size()) break;  // a dash at the very end
      ++reader.count;
      reader.separator(c);
    } else if (strict) {
      // Lenient mode skips the character without ending the run, so "12a3" reads like "123".
      return NumberSyntax{-1, false};
    }
  }
  reader.finish();
  NumberSyntax syntax;
  syntax.date = reader.slashes > 0 || reader.dashes > 0 || reader.dots >= 2;
  // The length limit holds in both modes and takes precedence over a form error; lenient mode
  // drops form errors altogether.
  if (reader.count > kMostSyntaxCharacters) {
    syntax.code = kMatchTooLong;
  } else if (strict) {
    syntax.code = reader.broken;
  }
  return syntax;
}

int ParseValidationDate(std::u16string_view text, ValidationDate* out) {
  *out = ValidationDate{};
  if (text.size() > kMostDateCharacters) return kMatchBadDateForm;
  if (text.empty()) return kMatchBadDateForm;
  if (isDateSeparator(text[0])) return text[0] == u'-' ? kMatchBadDateForm : kMatchBadDate;
  // A dash at the very end is no separator.
  if (text.size() > 1 && text.back() == u'-') text.remove_suffix(1);
  char separator = 0;
  int values[3] = {};
  int digits[3] = {};
  int parts = 1;
  for (const char16_t c : text) {
    if (isAsciiDigit(c)) {
      // At most four digits per part keeps each value within 9999, so the sum below cannot
      // overflow.
      if (++digits[parts - 1] > 4) return kMatchBadDate;
      values[parts - 1] = values[parts - 1] * 10 + (c - u'0');
      continue;
    }
    if (!isDateSeparator(c)) return kMatchBadDate;
    if (separator != 0 && c != separator) return kMatchBadDate;
    separator = static_cast<char>(c);
    if (digits[parts - 1] == 0 || parts == 3) return kMatchBadDate;
    ++parts;
  }
  if (separator == 0) return kMatchBadDateForm;
  if (digits[parts - 1] == 0) return kMatchBadDate;
  // Two parts with a '.' are a number; a one-digit year of year.month.day
  // cannot be read into its parts.
  if (separator == '.' && (parts != 3 || digits[0] < 2)) return kMatchBadDate;
  int day = 0;
  int month = 0;
  int year = 0;
  int dayDigits = 0;
  int monthDigits = 0;
  int yearDigits = 0;
  // The separator fixes the order of the parts: 2-29-2024 is month first and valid, while
  // 2/29/2024 is day first and fails on month 29. Two parts are month and year.
  if (separator == '.') {
    year = values[0], month = values[1], day = values[2];
    yearDigits = digits[0], monthDigits = digits[1], dayDigits = digits[2];
  } else if (parts == 2) {
    month = values[0], year = values[1];
    monthDigits = digits[0], yearDigits = digits[1];
  } else if (separator == '/') {
    day = values[0], month = values[1], year = values[2];
    dayDigits = digits[0], monthDigits = digits[1], yearDigits = digits[2];
  } else {
    month = values[0], day = values[1], year = values[2];
    monthDigits = digits[0], dayDigits = digits[1], yearDigits = digits[2];
  }
  if (dayDigits > 2 || monthDigits > 2 || yearDigits > 4) return kMatchBadDate;
  if (month < 1 || month > 12) return kMatchBadDate;
  // With two parts the day stays 0 and is not tested. With three, 29/2/2023 fails because that
  // February has 28 days.
  if (parts == 3 &&
      (day < 1 || day > static_cast<int>(DaysInMonth(year, static_cast<unsigned>(month))))) {
    return kMatchBadDate;
  }
  out->day = day;
  out->month = month;
  out->year = year;
  out->parts = parts;
  out->separator = separator;
  return 0;
}

int ClassifyTerm(TermRules* rules, std::u16string_view term, bool strict) {
  int indexState = 0;
  // An odd code from 2 to 7 marks the term as not indexed, an even one as indexed; a term without
  // such a code gets neither bit.
  if (!term.empty() && term[0] >= 2 && term[0] <= 7) {
    indexState = (term[0] & 1) != 0 ? kTermNotIndexed : kTermIndexed;
    term.remove_prefix(1);
  }
  if (term.empty()) return 0;
  bool numberLike = false;
  if (rules != nullptr) {
    std::size_t units = term.size();
    const char32_t* points = nullptr;
    const std::size_t count = Utf16ToUtf32(&points, term.data(), &units);
    numberLike = points != nullptr && rules->isNumberTerm(points, count, false) != 0;
  } else {
    numberLike = term[0] == u'+' || term[0] == u'-' || u_isdigit(term[0]);
  }
  if (!numberLike) return kTermWord | indexState;
  const NumberSyntax syntax = ReadNumberSyntax(term, strict);
  // A malformed number keeps its index bit but gets no class bit, so test the class bits rather
  // than the whole value.
  if (syntax.code != 0) return indexState;
  return (syntax.date ? kTermDate : kTermNumber) | indexState;
}

// Commas and plus signs are dropped, so "1,234.5" gives 1234.5. strtod stops where the text no
// longer fits a number: "2024-05" gives 2024, and a text with no usable character gives 0.
double NumberOfText(std::u16string_view text) {
  std::string kept;
  for (const char16_t c : text) {
    if (kept.size() >= kMostNumberCharacters) break;
    if (isAsciiDigit(c) || c == u'-' || c == u'.') kept += static_cast<char>(c);
  }
  return std::strtod(kept.c_str(), nullptr);
}

}  // namespace norvane::windows
