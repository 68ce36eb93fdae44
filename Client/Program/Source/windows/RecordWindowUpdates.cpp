#include "Client/Program/Source/windows/RecordWindowUpdates.h"

#include "Client/Program/Source/services/TraceLog.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// What the idle pass does for each request bit.
struct IdleShare {
  std::uint32_t request;
  std::uint32_t deferred;
};
constexpr IdleShare kIdleShares[] = {
    {kUpdateRefillPage | kUpdateStyleFlags | kUpdateBackPane | kUpdateCurrentField,
     kDeferRedisplay},
    {kUpdateFrames, kDeferFrameRepaint},
    {kUpdateMessage1051, kDeferMessage1051},
    {kUpdateMessage1049, kDeferMessage1049},
};

}  // namespace

void RequestUpdate(PerWindow* window, std::uint32_t flags) {
  if (window == nullptr) return;
  TraceLog(1, 0, "%X: RequestUpdate(%X)", static_cast<unsigned>(window->window),
           static_cast<unsigned>(flags));
  window->updateFlags |= flags;
  for (const IdleShare& share : kIdleShares) {
    if ((flags & share.request) != 0) window->deferredUpdates |= share.deferred;
  }
  if (window->window != 0) RedrawWindow(window->window, nullptr, kRdwInternalPaint);
}

}  // namespace norvane::windows
