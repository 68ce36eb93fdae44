/*
 * Keeps one list of window handles for the whole process, created on first use.
 */
#include "Client/Program/Source/ui/CommandTimeWindows.h"

#include <algorithm>

namespace norvane {
namespace {

std::vector<WindowHandle>& windows() {
  static std::vector<WindowHandle> list;
  return list;
}

}  // namespace

void AddCommandTimeWindow(WindowHandle window) {
  if (window == 0 || std::ranges::find(windows(), window) != windows().end()) return;
  windows().push_back(window);
}

void RemoveCommandTimeWindow(WindowHandle window) { std::erase(windows(), window); }

// Returns the live list, so adding or removing a window during a loop over it invalidates the
// iterators.
const std::vector<WindowHandle>& CommandTimeWindows() { return windows(); }

}  // namespace norvane
