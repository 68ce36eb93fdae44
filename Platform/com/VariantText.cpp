// VariantChangeTypeEx: the conversions to text and to dates, and sources
// passed by reference.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "Platform/com/Variant.h"
#include "Platform/com/VariantNumbers.h"
#include "Platform/com/VariantTime.h"

namespace {

// The default member of an object.
constexpr DISPID kDispidValue = 0;

// A plain VARIANT with the value a VT_BYREF source points at; false for a
// type that cannot be read by reference.
bool dereference(const VARIANT& src, VARIANT* plain) {
  // The result only borrows what the source points at: strings, objects and arrays are neither
  // copied nor given a reference. It must therefore not be passed to VariantClear.
  VariantInit(plain);
  const VARTYPE type = static_cast<VARTYPE>(src.vt & ~VT_BYREF);
  if (src.byref == nullptr) return false;
  plain->vt = type;
  switch (type) {
    case VT_I1:
    case VT_UI1:
      // The payload is copied by width, not by type. The union members share their storage, so a
      // signed byte read as unsigned keeps its bits and cVal still sees the right value. The wider
      // cases below work the same way.
      plain->bVal = *static_cast<const std::uint8_t*>(src.byref);
      return true;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      plain->uiVal = *static_cast<const std::uint16_t*>(src.byref);
      return true;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      plain->ulVal = *static_cast<const std::uint32_t*>(src.byref);
      return true;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
      plain->ullVal = *static_cast<const std::uint64_t*>(src.byref);
      return true;
    case VT_BSTR:
      plain->bstrVal = *static_cast<BSTR const*>(src.byref);
      return true;
    case VT_VARIANT: {
      const auto* inner = static_cast<const VARIANT*>(src.byref);
      // Only one level of indirection is followed. A by-reference variant inside another is
      // refused, so the plain result never carries VT_BYREF, and VariantChangeType relies on that
      // to avoid calling back.
      if ((inner->vt & VT_BYREF) != 0) return false;
      *plain = *inner;
      return true;
    }
    default:
      return false;
  }
}

// The value of the object's default member (DISPID_VALUE); an object
// whose value is an object again does not convert.
HRESULT valueOfObject(IDispatch* object, LCID locale, VARIANT* out) {
  // On S_OK the caller owns the value in out and must clear it. Every failure, whatever code the
  // object returned, becomes DISP_E_TYPEMISMATCH and leaves out untouched.
  if (object == nullptr) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  if (FAILED(object->Invoke(kDispidValue, IID_NULL, locale, DISPATCH_PROPERTYGET, &none, &value,
                            nullptr, nullptr))) {
    // A failing call may still have stored something in value, so it is cleared here too.
    VariantClear(&value);
    return DISP_E_TYPEMISMATCH;
  }
  // Refusing objects here keeps the recursion in VariantChangeTypeEx to a single step.
  if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN || (value.vt & VT_BYREF) != 0) {
    VariantClear(&value);
    return DISP_E_TYPEMISMATCH;
  }
  *out = value;
  return S_OK;
}

// Only the text is folded, so word has to be given in lower case. The folding covers ASCII letters
// alone, and a null text has length 0 and matches no non-empty word.
bool equalsIgnoringCase(BSTR text, const char* word) {
  const UINT length = SysStringLen(text);
  if (length != std::strlen(word)) return false;
  for (UINT i = 0; i < length; ++i) {
    const char16_t c = text[i] >= u'A' && text[i] <= u'Z' ? char16_t(text[i] + 32) : text[i];
    if (c != static_cast<char16_t>(word[i])) return false;
  }
  return true;
}

