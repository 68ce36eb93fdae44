/*
 * Rewrites entered text in two independent ways: changing letter case in place, and putting a date
 * term into a chosen form. Both are driven by option bits and return true only when the result
 * differs from the input. The date rewrite relies on ParseValidationDate to accept the term and
 * then works on the pieces as typed, so whatever the options leave alone keeps its original
 * digits.
 */
#include "Client/Program/Source/windows/ValidationChecks.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <utility>

#include "Client/Program/Source/windows/ValidationTerms.h"

namespace norvane::windows {
namespace {

bool isSeparatorPoint(char32_t c) { return c >= 2 && c <= 7; }

char32_t mapCase(char32_t c, UChar32 (*map)(UChar32)) {
  return static_cast<char32_t>(map(static_cast<UChar32>(c)));
}

std::u16string formatNumber(const char* picture, int value) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, picture, value);
  return std::u16string(text, text + (length > 0 ? length : 0));
}

}  // namespace

// Upper wins over lower, and lower over every-word. With none of them, only the first letter at a
// sentence start is raised; later letters keep their case.
bool ChangeTextCase(std::u32string* text, std::uint16_t options) {
  const bool upper = (options & kCaseUpper) != 0;
  const bool lower = !upper && (options & kCaseLower) != 0;
  const bool everyWord = !upper && !lower && (options & kCaseEveryWord) != 0;
  bool changed = false;
  bool processing = true;
  bool sentenceStart = true;
  bool awaitingLetter = true;
  char32_t lastCharacter = 0;
  for (char32_t& c : *text) {
    if (isSeparatorPoint(c)) {
      // The separator's parity picks the option that governs the text after it: 4 asks for the
      // indexed words bit, 5 for the other words bit. Text before the first separator is processed
      // regardless.
      const std::uint16_t scope = (c & 1) == 0 ? kCaseIndexedWords : kCaseOtherWords;
      processing = (options & scope) != 0;
      sentenceStart = lastCharacter == U'.';
      awaitingLetter = true;
      continue;
    }
    // Recorded even for skipped text, and not for separators, so a full stop still marks a
    // sentence start across several separators in a row.
    lastCharacter = c;
    if (!processing) continue;
    char32_t mapped = c;
    if (upper) {
      mapped = mapCase(c, u_toupper);
    } else if (lower) {
      mapped = mapCase(c, u_tolower);
    } else if (awaitingLetter && u_isalpha(static_cast<UChar32>(c)) != 0) {
      if (everyWord || sentenceStart) mapped = mapCase(c, u_totitle);
      // Digits and punctuation do not end the wait, so with every-word "3rd" becomes "3Rd"; a
      // hyphen restarts it, giving "Jean-Luc" from "jean-luc".
      awaitingLetter = false;
    } else if (everyWord && c == U'-') {
      awaitingLetter = true;
    }
    if (mapped != c) {
      c = mapped;
      changed = true;
    }
  }
  return changed;
}

bool ReformatDateTerm(std::u16string_view term, std::uint16_t options, int century,
                      std::u16string* out) {
  ValidationDate date;
  if (ParseValidationDate(term, &date) != 0) return false;
  std::u16string_view body = term;
  const bool trailingDash = body.size() > 1 && body.back() == u'-';
  // Taken off before splitting and put back at the end; otherwise "5-3-2020-" would count as
  // having a fourth part and be refused.
  if (trailingDash) body.remove_suffix(1);
  std::u16string parts[3];
  int part = 0;
  for (const char16_t c : body) {
    if (c == static_cast<char16_t>(date.separator)) {
      if (++part > 2) return false;
    } else {
      parts[part] += c;
    }
  }
  // Where day, month and year stand in the term as written.
  int dayAt = 0;
  int monthAt = 1;
  int yearAt = 2;
  if (date.separator == '.') {
    yearAt = 0, dayAt = 2;
  } else if (date.parts == 2) {
    dayAt = -1, monthAt = 0, yearAt = 1;
  } else if (date.separator == '-') {
    monthAt = 0, dayAt = 1;
  }
  std::u16string day = dayAt >= 0 ? parts[dayAt] : std::u16string();
  std::u16string month = parts[monthAt];
  std::u16string year = parts[yearAt];
  if ((options & kDateSetDayMonth) != 0) {
    const char* picture = (options & kDateLeadingZero) != 0 ? "%02d" : "%d";
    if (dayAt >= 0) day = formatNumber(picture, date.day);
    month = formatNumber(picture, date.month);
  }
  if ((options & kDateSetYear) != 0) {
    if ((options & kDateFourDigitYear) == 0) {
      year = formatNumber("%02d", date.year % 100);
    } else if (year.size() >= 3) {
      year = formatNumber("%04d", date.year);
    } else {
      const int assumed = century != 0 ? century : 2000;
      // The assumed year opens a hundred-year window: with 1950, 75 gives 1975, while 26 is below
      // 50 and gives 1900 + 26 + 100 = 2026.
      const int full = assumed / 100 * 100 + date.year + (date.year < assumed % 100 ? 100 : 0);
      year = formatNumber("%04d", full);
    }
  }
  char16_t separator = static_cast<char16_t>(date.separator);
  if ((options & kDateSetForm) != 0) {
    separator = (options & kDateFormMonthFirst) != 0  ? u'-'
                : (options & kDateFormYearFirst) != 0 ? u'.'
                                                      : u'/';
    // A month and year alone have no year-first form: "2.2026" reads as a
    // number.
    if (date.parts == 2 && separator == u'.') separator = static_cast<char16_t>(date.separator);
  }
  // The separator also fixes the order, so changing it moves the parts: "5/3/2020" in year-first
  // form becomes "2020.3.5".
  std::u16string written;
  if (date.parts == 2) {
    written = month + separator + year;
  } else if (separator == u'.') {
    written = year + separator + month + separator + day;
  } else if (separator == u'-') {
    written = month + separator + day + separator + year;
  } else {
    written = day + separator + month + separator + year;
  }
  if (trailingDash) written += u'-';
  if (written == term) return false;
  *out = std::move(written);
  return true;
}

}  // namespace norvane::windows
