#pragma once
// A named mutex shared between processes of this user, owned by a thread
// and recursive: the owning thread may take it again and must release it as
// often as it took it.
//
// Design: the mutex is a pthread mutex (process-shared, robust, recursive)
// in the payload of a NamedSegment. When the owning thread or process ends
// without releasing it, the kernel marks it owner-dead at once and wakes a
// waiter, which takes it and learns kAbandoned. Blocking waits use
// pthread_mutex_clocklock. A wait on the mutex beside other objects
// (waitForAny) sleeps on the mutex's lock word together with theirs: the
// word is the kernel's robust futex (0 free, else the owner's thread id,
// with the waiters bit set for the release and the owner's end to wake the
// sleepers on it), so the release, the owner's end and any other object's
// change each end the sleep at once.
//
// Invariant: the memory of a mutex that a thread of this process holds
// stays mapped until that thread has released it or ended, because the
// kernel walks the thread's list of held robust mutexes when it ends.
// close() therefore releases what the calling thread holds and, when another
// thread of this process still holds the mutex, leaves its memory mapped.
//
// Holds are counted per object: a thread takes and releases a mutex through
// the same NamedMutex object.
//
// REQUIRES: create/open/close of one object are not called concurrently
// with each other or with waits on it.

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string_view>

#include "Platform/core/NamedSegment.h"
#include "Platform/core/SystemError.h"
#include "Platform/core/Waitable.h"

namespace norvane::platform {

class NamedMutex : public Waitable {
 public:
  NamedMutex() = default;
  ~NamedMutex() override { close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates the mutex `name` exclusively, held by the calling thread when
  // `initiallyOwned`. kErrorAlreadyExists when the name is taken by any
  // object, kErrorInvalidName for a name that gives none.
  [[nodiscard]] SystemError create(std::string_view name, bool initiallyOwned);

  // Opens the existing mutex `name`. kErrorFileNotFound when there is none,
  // kErrorInvalidHandle when the name belongs to another kind of object,
  // kErrorAccessDenied when another user owns it or it is open to others.
  [[nodiscard]] SystemError open(std::string_view name);

  // Releases one hold of the calling thread; kErrorNotOwner when it holds
  // none.
  [[nodiscard]] SystemError release();

  void close();
  bool isOpen() const { return mutex_ != nullptr; }

  // kSignaled: taken (it was free or its owner released it); kAbandoned:
  // taken from an owner that ended without releasing it.
  WaitResult tryWait() override;
  WaitResult wait(uint32_t timeoutMs) override;
  bool prefersBlocking() const override { return true; }
  // The lock word, marked with the waiters bit while the mutex is held.
  bool armWake(WakeWord& word) override;
  // Passes on the release's wake-up the sleep may have taken from a
  // blocking lock of the mutex.
  void disarmWake() override;

 private:
  WaitResult finishLock(int lockResult);

  NamedSegment segment_;
  pthread_mutex_t* mutex_ = nullptr;
  std::atomic<pid_t> ownerThread_{0};  // thread id of this process's holder, else 0
  int holds_ = 0;                      // touched only by the holder
};

}  // namespace norvane::platform
