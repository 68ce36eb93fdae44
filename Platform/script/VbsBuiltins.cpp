/*
 * Joins the text, number, date and host built-ins into one table, built at the first lookup and
 * unchanged afterwards, so its entries can be handed out by pointer. Names go through VbsNameKey
 * both when stored and when sought, which is what makes the two match. Two helpers give the
 * built-ins one reading of optional arguments, and the constants are returned as a fresh list on
 * each call.
 */
#include "Platform/script/VbsBuiltins.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "Platform/script/VbsOperations.h"

namespace norvane {

namespace {

const std::map<std::u16string, VbsBuiltin>& BuiltinTable() {
  static const std::map<std::u16string, VbsBuiltin> table = [] {
    std::vector<VbsBuiltin> list;
    AddVbsTextBuiltins(&list);
    AddVbsNumberBuiltins(&list);
    AddVbsDateBuiltins(&list);
    // These have no function, so a caller must look at host before calling through the function
    // pointer.
    const VbsBuiltin hosts[] = {
        {u"MsgBox", 1, 5, nullptr, false, VbsHostBuiltin::MsgBox},
        {u"InputBox", 1, 7, nullptr, false, VbsHostBuiltin::InputBox},
        {u"CreateObject", 1, 2, nullptr, false, VbsHostBuiltin::CreateObject},
        {u"GetObject", 0, 2, nullptr, false, VbsHostBuiltin::GetObject},
        {u"GetRef", 1, 1, nullptr, false, VbsHostBuiltin::GetRef},
    };
    list.insert(list.end(), std::begin(hosts), std::end(hosts));
    std::map<std::u16string, VbsBuiltin> byName;
    // Assignment lets a later entry replace an earlier one with the same key, so a host built-in
    // would win over a group's.
    for (const VbsBuiltin& b : list) byName[VbsNameKey(b.name)] = b;
    return byName;
  }();
  return table;
}

VbsValue ConstantLong(std::int32_t value) { return VbsValue::longValue(value); }

}  // namespace

const VbsBuiltin* FindVbsBuiltin(std::u16string_view name) {
  const auto& table = BuiltinTable();
  auto found = table.find(VbsNameKey(name));
  return found != table.end() ? &found->second : nullptr;
}

// An index past the end and the omitted-argument marker both count as not given; a VT_ERROR with
// another code is a real argument.
bool VbsArgumentGiven(const std::vector<VbsValue>& arguments, std::size_t index) {
  if (index >= arguments.size()) return false;
  const VARIANT& v = arguments[index].variant();
  return !(v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

// The fallback covers an absent argument only: a Null that was passed is an error, and other
// values go through VbsToLong, whose error is returned.
int VbsLongArgument(const std::vector<VbsValue>& arguments, std::size_t index,
                    std::int32_t fallback, std::int32_t* out) {
  if (!VbsArgumentGiven(arguments, index)) {
    *out = fallback;
    return 0;
  }
  if (arguments[index].isNull()) return kVbsInvalidUseOfNull;
  return VbsToLong(arguments[index], out);
}

std::vector<VbsConstant> VbsConstants() {
  std::vector<VbsConstant> c;
  c.push_back({u"vbCrLf", VbsValue::string(u"\r\n")});
  c.push_back({u"vbNewLine", VbsValue::string(u"\r\n")});
  c.push_back({u"vbCr", VbsValue::string(u"\r")});
  c.push_back({u"vbLf", VbsValue::string(u"\n")});
  c.push_back({u"vbTab", VbsValue::string(u"\t")});
  c.push_back({u"vbNullString", VbsValue::string(u"")});
  // Built by count, because a string made from a literal's pointer would stop at the null
  // character and come out empty.
  c.push_back({u"vbNullChar", VbsValue::string(std::u16string(1, u'\0'))});
  c.push_back({u"vbFormFeed", VbsValue::string(u"\f")});
  c.push_back({u"vbVerticalTab", VbsValue::string(u"\v")});
  c.push_back({u"vbBack", VbsValue::string(u"\b")});
  // Colours keep red in the lowest byte, so vbBlue is 0xFF0000. vbObjectError doesn't fit a
  // positive Long and becomes -2147221504.
  const std::pair<const char16_t*, std::int32_t> numbers[] = {
      {u"vbOKOnly", 0},
      {u"vbOKCancel", 1},
      {u"vbAbortRetryIgnore", 2},
      {u"vbYesNoCancel", 3},
      {u"vbYesNo", 4},
      {u"vbRetryCancel", 5},
      {u"vbCritical", 16},
      {u"vbQuestion", 32},
      {u"vbExclamation", 48},
      {u"vbInformation", 64},
      {u"vbDefaultButton1", 0},
      {u"vbDefaultButton2", 256},
      {u"vbDefaultButton3", 512},
      {u"vbDefaultButton4", 768},
      {u"vbApplicationModal", 0},
      {u"vbSystemModal", 4096},
      {u"vbOK", 1},
      {u"vbCancel", 2},
      {u"vbAbort", 3},
      {u"vbRetry", 4},
      {u"vbIgnore", 5},
      {u"vbYes", 6},
      {u"vbNo", 7},
      {u"vbBinaryCompare", 0},
      {u"vbTextCompare", 1},
      {u"vbUseSystemDayOfWeek", 0},
      {u"vbSunday", 1},
      {u"vbMonday", 2},
      {u"vbTuesday", 3},
      {u"vbWednesday", 4},
      {u"vbThursday", 5},
      {u"vbFriday", 6},
      {u"vbSaturday", 7},
      {u"vbFirstJan1", 1},
      {u"vbFirstFourDays", 2},
      {u"vbFirstFullWeek", 3},
      {u"vbGeneralDate", 0},
      {u"vbLongDate", 1},
      {u"vbShortDate", 2},
      {u"vbLongTime", 3},
      {u"vbShortTime", 4},
      {u"vbUseDefault", -2},
      {u"vbTrue", -1},
      {u"vbFalse", 0},
      {u"vbEmpty", 0},
      {u"vbNull", 1},
      {u"vbInteger", 2},
      {u"vbLong", 3},
      {u"vbSingle", 4},
      {u"vbDouble", 5},
      {u"vbCurrency", 6},
      {u"vbDate", 7},
      {u"vbString", 8},
      {u"vbObject", 9},
      {u"vbError", 10},
      {u"vbBoolean", 11},
      {u"vbVariant", 12},
      {u"vbDataObject", 13},
      {u"vbDecimal", 14},
      {u"vbByte", 17},
      {u"vbArray", 8192},
      {u"vbObjectError", static_cast<std::int32_t>(0x80040000u)},
      {u"vbBlack", 0},
      {u"vbRed", 0xFF},
      {u"vbGreen", 0xFF00},
      {u"vbYellow", 0xFFFF},
      {u"vbBlue", 0xFF0000},
      {u"vbMagenta", 0xFF00FF},
      {u"vbCyan", 0xFFFF00},
      {u"vbWhite", 0xFFFFFF},
  };
  for (const auto& [name, value] : numbers) c.push_back({name, ConstantLong(value)});
  return c;
}

}  // namespace norvane
