#pragma once
// IEnumVARIANT: the enumerator a collection's _NewEnum hands out.

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Variant.h"

inline constexpr IID IID_IEnumVARIANT = {
    0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IEnumVARIANT : IUnknown {
  // Fills up to `count` variants (which the caller then owns); *fetched (may
  // be null) receives how many. S_FALSE when fewer than asked were left.
  virtual HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) = 0;
  // S_FALSE when fewer than `count` elements were left to skip.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;

 protected:
  ~IEnumVARIANT() = default;
};
