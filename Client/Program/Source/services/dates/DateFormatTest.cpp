/*
 * Checks date pictures by formatting a value after a sample picture and comparing the text with
 * the expected string. At builds the values, and Wide and Ansi format them with stride 1 through
 * the process-wide result buffers. The table test covers the picture keywords and languages. The
 * tests after it cover the filler, the 8-bit entry points, stride and counting, weekdays against
 * ICU, and the packed and variant date sources.
 */
#include "Client/Program/Source/services/dates/DateFormat.h"

#include <gtest/gtest.h>
#include <unicode/ucal.h>

#include <string>

namespace norvane {
namespace {

DateTimeValue At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return DateTimeValue{static_cast<std::int16_t>(year),
                       static_cast<std::uint16_t>(month),
                       static_cast<std::uint16_t>(day),
                       static_cast<std::uint16_t>(hour),
                       static_cast<std::uint16_t>(minute),
                       static_cast<std::uint16_t>(second),
                       0};
}

std::u16string Wide(const char16_t* picture, const DateTimeValue& value, char16_t filler = u' ') {
  // The return type makes a copy here, because the next formatting call overwrites the buffer the
  // pointer refers to.
  return FormatDateToStringW(1, filler, picture, value);
}

std::string Ansi(const char* picture, const DateTimeValue& value, char filler = ' ') {
  return FormatDateToStringA(1, filler, picture, value);
}

struct PictureCase {
  const char* name;
  const char16_t* picture;
  DateTimeValue value;
  const char16_t* expected;
};

TEST(DatePictures, SamplesOfTheReferenceMomentShapeOtherMoments) {
  // The rows are independent of each other. 1 March 2001 is a Thursday, 13:04 becomes 1.04 with
  // pm, and half past midnight gives hour 12. The <1036> row expects its word back unchanged,
  // since English month names stop counting once French is chosen.
  const PictureCase cases[] = {
      {"ordinal and month name", u"4th July, 1976", At(2001, 3, 1), u"1st March, 2001"},
      {"short month upper case", u"04-JUL-1976", At(2001, 3, 1), u"01-MAR-2001"},
      {"date and time", u"1976.07.04 01:02:03", At(2001, 3, 1, 9, 5, 7), u"2001.03.01 09:05:07"},
      {"half-day clock after noon", u"9.02am", At(2001, 3, 1, 13, 4), u"1.04pm"},
      {"midnight hour on the half-day clock", u"09", At(2001, 3, 1, 0, 30), u"12"},
      {"blank before a one-digit day", u"44", At(2001, 3, 5), u" 5"},
      {"weekday", u"Sunday, July 4", At(2001, 3, 1), u"Thursday, March 1"},
      {"roman month keeps its case", u"4.VII.76", At(2001, 11, 1), u"1.xi.01"},
      {"dotted half of day cut to the match", u"9.02 a.m.", At(2001, 3, 1, 15, 0), u"3.00 p.m."},
      {"upper-case short weekday", u"SUN", At(1950, 6, 1), u"THU"},
      {"no keyword", u"Hello world", At(2001, 3, 1), u"Hello world"},
      {"French July is not the English word", u"<1036>July", At(2001, 3, 1), u"July"},
      {"German names", u"<1031>Sonntag, 4. Juli 1976", At(2001, 3, 1),
       u"Donnerstag, 1. M\u00E4rz 2001"},
      {"German without case and marks", u"<1031>JULI", At(2001, 3, 1), u"M\u00C4RZ"},
      {"Polish genitive", u"4 lipca 1976", At(2001, 9, 1), u"1 wrze\u015Bnia 2001"},
  };
  for (const PictureCase& c : cases) {
    EXPECT_EQ(Wide(c.picture, c.value), c.expected) << c.name;
  }
}

TEST(DatePictures, BlanksAreWrittenAsTheFiller) {
  EXPECT_EQ(Wide(u"a b", At(2001, 3, 1), u'_'), u"a_b");
  // The filler also replaces the blank that pads a one-digit day: 44 with day 5 gives a blank and
  // 5, so _5.
  EXPECT_EQ(Wide(u"44", At(2001, 3, 5), u'_'), u"_5");
  EXPECT_EQ(Ansi("4th July 1976", At(2001, 3, 2), '*'), "2nd*March*2001");
}

TEST(DatePictures, EightBitBuildMatchesTheWideOne) {
  EXPECT_EQ(Ansi("04-JUL-1976", At(2001, 3, 1)), "01-MAR-2001");
  EXPECT_EQ(Ansi("<1031>4. Juli 1976", At(2001, 3, 1)), "1. M\xE4rz 2001");
  // The Polish genitive is a keyword of the wide build only.
  EXPECT_EQ(Ansi("lipca", At(2001, 9, 1)), "lipca");
}

TEST(DatePictures, StrideLeavesTheCellsBetweenAloneAndANullOutputCounts) {
  const DateTimeValue value = At(2001, 3, 1);
  char16_t cells[8];
  for (char16_t& c : cells) c = u'#';
  EXPECT_EQ(FormatDateW(nullptr, 2, u' ', u"04", value), 2u);
  EXPECT_EQ(FormatDateW(cells, 2, u' ', u"04", value), 2u);
  // With stride 2 the characters land in cells 0 and 2, and cells 1 and 3 keep their '#'. The
  // count is of characters, so it stays 2.
  EXPECT_EQ(std::u16string(cells, 4), u"0#1#");
  EXPECT_EQ(FormatDateW(cells, 1, u' ', u"", value), 0u);
}

TEST(DatePictures, WeekdaysAgreeWithIcusGregorianCalendar) {
  UErrorCode error = U_ZERO_ERROR;
  UCalendar* calendar = ucal_open(u"UTC", -1, "en_GB", UCAL_GREGORIAN, &error);
  ASSERT_TRUE(U_SUCCESS(error));
  int mismatches = 0;
  // The range holds both kinds of century year: 2000 has a leap day and 2100 has none. Mismatches
  // are counted so that a broken rule gives one failure instead of thousands.
  for (int year = 1901; year <= 2100; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= static_cast<int>(DaysInMonth(year, month)); ++day) {
        // ICU months start at 0. ICU calls do nothing once error holds a failure, so the one check
        // after the loops covers them all.
        ucal_setDate(calendar, year, month - 1, day, &error);
        const int expected = ucal_get(calendar, UCAL_DAY_OF_WEEK, &error);  // 1 Sunday
        if (WeekdayOfDate(At(year, month, day)) != expected) ++mismatches;
      }
    }
  }
  ucal_close(calendar);
  ASSERT_TRUE(U_SUCCESS(error));
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(WeekdayOfDate(At(1950, 6, 1)), 5);  // a Thursday
}

TEST(DatePictures, SourceKindsConvertBeforeFormatting) {
  // The year fills the high 16 bits, then one byte each for month and day. The time has one byte
  // each for hour, minute, second and hundredths, so 56 prints as .56.
  const std::uint32_t date = (2001u << 16) | (3u << 8) | 1u;
  const std::uint32_t time = (9u << 24) | (5u << 16) | (7u << 8) | 56u;
  char out[32] = {};
  const std::size_t n = FormatPackedDateA(out, 1, ' ', "1976.07.04 01:02:03.56", date, time);
  EXPECT_EQ(std::string(out, n), "2001.03.01 09:05:07.56");
  char16_t wide[16] = {};
  // Variant dates count days from 30 December 1899, so 27945 is 4 July 1976, the reference day
  // itself, and the picture comes back unchanged.
  EXPECT_EQ(FormatVariantDateW(wide, 1, u' ', u"4/7/1976", 27945.0), 8u);
  EXPECT_EQ(std::u16string(wide, 8), u"4/7/1976");
  EXPECT_EQ(FormatVariantDateW(wide, 1, u' ', u"4/7/1976", 1e9), 0u);
}

}  // namespace
}  // namespace norvane
