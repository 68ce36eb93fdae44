/*
 * Sets how long the next wait spins, from how the last wait that slept turned out; a floor of 0
 * leaves the window untouched.
 */
#include "Platform/core/SpinWindow.h"

#include <algorithm>

namespace norvane {
namespace {

uint32_t ceilingFor(uint32_t floor) { return std::max(floor, kSpinCeilingMicroseconds); }

}  // namespace

uint32_t SpinWindow::next(uint32_t floor) {
  if (floor == 0) return 0;
  microseconds = std::clamp(microseconds, floor, ceilingFor(floor));
  return microseconds;
}

void SpinWindow::afterSleep(uint32_t floor, uint64_t waitedMicroseconds, bool endedByWork) {
  if (floor == 0) return;
  const uint32_t ceiling = ceilingFor(floor);
  const uint32_t now = std::clamp(microseconds, floor, ceiling);
  if (waitedMicroseconds > ceiling) {
    microseconds = floor;
  } else if (endedByWork) {
    // A window of 50 and a wait of 350 give 100, 200, then 400. 64 bits keep the doubling of a
    // large floor from wrapping.
    uint64_t grown = uint64_t{now} * 2;
    while (grown < waitedMicroseconds) grown *= 2;
    microseconds = static_cast<uint32_t>(std::min<uint64_t>(grown, ceiling));
  } else {
    microseconds = now;  // a short timeout says nothing of the peer
  }
}

}  // namespace norvane
