// The built-ins of dates and times.

#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>

#include <unicode/udat.h>

#include "Platform/com/VariantTime.h"
#include "Platform/script/VbsBuiltins.h"
#include "Platform/script/VbsOperations.h"

namespace norvane {

namespace {

using DateArgs = std::vector<VbsValue>;

// Turns a day count from 1 January 1970, as DaysFromCivil gives it, into DATE's count from 30
// December 1899: day 0 becomes 25569.
constexpr std::int64_t kDaysFrom1899To1970 = 25569;

const char16_t* const kMonthNames[] = {u"January",   u"February", u"March",    u"April",
                                       u"May",       u"June",     u"July",     u"August",
                                       u"September", u"October",  u"November", u"December"};
const char16_t* const kWeekdayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday"};

// The names and patterns of the built-ins' locale, from ICU's data for it.
class LocaleDates {
 public:
  // The formatter is opened for its symbol names alone. If ICU can't open it, format_ stays null,
  // symbol() answers empty and the English names take over.
  LocaleDates() {
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = VbsBuiltinLocale::icuName();
    format_ = udat_open(UDAT_MEDIUM, UDAT_SHORT, locale.c_str(), u"UTC", -1, nullptr, 0, &status);
    if (U_FAILURE(status)) format_ = nullptr;
  }
  ~LocaleDates() {
    if (format_ != nullptr) udat_close(format_);
  }
  // The destructor closes format_, so a copy would close the same handle twice.
  LocaleDates(const LocaleDates&) = delete;
  LocaleDates& operator=(const LocaleDates&) = delete;

  // Months count from 0, weekdays from 1 (Sunday); English names where the
  // locale has none.
  std::u16string month(int index, bool abbreviate, bool standAlone) const {
    // Some languages inflect a month's name beside a day number, so the stand-alone form and the
    // form used inside a date are separate ICU symbols.
    UDateFormatSymbolType type =
        standAlone ? (abbreviate ? UDAT_STANDALONE_SHORT_MONTHS : UDAT_STANDALONE_MONTHS)
                   : (abbreviate ? UDAT_SHORT_MONTHS : UDAT_MONTHS);
    std::u16string name = symbol(type, index);
    if (!name.empty()) return name;
    name = kMonthNames[index];
    return abbreviate ? name.substr(0, 3) : name;
  }
  // ICU's weekday symbols count from 1 for Sunday while kWeekdayNames counts from 0, hence the
  // index - 1 in the fallback.
  std::u16string weekday(int index, bool abbreviate) const {
    std::u16string name =
        symbol(abbreviate ? UDAT_STANDALONE_SHORT_WEEKDAYS : UDAT_STANDALONE_WEEKDAYS, index);
    if (!name.empty()) return name;
    name = kWeekdayNames[index - 1];
    return abbreviate ? name.substr(0, 3) : name;
  }
  std::u16string amPm(bool pm) const {
    std::u16string name = symbol(UDAT_AM_PMS, pm ? 1 : 0);
    return name.empty() ? (pm ? u"PM" : u"AM") : name;
  }
  // The locale's pattern of one date or time style, or fallback.
  static std::u16string pattern(UDateFormatStyle time, UDateFormatStyle date,
                                const char16_t* fallback) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = VbsBuiltinLocale::icuName();
    UDateFormat* format = udat_open(time, date, locale.c_str(), u"UTC", -1, nullptr, 0, &status);
    if (U_FAILURE(status)) return fallback;
    UChar buffer[128];
    // Passing false asks for the unlocalized pattern, whose field letters are the ASCII ones
    // DrawDate looks for.
    const int32_t length = udat_toPattern(format, false, buffer, 128, &status);
    udat_close(format);
    // A length of 128 fills the buffer without a terminator, which ICU reports as a mere warning,
    // so it is refused here along with real overflow.
    if (U_FAILURE(status) || length <= 0 || length >= 128) return fallback;
    return std::u16string(reinterpret_cast<const char16_t*>(buffer),
                          static_cast<std::size_t>(length));
  }

