#pragma once
// A thread with a name (as debuggers and `ps -L` show it), a stack size and
// a priority. Waiting for the thread (wait, or waitForAny with it) ends when
// its body has returned; destroying a Thread that still runs waits for it.
//
// REQUIRES: start, wait and destruction of one object from one thread.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/core/Event.h"
#include "Platform/core/SystemError.h"
#include "Platform/core/Waitable.h"

namespace norvane::platform {

enum class ThreadPriority {
  kNormal,       // the creating thread's own
  kBelowNormal,  // one step below it (nice value one higher)
};

struct ThreadOptions {
  std::string name;      // at most 15 bytes are kept, as the system allows
  size_t stackSize = 0;  // 0: the system's default
  ThreadPriority priority = ThreadPriority::kNormal;
};

// Names the calling thread as debuggers and `ps -L` show it (the first 15
// bytes are kept).
void SetCurrentThreadName(const char* name);

class Thread : public Waitable {
 public:
  Thread() = default;
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `body` on a new thread. kErrorInvalidHandle when this object
  // already has a thread that was not waited for; the system's error when
  // the thread cannot be created.
  [[nodiscard]] SystemError start(std::function<void()> body, const ThreadOptions& options = {});

  bool started() const { return joinable_; }

  // kSignaled once the thread has ended (it is then joined), kTimeout before.
  WaitResult tryWait() override { return wait(0); }
  WaitResult wait(uint32_t timeoutMs) override;
  bool armWake(WakeWord& word) override;
  void disarmWake() override;

  // The stack size a request of `requested` bytes gets: at least the
  // system's minimum for a thread, rounded up to whole pages.
  static size_t stackSizeFor(size_t requested);

 private:
  struct Start;
  static void* run(void* start);

  pthread_t handle_{};
  bool joinable_ = false;
  std::shared_ptr<Event> ended_;
  std::shared_ptr<Event> armed_;  // the event armed for a wait, kept past the join
};

}  // namespace norvane::platform
