// The built-ins of numbers: arithmetic, rounding, random numbers and the
// number formats.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <unicode/uloc.h>
#include <unicode/unum.h>

#include "Platform/script/VbsBuiltins.h"
#include "Platform/script/VbsOperations.h"

namespace norvane {

namespace {

using NumberArgs = std::vector<VbsValue>;

// The argument as a double; Null gives Null to the caller (*isNull).
int NumberArg(const NumberArgs& a, std::size_t i, double* out, bool* isNull) {
  *isNull = a[i].isNull();
  // Returns success with *out untouched, so a caller must look at *isNull before it uses the
  // number. Abs, Int, Fix and Round pass the Null on, while Sgn and RealFunction turn it into an
  // error.
  if (*isNull) return 0;
  return VbsToDouble(a[i], out);
}

// Keeps the argument's numeric type where the function's result does.
int SameKind(const VbsValue& like, double value, VbsValue* out) {
  // The kind comes from the argument after conversion to a number, so text and other non-numeric
  // arguments take whatever type VbsToNumber gives them.
  VbsValue number;
  if (int e = VbsToNumber(like, &number)) return e;
  VARTYPE type = number.type();
  // The range test comes before the cast because a result can outgrow its argument's type: Abs of
  // the Integer -32768 is 32768, which fails here and becomes a Long below.
  if ((type == VT_I2 && value >= -32768 && value <= 32767) ||
      (type == VT_UI1 && value >= 0 && value <= 255)) {
    *out = VbsValue::integer(static_cast<std::int16_t>(value));
    // A Byte has no factory call here, so the Integer just stored is replaced by one built through
    // a VARIANT.
    if (type == VT_UI1) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_UI1;
      v.bVal = static_cast<std::uint8_t>(value);
      *out = VbsValue::fromVariant(v);
    }
    return 0;
  }
  // The same widening one step up: Abs of the Long -2147483648 is 2147483648, past the upper
  // limit, so it falls through to the Double at the end.
  if ((type == VT_I2 || type == VT_I4 || type == VT_UI1) && value >= -2147483648.0 &&
      value <= 2147483647.0) {
    *out = VbsValue::longValue(static_cast<std::int32_t>(value));
    return 0;
  }
  // A date stays a date, so Int of a date serial 2.75 gives the date 2, its midnight.
  if (type == VT_DATE) {
    *out = VbsValue::date(value);
    return 0;
  }
  *out = VbsValue::real(value);
  return 0;
}

int Abs(NumberArgs& a, VbsValue* out) {
  double x = 0;
  bool isNull = false;
  if (int e = NumberArg(a, 0, &x, &isNull)) return e;
  if (isNull) {
    *out = VbsValue::null();
    return 0;
  }
  return SameKind(a[0], std::fabs(x), out);
}

// The two roundings differ below zero: with toward set, -2.5 is cut to -2, otherwise it is floored
// to -3.
int WholePart(NumberArgs& a, VbsValue* out, bool toward) {
  double x = 0;
  bool isNull = false;
  if (int e = NumberArg(a, 0, &x, &isNull)) return e;
  if (isNull) {
    *out = VbsValue::null();
    return 0;
  }
  return SameKind(a[0], toward ? std::trunc(x) : std::floor(x), out);
}

int Int(NumberArgs& a, VbsValue* out) { return WholePart(a, out, false); }
int Fix(NumberArgs& a, VbsValue* out) { return WholePart(a, out, true); }

// x rounded to places decimals, halves to even.
double RoundHalfEven(double x, int places) {
  // Works on x scaled by a power of ten, so that the wanted decimals become the whole part, and
  // scales back at the end.
  double scale = std::pow(10.0, places);
  double scaled = x * scale;
  // A tiny margin so that 2.675 written in binary still counts as its half.
  double nearest = std::nearbyint(scaled);
  // 1.015 to 2 places scales to about 101.49999999999999, which nearbyint would take down to 101.
  // The margin treats it as a half: down is 101, odd, so the result is 102 and then 1.02. For
  // negatives floor still works: -2.5 gives down -3, odd, so -2.
  if (std::fabs(std::fabs(scaled - std::trunc(scaled)) - 0.5) < 1e-9) {
    double down = std::floor(scaled);
    nearest = std::fmod(down, 2.0) == 0 ? down : down + 1;
  }
  return nearest / scale;
}

int Round(NumberArgs& a, VbsValue* out) {
  double x = 0;
  bool isNull = false;
  if (int e = NumberArg(a, 0, &x, &isNull)) return e;
  std::int32_t places = 0;
  if (VbsArgumentGiven(a, 1)) {
    if (int e = VbsToLong(a[1], &places)) return e;
  }
  // Tested before Null, so a negative count is error 5 even when the number is Null.
  if (places < 0) return kVbsInvalidProcedureCall;
  if (isNull) {
    *out = VbsValue::null();
    return 0;
  }
  // Counts above 15 act as 15, about the number of decimal digits a double can hold reliably.
  return SameKind(a[0], RoundHalfEven(x, places > 15 ? 15 : places), out);
}

int Sgn(NumberArgs& a, VbsValue* out) {
  double x = 0;
  bool isNull = false;
  if (int e = NumberArg(a, 0, &x, &isNull)) return e;
  if (isNull) return kVbsInvalidUseOfNull;
  *out = VbsValue::integer(static_cast<std::int16_t>(x > 0 ? 1 : x < 0 ? -1 : 0));
  return 0;
}

// A Double function of one Double; outside its domain error 5.
int RealFunction(NumberArgs& a, VbsValue* out, double (*f)(double), bool (*valid)(double)) {
  // The shared path of the functions from Sqr to Atn: convert, refuse Null, test the domain, call
  // f, test the result. A null valid means that each number is accepted.
  double x = 0;
  bool isNull = false;
  if (int e = NumberArg(a, 0, &x, &isNull)) return e;
  if (isNull) return kVbsInvalidUseOfNull;
  // Must come before the call: Log(0) would otherwise give minus infinity and be reported below as
  // an overflow instead of error 5.
  if (valid != nullptr && !valid(x)) return kVbsInvalidProcedureCall;
  double y = f(x);
  // Catches results too large for a double, such as Exp(710).
  if (!std::isfinite(y)) return kVbsOverflow;
  *out = VbsValue::real(y);
  return 0;
}

// Each wrapper has the single signature double(double) that RealFunction takes as a pointer, where
// the std names are overloaded for several types.
double SquareRoot(double x) { return std::sqrt(x); }
double Exponential(double x) { return std::exp(x); }
double Logarithm(double x) { return std::log(x); }
double Sine(double x) { return std::sin(x); }
double Cosine(double x) { return std::cos(x); }
double Tangent(double x) { return std::tan(x); }
double ArcTangent(double x) { return std::atan(x); }
// Both domain tests are false for NaN, which therefore ends as error 5.
bool NotNegative(double x) { return x >= 0; }
bool Positive(double x) { return x > 0; }

int Sqr(NumberArgs& a, VbsValue* out) { return RealFunction(a, out, SquareRoot, NotNegative); }
int Exp(NumberArgs& a, VbsValue* out) { return RealFunction(a, out, Exponential, nullptr); }
int Log(NumberArgs& a, VbsValue* out) { return RealFunction(a, out, Logarithm, Positive); }
int Sin(NumberArgs& a, VbsValue* out) { return RealFunction(a, out, Sine, nullptr); }
int Cos(NumberArgs& a, VbsValue* out) { return RealFunction(a, out, Cosine, nullptr); }
int Tan(NumberArgs& a, VbsValue* out) { return RealFunction(a, out, Tangent, nullptr); }
int Atn(NumberArgs& a, VbsValue* out) { return RealFunction(a, out, ArcTangent, nullptr); }

// The language's generator: a 24-bit linear congruence, one seed for each
// thread that runs scripts.
std::uint32_t& RandomSeed() {
  // Each thread starts from the same seed, so its first plain Rnd is the same too: 0x50000 steps
  // to 0xB49EC3, which divided by 2^24 is about 0.70555. Scripts that run on one thread advance
  // one shared seed.
  thread_local std::uint32_t seed = 0x50000;
  return seed;
}

int Rnd(NumberArgs& a, VbsValue* out) {
  std::uint32_t& seed = RandomSeed();
  // A missing argument counts as 1. Positive numbers step the seed, 0 repeats the last number, and
  // a negative one reseeds first.
  double x = 1;
  if (VbsArgumentGiven(a, 0)) {
    if (int e = VbsToDouble(a[0], &x)) return e;
  }
  if (x < 0) {
    float f = static_cast<float>(x);
    std::uint32_t bits = 0;
    static_assert(sizeof bits == sizeof f);
    std::memcpy(&bits, &f, sizeof bits);
    // Folds the top byte of the float into the low bits before it is masked away. For -1 the bits
    // 0xBF800000 give 0x8000BF. The old seed plays no part, so one negative argument gives the
    // same number each time.
    seed = (bits + (bits >> 24)) & 0xFFFFFF;
  }
  // The product may wrap at 32 bits without harm, because just the low 24 bits are kept. A
  // negative argument also takes this step after its reseeding.
  if (x != 0) seed = (seed * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFF;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R4;
  // A seed below 2^24 fits a float exactly, so the quotient is exact and stays below 1.
  v.fltVal = static_cast<float>(seed) / 16777216.0f;
  *out = VbsValue::fromVariant(v);
  return 0;
}

int Randomize(NumberArgs& a, VbsValue* out) {
  double x = 0;
  if (VbsArgumentGiven(a, 0)) {
    if (int e = VbsToDouble(a[0], &x)) return e;
  } else {
    // Without an argument the seed comes from the second of the UTC day.
    x = static_cast<double>(std::time(nullptr) % 86400);
  }
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  std::uint32_t high = static_cast<std::uint32_t>(bits >> 32);
  std::uint32_t& seed = RandomSeed();
  // Replaces the upper 16 bits of the seed and keeps its low byte, so the sequence after Randomize
  // 1 still depends on earlier draws. For 1 the high half is 0x3FF00000, which folds to 0x3FF0;
  // from the starting seed that gives 0x3FF000.
  seed = (seed & 0xFF) | (((high & 0xFFFF) ^ (high >> 16)) << 8);
  seed &= 0xFFFFFF;
  *out = VbsValue();
  return 0;
}

// ---- formats ----

// The tristate arguments: -1 true, 0 false, -2 the locale's default.
int Tristate(const NumberArgs& a, std::size_t i, bool fallback, bool* out) {
  *out = fallback;
  if (!VbsArgumentGiven(a, i)) return 0;
  std::int32_t value = 0;
  if (int e = VbsToLong(a[i], &value)) return e;
  // -2 acts like a missing argument and leaves the caller's fallback in place.
  if (value == -2) return 0;
  if (value != -1 && value != 0) return kVbsInvalidProcedureCall;
  *out = value == -1;
  return 0;
}

// The locale icuName reads for the formats on this thread; a VbsBuiltinLocale object replaces it
// while it lives.
thread_local LCID gBuiltinLocale = 2057;

// x with places decimals in the locale's digits, its group separators when
// grouped and its currency or percent sign.
std::u16string Grouped(double x, int places, bool leadingZero, bool parentheses, bool grouped,
                       UNumberFormatStyle style, bool percent) {
  // The sign is taken after rounding, so -0.001 to 2 places shows as 0.00 without a minus.
  double rounded = RoundHalfEven(x, places);
  bool negative = rounded < 0;
  const std::string locale = VbsBuiltinLocale::icuName();
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(style, nullptr, 0, locale.c_str(), nullptr, &status);
  if (U_FAILURE(status)) return u"";
  // Equal minimum and maximum pad with zeros: 1234.5 to 2 places ends in .50.
  unum_setAttribute(format, UNUM_MIN_FRACTION_DIGITS, places);
  unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, places);
  unum_setAttribute(format, UNUM_GROUPING_USED, grouped ? 1 : 0);
  unum_setAttribute(format, UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
  // Lets the zero before the decimal point drop out: 0.5 becomes .5.
  if (!leadingZero) unum_setAttribute(format, UNUM_MIN_INTEGER_DIGITS, 0);
  UChar buffer[512];
  // Formats the absolute value, because the minus or the parentheses are added by hand below.
  int32_t length = unum_formatDouble(format, std::fabs(rounded), buffer, 512, nullptr, &status);
  UChar sign[8];
  int32_t signLength = 0;
  if (percent && U_SUCCESS(status)) {
    signLength = unum_getSymbol(format, UNUM_PERCENT_SYMBOL, sign, 8, &status);
  }
  // Closed before the status is tested, so a failed format releases the formatter as well.
  unum_close(format);
  if (U_FAILURE(status) || length >= 512 || signLength >= 8) return u"";
  std::u16string body(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length));
  body.append(reinterpret_cast<const char16_t*>(sign), static_cast<std::size_t>(signLength));
  if (!negative) return body;
  return parentheses ? u"(" + body + u")" : u"-" + body;
}

int FormatWith(NumberArgs& a, VbsValue* out, UNumberFormatStyle style, bool percent) {
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  double x = 0;
  if (int e = VbsToDouble(a[0], &x)) return e;
  std::int32_t places = 2;
  if (VbsArgumentGiven(a, 1)) {
    if (int e = VbsToLong(a[1], &places)) return e;
    // -1 asks for the default number of places, like a missing argument.
    if (places == -1) places = 2;
  }
  if (places < 0 || places > 255) return kVbsInvalidProcedureCall;
  bool leadingZero = true, parentheses = false, grouped = true;
  // FormatNumber(-1234.567, 2, -1, -1, 0) sets leadingZero and parentheses and clears grouped,
  // which gives (1234.57).
  if (int e = Tristate(a, 2, true, &leadingZero)) return e;
  if (int e = Tristate(a, 3, false, &parentheses)) return e;
  if (int e = Tristate(a, 4, true, &grouped)) return e;
  *out = VbsValue::string(
      Grouped(percent ? x * 100 : x, places, leadingZero, parentheses, grouped, style, percent));
  return 0;
}

int FormatNumber(NumberArgs& a, VbsValue* out) { return FormatWith(a, out, UNUM_DECIMAL, false); }
int FormatCurrency(NumberArgs& a, VbsValue* out) {
  return FormatWith(a, out, UNUM_CURRENCY, false);
}
// Uses the decimal style because FormatWith multiplies by 100 itself and Grouped appends the sign;
// ICU's percent style would multiply once more.
int FormatPercent(NumberArgs& a, VbsValue* out) { return FormatWith(a, out, UNUM_DECIMAL, true); }

}  // namespace