 private:
  // An empty result stands for every failure: no formatter, an ICU error, an empty symbol or one
  // too long for the buffer. The callers test for it to fall back to English.
  std::u16string symbol(UDateFormatSymbolType type, int index) const {
    if (format_ == nullptr) return u"";
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[64];
    const int32_t length = udat_getSymbols(format_, type, index, buffer, 64, &status);
    if (U_FAILURE(status) || length <= 0 || length >= 64) return u"";
    return std::u16string(reinterpret_cast<const char16_t*>(buffer),
                          static_cast<std::size_t>(length));
  }

  UDateFormat* format_ = nullptr;
};

// The date argument; *isNull for Null, which most of these pass on.
int DateArg(const DateArgs& a, std::size_t i, VbsDateParts* parts, bool* isNull) {
  *isNull = a[i].isNull();
  // Null returns 0 with parts left untouched, so a caller must test isNull before it uses them.
  if (*isNull) return 0;
  double date = 0;
  if (int e = VbsToDate(a[i], &date)) return e;
  if (!SplitVbsDate(date, parts)) return kVbsInvalidProcedureCall;
  return 0;
}

// The time as a fraction of a day: 18:00:00 is 64800 / 86400 = 0.75.
double TimeOfDay(const VbsDateParts& p) {
  return (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
}

// The date's whole days on one scale, whatever the sign of the date.
std::int64_t DayNumber(const VbsDateParts& p) {
  // Raw DATE values can't simply be subtracted, because before 30 December 1899 the fraction still
  // counts forward: -1.25 is 06:00 on 29 December. Counting civil days avoids that.
  return DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day));
}

// Seconds from 1 January 1970 in the date's own clock time, negative before it. Whole seconds over
// years 100-9999 are exact in a double.
double SecondsOf(const VbsDateParts& p) {
  return static_cast<double>(DayNumber(p)) * 86400.0 + p.hour * 3600.0 + p.minute * 60.0 + p.second;
}

// The weekday is left at 0, so these parts suit MakeVbsDate and TimeOfDay but not code that reads
// weekday.
VbsDateParts LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  VbsDateParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  p.second = local.tm_sec;
  return p;
}

int Now(DateArgs&, VbsValue* out) {
  // Date and time come from a single clock reading, so midnight can't fall between them and pair
  // the old day with the new time.
  VbsDateParts p = LocalNow();
  double date = 0;
  MakeVbsDate(p.year, p.month, p.day, TimeOfDay(p), &date);
  *out = VbsValue::date(date);
  return 0;
}

int Today(DateArgs&, VbsValue* out) {
  VbsDateParts p = LocalNow();
  double date = 0;
  MakeVbsDate(p.year, p.month, p.day, 0, &date);
  *out = VbsValue::date(date);
  return 0;
}

// The bare fraction has day 0, so as a full date it lies on 30 December 1899.
int TimeNow(DateArgs&, VbsValue* out) {
  *out = VbsValue::date(TimeOfDay(LocalNow()));
  return 0;
}

int Timer(DateArgs&, VbsValue* out) {
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  std::time_t seconds = now.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  // The integer division cuts to whole hundredths: 987654321 ns gives 98, that is 0.98 s. A float
  // still tells hundredths apart at the end of the day, where its steps are 1/128 s.
  double sinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                         static_cast<double>(now.tv_nsec / 10000000) / 100.0;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R4;
  v.fltVal = static_cast<float>(sinceMidnight);
  *out = VbsValue::fromVariant(v);
  return 0;
}

// The pointer to member picks the field, so the six functions below share one treatment of errors
// and Null. A Null date gives Null, not an error.
int PartOf(DateArgs& a, VbsValue* out, int VbsDateParts::*field) {
  VbsDateParts p;
  bool isNull = false;
  if (int e = DateArg(a, 0, &p, &isNull)) return e;
  *out = isNull ? VbsValue::null() : VbsValue::integer(static_cast<std::int16_t>(p.*field));
  return 0;
}

int Year(DateArgs& a, VbsValue* out) { return PartOf(a, out, &VbsDateParts::year); }
int Month(DateArgs& a, VbsValue* out) { return PartOf(a, out, &VbsDateParts::month); }
int Day(DateArgs& a, VbsValue* out) { return PartOf(a, out, &VbsDateParts::day); }
int Hour(DateArgs& a, VbsValue* out) { return PartOf(a, out, &VbsDateParts::hour); }
int Minute(DateArgs& a, VbsValue* out) { return PartOf(a, out, &VbsDateParts::minute); }
int Second(DateArgs& a, VbsValue* out) { return PartOf(a, out, &VbsDateParts::second); }

