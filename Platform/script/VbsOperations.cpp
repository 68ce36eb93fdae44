/*
 * Carries out the script language's operators and conversions on VbsValue operands. An operand is
 * first read into a Number, a double plus the kind it came from; the operation works on the
 * doubles, and NumberValue picks the kind of the result from the operands' kinds and the size of
 * the value. VbsApplyBinary and VbsApplyUnary settle Null, text joining and object identity, then
 * pass the rest to the helpers. The int functions return 0 or an error number, and the caller
 * should use *out only after a 0.
 */
#include "Platform/script/VbsOperations.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "Platform/com/VariantTime.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {

namespace {

// The numeric kinds, narrowest first; an operation's result takes the
// wider of its operands' and widens further when it overflows.
enum NumberKind { kByte = 1, kInteger = 2, kLong = 3, kDouble = 5, kDate = 6 };

// A double holds every Byte, Integer and Long exactly, so one field serves all kinds and overflow
// shows up as a value outside the kind's range.
struct Number {
  NumberKind kind = kInteger;
  double value = 0;
};

bool IsNumberBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0; }

// Reads any scalar as a number. Kinds the language lacks go to one that can hold their whole
// range, so an unsigned 16-bit value becomes a Long, since 65535 does not fit an Integer. Arrays,
// objects and other types give a type mismatch.
int NumberOf(const VbsValue& value, Number* out) {
  const VARIANT& v = value.variant();
  if (value.isArray()) return kVbsTypeMismatch;
  switch (v.vt) {
    case VT_EMPTY:
      *out = {kInteger, 0};
      return 0;
    case VT_NULL:
      return kVbsInvalidUseOfNull;
    // True counts as -1, all bits set, so the bitwise operators give the same answer as truth
    // values would.
    case VT_BOOL:
      *out = {kInteger, v.boolVal != 0 ? -1.0 : 0.0};
      return 0;
    case VT_UI1:
      *out = {kByte, static_cast<double>(v.bVal)};
      return 0;
    case VT_I1:
      *out = {kInteger, static_cast<double>(v.cVal)};
      return 0;
    case VT_I2:
      *out = {kInteger, static_cast<double>(v.iVal)};
      return 0;
    case VT_UI2:
      *out = {kLong, static_cast<double>(v.uiVal)};
      return 0;
    case VT_I4:
    case VT_INT:
      *out = {kLong, static_cast<double>(v.lVal)};
      return 0;
    case VT_UI4:
    case VT_UINT:
      *out = {kDouble, static_cast<double>(v.ulVal)};
      return 0;
    case VT_I8:
      *out = {kDouble, static_cast<double>(v.llVal)};
      return 0;
    case VT_UI8:
      *out = {kDouble, static_cast<double>(v.ullVal)};
      return 0;
    case VT_R4:
      *out = {kDouble, static_cast<double>(v.fltVal)};
      return 0;
    case VT_R8:
      *out = {kDouble, v.dblVal};
      return 0;
    // Currency is stored as an integer scaled by 10000: a stored 15000 is 1.5.
    case VT_CY:
      *out = {kDouble, static_cast<double>(v.cyVal.int64) / 10000.0};
      return 0;
    case VT_DATE:
      *out = {kDate, v.date};
      return 0;
    // A text becomes a Double even when it looks whole, so "5" + 1 is the Double 6.
    case VT_BSTR: {
      double parsed = 0;
      if (!ParseVbsNumber(value.text(), &parsed)) return kVbsTypeMismatch;
      *out = {kDouble, parsed};
      return 0;
    }
    default:
      return kVbsTypeMismatch;
  }
}

// The value of a number in the narrowest kind at least `kind` that holds
// it: Byte 0-255, Integer, Long, then Double.
VbsValue NumberValue(NumberKind kind, double value) {
  if (kind == kDate) return VbsValue::date(value);
  // Each range test that fails falls through to the next kind. Byte 200 + 100 gives Integer 300,
  // Byte 5 - 10 gives Integer -5, Integer 32767 + 1 gives Long 32768, and Long 2147483647 + 1
  // gives a Double.
  if (kind <= kLong && std::nearbyint(value) == value) {
    if (kind == kByte && value >= 0 && value <= 255) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_UI1;
      v.bVal = static_cast<std::uint8_t>(value);
      return VbsValue::fromVariant(v);
    }
    if (kind <= kInteger && value >= -32768 && value <= 32767) {
      return VbsValue::integer(static_cast<std::int16_t>(value));
    }
    if (value >= -2147483648.0 && value <= 2147483647.0) {
      return VbsValue::longValue(static_cast<std::int32_t>(value));
    }
  }
  return VbsValue::real(value);
}

