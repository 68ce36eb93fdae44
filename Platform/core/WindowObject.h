#pragma once
// Windows that stand for an object of their maker: the creation parameter
// is the object, kept in the window's data slot 0 from WM_NCCREATE on (the
// class has at least one data slot).

#include <cstdint>

#include "Platform/core/Window.h"

namespace norvane {

// For kMsgNcCreate: keeps the creation parameter in slot 0; answers 1, the
// procedure's answer that lets the creation go on.
inline LResult KeepCreationObject(WindowHandle window, LParam lParam) {
  SetWindowData(
      window, 0,
      reinterpret_cast<intptr_t>(reinterpret_cast<const CreateInfo*>(lParam)->createParam));
  return 1;
}

// The object kept; null before WM_NCCREATE.
template <typename T>
T* CreationObject(WindowHandle window) {
  return reinterpret_cast<T*>(GetWindowData(window, 0));
}

}  // namespace norvane