// The first day of the week argument: 1 Sunday ... 7 Saturday (0 the
// system's, Sunday).
int FirstDayArg(const DateArgs& a, std::size_t i, std::int32_t* first) {
  if (int e = VbsLongArgument(a, i, 1, first)) return e;
  // An absent argument has already become 1, and an explicit 0 becomes Sunday too, so callers
  // receive 1 to 7.
  if (*first == 0) *first = 1;
  if (*first < 1 || *first > 7) return kVbsInvalidProcedureCall;
  return 0;
}

// Renumbers a weekday so that first becomes 1. With Monday (2) first, Sunday gives (1 - 2 + 7) % 7
// + 1 = 7; the + 7 keeps the remainder from going negative.
int WeekdayFrom(int weekday, int first) { return (weekday - first + 7) % 7 + 1; }

int Weekday(DateArgs& a, VbsValue* out) {
  std::int32_t first = 1;
  // Checked before the date, so a bad first day is an error even when the date is Null.
  if (int e = FirstDayArg(a, 1, &first)) return e;
  VbsDateParts p;
  bool isNull = false;
  if (int e = DateArg(a, 0, &p, &isNull)) return e;
  *out = isNull ? VbsValue::null()
                : VbsValue::integer(static_cast<std::int16_t>(WeekdayFrom(p.weekday, first)));
  return 0;
}

int WeekdayName(DateArgs& a, VbsValue* out) {
  std::int32_t n = 0, first = 1;
  if (int e = VbsLongArgument(a, 0, 0, &n)) return e;
  bool abbreviate = false;
  if (VbsArgumentGiven(a, 1)) {
    if (int e = VbsToBoolean(a[1], &abbreviate)) return e;
  }
  if (int e = FirstDayArg(a, 2, &first)) return e;
  // After this check n is a position in a week that starts at first, and the next line turns it
  // back into a Sunday-based weekday. With Monday first, n = 7 gives (6 + 1) % 7 + 1 = 1, Sunday.
  if (n < 1 || n > 7) return kVbsInvalidProcedureCall;
  *out = VbsValue::string(LocaleDates().weekday((n - 1 + first - 1) % 7 + 1, abbreviate));
  return 0;
}

int MonthName(DateArgs& a, VbsValue* out) {
  std::int32_t n = 0;
  if (int e = VbsLongArgument(a, 0, 0, &n)) return e;
  bool abbreviate = false;
  if (VbsArgumentGiven(a, 1)) {
    if (int e = VbsToBoolean(a[1], &abbreviate)) return e;
  }
  // The range must hold before n - 1 is used, as the English fallback indexes its array with it
  // unchecked. The stand-alone form is asked for because no day stands beside the name.
  if (n < 1 || n > 12) return kVbsInvalidProcedureCall;
  *out = VbsValue::string(LocaleDates().month(n - 1, abbreviate, true));
  return 0;
}

enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };

int IntervalArg(const DateArgs& a, Interval* out) {
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  std::u16string text;
  if (int e = VbsToText(a[0], &text)) return e;
  // The easily confused ones: "m" is months and "n" minutes, "y" is the day of the year and "yyyy"
  // the year, "w" is weekday and "ww" week.
  static const std::pair<const char16_t*, Interval> kIntervals[] = {
      {u"yyyy", Interval::Year},   {u"q", Interval::Quarter}, {u"m", Interval::Month},
      {u"y", Interval::DayOfYear}, {u"d", Interval::Day},     {u"w", Interval::Weekday},
      {u"ww", Interval::Week},     {u"h", Interval::Hour},    {u"n", Interval::Minute},
      {u"s", Interval::Second},
  };
  for (const auto& [name, interval] : kIntervals) {
    if (EqualVbsNames(text, name)) {
      *out = interval;
      return 0;
    }
  }
  return kVbsInvalidProcedureCall;
}

