#pragma once
// BSTR: a length-prefixed UTF-16 string. The 32-bit byte length sits just
// before the first character and a 0 follows the last; a null BSTR is the
// empty string.

#include "Platform/com/HResult.h"

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// A copy of a 0-terminated text; null for a null text or when out of memory.
BSTR SysAllocString(const OLECHAR* text);
// A string of `length` characters copied from `text`, or left zero-filled
// when `text` is null; null when out of memory.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
// Length in characters; 0 for null.
UINT SysStringLen(BSTR text);
