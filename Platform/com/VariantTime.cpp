/*
 * Converts between SYSTEMTIME, DATE and FILETIME by way of a signed day number counted from 1
 * January 1970 plus the seconds of the day. DaysFromCivil and civilFromDays are the two directions
 * of the calendar arithmetic. SystemTimeToVariantTime checks its fields and uses the first;
 * VariantTimeToSystemTime and FileTimeToSystemTime split their input into days and seconds and
 * share fillSystemTime. The two local-time functions take their values from localtime_r instead.
 */
#include "Platform/com/VariantTime.h"

#include <cmath>
#include <ctime>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 30 December 1899 (DATE 0) to 1 January 1970.
constexpr std::int64_t kDateEpochTo1970 = 25569;
// DATE of 1 January 100 and of the last second of 31 December 9999.
constexpr double kFirstDate = -657434.0;
constexpr double kLastDate = 2958465.999988426;
// FILETIME units per second, and seconds from 1601 to 1970.
constexpr std::uint64_t kFileTimePerSecond = 10000000;
constexpr std::int64_t kSeconds1601To1970 = 11644473600;

// The civil date of a day count from 1970 (the inverse of DaysFromCivil).
void civilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
  // Moves day 0 to 1 March of year 0. With years starting in March, the leap day is the last day
  // of a year and the month lengths before it never shift.
  days += 719468;
  // Division truncates toward zero, so a negative count is lowered first to round down: day -1
  // gives era -1 and dayOfEra 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. Day 1460, the leap day ending year 3, gives
  // (1460 - 1) / 365 = 3, where a plain division would give 4.
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March on span 153 days; shifted is 0 for March and 11 for February. Day 31 of
  // the year gives shifted 1 and day 1, which is 1 April.
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  *month = shifted < 10 ? shifted + 3 : shifted - 9;
  *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// Fills the fields of time from a day count from 1970 and seconds of the day.
void fillSystemTime(std::int64_t days, std::int64_t seconds, WORD milliseconds, SYSTEMTIME* time) {
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, &year, &month, &day);
  // The narrowing loses nothing for the callers here: a FILETIME reaches year 30828 at most, a
  // DATE far less.
  time->wYear = static_cast<WORD>(year);
  time->wMonth = static_cast<WORD>(month);
  time->wDay = static_cast<WORD>(day);
  // 1 January 1970 was a Thursday (4).
  time->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);
  time->wHour = static_cast<WORD>(seconds / 3600);
  time->wMinute = static_cast<WORD>(seconds / 60 % 60);
  time->wSecond = static_cast<WORD>(seconds % 60);
  time->wMilliseconds = milliseconds;
}

}  // namespace

bool IsGregorianLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A month outside 1-12 has 0 days, so the day check in SystemTimeToVariantTime also refuses a bad
// month.
unsigned DaysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsGregorianLeapYear(year) ? 29 : kLengths[month - 1];
}

// Does not check month or day; the caller must pass a real date. January and February count as the
// end of the previous year, matching civilFromDays.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31 for
  // April, 61 for May.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

int SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date) {
  if (time == nullptr || date == nullptr) return 0;
  if (time->wYear < 100 || time->wYear > 9999 || time->wHour > 23 || time->wMinute > 59 ||
      time->wSecond > 59 || time->wDay < 1 || time->wDay > DaysInMonth(time->wYear, time->wMonth)) {
    return 0;
  }
  const std::int64_t days = DaysFromCivil(time->wYear, time->wMonth, time->wDay) + kDateEpochTo1970;
  // 18:00 gives 64800 / 86400 = 0.75. On 29 December 1899 (day -1), 06:00 gives 0.25 and so a DATE
  // of -1.25.
  const double fraction =
      static_cast<double>(time->wHour * 3600 + time->wMinute * 60 + time->wSecond) / kSecondsPerDay;
  // Before 30 December 1899 the whole days are negative and the time of day
  // still counts forward from midnight, so it is subtracted.
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return 1;
}

int VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too. The
  // half second of slack admits a last second that floating-point error has pushed slightly up.
  if (time == nullptr || !(date >= kFirstDate && date <= kLastDate + 0.5 / kSecondsPerDay))
    return 0;
  double whole = std::trunc(date);
  // Rounds because most seconds have no exact binary fraction; truncation could show the second
  // before.
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * kSecondsPerDay));
  auto days = static_cast<std::int64_t>(whole);
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    days += date >= 0 ? 1 : -1;
  }
  fillSystemTime(days - kDateEpochTo1970, seconds, 0, time);
  // Tested after the fill because a date let in by the slack can round up into year 10000. *time
  // has been written even when the result is 0.
  return time->wYear >= 100 && time->wYear <= 9999 ? 1 : 0;
}

int FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time) {
  if (fileTime == nullptr || time == nullptr) return 0;
  const std::uint64_t units =
      (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  if (units >= 0x8000000000000000ull) return 0;
  const auto seconds = static_cast<std::int64_t>(units / kFileTimePerSecond) - kSeconds1601To1970;
  const auto milliseconds = static_cast<WORD>(units % kFileTimePerSecond / 10000);
  // Before 1970 the seconds are negative and division truncates toward zero, so a day is borrowed:
  // -1 second becomes day -1, second 86399.
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  fillSystemTime(days, rest, milliseconds, time);
  // Counts below the limit above still reach into year 30828, so the year is checked once it is
  // known.
  return time->wYear <= 30827 ? 1 : 0;
}

void GetLocalTime(SYSTEMTIME* time) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  *time = SYSTEMTIME{};
  // On failure the caller gets the all-zero record, recognisable by its month 0.
  if (::localtime_r(&now, &local) == nullptr) return;
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
}

// A failed lookup gives 0, which a caller cannot tell from UTC.
std::int32_t LocalTimeZoneOffsetMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}
