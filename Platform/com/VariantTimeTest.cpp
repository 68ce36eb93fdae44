/*
 * Tests the conversions between SYSTEMTIME, DATE and FILETIME, the time zone offset, and how
 * VARIANT values turn into text or plain dates. Moment builds the input times and TextOf wraps the
 * text conversion, so most cases reduce to an input and an expected value.
 */
#include "Platform/com/VariantTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The 0 after month is the weekday, which sits before the day in SYSTEMTIME; the conversion to
// DATE ignores it.
SYSTEMTIME Moment(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0,
                  WORD second = 0) {
  return SYSTEMTIME{year, month, 0, day, hour, minute, second, 0};
}

// Each row is converted to a DATE and back. The fractions .75 and .25 are exact in binary, so no
// rounding blurs the comparison.
TEST(VariantTime, DatesCountDaysFrom30December1899BothWays) {
  struct Case {
    const char* name;
    SYSTEMTIME time;
    DATE date;
  } cases[] = {
      {"epoch", Moment(1899, 12, 30), 0.0},
      {"reference moment", Moment(1976, 7, 4), 27945.0},
      {"afternoon", Moment(1976, 7, 4, 18, 0, 0), 27945.75},
      {"before the epoch the time still counts forward", Moment(1899, 12, 29, 6, 0, 0), -1.25},
      {"first day", Moment(100, 1, 1), -657434.0},
      {"leap day 2000", Moment(2000, 2, 29), 36585.0},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so an output left unwritten would show.
    DATE date = 99;
    ASSERT_EQ(SystemTimeToVariantTime(&c.time, &date), 1) << c.name;
    EXPECT_DOUBLE_EQ(date, c.date) << c.name;
    SYSTEMTIME back{};
    ASSERT_EQ(VariantTimeToSystemTime(c.date, &back), 1) << c.name;
    EXPECT_EQ(back.wYear, c.time.wYear) << c.name;
    EXPECT_EQ(back.wMonth, c.time.wMonth) << c.name;
    EXPECT_EQ(back.wDay, c.time.wDay) << c.name;
    EXPECT_EQ(back.wHour, c.time.wHour) << c.name;
  }
}

TEST(VariantTime, ImpossibleDatesAndTimesAreRefused) {
  // 1900 is divisible by 100 but not by 400, so it has no 29 February. Month 13 is caught through
  // its length of 0 days, year 99 lies just under the lower limit, and hour 24 just over the last
  // hour.
  const SYSTEMTIME refused[] = {Moment(2001, 2, 29), Moment(1900, 2, 29), Moment(2001, 2, 31),
                                Moment(2001, 13, 1), Moment(99, 1, 1),    Moment(2001, 1, 1, 24)};
  for (const SYSTEMTIME& time : refused) {
    DATE date = 0;
    EXPECT_EQ(SystemTimeToVariantTime(&time, &date), 0)
        << time.wYear << "-" << time.wMonth << "-" << time.wDay;
  }
  SYSTEMTIME out{};
  EXPECT_EQ(VariantTimeToSystemTime(3000000.0, &out), 0);
}

TEST(VariantTime, WeekdayAndRoundingToTheSecond) {
  SYSTEMTIME out{};
  ASSERT_EQ(VariantTimeToSystemTime(27945.0, &out), 1);
  EXPECT_EQ(out.wDayOfWeek, 0);  // a Sunday
  // 23:59:59.9 rounds into the next day.
  ASSERT_EQ(VariantTimeToSystemTime(27945.0 + 86399.9 / 86400, &out), 1);
  // 86399.9 seconds round to 86400, a full day, which is carried: 4 July becomes 5 July at hour 0.
  EXPECT_EQ(out.wDay, 5);
  EXPECT_EQ(out.wHour, 0);
}

TEST(VariantTime, FileTimesAreUtcFrom1601) {
  // 1 January 1970 00:00:01.5 UTC.
  const std::uint64_t units = 116444736000000000ull + 15000000ull;
  // The low word keeps the bottom 32 bits and the shift supplies the top 32. The added 15000000
  // units of 100 ns are 1.5 seconds, hence second 1 and 500 milliseconds below.
  const FILETIME time{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
  SYSTEMTIME out{};
  ASSERT_EQ(FileTimeToSystemTime(&time, &out), 1);
  EXPECT_EQ(out.wYear, 1970);
  EXPECT_EQ(out.wSecond, 1);
  EXPECT_EQ(out.wMilliseconds, 500);
  EXPECT_EQ(out.wDayOfWeek, 4);  // a Thursday
}

TEST(VariantTime, TimeZoneOffsetFollowsTheEnvironment) {
  const char* saved = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string old = saved != nullptr ? saved : "";
  ::setenv("TZ", "UTC-3", 1);  // three hours east of UTC
  ::tzset();
  // An EXPECT, not an ASSERT, so that a failure still goes on to restore TZ. The offset of 10800
  // seconds is 180 minutes.
  EXPECT_EQ(LocalTimeZoneOffsetMinutes(), 180);
  if (saved != nullptr) {
    ::setenv("TZ", old.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// A failed conversion returns a marker text, which keeps it apart from a value whose text is
// empty. The characters are copied out before VariantClear releases the BSTR.
std::u16string TextOf(const VARIANT& value, USHORT flags = 0) {
  VARIANT out;
  VariantInit(&out);
  if (FAILED(VariantChangeTypeEx(&out, &value, 2057, flags, VT_BSTR))) return u"<failed>";
  std::u16string text(out.bstrVal, SysStringLen(out.bstrVal));
  VariantClear(&out);
  return text;
}

// One VARIANT is reused by changing vt and its value; none of these types owns memory, so nothing
// needs clearing between steps.
TEST(VariantText, ValuesBecomeEnglishUnitedKingdomText) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(TextOf(v), u"");
  v.vt = VT_R8;
  v.dblVal = 1.5;
  EXPECT_EQ(TextOf(v), u"1.5");
  // The sum is slightly more than 0.3 as a double; the text must not show that error in the last
  // digits.
  v.dblVal = 0.1 + 0.2;
  EXPECT_EQ(TextOf(v), u"0.3");
  v.vt = VT_I4;
  v.lVal = -42;
  EXPECT_EQ(TextOf(v), u"-42");
  v.vt = VT_CY;
  // Currency is an integer scaled by 10000, so 12345 reads as 1.2345.
  v.cyVal.int64 = 12345;
  EXPECT_EQ(TextOf(v), u"1.2345");
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, which is the text expected without the flag.
  v.boolVal = VARIANT_TRUE;
  EXPECT_EQ(TextOf(v), u"-1");
  EXPECT_EQ(TextOf(v, VARIANT_ALPHABOOL), u"True");
  v.vt = VT_DATE;
  v.date = 27945.75;
  EXPECT_EQ(TextOf(v), u"04/07/1976 18:00:00");
  v.vt = VT_NULL;
  EXPECT_EQ(TextOf(v), u"<failed>");
}

TEST(VariantText, ADateByReferenceBecomesAPlainDate) {
  DATE date = 27945.0;
  VARIANT byRef;
  VariantInit(&byRef);
  // byref points at the local date, so date must outlive the conversion. The result must carry the
  // value itself, with VT_BYREF gone from its type.
  byRef.vt = VT_DATE | VT_BYREF;
  byRef.byref = &date;
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &byRef, 0, VT_DATE), S_OK);
  EXPECT_EQ(out.vt, VT_DATE);
  EXPECT_DOUBLE_EQ(out.date, 27945.0);
}

}  // namespace