// Relies on the order of the enum's values. Date is the highest, so a date plus a number stays a
// date.
NumberKind Wider(NumberKind a, NumberKind b) { return a > b ? a : b; }

// Sets *order to -1, 0 or 1. Null must be dealt with by the caller, as NumberOf reports it as an
// error. Two texts compare by their UTF-16 units, so case counts and "10" comes before "9".
int Compare(const VbsValue& left, const VbsValue& right, int* order) {
  bool leftText = left.isString();
  bool rightText = right.isString();
  if (leftText && rightText) {
    std::u16string a = left.text(), b = right.text();
    *order = a < b ? -1 : a > b ? 1 : 0;
    return 0;
  }
  // Empty compares as "" with a text and as 0 with a number.
  if (leftText && right.isEmpty()) {
    *order = left.text().empty() ? 0 : 1;
    return 0;
  }
  if (rightText && left.isEmpty()) {
    *order = right.text().empty() ? 0 : -1;
    return 0;
  }
  if (leftText != rightText) {
    // A number is less than a text.
    Number n;
    // The number itself is not needed; the call is there to refuse an array or an object.
    if (int error = NumberOf(leftText ? right : left, &n)) return error;
    *order = leftText ? 1 : -1;
    return 0;
  }
  Number a, b;
  if (int error = NumberOf(left, &a)) return error;
  if (int error = NumberOf(right, &b)) return error;
  *order = a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
  return 0;
}

// The integer operands of \, Mod and the logical operators.
int IntegerOperand(const VbsValue& value, std::int32_t* out, bool* wide) {
  Number n;
  if (int error = NumberOf(value, &n)) return error;
  // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  double rounded = std::nearbyint(n.value);
  // The range is tested before the cast, because casting a double that does not fit is undefined
  // behaviour.
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return kVbsOverflow;
  *out = static_cast<std::int32_t>(rounded);
  // The flag is set but never cleared, so one flag passed for both operands tells whether either
  // was wider than an Integer.
  if (n.kind > kInteger) *wide = true;
  return 0;
}

VbsValue IntegerResult(std::int64_t value, bool wide) {
  return NumberValue(wide ? kLong : kInteger, static_cast<double>(value));
}

// Works bit by bit on 32-bit integers once Null is out of the way. With a Null operand the result
// is Null unless the other operand alone decides it.
int Logical(VbsOperator op, const VbsValue& left, const VbsValue& right, VbsValue* out) {
  // Null takes part by the rules of three-valued logic.
  bool leftNull = left.isNull(), rightNull = right.isNull();
  if (leftNull || rightNull) {
    bool known = false, knownValue = false;
    const VbsValue& other = leftNull ? right : left;
    if (!(leftNull && rightNull)) {
      // The known operand is converted even when the answer will be Null, so a text that is no
      // number still gives an error.
      if (int error = VbsToBoolean(other, &knownValue)) return error;
      known = true;
    }
    // False And Null is False, since no value in place of Null could make it True; True And Null
    // stays Null.
    if (op == VbsOperator::And && known && !knownValue) {
      *out = other.type() == VT_BOOL ? VbsValue::boolean(false) : VbsValue::integer(0);
      return 0;
    }
    if (op == VbsOperator::Or && known && knownValue) {
      *out = other.type() == VT_BOOL ? VbsValue::boolean(true) : VbsValue::integer(-1);
      return 0;
    }
    // Only False Imp Null and Null Imp True are settled; both are True whatever the Null stands
    // for.
    if (op == VbsOperator::Imp &&
        ((rightNull && known && !knownValue && !leftNull) || (leftNull && known && knownValue))) {
      *out = VbsValue::boolean(true);
      return 0;
    }
    *out = VbsValue::null();
    return 0;
  }
  // The result is a Boolean only when both operands are. True And 3 works on the bits of -1 and 3
  // and gives the Integer 3.
  bool booleans = left.type() == VT_BOOL && right.type() == VT_BOOL;
  bool wide = false;
  std::int32_t a = 0, b = 0;
  if (int error = IntegerOperand(left, &a, &wide)) return error;
  if (int error = IntegerOperand(right, &b, &wide)) return error;
  std::int32_t result = 0;
  switch (op) {
    case VbsOperator::And:
      result = a & b;
      break;
    case VbsOperator::Or:
      result = a | b;
      break;
    case VbsOperator::Xor:
      result = a ^ b;
      break;
    case VbsOperator::Eqv:
      // Sets the bits in which the operands agree, so equal operands give -1.
      result = ~(a ^ b);
      break;
    case VbsOperator::Imp:
      result = ~a | b;
      break;
    default:
      return kVbsTypeMismatch;
  }
  *out = booleans ? VbsValue::boolean(result != 0) : IntegerResult(result, wide);
  return 0;
}