// Splits the date, shifts it in months, days or seconds according to the interval, and lets
// MakeVbsDate rebuild it and check the range. A fraction in the amount is dropped, and Null in any
// argument is an error.
int DateAdd(DateArgs& a, VbsValue* out) {
  Interval interval = Interval::Day;
  if (int e = IntervalArg(a, &interval)) return e;
  if (a[1].isNull() || a[2].isNull()) return kVbsInvalidUseOfNull;
  double amount = 0;
  if (int e = VbsToDouble(a[1], &amount)) return e;
  auto n = static_cast<std::int64_t>(std::trunc(amount));
  if (std::fabs(amount) > 1e9) return kVbsInvalidProcedureCall;
  VbsDateParts p;
  bool isNull = false;
  if (int e = DateArg(a, 2, &p, &isNull)) return e;
  double date = 0;
  bool ok = true;
  switch (interval) {
    case Interval::Year:
    case Interval::Quarter:
    case Interval::Month: {
      std::int64_t months = interval == Interval::Year      ? n * 12
                            : interval == Interval::Quarter ? n * 3
                                                            : n;
      // Months are counted from year 0 in one number, so the year carries by itself. For 31
      // January 2023 plus one month, total is 24277, which gives year 2023 and month 2.
      std::int64_t total = p.year * 12LL + (p.month - 1) + months;
      // Division is made to round down, since C++ rounds toward zero: a total of -1 must be
      // December of year -1, not month 0 of year 0.
      std::int64_t year = total >= 0 ? total / 12 : (total - 11) / 12;
      int month = static_cast<int>(total - year * 12) + 1;
      if (year < 100 || year > 9999) return kVbsInvalidProcedureCall;
      unsigned last = DaysInMonth(year, static_cast<unsigned>(month));
      // The day is cut to the month's last one, so 31 January 2023 plus a month is 28 February.
      // Left at 31, MakeVbsDate would run it over into 3 March.
      int day = p.day > static_cast<int>(last) ? static_cast<int>(last) : p.day;
      ok = MakeVbsDate(year, month, day, TimeOfDay(p), &date);
      break;
    }
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday:
    case Interval::Week: {
      // "y", "d" and "w" all add plain days; weekends aren't skipped for "w". A day outside the
      // month is left for MakeVbsDate to carry.
      std::int64_t days = interval == Interval::Week ? n * 7 : n;
      ok = MakeVbsDate(p.year, p.month, p.day + days, TimeOfDay(p), &date);
      break;
    }
    case Interval::Hour:
    case Interval::Minute:
    case Interval::Second: {
      std::int64_t unit = interval == Interval::Hour ? 3600 : interval == Interval::Minute ? 60 : 1;
      std::int64_t seconds = p.hour * 3600LL + p.minute * 60LL + p.second + n * unit;
      // Rounds down so that the rest is a time from 0 to 86399 seconds. 00:30 less one hour is
      // -1800 s, giving days = -1 and 84600 s, or 23:30 the day before.
      std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
      seconds -= days * 86400;
      ok =
          MakeVbsDate(p.year, p.month, p.day + days, static_cast<double>(seconds) / 86400.0, &date);
      break;
    }
  }
  if (!ok) return kVbsInvalidProcedureCall;
  *out = VbsValue::date(date);
  return 0;
}

// The week, counted from the first day of the week, that holds the date.
std::int64_t WeekNumber(const VbsDateParts& p, int first) {
  std::int64_t day = DayNumber(p);
  // 1 January 1970 was a Thursday (weekday 5).
  std::int64_t weekday = ((day % 7) + 7 + 4) % 7 + 1;
  // Days to step back to the start of the week: a Thursday (5) in a week from Sunday (1) steps
  // back 4.
  std::int64_t offset = (weekday - first + 7) % 7;
  std::int64_t start = day - offset;
  // Week starts lie 7 apart, so rounding down gives consecutive numbers across 1970 too. From
  // Sunday, 1 January 1970 starts at day -4 and is week -1; 4 January starts at day 3 and is week
  // 0. Only differences between these numbers have a meaning.
  return start >= 0 ? start / 7 : (start - 6) / 7;
}

