/*
 * Tests the automation conversions in both directions: dates written after short and full
 * pictures, texts read back in the three orders, texts that must be refused, and variants turned
 * into field text. DateOf builds the expected dates through the same SystemTimeToVariantTime that
 * the code uses, and Take turns a returned BSTR into a comparable string while freeing it.
 */
#include "Client/Program/Source/services/dates/AutomationValues.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/com/VariantTime.h"

namespace norvane {
namespace {

DATE DateOf(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0) {
  SYSTEMTIME time{year, month, 0, day, hour, minute, 0, 0};
  DATE date = 0;
  SystemTimeToVariantTime(&time, &date);
  return date;
}

std::u16string Take(BSTR text) {
  // The length comes from the BSTR itself, and a null one counts as length 0, so null and empty
  // both give an empty string.
  std::u16string out(text != nullptr ? text : u"", SysStringLen(text));
  SysFreeString(text);
  return out;
}

TEST(DateToNorvane, ShortPicturesChooseTheOrder) {
  const DATE date = DateOf(2001, 3, 1);
  const struct {
    const char16_t* picture;
    const char16_t* expected;
  } cases[] = {{nullptr, u"1/3/2001"}, {u"", u"1/3/2001"},
               {u"/", u"1/3/2001"},    {u"-", u"3-1-2001"},
               {u".", u"2001.03.01"},  {u"4th July, 1976", u"1st March, 2001"}};
  for (const auto& c : cases) {
    // Each call gets a fresh null pointer, since Take has freed the string of the round before.
    BSTR text = nullptr;
    ASSERT_EQ(DateToNorvane(date, c.picture, &text), S_OK);
    EXPECT_EQ(Take(text), c.expected) << (c.picture != nullptr ? "picture" : "null");
  }
  EXPECT_EQ(DateToNorvane(date, nullptr, nullptr), E_POINTER);
}

TEST(DateFromNorvane, ReadsTheThreeOrdersAndTheTime) {
  const struct {
    const char16_t* text;
    DATE expected;
  } cases[] = {
      {u"4/7/1976", DateOf(1976, 7, 4)},
      {u"7-4-1976", DateOf(1976, 7, 4)},
      {u"1976.07.04", DateOf(1976, 7, 4)},
      {u"1976.0704", DateOf(1976, 7, 4)},
      {u"4/7/1976.15.30", DateOf(1976, 7, 4, 15, 30)},
      {u"1976.07041530", DateOf(1976, 7, 4, 15, 30)},
      {u"1976.070415301",
       DateOf(1976, 7, 4, 15, 30) + 10.0 / 86400},  // a last single digit d is 10 x d
      {u"4/7/49", DateOf(2049, 7, 4)},
      {u"4/7/50", DateOf(1950, 7, 4)},
  };
  // All cases use century 1950, so the two-digit years 49 and 50 fall on either side of its edge.
  for (const auto& c : cases) {
    DATE date = -1;
    ASSERT_EQ(DateFromNorvane(c.text, 1950, &date), S_OK)
        << std::string(c.text, c.text + 10).c_str();
    EXPECT_DOUBLE_EQ(date, c.expected);
  }
}

TEST(DateFromNorvane, RefusesWhatItCannotRead) {
  // The cases fail at different steps: mixed separators, a lone number, an unknown separator, a
  // day February lacks, a two-digit year without a century, empty or null text, eleven compact
  // digits, and a slash before the time.
  const struct {
    const char16_t* text;
    std::int32_t century;
  } cases[] = {
      {u"4/7-1976", 1950},   {u"4", 1950}, {u"4,7,1976", 1950}, {u"31/2/2001", 1950},
      {u"4/7/49", 0},        {u"", 1950},  {nullptr, 1950},     {u"1976.07041530123", 1950},
      {u"4/7/1976/15", 1950}};
  for (const auto& c : cases) {
    // Starting at -1 shows that a refused text still sets the date to 0.
    DATE date = -1;
    const std::u16string text = c.text != nullptr ? c.text : u"(null)";
    EXPECT_EQ(DateFromNorvane(c.text, c.century, &date), E_INVALIDARG)
        << std::string(text.begin(), text.end());
    EXPECT_EQ(date, 0.0);
  }
  EXPECT_EQ(DateFromNorvane(u"4/7/1976", 1950, nullptr), E_POINTER);
}

TEST(VariantToFieldText, NumbersDatesAndEmptyValues) {
  VARIANT value;
  VariantInit(&value);
  BSTR text = nullptr;
  ASSERT_EQ(VariantToFieldText(&value, &text), S_OK);
  EXPECT_EQ(Take(text), u"");

  value.vt = VT_R8;
  value.dblVal = 1.5;
  ASSERT_EQ(VariantToFieldText(&value, &text), S_OK);
  EXPECT_EQ(Take(text), u"1.5");

  value.vt = VT_DATE;
  value.date = DateOf(1976, 7, 4);
  ASSERT_EQ(VariantToFieldText(&value, &text), S_OK);
  EXPECT_EQ(Take(text), u"4/7/1976");

  DATE date = DateOf(1976, 7, 4);
  // By reference, the variant only points at date, so date must outlive the call.
  value.vt = VT_DATE | VT_BYREF;
  value.byref = &date;
  ASSERT_EQ(VariantToFieldText(&value, &text), S_OK);
  EXPECT_EQ(Take(text), u"4/7/1976");

  EXPECT_EQ(VariantToFieldText(&value, nullptr), E_POINTER);
}

}  // namespace
}  // namespace norvane