// Null on either side makes the result Null before anything is converted, so Null + "abc" is no
// error.
int Arithmetic(VbsOperator op, const VbsValue& left, const VbsValue& right, VbsValue* out) {
  if (left.isNull() || right.isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  if (op == VbsOperator::IntDivide || op == VbsOperator::Mod) {
    bool wide = false;
    std::int32_t a = 0, b = 0;
    if (int error = IntegerOperand(left, &a, &wide)) return error;
    if (int error = IntegerOperand(right, &b, &wide)) return error;
    // Tested after rounding, so a divisor of 0.4 counts as zero here, though not for the /
    // operator.
    if (b == 0) return kVbsDivisionByZero;
    std::int64_t result = op == VbsOperator::Mod ? static_cast<std::int64_t>(a) % b
                                                 : static_cast<std::int64_t>(a) / b;
    *out = IntegerResult(result, wide || result > 32767 || result < -32768);
    return 0;
  }
  Number a, b;
  if (int error = NumberOf(left, &a)) return error;
  if (int error = NumberOf(right, &b)) return error;
  NumberKind kind = Wider(a.kind, b.kind);
  double result = 0;
  switch (op) {
    case VbsOperator::Add:
      result = a.value + b.value;
      break;
    case VbsOperator::Subtract:
      result = a.value - b.value;
      // The difference of two dates is a number of days, not a date.
      if (a.kind == kDate && b.kind == kDate) kind = kDouble;
      break;
    case VbsOperator::Multiply:
      result = a.value * b.value;
      break;
    case VbsOperator::Divide:
      if (b.value == 0) return kVbsDivisionByZero;
      result = a.value / b.value;
      // Division gives a Double even when it comes out whole: 6 / 3 is the Double 2.
      kind = kDouble;
      break;
    case VbsOperator::Power:
      result = std::pow(a.value, b.value);
      kind = kDouble;
      break;
    default:
      return kVbsTypeMismatch;
  }
  if (op == VbsOperator::Multiply && kind == kDate) kind = kDouble;
  // Catches infinity and NaN alike, such as 1E308 * 10 or a negative base with a fractional power.
  if (!std::isfinite(result)) return kVbsOverflow;
  *out = NumberValue(kind, result);
  return 0;
}

}  // namespace