// Except for "w", this counts boundaries crossed, not time elapsed: 31 December to 1 January is
// one year, one quarter, one month and one day. The result is negative when the second date is the
// earlier, and Null when either date is Null.
int DateDiff(DateArgs& a, VbsValue* out) {
  Interval interval = Interval::Day;
  if (int e = IntervalArg(a, &interval)) return e;
  std::int32_t first = 1;
  if (int e = FirstDayArg(a, 3, &first)) return e;
  VbsDateParts from, to;
  bool nullFrom = false, nullTo = false;
  if (int e = DateArg(a, 1, &from, &nullFrom)) return e;
  if (int e = DateArg(a, 2, &to, &nullTo)) return e;
  if (nullFrom || nullTo) {
    *out = VbsValue::null();
    return 0;
  }
  double difference = 0;
  switch (interval) {
    case Interval::Year:
      difference = to.year - from.year;
      break;
    case Interval::Quarter:
      // Quarters get one running number: from December 2023 (8092 + 3) to January 2024 (8096 + 0)
      // is 1.
      difference = (to.year * 4 + (to.month - 1) / 3) - (from.year * 4 + (from.month - 1) / 3);
      break;
    case Interval::Month:
      difference = (to.year * 12 + to.month) - (from.year * 12 + from.month);
      break;
    case Interval::DayOfYear:
    case Interval::Day:
      difference = static_cast<double>(DayNumber(to) - DayNumber(from));
      break;
    case Interval::Weekday:
      // Whole spans of seven days, rounded toward zero: 13 days give 1 and -13 give -1. The first
      // day of the week plays no part here.
      difference = static_cast<double>((DayNumber(to) - DayNumber(from)) / 7);
      break;
    case Interval::Week:
      // Counts the week starts passed, so Saturday to the next day is 1 when weeks begin on Sunday
      // and 0 when they begin on Monday.
      difference = static_cast<double>(WeekNumber(to, first) - WeekNumber(from, first));
      break;
    case Interval::Hour:
      // Each side is rounded down before subtracting, so 10:59 to 11:01 is one hour. Floor, unlike
      // a cast, also keeps the boundaries right for the negative seconds before 1970.
      difference = std::floor(SecondsOf(to) / 3600) - std::floor(SecondsOf(from) / 3600);
      break;
    case Interval::Minute:
      difference = std::floor(SecondsOf(to) / 60) - std::floor(SecondsOf(from) / 60);
      break;
    case Interval::Second:
      difference = SecondsOf(to) - SecondsOf(from);
      break;
  }
  // Seconds can outgrow a Long after about 68 years; the check must precede the cast, which is
  // undefined for a value out of range.
  if (difference < -2147483648.0 || difference > 2147483647.0) return kVbsOverflow;
  *out = VbsValue::longValue(static_cast<std::int32_t>(difference));
  return 0;
}

int DatePart(DateArgs& a, VbsValue* out) {
  Interval interval = Interval::Day;
  if (int e = IntervalArg(a, &interval)) return e;
  std::int32_t first = 1;
  if (int e = FirstDayArg(a, 2, &first)) return e;
  VbsDateParts p;
  bool isNull = false;
  if (int e = DateArg(a, 1, &p, &isNull)) return e;
  if (isNull) {
    *out = VbsValue::null();
    return 0;
  }
  std::int64_t value = 0;
  // The copy keeps p's weekday, which is wrong for 1 January, but DayNumber and WeekNumber work
  // from year, month and day alone.
  VbsDateParts january = p;
  january.month = 1;
  january.day = 1;
  switch (interval) {
    case Interval::Year:
      value = p.year;
      break;
    case Interval::Quarter:
      value = (p.month - 1) / 3 + 1;
      break;
    case Interval::Month:
      value = p.month;
      break;
    case Interval::DayOfYear:
      // The + 1 makes 1 January day 1, so 1 February is 31 + 1 = 32.
      value = DayNumber(p) - DayNumber(january) + 1;
      break;
    case Interval::Day:
      value = p.day;
      break;
    case Interval::Weekday:
      value = WeekdayFrom(p.weekday, first);
      break;
    case Interval::Week:
      // The week holding 1 January is week 1, however short. 1 January 2023 was a Sunday, so with
      // Monday first, 2 January is already in week 2.
      value = WeekNumber(p, first) - WeekNumber(january, first) + 1;
      break;
    case Interval::Hour:
      value = p.hour;
      break;
    case Interval::Minute:
      value = p.minute;
      break;
    case Interval::Second:
      value = p.second;
      break;
  }
  *out = VbsValue::integer(static_cast<std::int16_t>(value));
  return 0;
}

