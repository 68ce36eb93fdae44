/*
 * Turns text into a form fit for searching by passing it through up to three stages:
 * decomposition, upper case and a filter by character category. The first two write to per-thread
 * buffers and the filter then works in place on whichever text came last, so a result lasts only
 * until the next call on the same thread. Composition is a separate path with its own buffer and a
 * quick check that can tell beforehand that it is not needed. Failures of ICU show as a null text
 * with count 0, which differs from a valid empty result.
 */
#include "Engine/storage/shared/TextNormalisation.h"

#include "Engine/storage/shared/TextConversion.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <limits>
#include <string>

namespace norvane {

namespace {

// Both marks are control characters, a category the filter keeps under every option, so they
// survive where the punctuation they stand for would be removed.
constexpr char16_t kWildcardOneMark = 0x0001;
constexpr char16_t kWildcardAnyMark = 0x0002;

using Transform = int32_t (*)(UChar* dest, int32_t capacity, const UChar* source, int32_t length,
                              UErrorCode* error);

// The normaliser is a shared ICU instance and must not be closed here. The early return keeps a
// failed lookup from being used.
int32_t toNfkd(UChar* dest, int32_t capacity, const UChar* source, int32_t length,
               UErrorCode* error) {
  const UNormalizer2* form = unorm2_getNFKDInstance(error);
  if (U_FAILURE(*error)) return 0;
  return unorm2_normalize(form, source, length, dest, capacity, error);
}

int32_t toUpper(UChar* dest, int32_t capacity, const UChar* source, int32_t length,
                UErrorCode* error) {
  return u_strToUpper(dest, capacity, source, length, "", error);
}

// Runs an ICU transform into buffer, growing it to the size ICU reports
// when the first try does not fit. False on an ICU error.
bool transform(Transform step, std::u16string& buffer, const char16_t* source, size_t count) {
  // A quarter of the int32 range keeps the casts below and the extra unit for the terminator from
  // overflowing.
  if (count > size_t(std::numeric_limits<int32_t>::max() / 4)) return false;
  if (buffer.size() < count + 1) buffer.resize(count + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = step(reinterpret_cast<UChar*>(buffer.data()), int32_t(buffer.size()),
                                reinterpret_cast<const UChar*>(source), int32_t(count), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      // On overflow ICU returns the length it needs, so one retry is enough. A second overflow
      // falls through to the failure test below.
      buffer.resize(size_t(length) + 1);
      continue;
    }
    if (U_FAILURE(error)) return false;
    buffer.resize(size_t(length));  // the string keeps a terminator behind it
    return true;
  }
  return false;
}

// Decides by general category alone. Marks and modifiers go when decomposition is on, since that
// step has split accents from their letters: é becomes e plus U+0301 and only e stays.
bool keepCategory(int8_t category, unsigned options) {
  switch (category) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_SPACE_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
      return true;
    case U_MODIFIER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_MODIFIER_SYMBOL:
      return (options & kNormaliseDecompose) == 0;
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_SYMBOL:
      return (options & kNormaliseDropPunctuation) == 0;
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return (options & kNormaliseKeepLineBreaks) != 0;
    default:  // format characters, unassigned code points, surrogates
      return false;
  }
}

// Keeps the units whose character passes the category test, writing them
// over the text; returns the new count.
size_t filterByCategory(char16_t* text, size_t count, unsigned options) {
  size_t kept = 0;
  for (size_t i = 0; i < count;) {
    char16_t u = text[i];
    // The replacement must come before the category test, as * and ? are themselves punctuation.
    if (options & kNormaliseWildcards) {
      if (u == u'*') u = kWildcardAnyMark;
      if (u == u'?') u = kWildcardOneMark;
    }
    size_t width = 1;
    UChar32 c = u;
    // A surrogate pair is judged as one character and kept or dropped whole. A lone half stays at
    // width 1, is classed as a surrogate and is dropped.
    if (U16_IS_LEAD(u) && i + 1 < count && U16_IS_TRAIL(text[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(u, text[i + 1]);
      width = 2;
    }
    if (keepCategory(u_charType(c), options)) {
      text[kept] = u;
      if (width == 2) text[kept + 1] = text[i + 1];
      kept += width;
    }
    i += width;
  }
  return kept;
}

}  // namespace

size_t ComposeText(const char16_t** out, const char16_t* units, size_t count) {
  *out = nullptr;
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  if (U_FAILURE(error) || count > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4))
    return 0;
  thread_local std::u16string composed;
  composed.resize(count + 1);
  int32_t n = 0;
  for (int round = 0; round < 2; ++round) {
    error = U_ZERO_ERROR;
    n = unorm2_normalize(nfc, reinterpret_cast<const UChar*>(units), static_cast<int32_t>(count),
                         reinterpret_cast<UChar*>(composed.data()),
                         static_cast<int32_t>(composed.size()), &error);
    // Composition can lengthen a text; the second round has the room ICU asked for.
    if (error != U_BUFFER_OVERFLOW_ERROR || n < 0) break;
    composed.resize(static_cast<size_t>(n) + 1);
  }
  if (U_FAILURE(error) || n < 0) return 0;
  // When the text fills the buffer exactly, ICU only warns and writes no terminator, so room is
  // made and the zero is set here.
  composed.resize(static_cast<size_t>(n) + 1);
  composed[static_cast<size_t>(n)] = 0;
  *out = composed.data();
  return static_cast<size_t>(n);
}

// A text can be composed and still get false: a combining mark such as U+0301 answers "maybe",
// because it might join the letter before it. False therefore means that composing is needed to
// find out.
bool IsSurelyComposed(const char16_t* units, size_t count) {
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  if (U_FAILURE(error) || count > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return false;
  const UNormalizationCheckResult answer = unorm2_quickCheck(
      nfc, reinterpret_cast<const UChar*>(units), static_cast<int32_t>(count), &error);
  return U_SUCCESS(error) && answer == UNORM_YES;
}

size_t NormaliseText(const char16_t** out, char16_t* units, size_t count, unsigned options) {
  // Two buffers are needed because upper-casing reads the decomposed text while it writes its own
  // result.
  thread_local std::u16string decomposed;
  thread_local std::u16string upper;
  *out = nullptr;
  if (units == nullptr) count = 0;
  char16_t* text = units;
  if (options & kNormaliseDecompose) {
    if (!transform(toNfkd, decomposed, text, count)) return 0;
    text = decomposed.data();
    count = decomposed.size();
  }
  // Runs after decomposition, so ligatures are already plain letters. The text may grow again, as
  // sharp s becomes SS.
  if (options & kNormaliseUpperCase) {
    if (!transform(toUpper, upper, text, count)) return 0;
    text = upper.data();
    count = upper.size();
  }
  // Reached only for null units with neither transform requested. The caller gets a pointer to an
  // empty text, since null is kept for errors.
  if (text == nullptr) {  // nothing to normalise
    static char16_t empty[1] = {0};
    *out = empty;
    return 0;
  }
  const size_t kept = filterByCategory(text, count, options);
  // The caller's units may have no room behind the count, so a result rewritten in place gets no
  // terminator and must be read by its count.
  if (text != units) text[kept] = 0;  // the per-thread buffers keep a terminator
  *out = text;
  return kept;
}

size_t NormaliseBytes(const char16_t** out, const uint8_t* bytes, size_t length, int kind,
                      unsigned options) {
  const char16_t* units = nullptr;
  const size_t count = BytesToUtf16(&units, bytes, &length, kind, nullptr);
  *out = nullptr;
  if (units == nullptr) return 0;
  // The per-thread result of BytesToUtf16 may be rewritten in place.
  return NormaliseText(out, const_cast<char16_t*>(units), count, options);
}

}  // namespace norvane
