/*
 * Keeps a process-wide table that maps 32-bit ids to shared events, all of it guarded by one
 * mutex. Creating an event goes through sharing, which picks a free id and stores the event with
 * one reference. Setting and resetting look the event up under the lock, then act on their own
 * shared pointer after it is released, so a concurrent close cannot free the event under them.
 */
#include "Platform/com/EventHandles.h"

#include <map>
#include <mutex>

namespace {

using norvane::platform::Event;

// The references counted here belong to the id. Shared pointers held by waiters are counted apart,
// so an event can outlive its entry.
struct CountedEvent {
  std::shared_ptr<Event> event;
  std::uint32_t references;
};

std::mutex g_eventsMutex;
std::map<EventHandle, CountedEvent> g_events;
EventHandle g_nextEventId = 1;

}  // namespace

HRESULT CreateEventHandle(bool manualReset, bool initiallySet, EventHandle* id) {
  if (id == nullptr) return E_POINTER;
  *id = 0;
  return ShareEventHandle(
      std::make_shared<Event>(manualReset ? Event::Reset::kManual : Event::Reset::kAuto,
                              initiallySet),
      id);
}

HRESULT ShareEventHandle(std::shared_ptr<Event> event, EventHandle* id) {
  if (id == nullptr) return E_POINTER;
  *id = 0;
  // The out id is already 0 here, so a refused call leaves no stale number behind.
  if (event == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_eventsMutex);
  // 0 never names an event; after a wrap the ids still in use are passed.
  while (g_nextEventId == 0 || g_events.count(g_nextEventId) != 0) ++g_nextEventId;
  *id = g_nextEventId++;
  g_events[*id] = CountedEvent{std::move(event), 1};
  return S_OK;
}

HRESULT DuplicateHandle(EventHandle id) {
  std::lock_guard<std::mutex> lock(g_eventsMutex);
  auto it = g_events.find(id);
  if (it == g_events.end()) return E_HANDLE;
  ++it->second.references;
  return S_OK;
}

HRESULT CloseHandle(EventHandle id) {
  // Declared outside the locked block so that it is destroyed after the mutex is released.
  std::shared_ptr<Event> last;
  {
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    auto it = g_events.find(id);
    if (it == g_events.end()) return E_HANDLE;
    if (--it->second.references == 0) {
      // Freed outside the lock, or by its last waiter.
      last = std::move(it->second.event);
      g_events.erase(it);
    }
  }
  return S_OK;
}

std::shared_ptr<Event> EventOfHandle(EventHandle id) {
  std::lock_guard<std::mutex> lock(g_eventsMutex);
  auto it = g_events.find(id);
  return it == g_events.end() ? nullptr : it->second.event;
}

HRESULT SetEvent(EventHandle id) {
  std::shared_ptr<Event> event = EventOfHandle(id);
  if (event == nullptr) return E_HANDLE;
  event->set();
  return S_OK;
}

HRESULT ResetEvent(EventHandle id) {
  std::shared_ptr<Event> event = EventOfHandle(id);
  if (event == nullptr) return E_HANDLE;
  event->reset();
  return S_OK;
}