// The numeric targets: doubles as they are, floats within their range,
// integers rounded (halves to even) within theirs, VT_BOOL true for any
// value but 0 (and the texts True and False).
HRESULT toNumber(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  double value = 0;
  if (src.vt == VT_BSTR) {
    // The words count only for a Boolean target. For the other targets "true" goes to the number
    // parser and fails there.
    if (vt == VT_BOOL &&
        (equalsIgnoringCase(src.bstrVal, "true") || equalsIgnoringCase(src.bstrVal, "false"))) {
      value = equalsIgnoringCase(src.bstrVal, "true") ? -1 : 0;
    } else if (HRESULT hr = VariantTextToDouble(src.bstrVal, &value); hr != S_OK) {
      return hr;
    }
  } else if (HRESULT hr = VariantNumberToDouble(src, &value); hr != S_OK) {
    return hr;
  }
  // The tag is set before the range checks, so out can be half filled on failure. The caller
  // passes a scratch variant and drops it in that case.
  out->vt = vt;
  // Handled before the finite check and without rounding, so 0.5 and infinity are both true.
  if (vt == VT_BOOL) {
    out->boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  if (!std::isfinite(value)) return DISP_E_OVERFLOW;
  if (vt == VT_R8) {
    out->dblVal = value;
    return S_OK;
  }
  if (vt == VT_R4) {
    if (std::fabs(value) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
    out->fltVal = static_cast<float>(value);
    return S_OK;
  }
  const double rounded = std::nearbyint(value);
  // The limits apply after rounding. For a byte, 254.5 goes to the even 254 and passes, while
  // 255.5 goes to 256 and fails. Any vt other than VT_I2 is treated as a byte here, so a new
  // target needs its own branch above.
  const double low = vt == VT_I2 ? -32768.0 : 0.0;
  const double high = vt == VT_I2 ? 32767.0 : 255.0;
  if (rounded < low || rounded > high) return DISP_E_OVERFLOW;
  if (vt == VT_I2) {
    out->iVal = static_cast<std::int16_t>(rounded);
  } else {
    out->bVal = static_cast<std::uint8_t>(rounded);
  }
  return S_OK;
}

// The G format drops trailing zeros and switches to an exponent for very large or small values:
// with 15 digits, 0.1 gives "0.1" and 1e20 gives "1E+20". Seven digits hide the noise of a float
// widened to double.
std::string significant(double value, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*G", digits, value);
  return text;
}

std::string currencyText(std::int64_t amount) {
  const bool negative = amount < 0;
  // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose positive
  // counterpart does not fit in a signed integer.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
  std::string text = std::to_string(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  // For 12500 the whole part is 1 and the fraction 2500, printed as ".2500" and trimmed to ".25",
  // giving "1.25". The padding to four digits matters: a fraction of 5 must read ".0005". Since
  // the fraction is not 0, trimming stops at a digit before it reaches the point.
  if (fraction != 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%04u", static_cast<unsigned>(fraction));
    std::string decimals = digits;
    while (decimals.back() == '0') decimals.pop_back();
    text += decimals;
  }
  return negative ? "-" + text : text;
}

HRESULT dateText(DATE date, std::string* text) {
  SYSTEMTIME time{};
  if (VariantTimeToSystemTime(date, &time) == 0) return DISP_E_OVERFLOW;
  char buffer[32];
  // The whole part of a date counts days and the fraction is the time of day. A value such as 0.5
  // has no day and prints as "12:00:00" only.
  const bool hasDate = std::trunc(date) != 0;
  const bool hasTime = time.wHour != 0 || time.wMinute != 0 || time.wSecond != 0;
  text->clear();
  if (hasDate) {
    std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04u", time.wDay, time.wMonth, time.wYear);
    *text = buffer;
  }
  // Exactly 0 has neither part, and this condition makes it print "00:00:00" instead of an empty
  // text.
  if (hasTime || !hasDate) {
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", time.wHour, time.wMinute, time.wSecond);
    if (!text->empty()) *text += ' ';
    *text += buffer;
  }
  return S_OK;
}

// Strings and objects need no case here, because VariantChangeTypeEx copies the former and
// replaces the latter by their value before calling. VT_NULL and arrays end in the type mismatch.
HRESULT toText(const VARIANT& src, USHORT flags, std::string* text) {
  switch (src.vt) {
    case VT_EMPTY:
      text->clear();
      return S_OK;
    // to_string takes the 8-bit types as int, so they print as numbers and not as characters.
    case VT_I1:
      *text = std::to_string(src.cVal);
      return S_OK;
    case VT_UI1:
      *text = std::to_string(src.bVal);
      return S_OK;
    case VT_I2:
      *text = std::to_string(src.iVal);
      return S_OK;
    case VT_UI2:
      *text = std::to_string(src.uiVal);
      return S_OK;
    case VT_I4:
    case VT_INT:
      *text = std::to_string(src.lVal);
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      *text = std::to_string(src.ulVal);
      return S_OK;
    case VT_I8:
      *text = std::to_string(src.llVal);
      return S_OK;
    case VT_UI8:
      *text = std::to_string(src.ullVal);
      return S_OK;
    case VT_R4:
      *text = significant(src.fltVal, 7);
      return S_OK;
    case VT_R8:
      *text = significant(src.dblVal, 15);
      return S_OK;
    case VT_CY:
      *text = currencyText(src.cyVal.int64);
      return S_OK;
    case VT_BOOL:
      if ((flags & VARIANT_ALPHABOOL) != 0) {
        *text = src.boolVal != 0 ? "True" : "False";
      } else {
        *text = src.boolVal != 0 ? "-1" : "0";
      }
      return S_OK;
    case VT_DATE:
      return dateText(src.date, text);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

// Resolves the source in stages: first through its pointer, then from object to value, then by
// target. Each branch finishes its result before clearing dest, so a failure leaves dest unchanged
// and dest may be src.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID locale, USHORT flags,
                            VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_POINTER;
  VARIANT plain;
  if ((src->vt & VT_BYREF) != 0) {
    if (!dereference(*src, &plain)) return DISP_E_TYPEMISMATCH;
  } else {
    plain = *src;
  }
  if (plain.vt == VT_DISPATCH && vt != VT_DISPATCH) {
    // An object converts as the value of its default member.
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = valueOfObject(plain.pdispVal, locale, &value);
    // The fetched value is neither an object nor by reference, so this call does not recurse
    // again. value stays owned here and is cleared whether or not the conversion succeeds.
    if (hr == S_OK) hr = VariantChangeTypeEx(dest, &value, locale, flags, vt);
    VariantClear(&value);
    return hr;
  }
  if (plain.vt == vt) {
    // VariantCopy clears dest first, which may be src: copy from a copy.
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, &plain);
    if (FAILED(hr)) return hr;
    VariantClear(dest);
    *dest = copy;
    return S_OK;
  }
  if (vt == VT_BSTR) {
    std::string text;
    HRESULT hr = toText(plain, flags, &text);
    if (FAILED(hr)) return hr;
    // Widens each char to one UTF-16 unit, which is right only while toText produces ASCII.
    std::u16string wide(text.begin(), text.end());
    BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (result == nullptr) return E_OUTOFMEMORY;
    VariantClear(dest);
    dest->vt = VT_BSTR;
    dest->bstrVal = result;
    return S_OK;
  }
  if (vt == VT_DATE) {
    DATE date = 0;
    // Texts are not parsed for dates: VariantNumberToDouble rejects VT_BSTR with a type mismatch.
    HRESULT hr = VariantNumberToDouble(plain, &date);
    if (FAILED(hr)) return hr;
    VariantClear(dest);
    dest->vt = VT_DATE;
    dest->date = date;
    return S_OK;
  }
  if (vt == VT_R8 || vt == VT_R4 || vt == VT_I2 || vt == VT_UI1 || vt == VT_BOOL) {
    VARIANT number;
    VariantInit(&number);
    HRESULT hr = toNumber(plain, vt, &number);
    if (FAILED(hr)) return hr;
    VariantClear(dest);
    *dest = number;
    return S_OK;
  }
  // Passes the plain source on, so a by-reference variant is already resolved. VT_I4 is converted
  // there, and targets it does not know are refused.
  return VariantChangeType(dest, &plain, flags, vt);
}

HRESULT VariantNumberToDouble(const VARIANT& src, double* out) {
  switch (src.vt) {
    case VT_EMPTY:
      *out = 0;
      return S_OK;
    case VT_I1:
      *out = src.cVal;
      return S_OK;
    case VT_UI1:
      *out = src.bVal;
      return S_OK;
    case VT_I2:
      *out = src.iVal;
      return S_OK;
    case VT_UI2:
      *out = src.uiVal;
      return S_OK;
    case VT_I4:
    case VT_INT:
      *out = src.lVal;
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      *out = src.ulVal;
      return S_OK;
    // A double holds 53 significant bits, so large 64-bit values are rounded: 9007199254740993
    // becomes 9007199254740992.
    case VT_I8:
      *out = static_cast<double>(src.llVal);
      return S_OK;
    case VT_UI8:
      *out = static_cast<double>(src.ullVal);
      return S_OK;
    case VT_R4:
      *out = src.fltVal;
      return S_OK;
    // Both tags store a double in the same place, so a date yields its day count.
    case VT_R8:
    case VT_DATE:
      *out = src.dblVal;
      return S_OK;
    case VT_CY:
      *out = static_cast<double>(src.cyVal.int64) / 10000;
      return S_OK;
    case VT_BOOL:
      *out = src.boolVal != 0 ? -1 : 0;
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}
