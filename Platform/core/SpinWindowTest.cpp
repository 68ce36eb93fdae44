// The spin window's rule, driven by cases: no test here spins or sleeps.

#include "Platform/core/SpinWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvane {
namespace {

constexpr uint32_t kFloor = 50;
constexpr uint32_t kCeiling = kSpinCeilingMicroseconds;

struct SleepCase {
  const char* name;
  uint32_t floor;
  uint32_t windowBefore;
  bool lastSleepShort;
  uint64_t waitedMicroseconds;
  bool endedByWork;
  uint32_t windowAfter;
};

TEST(SpinWindow, GrowsWhenALongerSpinWouldHaveCaughtTheWorkAndShrinksWhenNoneWould) {
  static_assert(kCeiling >= 8 * kFloor && kCeiling <= 500);
  const SleepCase rows[] = {
      {"one short sleep alone leaves it", kFloor, kFloor, false, 80, true, kFloor},
      {"a second short sleep in a row doubles it", kFloor, kFloor, true, 80, true, 2 * kFloor},
      {"later work doubles it until it would have been caught", kFloor, kFloor, true, 7 * kFloor,
       true, 8 * kFloor},
      {"a first wait counts from the floor", kFloor, 0, true, 80, true, 2 * kFloor},
      {"work at the ceiling exactly still grows it", kFloor, kCeiling / 2, true, kCeiling, true,
       kCeiling},
      {"growth stops at the ceiling", kFloor, kCeiling / 2 + 10, true, kCeiling - 1, true,
       kCeiling},
      {"a window at the ceiling stays for work within it", kFloor, kCeiling, true, kCeiling, true,
       kCeiling},
      {"work just past the ceiling halves it", kFloor, kCeiling, true, kCeiling + 1, true,
       kCeiling / 2},
      {"a timeout past the ceiling halves it", kFloor, 2 * kFloor, false, 2000, false, kFloor},
      {"shrinking stops at the floor", kFloor, kFloor + 20, true, 1000000, true, kFloor},
      {"a timeout within the ceiling leaves it", kFloor, 2 * kFloor, true, kCeiling - 1, false,
       2 * kFloor},
      {"a floor raised above the window lifts it", 3 * kFloor, kFloor, false, 2000, false,
       3 * kFloor},
      {"a floor above the ceiling is its own ceiling", kCeiling + 100, kCeiling + 100, true, 100,
       true, kCeiling + 100},
      {"spin time 0 learns nothing", 0, 2 * kFloor, true, 100, true, 2 * kFloor},
  };
  for (const SleepCase& row : rows) {
    SCOPED_TRACE(row.name);
    SpinWindow window{row.windowBefore, row.lastSleepShort};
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

struct PaceCase {
  const char* name;
  std::vector<uint64_t> waits;  // each a sleep that work ended, in turn
  uint32_t windowAfter;
};

TEST(SpinWindow, APeersPaceSetsTheWindowAfterAFewSleeps) {
  const PaceCase rows[] = {
      {"a peer asking 150 us after each reply is caught from its third request",
       {150, 150},
       4 * kFloor},
      {"a peer asking once a millisecond keeps the floor", {1000, 1000, 1000, 1000}, kFloor},
      {"a millisecond peer whose timer wakes it late, then early, keeps the floor",
       {1400, 450, 1250, 800, 1400, 450, 1250, 800},
       kFloor},
      {"a peer that slows down brings the window back to the floor",
       {150, 150, 900, 900, 900},
       kFloor},
      {"a long sleep between two short ones is no pair", {150, 900, 150}, kFloor},
  };
  for (const PaceCase& row : rows) {
    SCOPED_TRACE(row.name);
    SpinWindow window;
    for (uint64_t waited : row.waits) {
      if (waited > window.next(kFloor)) window.afterSleep(kFloor, waited, true);
    }
    EXPECT_EQ(window.next(kFloor), row.windowAfter);
  }
}

}  // namespace
}  // namespace norvane
