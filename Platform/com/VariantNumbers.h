#pragma once
// The numeric value of a variant, which the conversions to dates
// (VariantChangeTypeEx) and the type library's argument conversions share.

#include "Platform/com/Variant.h"

// The value of a number, date, currency, VT_BOOL (-1 for true) or VT_EMPTY
// (0) as a double; DISP_E_TYPEMISMATCH for every other type, texts among
// them.
[[nodiscard]] HRESULT VariantNumberToDouble(const VARIANT& src, double* out);

// A decimal text between optional blanks (sign, digits, an optional
// fraction and exponent) as a double; DISP_E_TYPEMISMATCH for any other
// text, DISP_E_OVERFLOW past the range of a double.
[[nodiscard]] HRESULT VariantTextToDouble(BSTR text, double* out);