// Accepts blanks around the number, a sign, then either &H or &O digits or a decimal number with
// optional exponent. The whole text must fit; on failure it returns false and leaves *out alone.
bool ParseVbsNumber(std::u16string_view text, double* out) {
  size_t start = 0, end = text.size();
  while (start < end && IsNumberBlank(text[start])) ++start;
  while (end > start && IsNumberBlank(text[end - 1])) --end;
  std::u16string_view body = text.substr(start, end - start);
  if (body.empty()) return false;
  bool negative = false;
  size_t at = 0;
  if (body[0] == u'+' || body[0] == u'-') {
    negative = body[0] == u'-';
    ++at;
  }
  // Three characters are the least that hold the prefix and one digit.
  if (body.size() - at >= 3 && body[at] == u'&') {
    char16_t radix = body[at + 1];
    int base = radix == u'H' || radix == u'h' ? 16 : radix == u'O' || radix == u'o' ? 8 : 0;
    if (base == 0) return false;
    std::uint64_t value = 0;
    for (size_t i = at + 2; i < body.size(); ++i) {
      char16_t c = body[i];
      int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                  : c >= u'a' && c <= u'f' ? c - u'a' + 10
                  : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                           : 99;
      // The 99 given to a non-digit fails this test for both bases, as does an 8 in an octal
      // number.
      if (digit >= base) return false;
      value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
      // Checked after each digit, so value stays below 2^32 and the next multiplication cannot
      // wrap around.
      if (value > 0xFFFFFFFFu) return false;
    }
    // Up to 16 bits the pattern is read as a signed Integer, above that as a signed Long: &HFFFF
    // is -1, &H10000 is 65536 and &HFFFFFFFF is -1.
    double number = value <= 0xFFFF ? static_cast<std::int16_t>(value)
                                    : static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    *out = negative ? -number : number;
    return true;
  }
  // Builds a plain form for strtod, without the commas: "1,234.5" becomes "1234.5".
  std::string ascii;
  bool digits = false, point = false;
  for (size_t i = at; i < body.size(); ++i) {
    char16_t c = body[i];
    if (c >= u'0' && c <= u'9') {
      ascii.push_back(static_cast<char>(c));
      digits = true;
    } else if (c == u',' && digits && !point) {
      continue;  // thousands
    } else if (c == u'.' && !point) {
      ascii.push_back('.');
      point = true;
    } else if ((c == u'e' || c == u'E') && digits) {
      ascii.push_back('e');
      size_t j = i + 1;
      if (j < body.size() && (body[j] == u'+' || body[j] == u'-')) {
        ascii.push_back(static_cast<char>(body[j]));
        ++j;
      }
      // An exponent needs at least one digit, so "1E" and "1E+" are refused.
      if (j >= body.size()) return false;
      for (; j < body.size(); ++j) {
        if (body[j] < u'0' || body[j] > u'9') return false;
        ascii.push_back(static_cast<char>(body[j]));
      }
      // The exponent loop has read to the end of the body, so nothing is left for the outer loop.
      break;
    } else {
      return false;
    }
  }
  // Refuses texts such as "." that passed the loop without a digit.
  if (!digits) return false;
  double value = std::strtod(ascii.c_str(), nullptr);
  // A number too large for a Double, such as 1E999, is refused; NumberOf then reports a type
  // mismatch, not an overflow.
  if (!std::isfinite(value)) return false;
  *out = negative ? -value : value;
  return true;
}

// Collects the numbers with the character after each, then lays them out as a date, a time or a
// date followed by a time. Dates are read day first unless monthFirst is set: "3/4/2020" is 3
// April, or 4 March with it.
bool ParseVbsDate(std::u16string_view text, double* out, bool monthFirst) {
  std::string s = Utf16ToUtf8(text);
  int numbers[6] = {};
  int count = 0;
  char separators[6] = {};
  size_t i = 0;
  bool pm = false, am = false;
  while (i < s.size() && count < 6) {
    while (i < s.size() && (s[i] == ' ')) ++i;
    if (i >= s.size()) break;
    if ((s[i] == 'P' || s[i] == 'p' || s[i] == 'A' || s[i] == 'a') && i + 1 < s.size() &&
        (s[i + 1] == 'M' || s[i + 1] == 'm')) {
      (s[i] == 'P' || s[i] == 'p' ? pm : am) = true;
      i += 2;
      continue;
    }
    if (s[i] < '0' || s[i] > '9') return false;
    int value = 0, length = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && length < 5) {
      value = value * 10 + (s[i] - '0');
      ++i;
      ++length;
    }
    numbers[count] = value;
    separators[count] = i < s.size() ? s[i] : '\0';
    ++count;
    if (i < s.size() && (s[i] == '/' || s[i] == '-' || s[i] == ':' || s[i] == '.')) ++i;
  }
  if (i < s.size() || count == 0) return false;
  SYSTEMTIME time{};
  int at = 0;
  // The character after the first number decides: "3:30" has a colon there and is a time alone.
  bool hasDate = separators[0] == '/' || separators[0] == '-' || separators[0] == '.';
  if (hasDate) {
    if (count < 3) return false;
    int day = numbers[0], month = numbers[1], year = numbers[2];
    if (monthFirst) std::swap(day, month);
    // "12/25/2020" read day first would have month 25, so it becomes 25 December.
    if (month > 12 && day <= 12) std::swap(day, month);  // read the other way when only it fits
    if (numbers[0] > 31) {                               // year first
      year = numbers[0];
      month = numbers[1];
      day = numbers[2];
    }
    // Two-digit years below 30 fall in the 2000s, the others in the 1900s: 29 is 2029 and 30 is
    // 1930.
    if (year < 100) year += year < 30 ? 2000 : 1900;
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    at = 3;
  } else {
    // 30 December 1899 is day zero of a DATE, so a time alone becomes just a fraction: 12:00 is
    // 0.5.
    time.wYear = 1899;
    time.wMonth = 12;
    time.wDay = 30;
  }
  if (at < count) {
    int hour = numbers[at];
    // 12 PM stays 12 and 12 AM becomes 0; 3 PM becomes 15.
    if (pm && hour < 12) hour += 12;
    if (am && hour == 12) hour = 0;
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(at + 1 < count ? numbers[at + 1] : 0);
    time.wSecond = static_cast<WORD>(at + 2 < count ? numbers[at + 2] : 0);
    if (time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59) return false;
  }
  if (time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wDay > 31) return false;
  DATE date = 0;
  if (SystemTimeToVariantTime(&time, &date) == 0) return false;
  // Converting back finds a day the month does not have: if 31 April was carried over into May,
  // the day no longer matches.
  SYSTEMTIME back{};
  if (VariantTimeToSystemTime(date, &back) == 0 || back.wDay != time.wDay) return false;
  *out = date;
  return true;
}

