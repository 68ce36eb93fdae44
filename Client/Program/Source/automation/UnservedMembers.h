#pragma once
// The answers of the members a frame-thread object does not carry out
// itself: those whose work the script face does, and those whose work
// belongs to a command or object the client does not have yet.

#include "Components/Qorv32/NorvaneInterfaces.h"

namespace norvane::automation {

// A member whose work the script face does: its result is null and the
// answer E_UNEXPECTED (E_POINTER when there is nowhere to put the result).
template <typename T>
HRESULT FaceOnly(T** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return E_UNEXPECTED;
}

// A member whose work belongs to what the client does not have yet.
template <typename T>
HRESULT NotBuiltYet(T** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

}  // namespace norvane::automation
