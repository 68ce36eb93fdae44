/*
 * Runs short scripts through VbsRuntime and compares what they leave in global variables with the
 * expected text. Most tests are tables of an expression and its result: ExpectCases walks a table,
 * and Evaluate assigns each expression to x in a runtime of its own, so no case sees another's
 * variables. A result is written with its type, because the built-ins promise a type as well as a
 * value, and a failure is written as its error number. The locale tests and the name test drive a
 * runtime directly, since they need a setting or several statements.
 */
#include "Platform/script/VbsBuiltins.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsRuntime.h"
#include "Platform/script/VbsTestObjects.h"

namespace norvane {
namespace {

using vbs_test::Text;

// The expression becomes the right side of an assignment, so a case must yield a value; statements
// need a test that calls run itself.
struct BuiltinCase {
  const char* expression;
  const char* result;  // "Type:text", or "error N"
};

std::string Evaluate(const char* expression) {
  VbsRuntime runtime;
  HRESULT hr = runtime.run(Utf8ToUtf16(std::string("x = ") + expression));
  // A script error carries its number in the low 16 bits of the HRESULT, so 0x800A000D reads as
  // error 13.
  return hr == S_OK ? Text(runtime.global(u"x")) : "error " + std::to_string(hr & 0xFFFF);
}

void ExpectCases(const BuiltinCase* begin, const BuiltinCase* end) {
  for (const BuiltinCase* c = begin; c != end; ++c) {
    // EXPECT rather than ASSERT lets the rest of the table run after a mismatch, and the message
    // names the expression that failed.
    EXPECT_EQ(Evaluate(c->expression), c->result) << c->expression;
  }
}

// Some rows pin down easily missed rules. Replace with start 3 on aXbXcX returns text that begins
// at the b, so the first two characters are gone. StrComp of a and B is 1 in binary, where 97 is
// above 66, but -1 as text. Asc and AscW add up to 65 + 8364 = 8429.
TEST(VbsBuiltins, TextFunctionsGiveTheirResultsAndTypes) {
  const BuiltinCase cases[] = {
      {"Len(\"abc\")", "Long:3"},
      {"Len(123)", "Long:3"},
      {"Len(Null)", "Null"},
      {"Left(\"abcdef\", 2) & Right(\"abcdef\", 2)", "String:abef"},
      {"Left(\"ab\", 5)", "String:ab"},
      {"Mid(\"abcdef\", 2, 3)", "String:bcd"},
      {"Mid(\"abcdef\", 5)", "String:ef"},
      {"Mid(\"abc\", 9)", "String:"},
      {"InStr(2, \"abcabc\", \"c\")", "Long:3"},
      {"InStr(\"abcabc\", \"c\")", "Long:3"},
      {"InStr(1, \"ABC\", \"b\", 1)", "Long:2"},
      {"InStr(\"ABC\", \"b\")", "Long:0"},
      {"InStrRev(\"abcabc\", \"b\")", "Long:5"},
      {"InStrRev(\"abcabc\", \"b\", 4)", "Long:2"},
      {"Replace(\"aXbX\", \"X\", \"-\")", "String:a-b-"},
      {"Replace(\"aXbXcX\", \"x\", \"-\", 3, 1, 1)", "String:b-cX"},
      {"UBound(Split(\"a,b,,c\", \",\"))", "Long:3"},
      {"Split(\"a,b,,c\", \",\")(2)", "String:"},
      {"UBound(Split(\"\"))", "Long:-1"},
      {"Join(Split(\"a b c\"), \"+\")", "String:a+b+c"},
      {"Join(Split(\"a,b,c\", \",\", 2), \"|\")", "String:a|b,c"},
      {"UCase(\"aé\") & LCase(\"XY\")", "String:AÉxy"},
      {"\"[\" & Trim(\"  a b \") & \"][\" & LTrim(\" a \") & \"][\" & RTrim(\" a \") & \"]\"",
       "String:[a b][a ][ a]"},
      {"Len(Space(4))", "Long:4"},
      {"String(3, \"xy\") & String(2, 65)", "String:xxxAA"},
      {"StrComp(\"a\", \"B\")", "Integer:1"},
      {"StrComp(\"a\", \"B\", 1)", "Integer:-1"},
      {"StrComp(\"A\", \"a\", vbTextCompare)", "Integer:0"},
      {"StrReverse(\"abc\")", "String:cba"},
      {"Asc(\"A\") + AscW(\"€\")", "Integer:8429"},
      {"Chr(72) & ChrW(8364)", "String:H€"},
      {"Len(vbCrLf) & vbTab", "String:2\t"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

// Rounding comes before the range check, so 2147483647.4 still fits a Long. Hex(-1) shows four
// digits because -1 is an Integer, while -65536 is a Long and shows eight. Error 6 is overflow, 13
// a type mismatch and 94 a Null that is not accepted.
TEST(VbsBuiltins, ConversionsRoundHalvesToEvenAndCheckTheirRanges) {
  const BuiltinCase cases[] = {
      {"CInt(2.5)", "Integer:2"},
      {"CInt(3.5)", "Integer:4"},
      {"CInt(\"-7\")", "Integer:-7"},
      {"CInt(40000)", "error 6"},
      {"CLng(\"12ab\")", "error 13"},
      {"CLng(2147483647.4)", "Long:2147483647"},
      {"CByte(255)", "Byte:255"},
      {"CByte(-1)", "error 6"},
      {"CDbl(\"1.5\")", "Double:1.5"},
      {"CSng(0.5)", "Single:0.5"},
      {"CBool(\"true\")", "Boolean:True"},
      {"CBool(0)", "Boolean:False"},
      {"CStr(12)", "String:12"},
      {"CStr(Null)", "error 94"},
      {"CDate(\"29/02/2004\")", "Date:29/02/2004"},
      {"CDate(\"nonsense\")", "error 13"},
      {"Hex(255)", "String:FF"},
      {"Hex(-1)", "String:FFFF"},
      {"Hex(-65536)", "String:FFFF0000"},
      {"Oct(8)", "String:10"},
      {"Hex(Null)", "Null"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

// VarType of an array is 8204, the array flag 8192 plus 12 for Variant. An empty array has the
// upper bound -1. The Err row checks that an object given to these tests is judged as an object.
TEST(VbsBuiltins, TestsAndArrays) {
  const BuiltinCase cases[] = {
      {"IsNumeric(\"1e3\")", "Boolean:True"},
      {"IsNumeric(\"1,000.5\")", "Boolean:True"},
      {"IsNumeric(\"abc\")", "Boolean:False"},
      {"IsNumeric(Empty)", "Boolean:True"},
      {"IsDate(\"31/1/2004\")", "Boolean:True"},
      {"IsDate(\"32/1/2004\")", "Boolean:False"},
      {"IsEmpty(undefinedName) And IsNull(Null)", "Boolean:True"},
      {"IsObject(Nothing)", "Boolean:True"},
      {"IsEmpty(Err) Or IsNull(Err) Or IsArray(Err)", "Boolean:False"},
      {"IsArray(Array(1)) And Not IsArray(1)", "Boolean:True"},
      {"TypeName(Nothing)", "String:Nothing"},
      {"TypeName(1.5) & TypeName(\"\") & TypeName(Array())", "String:DoubleStringVariant()"},
      {"VarType(Array())", "Integer:8204"},
      {"VarType(\"s\") + VarType(Empty)", "Integer:8"},
      {"UBound(Array(1, 2, 3))", "Long:2"},
      {"LBound(Array(1, 2, 3))", "Long:0"},
      {"UBound(Array())", "Long:-1"},
      {"UBound(1)", "error 13"},
      {"UBound(Array(1), 2)", "error 9"},
      {"Join(Filter(Array(\"apple\", \"pear\", \"grape\"), \"ap\"), \",\")", "String:apple,grape"},
      {"Join(Filter(Array(\"apple\", \"pear\"), \"AP\", False, 1), \",\")", "String:pear"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

// Date literals put the month first, so #3/1/2004# is 1 March, while results print the day first;
// #31/1/2004# can be read just one way. From 1 January to 1 March 2004 is 31 + 29 = 60 days. The
// ww row counts the Sundays 4 and 11 January. TimeSerial(25, 0, 0) is day 1 plus an hour, and day
// 0 is 30/12/1899.
TEST(VbsBuiltins, DatesCountTheCalendar) {
  const BuiltinCase cases[] = {
      {"DateAdd(\"m\", 1, #1/31/2004#)", "Date:29/02/2004"},
      {"#2/1/2004# - #31/1/2004#", "Double:1"},
      {"DateAdd(\"yyyy\", 1, #29/2/2004#)", "Date:28/02/2005"},
      {"DateAdd(\"d\", -1, #3/1/2004#)", "Date:29/02/2004"},
      {"DateAdd(\"h\", 25, #12/31/2004#)", "Date:01/01/2005 01:00:00"},
      {"DateAdd(\"x\", 1, #1/1/2004#)", "error 5"},
      {"DateDiff(\"d\", #1/1/2004#, #3/1/2004#)", "Long:60"},
      {"DateDiff(\"m\", #1/31/2004#, #2/1/2004#)", "Long:1"},
      {"DateDiff(\"yyyy\", #12/31/2003#, #1/1/2004#)", "Long:1"},
      {"DateDiff(\"ww\", #1/3/2004#, #1/11/2004#)", "Long:2"},
      {"DatePart(\"y\", #3/1/2004#)", "Integer:61"},
      {"DatePart(\"q\", #8/1/2004#)", "Integer:3"},
      {"Year(#6/5/2007#) & \"-\" & Month(#6/5/2007#) & \"-\" & Day(#6/5/2007#)", "String:2007-6-5"},
      {"Hour(#1/1/2004 13:45:30#) & Minute(#1/1/2004 13:45:30#) & Second(#1/1/2004 13:45:30#)",
       "String:134530"},
      {"Weekday(#12/19/2026#)", "Integer:7"},
      {"Weekday(#12/19/2026#, vbMonday)", "Integer:6"},
      {"WeekdayName(1) & MonthName(2, True)", "String:SundayFeb"},
      {"MonthName(13)", "error 5"},
      {"DateSerial(2004, 14, 0)", "Date:31/01/2005"},
      {"DateSerial(4, 1, 1)", "Date:01/01/2004"},
      {"TimeSerial(25, 0, 0)", "Date:31/12/1899 01:00:00"},
      {"DateValue(\"3/4/2005 10:00\")", "Date:03/04/2005"},
      {"TimeValue(\"3/4/2005 10:20\")", "Date:10:20:00"},
      {"FormatDateTime(#6/5/2007 14:05#, vbLongDate)", "String:05 June 2007"},
      {"FormatDateTime(#6/5/2007 14:05#, vbShortTime)", "String:14:05"},
      {"FormatDateTime(#6/5/2007 14:05#)", "String:05/06/2007 14:05:00"},
      {"VarType(Now) + VarType(Date) + VarType(Time)", "Integer:21"},
      {"Timer >= 0 And Timer < 86400", "Boolean:True"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

// Halves go to the even neighbour, and the result keeps the argument's type: Round(7) is an
// Integer, Round(2.5) a Double. Int and Fix are joined to show -3 beside -2. Rnd is checked by its
// range alone. The pound sign relies on the default locale.
TEST(VbsBuiltins, NumbersAndTheirFormats) {
  const BuiltinCase cases[] = {
      {"Round(2.5)", "Double:2"},
      {"Round(3.5)", "Double:4"},
      {"Round(2.675, 2)", "Double:2.68"},
      {"Round(7)", "Integer:7"},
      {"Abs(-3)", "Integer:3"},
      {"Abs(-2.5)", "Double:2.5"},
      {"Int(-2.5) & Fix(-2.5)", "String:-3-2"},
      {"Sgn(-4) & Sgn(0) & Sgn(9)", "String:-101"},
      {"Sqr(16)", "Double:4"},
      {"Sqr(-1)", "error 5"},
      {"Log(0)", "error 5"},
      {"Round(Exp(1), 4)", "Double:2.7183"},
      {"Round(Atn(1) * 4, 5)", "Double:3.14159"},
      {"Sin(0) + Cos(0) + Tan(0)", "Double:1"},
      {"Rnd() >= 0 And Rnd() < 1", "Boolean:True"},
      {"FormatNumber(1234.5, 2)", "String:1,234.50"},
      {"FormatNumber(-0.5, 1, 0)", "String:-.5"},
      {"FormatNumber(-1234.567, 2, -1, -1, 0)", "String:(1234.57)"},
      {"FormatCurrency(1234.5)", "String:£1,234.50"},
      {"FormatPercent(0.256, 1)", "String:25.6%"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

TEST(VbsBuiltins, NumberFormatsFollowTheRunTimesLocale) {
  VbsRuntime runtime;
  // Set before run, so that the formats in the script already see it.
  runtime.setLocale(1031);  // German (Germany)
  ASSERT_EQ(runtime.run(u"n = FormatNumber(1234.5, 2) : p = FormatPercent(0.5, 0)"), S_OK);
  EXPECT_EQ(Text(runtime.global(u"n")), "String:1.234,50");
  // Compares just the two digits, which leaves the form of the locale's percent sign out of the
  // test.
  EXPECT_EQ(Utf16ToUtf8(runtime.global(u"p").text()).substr(0, 2), "50");
}

// Each case sets its own locale in a new runtime. The same literal, 5 June 2007, prints in a
// different order and with different separators per locale; vbShortTime keeps the 24-hour form
// under 1033, whose general form uses PM.
TEST(VbsBuiltins, DateNamesAndFormsFollowTheRunTimesLocale) {
  struct LocaleCase {
    LCID locale;
    const char* expression;
    const char* expected;
  };
  const LocaleCase cases[] = {
      {2057, "MonthName(9) & \" \" & WeekdayName(2, True)", "September Mon"},
      {2057, "FormatDateTime(#6/5/2007 14:05:09#, vbLongDate)", "05 June 2007"},
      {2057, "FormatDateTime(#6/5/2007 14:05:09#, vbLongTime)", "14:05:09"},
      {1031, "MonthName(3) & \" \" & WeekdayName(1)", "M\u00e4rz Sonntag"},
      {1031, "FormatDateTime(#6/5/2007 14:05#, vbShortDate)", "05.06.2007"},
      {1031, "FormatDateTime(#6/5/2007 14:05#, vbLongDate)", "05. Juni 2007"},
      {1033, "FormatDateTime(#6/5/2007 14:05#)", "6/5/2007 2:05:00 PM"},
      {1033, "FormatDateTime(#6/5/2007 14:05#, vbShortTime)", "14:05"},
      {1036, "MonthName(8, True)", "ao\u00fbt"},
  };
  for (const LocaleCase& c : cases) {
    // Names the expression if the ASSERT below fails, which ends the test and skips the remaining
    // cases.
    SCOPED_TRACE(c.expression);
    VbsRuntime runtime;
    runtime.setLocale(c.locale);
    ASSERT_EQ(runtime.run(u"r = " + Utf8ToUtf16(c.expression)), S_OK);
    // Compares the text without the type prefix that Text adds.
    EXPECT_EQ(Utf16ToUtf8(runtime.global(u"r").text()), c.expected) << c.locale;
  }
}

// Three kinds of failure are kept apart: 450 for a wrong number of arguments, 13 for a value that
// cannot be converted and 5 for a value out of range. Leaving out a required argument, as in Mid(,
// 1), counts as 450.
TEST(VbsBuiltins, BadArgumentsGiveTheLanguagesErrors) {
  const BuiltinCase cases[] = {
      {"Len()", "error 450"},
      {"Len(\"a\", \"b\")", "error 450"},
      {"Mid(\"abc\")", "error 450"},
      {"Left(\"abc\", \"x\")", "error 13"},
      {"UBound(\"abc\")", "error 13"},
      {"Left(\"abc\", -1)", "error 5"},
      {"Mid(\"abc\", 0)", "error 5"},
      {"Chr(256)", "error 5"},
      {"Asc(\"\")", "error 5"},
      {"Space(-1)", "error 5"},
      {"InStr(0, \"a\", \"a\")", "error 5"},
      {"Split(\"a\", \",\", -2)", "error 5"},
      {"Round(1.5, -1)", "error 5"},
      {"Mid(, 1)", "error 450"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

// A script may define its own Len, and its result wins over the built-in. The constant vbYes can
// be read, as 6, but not assigned: 0x1F5 is error 501.
TEST(VbsBuiltins, TheScriptsOwnNamesComeBeforeTheBuiltIns) {
  VbsRuntime runtime;
  ASSERT_EQ(runtime.run(u"Function Len(s) : Len = \"mine\" : End Function\n"
                        u"a = Len(\"abc\") : Randomize 1 : r = Rnd : Dim vb : vb = vbYes"),
            S_OK);
  EXPECT_EQ(Text(runtime.global(u"a")), "String:mine");
  EXPECT_EQ(Text(runtime.global(u"vb")), "Long:6");
  EXPECT_EQ(runtime.run(u"vbYes = 1"), static_cast<HRESULT>(0x800A01F5));
}

}  // namespace
}  // namespace norvane