// Keeps the operand's own kind where the language has it: a Byte stays a Byte, Empty becomes
// Integer 0 and True becomes Integer -1.
int VbsToNumber(const VbsValue& value, VbsValue* out) {
  Number n;
  if (int error = NumberOf(value, &n)) return error;
  *out = value.type() == VT_BSTR ? VbsValue::real(n.value) : NumberValue(n.kind, n.value);
  return 0;
}

int VbsToDouble(const VbsValue& value, double* out) {
  Number n;
  if (int error = NumberOf(value, &n)) return error;
  *out = n.value;
  return 0;
}

int VbsToLong(const VbsValue& value, std::int32_t* out) {
  bool wide = false;
  return IntegerOperand(value, out, &wide);
}

// The words True and False are tried first, as NumberOf would refuse them. Other texts must be
// numbers: "0" is False, "2" is True and "abc" is a type mismatch.
int VbsToBoolean(const VbsValue& value, bool* out) {
  if (value.isString()) {
    std::u16string text = value.text();
    if (EqualVbsNames(text, u"True")) {
      *out = true;
      return 0;
    }
    if (EqualVbsNames(text, u"False")) {
      *out = false;
      return 0;
    }
  }
  Number n;
  if (int error = NumberOf(value, &n)) return error;
  *out = n.value != 0;
  return 0;
}

int VbsToText(const VbsValue& value, std::u16string* out) {
  if (value.isString()) {
    *out = value.text();
    return 0;
  }
  if (value.isNull()) return kVbsInvalidUseOfNull;
  if (value.isArray() || value.isObject()) return kVbsTypeMismatch;
  VARIANT text;
  VariantInit(&text);
  // VARIANT_ALPHABOOL makes a Boolean come out as a word instead of -1 or 0.
  if (VariantChangeTypeEx(&text, &value.variant(), 2057, VARIANT_ALPHABOOL, VT_BSTR) != S_OK) {
    return kVbsTypeMismatch;
  }
  *out = std::u16string(text.bstrVal, SysStringLen(text.bstrVal));
  // The characters were copied above, by length so that embedded zeros survive; this frees the
  // BSTR.
  VariantClear(&text);
  return 0;
}