int DateSerial(DateArgs& a, VbsValue* out) {
  std::int32_t year = 0, month = 0, day = 0;
  if (int e = VbsLongArgument(a, 0, 0, &year)) return e;
  if (int e = VbsLongArgument(a, 1, 0, &month)) return e;
  if (int e = VbsLongArgument(a, 2, 0, &day)) return e;
  // Years of two digits fall in 1930-2029: 29 becomes 2029 and 30 becomes 1930. A year raised here
  // is past the reach of the next test.
  if (year >= 0 && year < 30) year += 2000;
  if (year >= 30 && year < 100) year += 1900;
  double date = 0;
  // Months and days needn't be in range: 2024, 3, 0 is the day before 1 March, 29 February 2024.
  if (!MakeVbsDate(year, month, day, 0, &date)) return kVbsInvalidProcedureCall;
  *out = VbsValue::date(date);
  return 0;
}

int TimeSerial(DateArgs& a, VbsValue* out) {
  std::int32_t hour = 0, minute = 0, second = 0;
  if (int e = VbsLongArgument(a, 0, 0, &hour)) return e;
  if (int e = VbsLongArgument(a, 1, 0, &minute)) return e;
  if (int e = VbsLongArgument(a, 2, 0, &second)) return e;
  // Parts may be negative or too large, as only the sum counts: 12, -15, 0 is 43200 - 900 = 42300
  // s, or 11:45.
  std::int64_t seconds = hour * 3600LL + minute * 60LL + second;
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  seconds -= days * 86400;
  double date = 0;
  // 30 December 1899 is day 0, so a time within one day comes out as a bare fraction. Whole days
  // carry into the date: 25 hours give day 1 at 01:00.
  if (!MakeVbsDate(1899, 12, 30 + days, static_cast<double>(seconds) / 86400.0, &date)) {
    return kVbsInvalidProcedureCall;
  }
  *out = VbsValue::date(date);
  return 0;
}

int DateOrTimeValue(DateArgs& a, VbsValue* out, bool datePart) {
  // Unlike Year and its kin, which pass Null on, these two refuse it.
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  double date = 0;
  if (int e = VbsToDate(a[0], &date)) return e;
  VbsDateParts p;
  if (!SplitVbsDate(date, &p)) return kVbsInvalidProcedureCall;
  if (datePart) {
    MakeVbsDate(p.year, p.month, p.day, 0, &date);
  } else {
    date = TimeOfDay(p);
  }
  *out = VbsValue::date(date);
  return 0;
}

int DateValue(DateArgs& a, VbsValue* out) { return DateOrTimeValue(a, out, true); }
int TimeValue(DateArgs& a, VbsValue* out) { return DateOrTimeValue(a, out, false); }

// Keeps the last two digits only, so callers pass values from 0 to 99.
std::u16string TwoDigits(int n) {
  return std::u16string{static_cast<char16_t>(u'0' + n / 10 % 10),
                        static_cast<char16_t>(u'0' + n % 10)};
}

std::u16string Digits(int n) {
  std::u16string text;
  for (char c : std::to_string(n)) text += static_cast<char16_t>(c);
  return text;
}

