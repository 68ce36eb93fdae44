#pragma once
// The language's conversions and operators over values. Each returns 0 or
// the run-time error number (13 type mismatch, 11 division by zero, 6
// overflow, 94 invalid use of Null, 424 object required); objects are
// taken for their default value by the caller before they get here.
//
// Text and numbers convert in the English (United Kingdom) conventions:
// a point before decimals, commas between thousands, dates day first.

#include <cstdint>
#include <string>

#include "Platform/script/VbsSyntax.h"
#include "Platform/script/VbsValue.h"

namespace norvane {

inline constexpr int kVbsInvalidProcedureCall = 5;
inline constexpr int kVbsOverflow = 6;
inline constexpr int kVbsSubscriptOutOfRange = 9;
inline constexpr int kVbsDivisionByZero = 11;
inline constexpr int kVbsTypeMismatch = 13;
inline constexpr int kVbsOutOfStackSpace = 28;
inline constexpr int kVbsObjectNotSet = 91;
inline constexpr int kVbsInvalidUseOfNull = 94;
inline constexpr int kVbsObjectRequired = 424;
inline constexpr int kVbsNoSuchMember = 438;
inline constexpr int kVbsWrongArgumentCount = 450;
inline constexpr int kVbsVariableUndefined = 500;
inline constexpr int kVbsIllegalAssignment = 501;

// A text as a number: blanks around it, a sign, digits with commas between
// thousands, a point, an exponent, or &H/&O; false when it is none.
bool ParseVbsNumber(std::u16string_view text, double* out);
// A date's text: d/m/y (two-digit years 0-29 as 20xx, 30-99 as 19xx), or
// m/d/y with monthFirst, as a #literal# is written; either read the other
// way when only that gives a month. Also y-m-d, with an optional
// h:m[:s] [AM|PM], or a time alone.
bool ParseVbsDate(std::u16string_view text, double* out, bool monthFirst = false);

// A number (Integer, Long, Double, Date, Byte...) for a value: Empty is
// Integer 0, Boolean Integer -1 or 0, a numeric text a Double.
int VbsToNumber(const VbsValue& value, VbsValue* out);
int VbsToDouble(const VbsValue& value, double* out);
// Rounded to the nearest, halves to even; 6 outside 32 bits.
int VbsToLong(const VbsValue& value, std::int32_t* out);
int VbsToBoolean(const VbsValue& value, bool* out);
// Null gives 94 (its text is the caller's choice where Null is allowed).
int VbsToText(const VbsValue& value, std::u16string* out);

int VbsApplyBinary(VbsOperator op, const VbsValue& left, const VbsValue& right, VbsValue* out);
int VbsApplyUnary(VbsOperator op, const VbsValue& operand, VbsValue* out);

// The type's name as TypeName gives it ("Integer", "String", "Empty").
std::u16string VbsTypeName(const VbsValue& value);

}  // namespace norvane