int VbsApplyBinary(VbsOperator op, const VbsValue& left, const VbsValue& right, VbsValue* out) {
  switch (op) {
    // Joins as text whatever the operands are: 1 & 2 is "12". A single Null counts as "", and only
    // two Nulls give Null.
    case VbsOperator::Concat: {
      if (left.isNull() && right.isNull()) {
        *out = VbsValue::null();
        return 0;
      }
      std::u16string a, b;
      if (!left.isNull()) {
        if (int error = VbsToText(left, &a)) return error;
      }
      if (!right.isNull()) {
        if (int error = VbsToText(right, &b)) return error;
      }
      *out = VbsValue::string(a + b);
      return 0;
    }
    // "5" + "3" is "53" but "5" + 3 is 8. Two Empty operands hold no text, so they go on to
    // Arithmetic and give Integer 0.
    case VbsOperator::Add:
      // Two texts, or a text and Empty, join; a text and a number add.
      if ((left.isString() || left.isEmpty()) && (right.isString() || right.isEmpty()) &&
          (left.isString() || right.isString())) {
        *out = VbsValue::string(left.text() + right.text());
        return 0;
      }
      return Arithmetic(op, left, right, out);
    case VbsOperator::Subtract:
    case VbsOperator::Multiply:
    case VbsOperator::Divide:
    case VbsOperator::IntDivide:
    case VbsOperator::Mod:
    case VbsOperator::Power:
      return Arithmetic(op, left, right, out);
    case VbsOperator::And:
    case VbsOperator::Or:
    case VbsOperator::Xor:
    case VbsOperator::Eqv:
    case VbsOperator::Imp:
      return Logical(op, left, right, out);
    // COM promises one fixed pointer per object only for IUnknown, so that is what is compared.
    // Nothing leaves its pointer null, which makes Nothing Is Nothing True.
    case VbsOperator::Is: {
      if (!left.isObject() || !right.isObject()) return kVbsObjectRequired;
      IUnknown* a = nullptr;
      IUnknown* b = nullptr;
      if (left.dispatch())
        left.dispatch()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
      if (right.dispatch()) {
        right.dispatch()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
      }
      *out = VbsValue::boolean(a == b);
      if (a) a->Release();
      if (b) b->Release();
      return 0;
    }
    default:
      break;
  }
  // Only the comparisons get this far. One with Null is neither True nor False but Null, even for
  // Null = Null.
  if (left.isNull() || right.isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  int order = 0;
  if (int error = Compare(left, right, &order)) return error;
  bool result = false;
  switch (op) {
    case VbsOperator::Equal:
      result = order == 0;
      break;
    case VbsOperator::NotEqual:
      result = order != 0;
      break;
    case VbsOperator::Less:
      result = order < 0;
      break;
    case VbsOperator::Greater:
      result = order > 0;
      break;
    case VbsOperator::LessEqual:
      result = order <= 0;
      break;
    case VbsOperator::GreaterEqual:
      result = order >= 0;
      break;
    default:
      return kVbsTypeMismatch;
  }
  *out = VbsValue::boolean(result);
  return 0;
}

int VbsApplyUnary(VbsOperator op, const VbsValue& operand, VbsValue* out) {
  if (operand.isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  if (op == VbsOperator::Not) {
    // A Boolean is flipped as such; other numbers have their bits inverted, so Not 5 is -6.
    if (operand.type() == VT_BOOL) {
      *out = VbsValue::boolean(operand.variant().boolVal == 0);
      return 0;
    }
    bool wide = false;
    std::int32_t value = 0;
    if (int error = IntegerOperand(operand, &value, &wide)) return error;
    *out = IntegerResult(~value, wide);
    return 0;
  }
  // The sign is applied to the double and the kind chosen afterwards, so negating Integer -32768
  // gives Long 32768 and negating Byte 5 gives Integer -5.
  Number n;
  if (int error = NumberOf(operand, &n)) return error;
  if (op == VbsOperator::Plus) {
    *out = operand.isString() ? VbsValue::real(n.value) : NumberValue(n.kind, n.value);
    return 0;
  }
  *out = operand.isString() ? VbsValue::real(-n.value) : NumberValue(n.kind, -n.value);
  return 0;
}

std::u16string VbsTypeName(const VbsValue& value) {
  // Arrays are sorted out first, so the switch sees only single values.
  if (value.isArray()) return u"Variant()";
  switch (value.type()) {
    case VT_EMPTY:
      return u"Empty";
    case VT_NULL:
      return u"Null";
    case VT_I2:
      return u"Integer";
    case VT_I4:
      return u"Long";
    case VT_R4:
      return u"Single";
    case VT_R8:
      return u"Double";
    case VT_CY:
      return u"Currency";
    case VT_DATE:
      return u"Date";
    case VT_BSTR:
      return u"String";
    case VT_BOOL:
      return u"Boolean";
    case VT_UI1:
      return u"Byte";
    case VT_ERROR:
      return u"Error";
    case VT_DISPATCH:
      // An object variable that holds no object has the same type code, so the pointer tells the
      // two apart.
      return value.dispatch() ? u"Object" : u"Nothing";
    default:
      return u"Unknown";
  }
}

}  // namespace norvane