// A date drawn by one of the locale's patterns as the built-ins show dates:
// years with all their digits, plain spaces, no eras or zones. In a long
// date whose day comes before its month a lone day gets two digits, as
// such locales write their long dates.
std::u16string DrawDate(const std::u16string& pattern, const VbsDateParts& p,
                        const LocaleDates& names, bool longDate) {
  const std::size_t dayAt = pattern.find(u'd');
  const std::size_t monthAt = pattern.find_first_of(u"ML");
  // With "d MMMM y" the 5th is drawn as "05"; with "MMMM d, y" it stays "5". A pattern without a
  // month also pads, since npos is greater than any position.
  const bool padDay = longDate && dayAt != std::u16string::npos && dayAt < monthAt;
  // The run of a letter is the least width: one letter draws 5 as "5", two or more as "05".
  auto number = [](int n, std::size_t width) { return width >= 2 ? TwoDigits(n) : Digits(n); };
  std::u16string text;
  for (std::size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      // Quoted text, with '' for a quote inside or outside the quotes.
      if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
        text += u'\'';
        i += 2;
        continue;
      }
      // Copies up to the closing quote, so letters inside aren't taken for fields: "d 'de' MMMM"
      // keeps its "de". An unclosed quote runs to the end of the pattern.
      for (++i; i < pattern.size(); ++i) {
        if (pattern[i] == u'\'') {
          if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
            text += u'\'';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        text += pattern[i];
      }
      continue;
    }
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
      // ICU patterns may hold narrow or ordinary no-break spaces, for instance before AM or PM;
      // both become plain spaces.
      text += c == u'\u202F' || c == u'\u00A0' ? u' ' : c;
      ++i;
      continue;
    }
    // A run of the same letter is one field, and its length chooses the form: "MM" is a number,
    // "MMM" a short name, "MMMM" a full one.
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    i += run;
    // On the 12-hour clock 0 and 12 both show as 12, and 13 as 1.
    const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    switch (c) {
      case u'y':
      case u'Y':
      case u'u':
        // The run is ignored here, so even "yy" draws 2024 in full.
        text += Digits(p.year);
        break;
      case u'M':
      case u'L':
        if (run <= 2) {
          text += number(p.month, run);
        } else {
          text += names.month(p.month - 1, run == 3, c == u'L');
        }
        break;
      case u'd':
        text += number(p.day, padDay ? 2 : run);
        break;
      case u'E':
      case u'c':
      case u'e':
        text += names.weekday(p.weekday, run <= 3);
        break;
      case u'H':
        text += number(p.hour, run);
        break;
      case u'k':
        // The letter k counts hours 1 to 24, so midnight is 24, while K below counts 0 to 11.
        text += number(p.hour == 0 ? 24 : p.hour, run);
        break;
      case u'h':
        text += number(hour12, run);
        break;
      case u'K':
        text += number(p.hour % 12, run);
        break;
      case u'm':
        text += number(p.minute, run);
        break;
      case u's':
        text += number(p.second, run);
        break;
      case u'a':
      case u'b':
      case u'B':
        // ICU's finer day periods, b and B, are reduced to the same AM or PM as a.
        text += names.amPm(p.hour >= 12);
        break;
      default:
        break;  // eras, zones, quarters and the like are not shown
    }
  }
  // A field left out may leave a separator at either end.
  while (!text.empty() && (text.back() == u' ' || text.back() == u',')) text.pop_back();
  while (!text.empty() && (text.front() == u' ' || text.front() == u',')) text.erase(0, 1);
  return text;
}

int FormatDateTime(DateArgs& a, VbsValue* out) {
  std::int32_t format = 0;
  if (int e = VbsLongArgument(a, 1, 0, &format)) return e;
  // The format is checked before the date, so a bad format is reported even when the date is Null.
  if (format < 0 || format > 4) return kVbsInvalidProcedureCall;
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  double date = 0;
  if (int e = VbsToDate(a[0], &date)) return e;
  VbsDateParts p;
  if (!SplitVbsDate(date, &p)) return kVbsInvalidProcedureCall;
  const LocaleDates names;
  auto shortDate = [&] {
    return DrawDate(LocaleDates::pattern(UDAT_NONE, UDAT_SHORT, u"dd/MM/y"), p, names, false);
  };
  auto longTime = [&] {
    return DrawDate(LocaleDates::pattern(UDAT_MEDIUM, UDAT_NONE, u"HH:mm:ss"), p, names, false);
  };
  std::u16string text;
  switch (format) {
    case 0: {
      // Format 0 shows only the parts that matter: 45000 gives a date, 0.5 a time and 45000.5
      // both. A value of 0 has neither and is drawn as its date, so the text isn't empty.
      bool hasDate = std::fabs(date) >= 1, hasTime = date != std::trunc(date);
      text = hasDate || !hasTime ? shortDate() : u"";
      if (hasTime) text += (hasDate ? u" " : u"") + longTime();
      break;
    }
    case 1:
      // The only caller that passes longDate as true, which allows the two-digit day.
      text = DrawDate(LocaleDates::pattern(UDAT_NONE, UDAT_LONG, u"d MMMM y"), p, names, true);
      break;
    case 2:
      text = shortDate();
      break;
    case 3:
      text = longTime();
      break;
    default:
      // The short time is the 24-hour one in every locale.
      text = TwoDigits(p.hour) + u":" + TwoDigits(p.minute);
      break;
  }
  *out = VbsValue::string(text);
  return 0;
}

}  // namespace