// Saves the locale it replaces, so nested objects restore one another as long as they end in
// reverse order and on the thread that made them.
VbsBuiltinLocale::VbsBuiltinLocale(LCID locale) : previous_(gBuiltinLocale) {
  gBuiltinLocale = locale;
}

VbsBuiltinLocale::~VbsBuiltinLocale() { gBuiltinLocale = previous_; }

LCID VbsBuiltinLocale::current() { return gBuiltinLocale; }

std::string VbsBuiltinLocale::icuName() {
  char locale[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLocaleForLCID(gBuiltinLocale, locale, sizeof locale, &status);
  // A locale id that ICU cannot name falls back to British English, so unum_open still gets a
  // usable name.
  if (U_FAILURE(status) || locale[0] == 0) return "en_GB";
  return locale;
}

void AddVbsNumberBuiltins(std::vector<VbsBuiltin>* list) {
  // Each row gives the name, the fewest and the most arguments, and the function. The functions
  // read a[0] unchecked where the minimum is 1, so lowering a minimum needs a VbsArgumentGiven
  // test in the function.
  const VbsBuiltin builtins[] = {
      {u"Abs", 1, 1, Abs},
      {u"Int", 1, 1, Int},
      {u"Fix", 1, 1, Fix},
      {u"Round", 1, 2, Round},
      {u"Sgn", 1, 1, Sgn},
      {u"Sqr", 1, 1, Sqr},
      {u"Exp", 1, 1, Exp},
      {u"Log", 1, 1, Log},
      {u"Sin", 1, 1, Sin},
      {u"Cos", 1, 1, Cos},
      {u"Tan", 1, 1, Tan},
      {u"Atn", 1, 1, Atn},
      {u"Rnd", 0, 1, Rnd},
      {u"Randomize", 0, 1, Randomize},
      {u"FormatNumber", 1, 5, FormatNumber},
      {u"FormatCurrency", 1, 5, FormatCurrency},
      {u"FormatPercent", 1, 5, FormatPercent},
  };
  list->insert(list->end(), std::begin(builtins), std::end(builtins));
}

}  // namespace norvane
