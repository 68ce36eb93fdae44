#pragma once
// VARIANT: a tagged value passed to and from IDispatch::Invoke, with the
// initialisation, clearing, copying and conversions the system uses.

#include <cstdint>

#include "Platform/com/Bstr.h"
#include "Platform/com/ComInterfaces.h"
#include "Platform/com/HResult.h"

using VARTYPE = std::uint16_t;
struct SAFEARRAY;
using DATE = double;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A currency value: the amount times 10,000.
struct CY {
  std::int64_t int64;
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    std::int8_t cVal;
    std::uint8_t bVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    std::int32_t intVal;
    std::uint32_t uintVal;
    std::int64_t llVal;
    std::uint64_t ullVal;
    float fltVal;
    double dblVal;
    DATE date;
    CY cyVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;  // VT_ARRAY | type: VARIANTs of that type (SafeArray.h)
    void* byref;
  };
};
using VARIANTARG = VARIANT;

// Sets vt to VT_EMPTY.
void VariantInit(VARIANT* v);
// Frees what the variant owns (its BSTR, its reference, its array) and
// sets VT_EMPTY. It always succeeds (the result is kept for the callers
// written against the system interface), so it may be dropped.
HRESULT VariantClear(VARIANT* v);
// Clears dest, then makes it an independent copy of src (a new BSTR, an
// added reference). E_OUTOFMEMORY leaves dest empty.
[[nodiscard]] HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

// Converts src to type vt into dest (dest may be src). Built targets: VT_I4
// from VT_EMPTY, the integer types, VT_R4, VT_R8, VT_DATE, VT_CY, VT_BOOL and
// numeric VT_BSTR texts, and any type to itself. Fractions round to the
// nearest integer, halves to even. A value outside the 32-bit range gives
// DISP_E_OVERFLOW, a text that is not a number and every other source type
// DISP_E_TYPEMISMATCH, any other target DISP_E_BADVARTYPE; on failure dest is
// unchanged. `flags` is accepted for the callers' sake and not used.
[[nodiscard]] HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags,
                                        VARTYPE vt);

inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

// VariantChangeType with a locale, and the targets VT_BSTR and VT_DATE
// besides VT_I4. A source by reference (VT_BYREF with a scalar type, a BSTR
// or a VARIANT) is read through its pointer first. To VT_BSTR: VT_EMPTY
// gives the empty string, numbers their decimal form (VT_R4 to 7, VT_R8 to
// 15 significant digits, currency to at most 4 decimals), VT_BOOL -1 and 0
// (True and False with VARIANT_ALPHABOOL), VT_DATE day/month/year with two
// digits and the time as hh:mm:ss when it has one. The texts are those of
// English (United Kingdom) whatever the locale: the only one the system asks
// for. To VT_DATE: the numbers, VT_BOOL and VT_EMPTY as days. To VT_R8,
// VT_R4, VT_I2 and VT_UI1: the numbers and numeric texts, integers rounded
// with halves to even, DISP_E_OVERFLOW outside the target's range; to
// VT_BOOL: any value but 0 is true, and so is the text True (False is
// false). An object (VT_DISPATCH) converts as the value of its default
// member, read with the locale; one without a plain value, and VT_NULL,
// give DISP_E_TYPEMISMATCH.
[[nodiscard]] HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID locale,
                                          USHORT flags, VARTYPE vt);
