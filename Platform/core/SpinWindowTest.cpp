// The spin window's rule, driven by cases: no test here spins or sleeps.

#include "Platform/core/SpinWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvane {
namespace {

constexpr uint32_t kFloor = 50;
constexpr uint32_t kCeiling = kSpinCeilingMicroseconds;

// One sleep fed to afterSleep(): the window before it, how the wait went, and the window expected
// after it.
struct SleepCase {
  const char* name;
  uint32_t floor;
  uint32_t windowBefore;
  uint64_t waitedMicroseconds;
  bool endedByWork;
  uint32_t windowAfter;
};

TEST(SpinWindow, GrowsWhenALongerSpinWouldHaveCaughtTheWorkAndFallsBackWhenNoneWould) {
  // The rows rely on this: 8 * 50 = 400 must fit under the ceiling, and the waits written as plain
  // numbers from 800 up must lie past it.
  static_assert(kCeiling >= 8 * kFloor && kCeiling <= 500);
  // Worked from the rows: a wait of 350 takes the window from 50 over 100 and 200 to 400; a window
  // of 260 doubles to 520 and is cut to 500; a floor of 600 is also the ceiling, so 1200 is cut
  // back to 600.
  const SleepCase rows[] = {
      {"work soon after a floor spin doubles it", kFloor, kFloor, 80, true, 2 * kFloor},
      {"later work doubles it until it would have been caught", kFloor, kFloor, 7 * kFloor, true,
       8 * kFloor},
      {"a first wait counts from the floor", kFloor, 0, 80, true, 2 * kFloor},
      {"work at the ceiling exactly still grows it", kFloor, kCeiling / 2, kCeiling, true,
       kCeiling},
      {"growth stops at the ceiling", kFloor, kCeiling / 2 + 10, kCeiling - 1, true, kCeiling},
      {"a window at the ceiling stays for work within it", kFloor, kCeiling, kCeiling, true,
       kCeiling},
      {"work just past the ceiling sends it back to the floor", kFloor, kCeiling, kCeiling + 1,
       true, kFloor},
      {"a timeout past the ceiling sends it back to the floor", kFloor, 2 * kFloor, 2000, false,
       kFloor},
      {"a long sleep leaves a floor window at the floor", kFloor, kFloor, 1000000, true, kFloor},
      {"a timeout within the ceiling leaves it", kFloor, 2 * kFloor, kCeiling - 1, false,
       2 * kFloor},
      {"a floor raised above the window lifts it", 3 * kFloor, kFloor, 2000, false, 3 * kFloor},
      {"a floor above the ceiling is its own ceiling", kCeiling + 100, kCeiling + 100, 100, true,
       kCeiling + 100},
      {"spin time 0 learns nothing", 0, 2 * kFloor, 100, true, 2 * kFloor},
  };
  for (const SleepCase& row : rows) {
    SCOPED_TRACE(row.name);
    SpinWindow window{row.windowBefore};
    window.afterSleep(row.floor, row.waitedMicroseconds, row.endedByWork);
    EXPECT_EQ(window.microseconds, row.windowAfter);
  }
}

struct NextCase {
  const char* name;
  uint32_t window;
  uint32_t floor;
  uint32_t spin;
};

TEST(SpinWindow, TheNextSpinStaysBetweenTheFloorAndTheCeiling) {
  const NextCase rows[] = {
      {"a new thread spins the floor", 0, kFloor, kFloor},
      {"a grown window is spun whole", 3 * kFloor, kFloor, 3 * kFloor},
      {"a window learnt under a higher floor is cut to the ceiling", kCeiling + 300, kFloor,
       kCeiling},
      {"a floor raised past the window", 2 * kFloor, 4 * kFloor, 4 * kFloor},
      {"spin time 0 means no spin, whatever was learnt", kCeiling, 0, 0},
  };
  for (const NextCase& row : rows) {
    SCOPED_TRACE(row.name);
    SpinWindow window{row.window};
    EXPECT_EQ(window.next(row.floor), row.spin);
  }
}

// A run of waits fed to one window, with the window and the number of sleeps expected at the end.
struct PaceCase {
  const char* name;
  std::vector<uint64_t> waits;
  uint32_t windowAfter;
  int sleeps;  // waits the spin did not catch
};

TEST(SpinWindow, APeersPaceSetsTheWindowAfterOneSleep) {
  // Each wait in turn: the peer's next request comes that long after the
  // wait starts; a spin as long catches it, else the wait sleeps.
  const PaceCase rows[] = {
      {"a peer asking 150 us after each reply is caught from its second request",
       {150, 150, 150},
       4 * kFloor,
       1},
      {"a peer asking once a millisecond keeps the floor", {1000, 1000, 1000, 1000}, kFloor, 4},
      {"a millisecond peer whose timer wakes it late, then early, costs one long spin an early "
       "request",
       {1400, 450, 1250, 800, 1400, 450, 1250, 800},
       kFloor,
       8},
      {"a peer that slows down sends the window back to the floor", {150, 150, 900}, kFloor, 2},
      {"a peer whose pace drifts within the ceiling is followed",
       {150, 150, 300, 300},
       8 * kFloor,
       2},
  };
  // For 150, 150, 300, 300 the first wait sleeps and takes the window from 50 to 200, which
  // catches the second; 300 sleeps and doubles it to 400, which catches the last: two sleeps. For
  // 1400, 450, 1250, 800 the window goes to 50, 500, 50 and 50, so only the wait after the early
  // request spins long.
  for (const PaceCase& row : rows) {
    SCOPED_TRACE(row.name);
    SpinWindow window;
    int sleeps = 0;
    for (uint64_t waited : row.waits) {
      // Only waits that outlast the spin may reach afterSleep(), which expects a spin that ran its
      // whole window. A wait exactly as long as the spin counts as caught.
      if (waited <= window.next(kFloor)) continue;  // caught by the spin
      ++sleeps;
      window.afterSleep(kFloor, waited, true);
    }
    EXPECT_EQ(window.next(kFloor), row.windowAfter);
    EXPECT_EQ(sleeps, row.sleeps);
  }
}

}  // namespace
}  // namespace norvane
