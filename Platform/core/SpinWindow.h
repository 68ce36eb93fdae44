#pragma once
// How long a thread's next wait spins before it sleeps, adapted to how soon
// its work comes, as a virtual processor's polling before it halts adapts.
//
// The window stays between a floor (the set spin time) and a ceiling. A
// wait that spun its whole window and then slept tells which way it should
// move. Work that came within the ceiling of the wait's start would have
// been caught by a longer spin, so the window doubles, as often as it takes
// to cover that wait: a peer that asks again soon after each reply is met
// spinning from its second request on. A wait longer than the ceiling
// would not have been caught by any spin, so the spin was wasted and the
// window goes back to the floor: a peer that asks once a millisecond, and
// now and then early because its own timer woke it late the time before,
// costs one long spin for each early request rather than a run of them.
// Pure: the loop measures and feeds it, tests drive it with cases.

#include <cstdint>

namespace norvane {

// The longest a wait's spin grows to. Between two requests of a client that
// does some work of its own in between (a search of another index, a screen
// drawn), the engine waits 40 to 450 us on this kind of machine when it is
// busy with other work, and a sleeping thread's wake-up costs 50 to 150 us
// on top. 500 us catches most of those gaps, where 400 us let more of them
// through to a sleep; a client that asks once a millisecond or less often
// never pulls the window off the floor.
inline constexpr uint32_t kSpinCeilingMicroseconds = 500;

struct SpinWindow {
  // The window's size now; 0 until the first wait, which takes the floor.
  uint32_t microseconds = 0;

  // The spin of the next wait for a floor of `floor` microseconds (0: no
  // spin at all): the window, kept between the floor and the ceiling (a
  // floor set above kSpinCeilingMicroseconds is its own ceiling).
  uint32_t next(uint32_t floor);
  // After a wait whose spin ran its whole window and which then slept:
  // `waitedMicroseconds` from the spin's start to the sleep's end,
  // `endedByWork` false when the sleep ran out its timeout (or was broken
  // off) with nothing to do.
  void afterSleep(uint32_t floor, uint64_t waitedMicroseconds, bool endedByWork);
};

}  // namespace norvane
