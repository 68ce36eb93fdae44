/*
 * Manages the lifetime of VARIANTs and converts them to 32-bit integers. VariantChangeType passes
 * the source to toI4, which picks a path by its tag: small types are copied, wider numbers go
 * through a range check, and texts are first parsed to a double. The result is complete before the
 * destination is cleared, so both may be the same object. VariantClear and VariantCopy share one
 * ownership test for arrays. Text and date targets and by-reference sources go to
 * VariantChangeTypeEx, which calls back for targets it does not build.
 */
#include "Platform/com/Variant.h"

#include "Platform/com/SafeArray.h"
#include "Platform/com/VariantNumbers.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

HRESULT i4FromDouble(double value, std::int32_t* out) {
  // NaN has to be caught here, because both range comparisons below are false for it.
  if (!std::isfinite(value)) return DISP_E_OVERFLOW;
  // nearbyint rounds halves to even in the default rounding mode.
  double rounded = std::nearbyint(value);
  // The rounded value is what gets checked: 2147483647.4 becomes 2147483647 and passes,
  // 2147483647.5 becomes 2147483648 and fails. Casting an out-of-range double would be undefined
  // behaviour.
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return DISP_E_OVERFLOW;
  *out = static_cast<std::int32_t>(rounded);
  return S_OK;
}

HRESULT i4FromInt64(std::int64_t value, std::int32_t* out) {
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return DISP_E_OVERFLOW;
  }
  *out = static_cast<std::int32_t>(value);
  return S_OK;
}

// Currency is scaled by 10,000; the quotient rounds halves to even.
HRESULT i4FromCurrency(std::int64_t scaled, std::int32_t* out) {
  std::int64_t quotient = scaled / 10000;
  std::int64_t remainder = scaled % 10000;
  std::int64_t twice = 2 * (remainder < 0 ? -remainder : remainder);
  // Division truncates toward zero. 25000 gives 2 with a doubled remainder of 10000 and stays at
  // the even 2; 35000 gives the odd 3 and moves to 4. The step takes its sign from scaled because
  // the quotient can be 0: -6000 becomes -1.
  if (twice > 10000 || (twice == 10000 && quotient % 2 != 0)) quotient += scaled < 0 ? -1 : 1;
  return i4FromInt64(quotient, out);
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// A decimal number between optional blanks: sign, digits, an optional
// fraction and an optional exponent. Anything else is not a number.
HRESULT VariantTextToDouble(BSTR text, double* out) {
  UINT length = SysStringLen(text);
  UINT begin = 0;
  UINT end = length;
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  std::string ascii;
  UINT i = begin;
  // Appends characters to ascii while accept holds and returns how many it took. The narrowing
  // cast loses nothing, since isDigit accepts ASCII digits only.
  auto take = [&](auto accept) {
    UINT start = i;
    while (i < end && accept(text[i])) ascii += static_cast<char>(text[i++]);
    return i - start;
  };
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  // A leading plus is skipped rather than copied, because from_chars accepts only a minus there.
  if (i < end && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') ascii += '-';
    ++i;
  }
  UINT digits = take(isDigit);
  if (i < end && text[i] == u'.') {
    ascii += '.';
    ++i;
    digits += take(isDigit);
  }
  // Digits on both sides of the point count together, so "5." and ".6" pass while "." and "-" do
  // not.
  if (digits == 0) return DISP_E_TYPEMISMATCH;
  if (i < end && (text[i] == u'e' || text[i] == u'E')) {
    ascii += 'e';
    ++i;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) ascii += static_cast<char>(text[i++]);
    if (take(isDigit) == 0) return DISP_E_TYPEMISMATCH;
  }
  if (i != end) return DISP_E_TYPEMISMATCH;
  double value = 0;
  auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (ec != std::errc() || ptr != ascii.data() + ascii.size()) return DISP_E_TYPEMISMATCH;
  *out = value;
  return S_OK;
}

namespace {

HRESULT i4FromText(BSTR text, std::int32_t* out) {
  double value = 0;
  const HRESULT hr = VariantTextToDouble(text, &value);
  return hr == S_OK ? i4FromDouble(value, out) : hr;
}

HRESULT toI4(const VARIANT& src, std::int32_t* out) {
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
      return i4FromInt64(src.ulVal, out);
    case VT_I8:
      return i4FromInt64(src.llVal, out);
    case VT_UI8:
      // Compared as unsigned, because a cast to a signed 64-bit value would turn the upper half of
      // the range negative.
      if (src.ullVal > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return DISP_E_OVERFLOW;
      }
      *out = static_cast<std::int32_t>(src.ullVal);
      return S_OK;
    case VT_R4:
      return i4FromDouble(src.fltVal, out);
    case VT_R8:
    case VT_DATE:
      return i4FromDouble(src.dblVal, out);
    case VT_CY:
      return i4FromCurrency(src.cyVal.int64, out);
    case VT_BOOL:
      *out = src.boolVal != 0 ? -1 : 0;
      return S_OK;
    case VT_BSTR:
      return i4FromText(src.bstrVal, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

namespace {

// An array of any element type, whose elements are VARIANTs holding that
// type (SafeArray.h); one by reference belongs to someone else.
bool OwnsArray(VARTYPE type) { return (type & VT_ARRAY) != 0 && (type & VT_BYREF) == 0; }

}  // namespace

void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->ullVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (OwnsArray(v->vt)) {
    (void)SafeArrayDestroy(v->parray);  // a locked array stays with its locker
    VariantInit(v);
    return S_OK;
  }
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v->punkVal != nullptr) v->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == src) return S_OK;
  VariantClear(dest);
  // Built in a local, so a failed allocation leaves dest as VariantClear left it. A by-reference
  // source is copied as a bare pointer.
  VARIANT copy = *src;
  if (OwnsArray(src->vt)) {
    if (SafeArrayCopy(src->parray, &copy.parray) != S_OK) return E_OUTOFMEMORY;
  } else if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal != nullptr) {
    src->punkVal->AddRef();
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  // This cannot loop: VariantChangeTypeEx comes back here only for other targets and with a source
  // already read through its pointer.
  if (vt == VT_BSTR || vt == VT_DATE || (src->vt & VT_BYREF) != 0) {
    return VariantChangeTypeEx(dest, src, 0, flags, vt);
  }
  if (src->vt == vt) return VariantCopy(dest, src);
  if (vt != VT_I4) return DISP_E_BADVARTYPE;
  std::int32_t value = 0;
  HRESULT hr = toI4(*src, &value);
  if (FAILED(hr)) return hr;
  // The value is already read, so clearing dest does no harm when dest is src and owns the text.
  VariantClear(dest);
  dest->vt = VT_I4;
  dest->lVal = value;
  return S_OK;
}
