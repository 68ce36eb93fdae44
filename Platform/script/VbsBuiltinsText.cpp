// The built-ins of text, conversion, tests and arrays.

#include <algorithm>
#include <cmath>
#include <memory>

#include "Platform/com/TypeLib.h"
#include "Platform/script/VbsBuiltins.h"
#include "Platform/script/VbsClasses.h"
#include "Platform/script/VbsOperations.h"

namespace norvane {

namespace {

using Args = std::vector<VbsValue>;

// Error 5 under a shorter name, for arguments outside their allowed range.
constexpr int kTextRange = kVbsInvalidProcedureCall;

// Covers ASCII and the Latin-1 capitals, each 32 below its small letter. 0xD7 is left out because
// it is the multiplication sign. Other characters, Greek for instance, come back unchanged. LCase
// uses this too.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

char16_t UpperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // 0xF7 is the division sign. 0xFF is outside the range because its capital is not in Latin-1:
  // subtracting 32 would give 0xDF, a different letter.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

// Folding replaces characters one for one, so a position found in folded text is valid in the
// original. Replace and Split depend on this when they cut the unfolded text.
std::u16string Folded(std::u16string text) {
  for (char16_t& c : text) c = FoldCase(c);
  return text;
}

// The argument as text; Null noted apart for the functions that pass it on.
int TextArg(const Args& a, std::size_t i, std::u16string* out) {
  // A missing argument reads as empty text. Callers that treat Null specially test for it before
  // they come here.
  if (!VbsArgumentGiven(a, i)) {
    out->clear();
    return 0;
  }
  return VbsToText(a[i], out);
}

// The comparison argument: 0 binary, 1 text.
int CompareArg(const Args& a, std::size_t i, bool* text) {
  std::int32_t mode = 0;
  if (int e = VbsLongArgument(a, i, 0, &mode)) return e;
  // 2 is accepted too and compares as text, like 1.
  if (mode < 0 || mode > 2) return kTextRange;
  *text = mode != 0;
  return 0;
}

// Where needle first occurs in hay at or after from (0-based), or npos.
std::size_t FindText(const std::u16string& hay, const std::u16string& needle, std::size_t from,
                     bool text) {
  // An empty needle is found at from itself as long as from lies within the text, so loops over
  // the matches must handle an empty needle on their own.
  if (!text) return hay.find(needle, from);
  return Folded(hay).find(Folded(needle), from);
}

int Len(Args& a, VbsValue* out) {
  if (a[0].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  std::u16string s;
  // Counts the characters of the text form, so Len(123) is 3.
  if (int e = VbsToText(a[0], &s)) return e;
  *out = VbsValue::longValue(static_cast<std::int32_t>(s.size()));
  return 0;
}

int LeftOrRight(Args& a, VbsValue* out, bool left) {
  std::int32_t n = 0;
  if (int e = VbsLongArgument(a, 1, 0, &n)) return e;
  // Checked before Null, so Left(Null, -1) is error 5 and not Null.
  if (n < 0) return kTextRange;
  if (a[0].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  std::u16string s;
  if (int e = VbsToText(a[0], &s)) return e;
  // Capping the count makes Left("ab", 5) return the whole text and keeps the subtraction for
  // Right from going below zero.
  std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), s.size());
  *out = VbsValue::string(left ? s.substr(0, count) : s.substr(s.size() - count));
  return 0;
}

int Left(Args& a, VbsValue* out) { return LeftOrRight(a, out, true); }
int Right(Args& a, VbsValue* out) { return LeftOrRight(a, out, false); }

int Mid(Args& a, VbsValue* out) {
  std::int32_t start = 0, length = 0;
  if (int e = VbsLongArgument(a, 1, 1, &start)) return e;
  if (int e = VbsLongArgument(a, 2, -1, &length)) return e;
  // -1 stands for a missing length, meaning up to the end. The VbsArgumentGiven test tells it from
  // a -1 the script wrote, which is an error.
  if (start < 1 || (VbsArgumentGiven(a, 2) && length < 0)) return kTextRange;
  if (a[0].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  std::u16string s;
  if (int e = VbsToText(a[0], &s)) return e;
  std::size_t from = static_cast<std::size_t>(start - 1);
  // A start past the end gives empty text; substr would throw for a position beyond the size.
  // Otherwise Mid("abcdef", 2, 3) has from 1 and takes bcd.
  if (from >= s.size()) {
    *out = VbsValue::string(u"");
    return 0;
  }
  *out = VbsValue::string(length < 0 ? s.substr(from)
                                     : s.substr(from, static_cast<std::size_t>(length)));
  return 0;
}

int InStr(Args& a, VbsValue* out) {
  // InStr([start,] string1, string2[, compare]): a start only with three or more.
  std::size_t first = a.size() >= 3 ? 1 : 0;
  // first shifts the positions that follow: with two arguments the texts are a[0] and a[1], with
  // three or four they are a[1] and a[2] and the comparison is a[3].
  std::int32_t start = 1;
  if (first == 1) {
    // A Null start is an error, while a Null in either text makes the result Null.
    if (a[0].isNull()) return kVbsInvalidUseOfNull;
    if (int e = VbsLongArgument(a, 0, 1, &start)) return e;
  }
  if (start < 1) return kTextRange;
  bool text = false;
  if (int e = CompareArg(a, first + 2, &text)) return e;
  if (a[first].isNull() || a[first + 1].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  std::u16string hay, needle;
  if (int e = TextArg(a, first, &hay)) return e;
  if (int e = TextArg(a, first + 1, &needle)) return e;
  // Scripts count from 1 and the search from 0: InStr(2, "abcabc", "c") looks from index 1, finds
  // index 2 and returns 3.
  std::size_t from = static_cast<std::size_t>(start - 1);
  std::size_t at = from > hay.size() ? std::u16string::npos : FindText(hay, needle, from, text);
  *out = VbsValue::longValue(at == std::u16string::npos ? 0 : static_cast<std::int32_t>(at + 1));
  return 0;
}

int InStrRev(Args& a, VbsValue* out) {
  std::int32_t start = -1;
  if (int e = VbsLongArgument(a, 2, -1, &start)) return e;
  // -1 means the end of the text, whether left out or written. 0 and lower numbers are errors.
  if (start == 0 || start < -1) return kTextRange;
  bool text = false;
  if (int e = CompareArg(a, 3, &text)) return e;
  if (a[0].isNull() || a[1].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  std::u16string hay, needle;
  if (int e = TextArg(a, 0, &hay)) return e;
  if (int e = TextArg(a, 1, &needle)) return e;
  if (start == -1) start = static_cast<std::int32_t>(hay.size());
  std::int32_t result = 0;
  // A start beyond the end of the text finds nothing and leaves the result 0.
  if (static_cast<std::size_t>(start) <= hay.size() || needle.empty()) {
    if (needle.empty()) {
      result = static_cast<std::size_t>(start) <= hay.size() ? start : 0;
    } else if (needle.size() <= static_cast<std::size_t>(start)) {
      std::u16string h = text ? Folded(hay) : hay;
      std::u16string n = text ? Folded(needle) : needle;
      // The whole match must end at or before start, so the search begins needle.size() earlier;
      // the test above keeps that from going negative. For b in abcabc with start 4, rfind begins
      // at index 3, finds index 1 and the result is 2.
      std::size_t at = h.rfind(n, static_cast<std::size_t>(start) - needle.size());
      result = at == std::u16string::npos ? 0 : static_cast<std::int32_t>(at + 1);
    }
  }
  *out = VbsValue::longValue(result);
  return 0;
}

int Replace(Args& a, VbsValue* out) {
  std::int32_t start = 1, count = -1;
  if (int e = VbsLongArgument(a, 3, 1, &start)) return e;
  if (int e = VbsLongArgument(a, 4, -1, &count)) return e;
  if (start < 1 || count < -1) return kTextRange;
  bool text = false;
  if (int e = CompareArg(a, 5, &text)) return e;
  // Null in any of the three texts is an error here, where InStr and StrComp answer Null.
  if (a[0].isNull() || a[1].isNull() || a[2].isNull()) return kVbsInvalidUseOfNull;
  std::u16string s, find, with;
  if (int e = TextArg(a, 0, &s)) return e;
  if (int e = TextArg(a, 1, &find)) return e;
  if (int e = TextArg(a, 2, &with)) return e;
  std::size_t from = static_cast<std::size_t>(start - 1);
  if (from >= s.size()) {
    *out = VbsValue::string(u"");
    return 0;
  }
  // Text before start is dropped from the result, not just skipped by the search.
  s = s.substr(from);
  // Must stay ahead of the loop: an empty find matches at once without moving at, and with count
  // -1 the loop would not end.
  if (find.empty()) {
    *out = VbsValue::string(s);
    return 0;
  }
  std::u16string result;
  std::size_t at = 0;
  // A count of -1 does not reach 0, so the loop ends when no match is left. A count of 0 copies
  // the text unchanged.
  while (count != 0) {
    std::size_t next = FindText(s, find, at, text);
    if (next == std::u16string::npos) break;
    result.append(s, at, next - at);
    result += with;
    // Continues behind the match in the source text, so the text put in is not searched again.
    at = next + find.size();
    if (count > 0) --count;
  }
  result.append(s, at, std::u16string::npos);
  *out = VbsValue::string(result);
  return 0;
}

// Builds a one-dimensional array that starts at 0. No items give the upper bound -1, which is how
// scripts see an empty array.
VbsValue ArrayOf(std::vector<VbsValue> items) {
  auto array = std::make_shared<VbsArray>();
  // Read the size before the move on the next statement empties items.
  array->upperBounds.push_back(static_cast<std::int32_t>(items.size()) - 1);
  array->items = std::move(items);
  return VbsValue::array(std::move(array));
}

int Split(Args& a, VbsValue* out) {
  std::int32_t count = -1;
  if (int e = VbsLongArgument(a, 2, -1, &count)) return e;
  if (count < -1) return kTextRange;
  bool text = false;
  if (int e = CompareArg(a, 3, &text)) return e;
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  std::u16string s, delimiter = u" ";
  if (int e = TextArg(a, 0, &s)) return e;
  // A missing delimiter leaves the single space. Null is error 94, and any other failed conversion
  // is reported as a type mismatch whatever error it gave.
  if (VbsArgumentGiven(a, 1) && (a[1].isNull() || VbsToText(a[1], &delimiter) != 0)) {
    return a[1].isNull() ? kVbsInvalidUseOfNull : kVbsTypeMismatch;
  }
  std::vector<VbsValue> parts;
  // Empty text or a count of 0 gives an array without items, so UBound(Split("")) is -1.
  if (!s.empty() && count != 0) {
    std::size_t at = 0;
    while (true) {
      // An empty delimiter finds nothing, which makes the whole text one part.
      std::size_t next =
          delimiter.empty() ? std::u16string::npos : FindText(s, delimiter, at, text);
      // The last allowed part takes the rest uncut: with count 2, a,b,c becomes a and b,c. For
      // count -1 the comparison is with -2, which no size equals, so there is no limit.
      if (next == std::u16string::npos || static_cast<std::int32_t>(parts.size()) == count - 1) {
        parts.push_back(VbsValue::string(s.substr(at)));
        break;
      }
      parts.push_back(VbsValue::string(s.substr(at, next - at)));
      at = next + delimiter.size();
    }
  }
  *out = ArrayOf(std::move(parts));
  return 0;
}

int Join(Args& a, VbsValue* out) {
  // isArray is tested first because arrayData is dereferenced in the same condition. Arrays of
  // more than one dimension are refused.
  if (!a[0].isArray() || a[0].arrayData()->upperBounds.size() != 1) return kVbsTypeMismatch;
  std::u16string delimiter = u" ";
  if (VbsArgumentGiven(a, 1)) {
    if (int e = VbsToText(a[1], &delimiter)) return e;
  }
  std::u16string result;
  // A flag rather than a test for an empty result, because the first item may itself be empty and
  // still needs a delimiter after it.
  bool firstItem = true;
  for (const VbsValue& item : a[0].arrayData()->items) {
    if (!firstItem) result += delimiter;
    firstItem = false;
    std::u16string piece;
    // Empty and Null items add no text but keep their delimiters; converting a Null would end the
    // join with an error.
    if (!item.isEmpty() && !item.isNull()) {
      if (int e = VbsToText(item, &piece)) return e;
    }
    result += piece;
  }
  *out = VbsValue::string(result);
  return 0;
}

int ChangeCase(Args& a, VbsValue* out, bool upper) {
  if (a[0].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  std::u16string s;
  if (int e = VbsToText(a[0], &s)) return e;
  // One character in gives one character out, so the length does not change.
  for (char16_t& c : s) c = upper ? UpperCase(c) : FoldCase(c);
  *out = VbsValue::string(s);
  return 0;
}

int UCase(Args& a, VbsValue* out) { return ChangeCase(a, out, true); }
int LCase(Args& a, VbsValue* out) { return ChangeCase(a, out, false); }

int TrimSides(Args& a, VbsValue* out, bool front, bool back) {
  if (a[0].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  std::u16string s;
  if (int e = VbsToText(a[0], &s)) return e;
  // Removes spaces alone; tabs and line breaks stay. Comparing begin with end in both loops lets a
  // text of nothing but spaces shrink to empty without running past either side.
  std::size_t begin = 0, end = s.size();
  while (front && begin < end && s[begin] == u' ') ++begin;
  while (back && end > begin && s[end - 1] == u' ') --end;
  *out = VbsValue::string(s.substr(begin, end - begin));
  return 0;
}

int Trim(Args& a, VbsValue* out) { return TrimSides(a, out, true, true); }
int LTrim(Args& a, VbsValue* out) { return TrimSides(a, out, true, false); }
int RTrim(Args& a, VbsValue* out) { return TrimSides(a, out, false, true); }

// 2^24 characters, 32 MB as UTF-16. Bounds what one call of Space or String can allocate.
constexpr std::int32_t kMaxBuiltText = 1 << 24;

int Space(Args& a, VbsValue* out) {
  std::int32_t n = 0;
  if (int e = VbsLongArgument(a, 0, 0, &n)) return e;
  if (n < 0 || n > kMaxBuiltText) return kTextRange;
  *out = VbsValue::string(std::u16string(static_cast<std::size_t>(n), u' '));
  return 0;
}

int StringOf(Args& a, VbsValue* out) {
  std::int32_t n = 0;
  if (int e = VbsLongArgument(a, 0, 0, &n)) return e;
  if (n < 0 || n > kMaxBuiltText) return kTextRange;
  if (a[1].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  char16_t c = 0;
  // Text gives its first character, so String(3, "xy") is xxx, and empty text has none to give. A
  // numeric value, even a small one, is a character code instead.
  if (a[1].isString()) {
    std::u16string s = a[1].text();
    if (s.empty()) return kTextRange;
    c = s[0];
  } else {
    std::int32_t code = 0;
    if (int e = VbsToLong(a[1], &code)) return e;
    // Brings the code into 0 to 255. The + 256 is needed because % keeps the sign in C++: -1
    // becomes 255, and 321 becomes 65.
    c = static_cast<char16_t>(((code % 256) + 256) % 256);
  }
  *out = VbsValue::string(std::u16string(static_cast<std::size_t>(n), c));
  return 0;
}

int StrComp(Args& a, VbsValue* out) {
  bool text = false;
  if (int e = CompareArg(a, 2, &text)) return e;
  if (a[0].isNull() || a[1].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  std::u16string x, y;
  if (int e = TextArg(a, 0, &x)) return e;
  if (int e = TextArg(a, 1, &y)) return e;
  // Folding just these copies makes A and a equal in text mode; without it the order is that of
  // the character codes, capitals first.
  if (text) {
    x = Folded(x);
    y = Folded(y);
  }
  int order = x.compare(y);
  *out = VbsValue::integer(static_cast<std::int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0));
  return 0;
}

int StrReverse(Args& a, VbsValue* out) {
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  std::u16string s;
  if (int e = VbsToText(a[0], &s)) return e;
  std::reverse(s.begin(), s.end());
  *out = VbsValue::string(s);
  return 0;
}

int AscOf(Args& a, VbsValue* out) {
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  std::u16string s;
  if (int e = VbsToText(a[0], &s)) return e;
  // Empty text has no first character, so this guards the read of s[0]. The code is then returned
  // as an Integer, which makes codes above 32767 negative: 0xFFFF comes out as -1.
  if (s.empty()) return kTextRange;
  *out = VbsValue::integer(static_cast<std::int16_t>(s[0]));
  return 0;
}

int Chr(Args& a, VbsValue* out) {
  std::int32_t code = 0;
  if (int e = VbsLongArgument(a, 0, 0, &code)) return e;
  // The code is used directly as the character number, so the results are the first 256 characters
  // of Unicode.
  if (code < 0 || code > 255) return kTextRange;
  *out = VbsValue::string(std::u16string(1, static_cast<char16_t>(code)));
  return 0;
}

int ChrW(Args& a, VbsValue* out) {
  std::int32_t code = 0;
  if (int e = VbsLongArgument(a, 0, 0, &code)) return e;
  // Negative codes are allowed so that what AscW returns can be passed back: -1 masked with 0xFFFF
  // is 0xFFFF again.
  if (code < -32768 || code > 65535) return kTextRange;
  *out = VbsValue::string(std::u16string(1, static_cast<char16_t>(code & 0xFFFF)));
  return 0;
}

// ---- conversions ----

int CStr(Args& a, VbsValue* out) {
  std::u16string s;
  if (int e = VbsToText(a[0], &s)) return e;
  *out = VbsValue::string(s);
  return 0;
}

// The shared body of CByte, CInt and CLng; low and high must be the limits of type, as the casts
// below rely on them.
int WholeIn(Args& a, VbsValue* out, double low, double high, VARTYPE type) {
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  double value = 0;
  if (int e = VbsToDouble(a[0], &value)) return e;
  double rounded = std::nearbyint(value);  // halves to even in the default rounding mode
  // Rounding goes first, so CInt(32767.4) passes as 32767 while 32767.5 goes to 32768 and
  // overflows. Written as a negation, the test also rejects NaN, for which both comparisons are
  // false.
  if (!(rounded >= low && rounded <= high)) return kVbsOverflow;
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  // Fills the one VARIANT member that matches vt. A new target type needs its own line here.
  if (type == VT_UI1) v.bVal = static_cast<std::uint8_t>(rounded);
  if (type == VT_I2) v.iVal = static_cast<std::int16_t>(rounded);
  if (type == VT_I4) v.lVal = static_cast<std::int32_t>(rounded);
  *out = VbsValue::fromVariant(v);
  return 0;
}

int CByte(Args& a, VbsValue* out) { return WholeIn(a, out, 0, 255, VT_UI1); }
int CInt(Args& a, VbsValue* out) { return WholeIn(a, out, -32768, 32767, VT_I2); }
int CLng(Args& a, VbsValue* out) { return WholeIn(a, out, -2147483648.0, 2147483647.0, VT_I4); }

int CDbl(Args& a, VbsValue* out) {
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  double value = 0;
  if (int e = VbsToDouble(a[0], &value)) return e;
  *out = VbsValue::real(value);
  return 0;
}

int CSng(Args& a, VbsValue* out) {
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  double value = 0;
  if (int e = VbsToDouble(a[0], &value)) return e;
  // The limit lies just under the largest float, so the cast below stays within range; casting a
  // larger double would be undefined.
  if (std::fabs(value) > 3.402823466e38) return kVbsOverflow;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R4;
  v.fltVal = static_cast<float>(value);
  *out = VbsValue::fromVariant(v);
  return 0;
}

int CBool(Args& a, VbsValue* out) {
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  bool truth = false;
  if (int e = VbsToBoolean(a[0], &truth)) return e;
  *out = VbsValue::boolean(truth);
  return 0;
}

int CDate(Args& a, VbsValue* out) {
  if (a[0].isNull()) return kVbsInvalidUseOfNull;
  double date = 0;
  if (int e = VbsToDate(a[0], &date)) return e;
  *out = VbsValue::date(date);
  return 0;
}

// Each digit stands for shift bits: 4 for Hex, 3 for Oct. Null stays Null and Empty reads as 0.
int InBase(Args& a, VbsValue* out, unsigned shift) {
  if (a[0].isNull()) {
    *out = VbsValue::null();
    return 0;
  }
  if (a[0].isEmpty()) {
    *out = VbsValue::string(u"0");
    return 0;
  }
  double value = 0;
  if (int e = VbsToDouble(a[0], &value)) return e;
  double rounded = std::nearbyint(value);
  // Checked before the cast to 32 bits, which would be undefined for a value outside them.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return kVbsOverflow;
  auto whole = static_cast<std::int32_t>(rounded);
  // A negative Integer shows its 16 bits, any other negative its 32.
  bool narrow = a[0].type() == VT_I2 || a[0].type() == VT_UI1 || a[0].type() == VT_BOOL;
  // Hex(-1) is an Integer, so 0xFFFFFFFF is cut to FFFF; the Long -65536 keeps all its bits and
  // gives FFFF0000.
  std::uint32_t bits = narrow && whole < 0 ? static_cast<std::uint32_t>(whole) & 0xFFFFu
                                           : static_cast<std::uint32_t>(whole);
  std::u16string digits;
  unsigned mask = (1u << shift) - 1;
  // Takes the lowest digit first and inserts at the front. Oct(8) yields 0, then 1, giving 10.
  // Testing at the end of the loop makes 0 produce one digit instead of empty text.
  do {
    digits.insert(digits.begin(), u"0123456789ABCDEF"[bits & mask]);
    bits >>= shift;
  } while (bits != 0);
  *out = VbsValue::string(digits);
  return 0;
}

int Hex(Args& a, VbsValue* out) { return InBase(a, out, 4); }
int Oct(Args& a, VbsValue* out) { return InBase(a, out, 3); }

// ---- tests ----

int IsEmpty(Args& a, VbsValue* out) {
  *out = VbsValue::boolean(a[0].isEmpty());
  return 0;
}

int IsNull(Args& a, VbsValue* out) {
  *out = VbsValue::boolean(a[0].isNull());
  return 0;
}

int IsObject(Args& a, VbsValue* out) {
  *out = VbsValue::boolean(a[0].isObject());
  return 0;
}

int IsArray(Args& a, VbsValue* out) {
  *out = VbsValue::boolean(a[0].isArray());
  return 0;
}

int IsNumeric(Args& a, VbsValue* out) {
  bool numeric = false;
  // Decides by type without converting: Empty and Boolean count as numbers, while dates, Null,
  // objects and arrays fall to the default. Text counts when it parses as a number.
  switch (a[0].type()) {
    case VT_EMPTY:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_UI1:
    case VT_BOOL:
      numeric = true;
      break;
    case VT_BSTR: {
      double parsed = 0;
      numeric = ParseVbsNumber(a[0].text(), &parsed);
      break;
    }
    default:
      break;
  }
  *out = VbsValue::boolean(numeric);
  return 0;
}

int IsDate(Args& a, VbsValue* out) {
  double date = 0;
  // Just a date value or text that parses as a date qualifies, so a plain number is not a date.
  // The parsed value is not used.
  bool isDate = a[0].type() == VT_DATE || (a[0].isString() && ParseVbsDate(a[0].text(), &date));
  *out = VbsValue::boolean(isDate);
  return 0;
}

int TypeName(Args& a, VbsValue* out) {
  // The general name is the fallback, kept for values that are not objects, for Nothing and for
  // objects that offer no type information.
  std::u16string name = VbsTypeName(a[0]);
  // An object names its class when its type information does.
  if (VbsClassObject* own = AsVbsClassObject(a[0].dispatch())) {
    name = own->members().name;
  } else if (IDispatch* object = a[0].dispatch()) {
    ITypeInfo* info = nullptr;
    if (object->GetTypeInfo(0, 2057, &info) == S_OK && info != nullptr) {
      BSTR typeName = nullptr;
      // MEMBERID_NIL asks for the name of the type itself instead of one of its members.
      if (info->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr) == S_OK &&
          typeName != nullptr) {
        name.assign(typeName, SysStringLen(typeName));
      }
      // Runs whether or not a name came back, since SysFreeString accepts null. The reference that
      // GetTypeInfo handed over is released next.
      SysFreeString(typeName);
      info->Release();
    }
  }
  *out = VbsValue::string(name);
  return 0;
}

int VarType(Args& a, VbsValue* out) {
  *out = VbsValue::integer(static_cast<std::int16_t>(a[0].type() & ~VT_BYREF));
  return 0;
}

// ---- arrays ----

int ArrayBuilt(Args& a, VbsValue* out) {
  std::vector<VbsValue> items;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A gap between commas is error 450 and does not become an Empty item.
    if (!VbsArgumentGiven(a, i)) return kVbsWrongArgumentCount;
    items.push_back(a[i]);
  }
  *out = ArrayOf(std::move(items));
  return 0;
}

// Arrays start at 0 in each dimension, so LBound needs no stored value, but it goes through the
// same checks and fails for a dimension that does not exist.
int Bound(Args& a, VbsValue* out, bool upper) {
  if (!a[0].isArray()) return kVbsTypeMismatch;
  std::int32_t dimension = 1;
  if (int e = VbsLongArgument(a, 1, 1, &dimension)) return e;
  const VbsArray& data = *a[0].arrayData();
  // Dimensions count from 1: UBound(Array(1), 2) asks for the second of one and gives error 9.
  if (dimension < 1 || static_cast<std::size_t>(dimension) > data.upperBounds.size()) {
    return kVbsSubscriptOutOfRange;
  }
  *out = VbsValue::longValue(upper ? data.upperBounds[static_cast<std::size_t>(dimension - 1)] : 0);
  return 0;
}

int LBound(Args& a, VbsValue* out) { return Bound(a, out, false); }
int UBound(Args& a, VbsValue* out) { return Bound(a, out, true); }

int Filter(Args& a, VbsValue* out) {
  if (!a[0].isArray() || a[0].arrayData()->upperBounds.size() != 1) return kVbsTypeMismatch;
  if (a[1].isNull()) return kVbsInvalidUseOfNull;
  std::u16string match;
  if (int e = TextArg(a, 1, &match)) return e;
  bool include = true;
  if (VbsArgumentGiven(a, 2)) {
    if (int e = VbsToBoolean(a[2], &include)) return e;
  }
  bool text = false;
  if (int e = CompareArg(a, 3, &text)) return e;
  std::vector<VbsValue> kept;
  for (const VbsValue& item : a[0].arrayData()->items) {
    std::u16string s;
    // One Null item fails the whole call, unlike Join, which passes over it.
    if (item.isNull()) return kVbsTypeMismatch;
    if (int e = VbsToText(item, &s)) return e;
    bool found = FindText(s, match, 0, text) != std::u16string::npos;
    // found == include covers both modes: with include False, items without the match are kept.
    // They are stored as text whatever their type was. An empty match is found in each item.
    if (found == include) kept.push_back(VbsValue::string(s));
  }
  *out = ArrayOf(std::move(kept));
  return 0;
}

}  // namespace

void AddVbsTextBuiltins(std::vector<VbsBuiltin>* list) {
  // The numbers are the fewest and the most arguments. Functions index the required ones directly,
  // so a minimum must not drop below what its function reads. Asc, AscW and AscB share one
  // function, and String maps to StringOf.
  const VbsBuiltin builtins[] = {
      {u"Len", 1, 1, Len},
      {u"Left", 2, 2, Left},
      {u"Right", 2, 2, Right},
      {u"Mid", 2, 3, Mid},
      {u"InStr", 2, 4, InStr},
      {u"InStrRev", 2, 4, InStrRev},
      {u"Replace", 3, 6, Replace},
      {u"Split", 1, 4, Split},
      {u"Join", 1, 2, Join},
      {u"UCase", 1, 1, UCase},
      {u"LCase", 1, 1, LCase},
      {u"Trim", 1, 1, Trim},
      {u"LTrim", 1, 1, LTrim},
      {u"RTrim", 1, 1, RTrim},
      {u"Space", 1, 1, Space},
      {u"String", 2, 2, StringOf},
      {u"StrComp", 2, 3, StrComp},
      {u"StrReverse", 1, 1, StrReverse},
      {u"Asc", 1, 1, AscOf},
      {u"AscW", 1, 1, AscOf},
      {u"AscB", 1, 1, AscOf},
      {u"Chr", 1, 1, Chr},
      {u"ChrW", 1, 1, ChrW},
      {u"CStr", 1, 1, CStr},
      {u"CByte", 1, 1, CByte},
      {u"CInt", 1, 1, CInt},
      {u"CLng", 1, 1, CLng},
      {u"CDbl", 1, 1, CDbl},
      {u"CSng", 1, 1, CSng},
      {u"CBool", 1, 1, CBool},
      {u"CDate", 1, 1, CDate},
      {u"Hex", 1, 1, Hex},
      {u"Oct", 1, 1, Oct},
      {u"IsEmpty", 1, 1, IsEmpty, true},
      {u"IsNull", 1, 1, IsNull, true},
      {u"IsObject", 1, 1, IsObject, true},
      {u"IsArray", 1, 1, IsArray, true},
      {u"IsNumeric", 1, 1, IsNumeric},
      {u"IsDate", 1, 1, IsDate},
      {u"TypeName", 1, 1, TypeName, true},
      {u"VarType", 1, 1, VarType, true},
      {u"Array", 0, 1 << 16, ArrayBuilt, true},
      {u"LBound", 1, 2, LBound},
      {u"UBound", 1, 2, UBound},
      {u"Filter", 2, 4, Filter},
  };
  list->insert(list->end(), std::begin(builtins), std::end(builtins));
}

}  // namespace norvane
