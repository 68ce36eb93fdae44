/*
 * Exercises the id table from both ends: one side holds the event itself, the other only its
 * number. The tests cover signalling across threads, the reference count behind an id, refusal of
 * ids that name nothing, and events made outside the table.
 */
#include "Platform/com/EventHandles.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using norvane::platform::WaitResult;

TEST(EventHandles, AnIdSetOnAnotherThreadWakesItsWaiter) {
  EventHandle id = 0;
  ASSERT_EQ(CreateEventHandle(true, false, &id), S_OK);
  ASSERT_NE(id, 0u);
  std::shared_ptr<norvane::platform::Event> event = EventOfHandle(id);
  ASSERT_NE(event, nullptr);
  // The other side knows only the number.
  std::thread setter([id] { EXPECT_EQ(SetEvent(id), S_OK); });
  // The event is manual-reset, so this wait leaves it signaled. Only the ResetEvent below makes
  // the later tryWait time out.
  EXPECT_EQ(event->wait(norvane::platform::kInfinite), WaitResult::kSignaled);
  setter.join();
  EXPECT_EQ(ResetEvent(id), S_OK);
  EXPECT_EQ(event->tryWait(), WaitResult::kTimeout);
  EXPECT_EQ(CloseHandle(id), S_OK);
}

TEST(EventHandles, ReferencesCountAndAnIdNamingNoLiveEventIsRefused) {
  EventHandle id = 0;
  ASSERT_EQ(CreateEventHandle(false, false, &id), S_OK);
  EXPECT_EQ(DuplicateHandle(id), S_OK);
  // The count goes from 1 to 2 with the duplicate and back to 1 here, so the id is still live. The
  // second CloseHandle takes it to 0 and removes the entry.
  EXPECT_EQ(CloseHandle(id), S_OK);
  // The duplicate's reference keeps the event.
  EXPECT_EQ(SetEvent(id), S_OK);
  std::shared_ptr<norvane::platform::Event> held = EventOfHandle(id);
  EXPECT_EQ(CloseHandle(id), S_OK);
  // A waiter that still holds the event keeps it, though the id is gone.
  EXPECT_EQ(held->tryWait(), WaitResult::kSignaled);

  EventHandle next = 0;
  ASSERT_EQ(CreateEventHandle(false, false, &next), S_OK);
  EXPECT_NE(next, id);  // a closed id is not handed out again
  struct Case {
    const char* what;
    EventHandle id;
  };
  // The low 32 bits of a stack address stand for a caller that passes a pointer as if it were an
  // id.
  const EventHandle addressHalf = static_cast<EventHandle>(reinterpret_cast<std::uintptr_t>(&next));
  for (const Case& c : {Case{"closed", id}, Case{"zero", 0u}, Case{"never made", 0xFFFFFFF0u},
                        Case{"an address's low half", addressHalf}}) {
    // Should the address half happen to equal the live id, the calls below would succeed and close
    // it, so that case is passed over.
    if (c.id == next) continue;
    EXPECT_EQ(SetEvent(c.id), E_HANDLE) << c.what;
    EXPECT_EQ(ResetEvent(c.id), E_HANDLE) << c.what;
    EXPECT_EQ(DuplicateHandle(c.id), E_HANDLE) << c.what;
    EXPECT_EQ(CloseHandle(c.id), E_HANDLE) << c.what;
    EXPECT_EQ(EventOfHandle(c.id), nullptr) << c.what;
  }
  EXPECT_EQ(CloseHandle(next), S_OK);
  EXPECT_EQ(CreateEventHandle(true, true, nullptr), E_POINTER);
}

TEST(EventHandles, ASharedEventIsTheMakersOwnAndOutlivesItsMaker) {
  auto made = std::make_shared<norvane::platform::Event>(norvane::platform::Event::Reset::kManual);
  EventHandle id = 0;
  ASSERT_EQ(ShareEventHandle(made, &id), S_OK);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(EventOfHandle(id), made);
  // The maker sets it; the holder of the number sees it.
  made->set();
  EXPECT_EQ(EventOfHandle(id)->tryWait(), WaitResult::kSignaled);
  // This drops the test's shared pointer; it does not reset the event's signal. The table's copy
  // is now what keeps the event alive.
  made.reset();
  EXPECT_EQ(ResetEvent(id), S_OK) << "the number keeps the event";
  EXPECT_EQ(CloseHandle(id), S_OK);
  EXPECT_EQ(EventOfHandle(id), nullptr);
  EXPECT_EQ(ShareEventHandle(nullptr, &id), E_INVALIDARG);
  // The id held a nonzero closed number before the call, so 0 shows that the failing call cleared
  // it.
  EXPECT_EQ(id, 0u);
}

}  // namespace
