#pragma once
// The language's built-in functions and its vb... constants. A built-in
// takes its arguments already evaluated, an omitted one as VT_ERROR
// DISP_E_PARAMNOTFOUND, and returns 0 or the run-time error number
// (450 wrong number of arguments, 13 wrong type, 5 a value out of range,
// 6 overflow, 94 invalid use of Null).
//
// Text, numbers and dates take the English (United Kingdom) forms, as the
// conversions of VbsOperations.h do; FormatNumber, FormatCurrency and
// FormatPercent take the forms of the locale the run-time names for the
// call (VbsBuiltinLocale).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/script/VbsValue.h"

namespace norvane {

using VbsBuiltinFunction = int (*)(std::vector<VbsValue>& arguments, VbsValue* out);

// The built-ins the run-time answers itself, for they reach its site,
// its procedures or other objects.
enum class VbsHostBuiltin { None, MsgBox, InputBox, CreateObject, GetObject, GetRef };

struct VbsBuiltin {
  const char16_t* name;
  int minArguments;
  int maxArguments;
  VbsBuiltinFunction function;  // null for a host built-in
  // Takes objects as they are (IsObject, TypeName); the others get an
  // object's default value.
  bool takesObjects = false;
  VbsHostBuiltin host = VbsHostBuiltin::None;
};

// The built-in of that name (any case), or null.
const VbsBuiltin* FindVbsBuiltin(std::u16string_view name);

struct VbsConstant {
  const char16_t* name;
  VbsValue value;
};
// The vb... constants with their values.
std::vector<VbsConstant> VbsConstants();

// Whether the argument at index was given (present and not omitted).
bool VbsArgumentGiven(const std::vector<VbsValue>& arguments, std::size_t index);

// The locale the built-ins called on this thread format numbers and dates
// in while the scope lasts (2057 outside any).
class VbsBuiltinLocale {
 public:
  explicit VbsBuiltinLocale(LCID locale);
  ~VbsBuiltinLocale();
  VbsBuiltinLocale(const VbsBuiltinLocale&) = delete;
  VbsBuiltinLocale& operator=(const VbsBuiltinLocale&) = delete;
  static LCID current();
  // The current locale's ICU name ("en_GB" for an identifier ICU does not
  // know).
  static std::string icuName();

 private:
  LCID previous_;
};

// The argument at index as a Long (rounded), fallback when not given; 94
// for Null.
int VbsLongArgument(const std::vector<VbsValue>& arguments, std::size_t index,
                    std::int32_t fallback, std::int32_t* out);

// The built-ins of each group, added to a list (VbsBuiltins*.cpp).
void AddVbsTextBuiltins(std::vector<VbsBuiltin>* list);
void AddVbsNumberBuiltins(std::vector<VbsBuiltin>* list);
void AddVbsDateBuiltins(std::vector<VbsBuiltin>* list);

// A date's parts and a date of parts, the time of day included (DATE's
// counting: days since 30 December 1899). MakeVbsDate lets months and days
// run over into the next ones, as DateSerial does; false outside years
// 100-9999.
struct VbsDateParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 1 Sunday ... 7 Saturday
};
bool SplitVbsDate(double date, VbsDateParts* out);
bool MakeVbsDate(std::int64_t year, std::int64_t month, std::int64_t day, double timeOfDay,
                 double* out);

// The date a value stands for: a Date, a number, or a date's text.
int VbsToDate(const VbsValue& value, double* out);

}  // namespace norvane
