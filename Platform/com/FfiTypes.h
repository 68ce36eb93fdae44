#pragma once
// How libffi sees the automation types when a member of a table of
// functions is called by slot, or a slot is made that receives such a call.

#include <ffi.h>

#include "Platform/com/Variant.h"

namespace com_internal {

// A VARIANT passed by value: 16 bytes in two integer words.
inline ffi_type* variantFfiType() {
  static ffi_type* elements[] = {&ffi_type_uint64, &ffi_type_uint64, nullptr};
  static ffi_type type = {0, 0, FFI_TYPE_STRUCT, elements};
  return &type;
}

inline ffi_type* ffiTypeOf(VARTYPE vt) {
  if (vt & VT_BYREF) return &ffi_type_pointer;
  switch (vt) {
    case VT_I2:
    case VT_BOOL:
      return &ffi_type_sint16;
    case VT_I4:
      return &ffi_type_sint32;
    case VT_R8:
    case VT_DATE:
      return &ffi_type_double;
    case VT_VARIANT:
      return variantFfiType();
    default:
      return &ffi_type_pointer;  // BSTR, interfaces
  }
}

}  // namespace com_internal
