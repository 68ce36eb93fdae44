/*
 * Checks the value operators and conversions by comparing what they give with expected text. An
 * error number, or a type name joined to the value's text, is flattened into one string, so a
 * wrong type fails as plainly as a wrong number. Binary operators run from a table with one row
 * for a rule; unary operators, rounding and the parsing of numbers and dates are checked one by
 * one after it.
 */
#include "Platform/script/VbsOperations.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

VbsValue S(const char* text) { return VbsValue::string(Utf8ToUtf16(text)); }
// The cast keeps 16 bits, so arguments belong in -32768 to 32767; larger whole numbers go through
// L.
VbsValue I(int value) { return VbsValue::integer(static_cast<std::int16_t>(value)); }
VbsValue L(int value) { return VbsValue::longValue(value); }
VbsValue D(double value) { return VbsValue::real(value); }
VbsValue B(bool value) { return VbsValue::boolean(value); }

// A value as "Type:text", or "error N".
std::string Shown(int error, const VbsValue& value) {
  if (error != 0) return "error " + std::to_string(error);
  std::u16string text;
  // Null is caught before the conversion, because VbsToText answers it with error 94 and gives no
  // text.
  if (value.isNull()) return "Null";
  VbsToText(value, &text);
  return Utf16ToUtf8(VbsTypeName(value)) + ":" + Utf16ToUtf8(text);
}

// result is written in the form Shown gives, such as "Long:32768" or "error 13"; name only labels
// a failure.
struct BinaryCase {
  const char* name;
  VbsOperator op;
  VbsValue left;
  VbsValue right;
  const char* result;
};

TEST(VbsOperations, BinaryOperatorsFollowTheLanguagesCoercions) {
  // The type before the colon counts as much as the number: 32767 + 1 no longer fits an Integer
  // and must come out as Long 32768, and 2147483647 * 2 must leave Long for Double.
  const BinaryCase cases[] = {
      {"TextPlusNumberAdds", VbsOperator::Add, S("1"), I(2), "Double:3"},
      {"TextPlusTextJoins", VbsOperator::Add, S("1"), S("2"), "String:12"},
      {"TextPlusEmptyJoins", VbsOperator::Add, S("a"), VbsValue(), "String:a"},
      {"NonNumericTextPlusNumber", VbsOperator::Add, S("a"), I(1), "error 13"},
      {"NullPropagates", VbsOperator::Add, VbsValue::null(), I(1), "Null"},
      {"EmptyPlusEmpty", VbsOperator::Add, VbsValue(), VbsValue(), "Integer:0"},
      {"IntegerOverflowsToLong", VbsOperator::Add, I(32767), I(1), "Long:32768"},
      {"LongOverflowsToDouble", VbsOperator::Multiply, L(2147483647), I(2), "Double:4294967294"},
      {"BooleanCountsMinusOne", VbsOperator::Add, B(true), I(1), "Integer:0"},
      {"IntegerDivision", VbsOperator::IntDivide, I(5), I(2), "Integer:2"},
      {"IntegerDivisionRoundsHalvesToEven", VbsOperator::IntDivide, D(2.5), I(1), "Long:2"},
      {"ModKeepsTheDividendsSign", VbsOperator::Mod, I(-7), I(3), "Integer:-1"},
      {"DivisionIsDouble", VbsOperator::Divide, I(1), I(4), "Double:0.25"},
      {"DivisionByZero", VbsOperator::Divide, I(1), I(0), "error 11"},
      {"IntDivisionByZero", VbsOperator::IntDivide, I(1), VbsValue(), "error 11"},
      {"Power", VbsOperator::Power, I(2), I(10), "Double:1024"},
      {"ConcatNumbers", VbsOperator::Concat, I(1), D(2.5), "String:12.5"},
      {"ConcatNullIsEmptyText", VbsOperator::Concat, S("a"), VbsValue::null(), "String:a"},
      {"ConcatBoolean", VbsOperator::Concat, B(true), S("!"), "String:True!"},
      {"NumberEqualsNumber", VbsOperator::Equal, I(3), D(3.0), "Boolean:True"},
      {"TextsCompareByCodeUnit", VbsOperator::Less, S("B"), S("a"), "Boolean:True"},
      {"ANumberIsLessThanAText", VbsOperator::Less, I(100), S("1"), "Boolean:True"},
      {"EmptyComparesAsZero", VbsOperator::GreaterEqual, L(0), VbsValue(), "Boolean:True"},
      {"EmptyComparesAsEmptyText", VbsOperator::Equal, S(""), VbsValue(), "Boolean:True"},
      {"ComparisonWithNull", VbsOperator::Equal, VbsValue::null(), I(1), "Null"},
      {"BooleansAndBooleans", VbsOperator::And, B(true), B(false), "Boolean:False"},
      {"NumbersAndBitwise", VbsOperator::And, I(6), I(3), "Integer:2"},
      {"NullAndFalseIsFalse", VbsOperator::And, VbsValue::null(), B(false), "Boolean:False"},
      {"NullOrTrueIsTrue", VbsOperator::Or, VbsValue::null(), B(true), "Boolean:True"},
      {"NullOrFalseIsNull", VbsOperator::Or, VbsValue::null(), B(false), "Null"},
      {"FalseImpNullIsTrue", VbsOperator::Imp, B(false), VbsValue::null(), "Boolean:True"},
      {"Eqv", VbsOperator::Eqv, B(true), B(true), "Boolean:True"},
      {"DateMinusDateIsDouble", VbsOperator::Subtract, VbsValue::date(10), VbsValue::date(4),
       "Double:6"},
  };
  for (const BinaryCase& c : cases) {
    // A fresh result for each row keeps a value left by an earlier row from passing for this
    // one's.
    VbsValue result;
    int error = VbsApplyBinary(c.op, c.left, c.right, &result);
    EXPECT_EQ(Shown(error, result), c.result) << c.name;
  }
}

