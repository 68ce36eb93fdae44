#pragma once
// Named values attached to a window of this process (window properties),
// as the frame marks the workspace it runs with an atom. Names compare
// without ASCII case. Thread-safe.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

// False for window 0, an empty name or a window that is not one of this
// process's.
bool SetProp(WindowHandle window, const char* name, std::intptr_t value);
// 0 when the window has no such property.
std::intptr_t GetProp(WindowHandle window, const char* name);
// The value it had (0 for none); the property is gone afterwards.
std::intptr_t RemoveProp(WindowHandle window, const char* name);

}  // namespace norvane