// The conversion's own range decides which dates are valid; on failure out is left untouched.
// SYSTEMTIME counts weekdays from 0 for Sunday, hence the + 1.
bool SplitVbsDate(double date, VbsDateParts* out) {
  SYSTEMTIME time{};
  if (VariantTimeToSystemTime(date, &time) == 0) return false;
  out->year = time.wYear;
  out->month = time.wMonth;
  out->day = time.wDay;
  out->hour = time.wHour;
  out->minute = time.wMinute;
  out->second = time.wSecond;
  out->weekday = time.wDayOfWeek + 1;
  return true;
}

// Carries months into years, then adds the days to the first of that month. Before day 0 the time
// is subtracted from the day number, as DATE requires: day -1 at 06:00 is -1.25.
bool MakeVbsDate(std::int64_t year, std::int64_t month, std::int64_t day, double timeOfDay,
                 double* out) {
  // Coarse bounds that keep the arithmetic below far from overflow, yet leave room for large
  // run-overs; the exact check on the year comes after the carry.
  if (year < -100000 || year > 100000 || month < -1200000 || month > 1200000 || day < -40000000 ||
      day > 40000000) {
    return false;
  }
  std::int64_t months = year * 12 + (month - 1);
  // Rounds down, as in DateAdd, so that m is 1 to 12. Month 14 of 2024 is 24301 months, giving
  // year 2025 and month 2.
  std::int64_t y = months >= 0 ? months / 12 : (months - 11) / 12;
  auto m = static_cast<unsigned>(months - y * 12 + 1);
  std::int64_t days = DaysFromCivil(y, m, 1) + kDaysFrom1899To1970 + (day - 1);
  // The date after the run-over must lie in years 100-9999.
  if (days < DaysFromCivil(100, 1, 1) + kDaysFrom1899To1970 ||
      days > DaysFromCivil(9999, 12, 31) + kDaysFrom1899To1970) {
    return false;
  }
  *out = days >= 0 ? static_cast<double>(days) + timeOfDay : static_cast<double>(days) - timeOfDay;
  return true;
}

int VbsToDate(const VbsValue& value, double* out) {
  if (value.isNull()) return kVbsInvalidUseOfNull;
  if (value.type() == VT_DATE) {
    *out = value.variant().date;
    return 0;
  }
  if (value.isString()) {
    // Text is tried as a date first and as a plain number only if that fails; text that is neither
    // is a type mismatch.
    if (ParseVbsDate(value.text(), out)) return 0;
    double number = 0;
    if (!ParseVbsNumber(value.text(), &number)) return kVbsTypeMismatch;
    *out = number;
    return 0;
  }
  // A number is taken as a DATE without a range check; callers learn from SplitVbsDate whether it
  // is a valid one.
  return VbsToDouble(value, out);
}

void AddVbsDateBuiltins(std::vector<VbsBuiltin>* list) {
  // The two numbers are the least and most arguments. The functions index their required arguments
  // without looking at the size, so the counts must be enforced before a call.
  const VbsBuiltin builtins[] = {
      {u"Now", 0, 0, Now},
      {u"Date", 0, 0, Today},
      {u"Time", 0, 0, TimeNow},
      {u"Timer", 0, 0, Timer},
      {u"Year", 1, 1, Year},
      {u"Month", 1, 1, Month},
      {u"Day", 1, 1, Day},
      {u"Hour", 1, 1, Hour},
      {u"Minute", 1, 1, Minute},
      {u"Second", 1, 1, Second},
      {u"Weekday", 1, 2, Weekday},
      {u"WeekdayName", 1, 3, WeekdayName},
      {u"MonthName", 1, 2, MonthName},
      {u"DateAdd", 3, 3, DateAdd},
      {u"DateDiff", 3, 5, DateDiff},
      {u"DatePart", 2, 4, DatePart},
      {u"DateSerial", 3, 3, DateSerial},
      {u"TimeSerial", 3, 3, TimeSerial},
      {u"DateValue", 1, 1, DateValue},
      {u"TimeValue", 1, 1, TimeValue},
      {u"FormatDateTime", 1, 2, FormatDateTime},
  };
  list->insert(list->end(), std::begin(builtins), std::end(builtins));
}

}  // namespace norvane