TEST(VbsOperations, UnaryOperatorsAndConversions) {
  VbsValue out;
  // Shown takes out by reference and reads it in its body, after the call has written it, so the
  // order in which the arguments are evaluated does not matter. 32768 is one above the largest
  // Integer, hence the Long.
  EXPECT_EQ(Shown(VbsApplyUnary(VbsOperator::Negate, I(-32768), &out), out), "Long:32768");
  EXPECT_EQ(Shown(VbsApplyUnary(VbsOperator::Negate, S("2"), &out), out), "Double:-2");
  EXPECT_EQ(Shown(VbsApplyUnary(VbsOperator::Not, B(false), &out), out), "Boolean:True");
  // On a number Not flips the bits, so 0 becomes -1; on a Boolean it stays a Boolean.
  EXPECT_EQ(Shown(VbsApplyUnary(VbsOperator::Not, I(0), &out), out), "Integer:-1");
  EXPECT_EQ(Shown(VbsApplyUnary(VbsOperator::Not, VbsValue::null(), &out), out), "Null");
  std::int32_t rounded = 0;
  EXPECT_EQ(VbsToLong(D(3.5), &rounded), 0);
  EXPECT_EQ(rounded, 4);
  // 3.5 and 4.5 both give 4, which tells halves to even from halves upwards, where this one would
  // give 5.
  EXPECT_EQ(VbsToLong(D(4.5), &rounded), 0);
  EXPECT_EQ(rounded, 4);
  EXPECT_EQ(VbsToLong(D(3e10), &rounded), kVbsOverflow);
  // "&HFFFF" is expected as -1, its 16 bits read as a signed number. The value of a row marked
  // false is not compared.
  const struct {
    const char* text;
    bool valid;
    double value;
  } numbers[] = {{" 12 ", true, 12},  {"1,000.5", true, 1000.5}, {"-.5", true, -0.5},
                 {"1e3", true, 1000}, {"&HFF", true, 255},       {"&HFFFF", true, -1},
                 {"1e", false, 0},    {"abc", false, 0},         {"", false, 0},
                 {"1.2.3", false, 0}};
  for (const auto& n : numbers) {
    double value = 0;
    EXPECT_EQ(ParseVbsNumber(Utf8ToUtf16(n.text), &value), n.valid) << n.text;
    if (n.valid) {
      EXPECT_EQ(value, n.value) << n.text;
    }
  }
  double date = 0;
  ASSERT_TRUE(ParseVbsDate(u"31/1/2001", &date));
  // Dates count days with the time as a fraction: 31 January 2001 is day 36922, and noon adds 0.5
  // below.
  EXPECT_EQ(date, 36922);
  ASSERT_TRUE(ParseVbsDate(u"2001-01-31 12:00", &date));
  EXPECT_EQ(date, 36922.5);
  // Neither reading gives a date: February has no 31st day, and 31 is no month.
  EXPECT_FALSE(ParseVbsDate(u"31/2/2001", &date));
  EXPECT_FALSE(ParseVbsDate(u"x", &date));
}

}  // namespace
}  // namespace norvane
