#include "Platform/core/NamedMutex.h"

#include <linux/futex.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace norvane::platform {
namespace {

bool initialiseMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool ready = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                     pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                     pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                     pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ready;
}

timespec deadlineAfter(uint32_t timeoutMs) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t nanoseconds = now.tv_nsec + int64_t{timeoutMs % 1000} * 1000000;
  timespec deadline{};
  deadline.tv_sec = now.tv_sec + timeoutMs / 1000 + nanoseconds / 1000000000;
  deadline.tv_nsec = nanoseconds % 1000000000;
  return deadline;
}

}  // namespace

SystemError NamedMutex::create(std::string_view name, bool initiallyOwned) {
  close();
  bool initialised = false;
  // The mutex is initialised, and taken when asked, before the name is
  // published, so no other process can take it first.
  const SystemError error =
      segment_.create(name, SegmentKind::kMutex, sizeof(pthread_mutex_t), [&](uint8_t* memory) {
        auto* mutex = reinterpret_cast<pthread_mutex_t*>(memory);
        initialised = initialiseMutex(mutex) && (!initiallyOwned || pthread_mutex_lock(mutex) == 0);
      });
  if (error != kErrorSuccess) return error;
  if (!initialised) {
    segment_.close();
    return kErrorGeneric;
  }
  mutex_ = reinterpret_cast<pthread_mutex_t*>(segment_.payload());
  if (initiallyOwned) {
    ownerThread_ = ::gettid();
    holds_ = 1;
  }
  return kErrorSuccess;
}

SystemError NamedMutex::open(std::string_view name) {
  close();
  const SystemError error = segment_.open(name, SegmentKind::kMutex, true);
  if (error != kErrorSuccess) return error;
  if (segment_.payloadSize() < sizeof(pthread_mutex_t)) {
    segment_.close();
    return kErrorInvalidHandle;
  }
  mutex_ = reinterpret_cast<pthread_mutex_t*>(segment_.payload());
  return kErrorSuccess;
}

SystemError NamedMutex::release() {
  if (mutex_ == nullptr) return kErrorInvalidHandle;
  if (ownerThread_ != ::gettid()) return kErrorNotOwner;
  if (pthread_mutex_unlock(mutex_) != 0) return kErrorNotOwner;
  if (--holds_ == 0) ownerThread_ = 0;
  return kErrorSuccess;
}

void NamedMutex::close() {
  if (mutex_ == nullptr) return;
  if (ownerThread_ == ::gettid()) {
    while (holds_ > 0 && release() == kErrorSuccess) {
    }
  }
  if (ownerThread_ != 0) {
    segment_.closeKeepingMemory();
  } else {
    segment_.close();
  }
  mutex_ = nullptr;
  ownerThread_ = 0;
  holds_ = 0;
}

WaitResult NamedMutex::finishLock(int lockResult) {
  WaitResult result = WaitResult::kSignaled;
  switch (lockResult) {
    case 0:
      break;
    case EOWNERDEAD:
      // The previous owner ended holding it: it is ours now, and usable
      // again once marked consistent.
      if (pthread_mutex_consistent(mutex_) != 0) return WaitResult::kFailed;
      result = WaitResult::kAbandoned;
      break;
    case EBUSY:
    case ETIMEDOUT:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
  // A fresh hold starts the count; an abandoned one too, since the count of
  // an owner of this process that ended is void.
  const pid_t self = ::gettid();
  holds_ = result == WaitResult::kSignaled && ownerThread_ == self ? holds_ + 1 : 1;
  ownerThread_ = self;
  return result;
}

WaitResult NamedMutex::tryWait() {
  if (mutex_ == nullptr) return WaitResult::kFailed;
  return finishLock(pthread_mutex_trylock(mutex_));
}

WaitResult NamedMutex::wait(uint32_t timeoutMs) {
  if (mutex_ == nullptr) return WaitResult::kFailed;
  if (timeoutMs == kInfinite) return finishLock(pthread_mutex_lock(mutex_));
  const timespec deadline = deadlineAfter(timeoutMs);
  return finishLock(pthread_mutex_clocklock(mutex_, CLOCK_MONOTONIC, &deadline));
}

#if defined(__GLIBC__)
namespace {

// A robust mutex's lock word follows the kernel's robust-futex rule: 0 when
// free, else the owner's thread id, with FUTEX_WAITERS when sleepers wait to
// be woken (the C library's unlock then wakes one, as the kernel does when
// the owner ends) and FUTEX_OWNER_DIED after an owner ended holding it.
uint32_t* lockWordOf(pthread_mutex_t* mutex) {
  static_assert(sizeof mutex->__data.__lock == sizeof(uint32_t));
  return reinterpret_cast<uint32_t*>(&mutex->__data.__lock);
}

// Sets the waiters bit of a held mutex, as a blocking lock does before it
// sleeps; the word's value after it (0 when the mutex is free).
uint32_t markWaiters(uint32_t* lockWord) {
  std::atomic_ref<uint32_t> lock(*lockWord);
  uint32_t value = lock.load();
  while (value != 0 && (value & FUTEX_WAITERS) == 0 &&
         !lock.compare_exchange_weak(value, value | FUTEX_WAITERS)) {
  }
  return value == 0 ? 0 : value | FUTEX_WAITERS;
}

}  // namespace
#endif

bool NamedMutex::armWake(WakeWord& word) {
  if (mutex_ == nullptr) return false;
#if defined(__GLIBC__)
  // Marked before its value is taken, a held mutex's release wakes the
  // sleep on the word; a free one is taken by the look that follows. When
  // another thread takes the free one first and gives it back before the
  // sleep, the word is 0 again, and a sleep expecting 0 would never end: a
  // free word is armed with the waiters bit alone, a value it never holds
  // (held, it has an owner; free, it is 0), so the sleep ends at once and
  // the wait looks again.
  uint32_t* lockWord = lockWordOf(mutex_);
  const uint32_t value = markWaiters(lockWord);
  word = {lockWord, value == 0 ? FUTEX_WAITERS : value, true};
  return true;
#else
  (void)word;
  return false;  // the sliced wait of waitForAny serves
#endif
}

void NamedMutex::disarmWake() {
#if defined(__GLIBC__)
  if (mutex_ == nullptr) return;
  // The release wakes one sleeper, and the sleep on the word may have been
  // that one while a blocking lock of another thread or process sleeps too,
  // and this wait may end without the mutex (another object won, or the
  // mutex was taken meanwhile). So the wake-up is passed on: a free mutex
  // wakes one more sleeper, and a held one is marked again, so that its
  // release wakes them. At worst a sleeper wakes, finds it held and sleeps
  // again.
  uint32_t* lockWord = lockWordOf(mutex_);
  if (markWaiters(lockWord) == 0) futexWake(lockWord, true, 1);
#endif
}

}  // namespace norvane::platform
