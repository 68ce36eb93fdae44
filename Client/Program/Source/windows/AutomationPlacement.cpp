// Moving and sizing a window for the object model (AutomationPlacement.h).

#include "Client/Program/Source/windows/AutomationPlacement.h"

#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

bool IsZoomedWindow(WindowHandle window) {
  return (GetWindowLongPtr(window, kGwlStyle) & kWsMaximize) != 0;
}

bool IsIconicWindow(WindowHandle window) {
  return (GetWindowLongPtr(window, kGwlStyle) & kWsMinimize) != 0;
}

// The two values the flags exclude are ignored by SetWindowPos, but the unchanged half of the pair
// in use is not, so rect must be current. For (10,20)-(210,120) and kWidth 300 the call gets width
// 300 and height 100, and the position stays.
HRESULT PlaceWindowEdge(WindowHandle window, const Rect& rect, PlaceEdge edge, std::int32_t value) {
  const bool sizing = edge == PlaceEdge::kWidth || edge == PlaceEdge::kHeight;
  // A minimised window passes for kLeft and kTop, since only sizing is refused for it.
  if (IsZoomedWindow(window) || (sizing && IsIconicWindow(window))) return E_INVALIDARG;
  const int left = edge == PlaceEdge::kLeft ? value : rect.left;
  const int top = edge == PlaceEdge::kTop ? value : rect.top;
  const int width = edge == PlaceEdge::kWidth ? value : rect.right - rect.left;
  const int height = edge == PlaceEdge::kHeight ? value : rect.bottom - rect.top;
  SetWindowPos(window, 0, left, top, width, height,
               kSwpNoActivate | kSwpNoZOrder | (sizing ? kSwpNoMove : kSwpNoSize));
  return S_OK;
}

}  // namespace norvane::windows
