#pragma once
// Moving and sizing a window for the object model's Left, Top, Width and
// Height: one of the four changes, the others kept, without activation or
// a change of z-order. A maximised window cannot be moved or sized, a
// minimised one cannot be sized.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Platform/com/HResult.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

enum class PlaceEdge { kLeft, kTop, kWidth, kHeight };

bool IsZoomedWindow(WindowHandle window);
bool IsIconicWindow(WindowHandle window);

// rect is the window's place in the coordinates SetWindowPos takes for it
// (its parent's client area for a child). E_INVALIDARG as above, else S_OK.
HRESULT PlaceWindowEdge(WindowHandle window, const Rect& rect, PlaceEdge edge, std::int32_t value);

}  // namespace norvane::windows
