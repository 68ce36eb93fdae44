#include "Platform/core/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace norvane::platform {

// What the new thread needs; owned by it once it runs.
struct Thread::Start {
  std::function<void()> body;
  std::string name;
  ThreadPriority priority;
  std::shared_ptr<Event> ended;
};

size_t Thread::stackSizeFor(size_t requested) {
  const long systemMinimum = ::sysconf(_SC_THREAD_STACK_MIN);
  const size_t minimum = systemMinimum > 0 ? static_cast<size_t>(systemMinimum)
                                           : static_cast<size_t>(PTHREAD_STACK_MIN);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t size = std::max(requested, minimum);
  return (size + page - 1) / page * page;
}

void SetCurrentThreadName(const char* name) {
  if (name == nullptr) return;
  // The system keeps 15 bytes of a thread's name and refuses longer ones.
  ::pthread_setname_np(::pthread_self(), std::string(name).substr(0, 15).c_str());
}

void* Thread::run(void* opaque) {
  std::unique_ptr<Start> start(static_cast<Start*>(opaque));
  if (!start->name.empty()) SetCurrentThreadName(start->name.c_str());
  if (start->priority == ThreadPriority::kBelowNormal) {
    // Nice values are per thread on Linux; a failure (limits) leaves the
    // thread at normal priority, which is harmless.
    const pid_t self = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (errno == 0 && nice < 19) ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), nice + 1);
  }
  start->body();
  start->body = nullptr;  // the body's captures go before the end is signaled
  start->ended->set();
  return nullptr;
}

SystemError Thread::start(std::function<void()> body, const ThreadOptions& options) {
  if (joinable_) return kErrorInvalidHandle;
  auto ended = std::make_shared<Event>(Event::Reset::kManual);
  auto start =
      std::make_unique<Start>(Start{std::move(body), options.name, options.priority, ended});
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return kErrorNotEnoughMemory;
  int result = 0;
  if (options.stackSize != 0)
    result = pthread_attr_setstacksize(&attributes, stackSizeFor(options.stackSize));
  if (result == 0) result = pthread_create(&handle_, &attributes, &Thread::run, start.get());
  pthread_attr_destroy(&attributes);
  if (result != 0) return systemErrorFromErrno(result);
  start.release();  // the thread owns it now
  ended_ = std::move(ended);
  joinable_ = true;
  return kErrorSuccess;
}

WaitResult Thread::wait(uint32_t timeoutMs) {
  if (!joinable_) return WaitResult::kFailed;
  const WaitResult result = ended_->wait(timeoutMs);
  if (result != WaitResult::kSignaled) return result;
  pthread_join(handle_, nullptr);
  joinable_ = false;
  ended_.reset();
  return WaitResult::kSignaled;
}

Thread::~Thread() {
  if (joinable_) wait(kInfinite);
}

bool Thread::armWake(WakeWord& word) {
  if (!joinable_ || !ended_->armWake(word)) return false;
  armed_ = ended_;
  return true;
}

void Thread::disarmWake() {
  if (armed_) armed_->disarmWake();
  armed_.reset();
}

}  // namespace norvane::platform
