#pragma once
// SAFEARRAY: an array of VARIANTs with its bounds, as automation passes
// arrays in VARIANTs of type VT_ARRAY | VT_VARIANT. Indexes run over the
// dimensions in order, the first varying fastest in the elements.

#include <cstdint>
#include <vector>

#include "Platform/com/Variant.h"

struct SAFEARRAYBOUND {
  ULONG cElements;
  std::int32_t lLbound;
};

struct SAFEARRAY {
  std::vector<SAFEARRAYBOUND> bounds;
  std::vector<VARIANT> items;
};

// A new array of Empty VARIANTs; null for an element type other than
// VT_VARIANT, no dimension, or more than 2^24 elements.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
[[nodiscard]] HRESULT SafeArrayDestroy(SAFEARRAY* array);
[[nodiscard]] HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy);
UINT SafeArrayGetDim(const SAFEARRAY* array);
// Dimension from 1. DISP_E_BADINDEX for one past the array's.
[[nodiscard]] HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, std::int32_t* bound);
[[nodiscard]] HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, std::int32_t* bound);
// The element at indexes (one per dimension) copied into *value, or *value
// copied into it. DISP_E_BADINDEX outside the bounds.
[[nodiscard]] HRESULT SafeArrayGetElement(const SAFEARRAY* array, const std::int32_t* indexes,
                                          VARIANT* value);
[[nodiscard]] HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* indexes,
                                          const VARIANT* value);
