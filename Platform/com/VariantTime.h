#pragma once
// Automation dates and the system's time records: DATE is days since
// 30 December 1899 (the fraction the time of day, its magnitude counted
// from midnight also before 1899), SYSTEMTIME a broken-down time, FILETIME
// 100-nanosecond units since 1 January 1601 (UTC). Dates run from year 100
// to 9999 on the Gregorian calendar.

#include <cstdint>

#include "Platform/com/Variant.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1-12
  WORD wDayOfWeek;  // 0 Sunday ... 6 Saturday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// The DATE of a SYSTEMTIME (its weekday and milliseconds are ignored);
// 0 (false) for a field out of range or a day the month does not have.
int SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);
// The SYSTEMTIME of a DATE, rounded to the second, with its weekday;
// 0 for a date outside years 100-9999.
int VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);
// The SYSTEMTIME of a FILETIME (no change of time zone); 0 beyond year 30827.
int FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time);

// Days from 1 January 1970 to the date, Gregorian (proleptic) calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
bool IsGregorianLeapYear(std::int64_t year);
unsigned DaysInMonth(std::int64_t year, unsigned month);

// The minutes to add to UTC for the local time now (daylight saving
// included), from the C library's tm_gmtoff.
std::int32_t LocalTimeZoneOffsetMinutes();
// The local date and time now, to the second (milliseconds 0).
void GetLocalTime(SYSTEMTIME* time);
