/*
 * Checks conversions between typed text, packed Measure words and printer units, largely through
 * tables of cases run by a loop. Parsing is judged by unpacking the word again with MeasureValue,
 * MeasureUnit and MeasureIsAuto, and formatting by the exact string. The dialog unit, the print
 * mode and the table of steps per inch belong to the process and outlive a test, so the fixture
 * puts all three back around each one. Conversion tests fill the slots they need before
 * converting.
 */
#include "Client/Program/Source/formats/Measure.h"

#include <gtest/gtest.h>

#include <string>

namespace norvane {
namespace {

class MeasureTest : public ::testing::Test {
 protected:
  // Runs before a test and, through TearDown, after it, so that one test's settings do not leak
  // into the next. Print mode 0 sends code 3 to the second style's slot.
  void SetUp() override {
    ResetUnitsPerInch();
    SetCurrentPrintMode(0);
    SetDialogMeasurementUnit(kUnitInches);
  }
  void TearDown() override { SetUp(); }
};

// The value is in raw steps of unit, so 2.5 inches is 250 hundredths. In a refused case the loop
// does not read unit and isAuto.
struct ParseCase {
  const char* name;
  const char* text;
  bool vertical;
  int dialogUnit;
  std::int32_t value;  // kInvalidMeasure: refused
  int unit;
  bool isAuto;
};

TEST_F(MeasureTest, ParseMeasureTakesNumbersUnitsAndAuto) {
  const ParseCase cases[] = {
      {"InchesOfTheDialogUnit", "2.5", false, kUnitInches, 250, kUnitInches, false},
      {"MillimetresWhateverTheDialogUnit", "25mm", false, kUnitCharacters, 250, kUnitMillimetres,
       false},
      {"InchMark", "1\"", false, kUnitMillimetres, 100, kUnitInches, false},
      {"PointsInTwentieths", "0.35p", false, kUnitInches, 7, kUnitPoints, false},
      {"OnlyTwoDecimalsCount", "1.234", false, kUnitInches, 123, kUnitInches, false},
      {"OneDecimalIsTenths", "1.5", false, kUnitInches, 150, kUnitInches, false},
      {"WhatFollowsTheLetterIsIgnored", "2.5inches", false, kUnitMillimetres, 250, kUnitInches,
       false},
      {"MinusSign", "-1.5mm", false, kUnitInches, -15, kUnitMillimetres, false},
      {"LinesInAHorizontalFieldAreCells", "3L", false, kUnitInches, 300, kUnitCharacters, false},
      {"CellsInAVerticalFieldAreLines", "3C", true, kUnitInches, 300, kUnitLines, false},
      {"VerticalInches", "2", true, kUnitInches, 200, kUnitVertical, false},
      {"Auto", "auto", false, kUnitMillimetres, 0, kUnitMillimetres, true},
      {"EmptyIsZeroInTheDialogUnit", "", false, kUnitMillimetres, 0, kUnitMillimetres, false},
      {"SecondPoint", "1.2.3", false, kUnitInches, kInvalidMeasure, 0, false},
      {"UnknownLetter", "12x", false, kUnitInches, kInvalidMeasure, 0, false},
      {"BlankBeforeTheUnit", "2 in", false, kUnitInches, kInvalidMeasure, 0, false},
      {"TwoToThe22RawSteps", "41943.04", false, kUnitInches, kInvalidMeasure, 0, false},
      {"JustBelowTheLimit", "41943.03", false, kUnitInches, 4194303, kUnitInches, false},
      {"ManyDigitsDoNotOverflow", "99999999999999999999", false, kUnitInches, kInvalidMeasure, 0,
       false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before parsing, because a text without a unit letter takes the dialog's unit.
    SetDialogMeasurementUnit(c.dialogUnit);
    std::int32_t parsed = parseMeasure(c.text, c.vertical);
    // The refusal is compared before anything is unpacked: as a Measure word, -1 would read as
    // value -1 with the auto flag set.
    if (c.value == kInvalidMeasure) {
      EXPECT_EQ(parsed, kInvalidMeasure);
      continue;
    }
    ASSERT_NE(parsed, kInvalidMeasure);
    Measure m = static_cast<Measure>(parsed);
    EXPECT_EQ(MeasureValue(m), c.value);
    EXPECT_EQ(MeasureUnit(m), c.unit);
    EXPECT_EQ(MeasureIsAuto(m), c.isAuto);
  }
}

struct FormatCase {
  const char* name;
  int value;
  int unit;
  const char* text;
};

// Raw steps can be finer than what is shown: 7 twentieths of a point are 0.35 and show as 0.4,
// while 5 are 0.25 and, being halfway, go to the even digit, 0.2.
TEST_F(MeasureTest, FormatMeasureRoundsAndDropsZeroDecimals) {
  const FormatCase cases[] = {
      {"PointsRoundToTenthsUp", 7, kUnitPoints, "0.4pts"},
      {"PointsHalfTenthsToEven", 5, kUnitPoints, "0.2pts"},
      {"TrailingZeroDropped", 150, kUnitInches, "1.5in"},
      {"PointDroppedWithBothZeros", 100, kUnitInches, "1in"},
      {"InnerZeroKept", 105, kUnitInches, "1.05in"},
      {"Millimetres", 254, kUnitMillimetres, "25.4mm"},
      {"Negative", -150, kUnitInches, "-1.5in"},
      {"LinesRoundToTenths", 250, kUnitLines, "2.5lines"},
      {"PixelsHaveNoSuffix", 700, kUnitPixels, "700"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    // The target is the measure's own unit, so the cases test rounding and suffix without a change
    // of unit.
    int length = formatMeasure(&text, MeasureOf(c.value, c.unit), c.unit);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(length, static_cast<int>(text.size()));
  }
}

TEST_F(MeasureTest, AnEditControlShowsTheSuffixOnlyWhenTheDialogUnitDiffers) {
  SetDialogMeasurementUnit(kUnitInches);
  EXPECT_EQ(MeasureText(MeasureOf(150, kUnitInches), false), "1.5");
  EXPECT_EQ(MeasureText(MeasureOf(5, kUnitPoints), false), "0.2pts");
  // Zero is the same length in inches and millimetres, so it needs no suffix although the units
  // differ.
  EXPECT_EQ(MeasureText(MeasureOf(0, kUnitMillimetres), false), "0");
  EXPECT_EQ(MeasureText(MeasureOf(0, kUnitMillimetres), true), "auto");
  EXPECT_EQ(MeasureText(MeasureOf(12, kUnitInches) | kMeasureAuto, false), "auto");
  EXPECT_EQ(MeasureText(MeasureOf(700, kUnitPixels), false), "");
  // A vertical measure compares with the dialog unit made vertical.
  EXPECT_EQ(MeasureText(MeasureOf(200, kUnitVertical), false), "2");
  SetDialogMeasurementUnit(kUnitMillimetres);
  // The same measure showed as plain 1.5 above; the changed dialog unit alone brings the suffix.
  EXPECT_EQ(MeasureText(MeasureOf(150, kUnitInches), false), "1.5in");
  EXPECT_EQ(conversionNote(MeasureOf(100, kUnitInches)), " =25.4mm");
  EXPECT_EQ(conversionNote(MeasureOf(100, kUnitMillimetres)), "");
  EXPECT_EQ(conversionNote(MeasureOf(0, kUnitInches)), "");
}

TEST_F(MeasureTest, TheValueKeepsItsSignThroughTheHighBits) {
  // The ends of the 23-bit range, both sides of the 16-bit boundary, and 65536, whose low 16 bits
  // are all zero, so that its value rests on the high bits alone.
  for (int n : {-1, -2, -32768, -32769, -4194304, 4194303, 65536, 0}) {
    SCOPED_TRACE(n);
    // The auto flag sits just below the value's high bits, so setting it shows that it does not
    // leak into the value.
    Measure m = MeasureOf(n, kUnitPixels) | kMeasureAuto;
    EXPECT_EQ(MeasureValue(m), n);
    EXPECT_EQ(MeasureUnit(m), kUnitPixels);
    EXPECT_TRUE(MeasureIsAuto(m));
    EXPECT_EQ(MeasureValue(WithMeasureValue(m, n)), n);
  }
  // The mask covers the 23 value bits, 0-15 and 25-31; -1 must set them all.
  EXPECT_EQ(MeasureOf(-1, 0) & 0xFE00FFFFu, 0xFE00FFFFu);
  EXPECT_EQ(MeasureValue(makeMeasure(-1, kUnitMillimetres)), -10);
  // With 254 pixels to the inch, minus 100 hundredths must give exactly -254, sign included.
  setUnitsPerInch(kUnitPixels, 254);
  EXPECT_EQ(convert(MeasureOf(-100, kUnitInches), kUnitPixels), -254);
}

TEST_F(MeasureTest, ConversionsGoThroughStepsPerInch) {
  // Different numbers across and down show that code 6 and code 0x86 have slots of their own.
  setUnitsPerInch(kUnitPixels, 300);
  setUnitsPerInch(kUnitPixelsDown, 600);
  EXPECT_EQ(toDisplay(makeMeasure(1, kUnitInches), kUnitPixels), 300);
  EXPECT_EQ(toDisplay(makeMeasure(25, kUnitMillimetres), kUnitPixels), 295);  // 25 mm, rounded
  EXPECT_EQ(toDisplay(makeMeasure(1, kUnitVertical), kUnitPixelsDown), 600);
  EXPECT_EQ(makeMeasure(3, kUnitMillimetres), MeasureOf(30, kUnitMillimetres));
  // 1440 twentieths are 72 points, which is one inch or 100 hundredths.
  EXPECT_EQ(convert(MeasureOf(1440, kUnitPoints), kUnitInches), 100);
  // Cells follow the print mode: modes 0 and 1 the second style, 2 the
  // third, others code 3's own slot; 0x40 the third unless the mode is -1.
  setUnitsPerInch(kUnitCharacters, 1000);
  // Three different numbers for codes 3, 4 and 5 make the slot that was chosen readable from the
  // result.
  setUnitsPerInch(4, 2000);
  setUnitsPerInch(5, 4000);
  const struct {
    int mode;
    int code;
    int perInch;
  } table[] = {{0, 3, 2000},    {1, 3, 2000},     {2, 3, 4000},   {3, 3, 1000},
               {3, 0x43, 4000}, {-1, 0x43, 1000}, {2, 0x23, 1000}};
  for (const auto& s : table) {
    SetCurrentPrintMode(s.mode);
    EXPECT_EQ(unitsPerInch(s.code), s.perInch) << "mode " << s.mode << " code " << s.code;
  }
  // Pixels before any printer was measured convert to nothing.
  ResetUnitsPerInch();
  setUnitsPerInch(kUnitPixels, 0);
  EXPECT_EQ(convert(MeasureOf(50, kUnitPixels), kUnitInches), 0);
}

}  // namespace
}  // namespace norvane
