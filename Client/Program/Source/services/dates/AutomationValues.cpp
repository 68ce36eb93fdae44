/*
 * Converts between automation values and field text. Dates go out through DateToNorvane, which
 * expands the one-character picture codes into full samples and leaves the formatting to
 * FormatDateW; VariantToFieldText sends dates the same way and lets automation convert other
 * values. Dates come in through DateFromNorvane, which splits the text into numbers and
 * separators, lets the separators decide the order of the parts, and leaves the final calendar
 * check to SystemTimeToVariantTime. Returned strings belong to the caller.
 */
#include "Client/Program/Source/services/dates/AutomationValues.h"

#include <string>

#include "Client/Program/Source/services/dates/DateFormat.h"
#include "Platform/com/VariantTime.h"

namespace norvane {
namespace {

constexpr int kMostNumbers = 6;
constexpr int kMostCompactDigits = 10;

const char16_t* pictureOf(const OLECHAR* picture) {
  if (picture == nullptr || picture[0] == u'\0' || (picture[0] == u'/' && picture[1] == u'\0')) {
    return u"4/7/1976";
  }
  if (picture[0] == u'-' && picture[1] == u'\0') return u"7-4-1976";
  if (picture[0] == u'.' && picture[1] == u'\0') return u"1976.07.04";
  return picture;
}

// The numbers and separators of the text: reading stops at the number that
// ends the text. False when a number is missing or the text goes on past
// six numbers.
bool readNumbers(const char16_t* text, long* numbers, char16_t* separators, int* separatorCount,
                 const char16_t** compactDigits) {
  const char16_t* at = text;
  *separatorCount = 0;
  for (int n = 0; n < kMostNumbers; ++n) {
    const char16_t* start = at;
    bool negative = false;
    while (*at == u' ' || *at == u'\t') ++at;
    if (*at == u'+' || *at == u'-') negative = *at++ == u'-';
    if (*at < u'0' || *at > u'9') return false;
    // The compact form is read again digit by digit from here, because as a number 0704 would lose
    // its leading zero.
    if (n == 1 && *separatorCount == 1 && separators[0] == u'.') *compactDigits = at;
    long value = 0;
    while (*at >= u'0' && *at <= u'9') {
      // Further digits are dropped once value reaches 100000000, so it stays below 1000000000 and
      // fits a 32-bit long.
      if (value < 100000000) value = value * 10 + (*at - u'0');
      ++at;
    }
    (void)start;
    numbers[n] = negative ? -value : value;
    if (*at == u'\0') return true;
    // A separator commits the text to another number, so "4/7/" fails in the next round.
    separators[(*separatorCount)++] = *at++;
  }
  return false;
}

// year.MMDDhhmmss: the pairs after the point; a single last digit d counts
// as 10 x d.
bool readCompact(const char16_t* digits, long* numbers) {
  std::size_t count = 0;
  while (digits[count] != u'\0') ++count;
  if (count > kMostCompactDigits) return false;
  for (int pair = 0; pair < 5; ++pair) {
    long value = 0;
    for (int k = 0; k < 2; ++k) {
      const std::size_t at = static_cast<std::size_t>(pair * 2 + k);
      // Missing digits count as 0: 0704 gives 7, 4, 0, 0, 0 and 070415301 gives 7, 4, 15, 30, 10.
      // numbers[0] keeps the year.
      value = value * 10 + (at < count ? digits[at] - u'0' : 0);
    }
    numbers[pair + 1] = value;
  }
  return true;
}

}  // namespace

HRESULT DateToNorvane(DATE date, const OLECHAR* picture, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  DateTimeValue value{};
  DateValueFromVariant(date, &value);
  const char16_t* sample = pictureOf(picture);
  // The first call has no output and only measures; the second fills a buffer of exactly that
  // length.
  const std::size_t length = FormatDateW(nullptr, 1, u' ', sample, value);
  std::u16string work(length, u'\0');
  FormatDateW(work.data(), 1, u' ', sample, value);
  *text = SysAllocStringLen(work.data(), static_cast<UINT>(work.size()));
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT VariantToFieldText(const VARIANT* value, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  if (value == nullptr) return E_POINTER;
  if (value->vt == VT_DATE || value->vt == (VT_DATE | VT_BYREF)) {
    VARIANT plain;
    VariantInit(&plain);
    // The conversion also follows a VT_BYREF date, so plain holds the date itself.
    HRESULT hr = VariantChangeType(&plain, value, 0, VT_DATE);
    if (FAILED(hr)) return hr;
    return DateToNorvane(plain.date, nullptr, text);
  }
  VARIANT converted;
  VariantInit(&converted);
  HRESULT hr = VariantChangeTypeEx(&converted, value, kEnglishUnitedKingdom, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *text = converted.bstrVal;
  // The string now belongs to the caller, so converted is not cleared. A null BSTR stands for
  // empty text and is replaced by an allocated empty one.
  if (*text == nullptr) {
    *text = SysAllocString(u"");
    if (*text == nullptr) return E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT DateFromNorvane(const OLECHAR* text, std::int32_t century, DATE* date) {
  if (date == nullptr) return E_POINTER;
  *date = 0;
  if (text == nullptr || text[0] == u'\0') return E_INVALIDARG;
  long numbers[kMostNumbers] = {};
  char16_t separators[kMostNumbers] = {};
  int k = 0;
  const char16_t* compact = nullptr;
  if (!readNumbers(text, numbers, separators, &k, &compact) || k == 0) return E_INVALIDARG;
  if (k == 1 && separators[0] == u'.') {
    if (compact == nullptr || !readCompact(compact, numbers)) return E_INVALIDARG;
    // Parts as year.month.day.hour.minute.second.
    k = 5;
    for (char16_t& separator : separators) separator = u'.';
  }
  // Separators after the date part must be points: 4/7/1976.15.30 has k = 4, with points at 2 and
  // 3.
  for (int i = 2; i < k; ++i) {
    if (separators[i] != u'.') return E_INVALIDARG;
  }
  if (k < 2 || k > 5 || separators[0] != separators[1]) return E_INVALIDARG;
  long year = 0;
  long month = 0;
  long day = 0;
  switch (separators[0]) {
    case u'/':
      day = numbers[0];
      month = numbers[1];
      year = numbers[2];
      break;
    case u'-':
      month = numbers[0];
      day = numbers[1];
      year = numbers[2];
      break;
    case u'.':
      year = numbers[0];
      month = numbers[1];
      day = numbers[2];
      break;
    default:
      return E_INVALIDARG;
  }
  if (year >= 0 && year < 100) {
    if (century == 0) return E_INVALIDARG;
    // With century 1950, 50 becomes 1950, while 49 becomes 1949, which lies before the century and
    // moves on to 2049.
    year += century / 100 * 100;
    if (year < century) year += 100;
  }
  const long hour = k >= 3 ? numbers[3] : 0;
  const long minute = k >= 4 ? numbers[4] : 0;
  const long second = k >= 5 ? numbers[5] : 0;
  // Checked before the casts to WORD, which would otherwise wrap 65537 to 1. Negative parts fail
  // here too.
  auto fits = [](long v) { return v >= 0 && v <= 0xFFFF; };
  if (!fits(year) || !fits(month) || !fits(day) || !fits(hour) || !fits(minute) || !fits(second)) {
    return E_INVALIDARG;
  }
  SYSTEMTIME time{static_cast<WORD>(year),
                  static_cast<WORD>(month),
                  0,
                  static_cast<WORD>(day),
                  static_cast<WORD>(hour),
                  static_cast<WORD>(minute),
                  static_cast<WORD>(second),
                  0};
  // An impossible day such as 31/2/2001 passes the checks above and is refused here.
  return SystemTimeToVariantTime(&time, date) != 0 ? S_OK : E_INVALIDARG;
}

std::int32_t GetTimeZoneOffsetMinutes() { return LocalTimeZoneOffsetMinutes(); }

}  // namespace norvane
