#include "Platform/core/MessageLoop.h"

#include "Platform/core/Dde.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <thread>

#include "Platform/core/LoopState.h"
#include "Platform/core/ProcessIdentity.h"
#include "Platform/core/SoftAssert.h"
#include "Platform/core/WindowTable.h"

namespace norvane {

using loop_internal::CurrentQueue;
using loop_internal::FdWatch;
using loop_internal::FindWindowRecord;
using loop_internal::Process;
using loop_internal::ProcessState;
using loop_internal::RangeIncludes;
using loop_internal::ThreadQueue;

namespace {

constexpr size_t kRemoteOwnerCacheLimit = 4096;

bool isOwnWindowFilter(ThreadQueue& queue, WindowHandle window) {
  if (window == 0 || window == kThreadMessagesOnly) return true;
  auto record = FindWindowRecord(window);
  return record != nullptr && record->owner == &queue;
}

// The clock as one turn of a wait reads it: at most once, and only for a
// thread that has timers. The look for a due timer and the timeout of the
// wait that follows it share it.
class TurnClock {
 public:
  uint64_t now() {
    if (!read_) {
      now_ = MonotonicMilliseconds();
      read_ = true;
    }
    return now_;
  }

 private:
  uint64_t now_ = 0;
  bool read_ = false;
};

// One look at the queue in retrieval order; see MessageLoop.h.
bool takeNext(ThreadQueue& queue, Msg* msg, WindowHandle window, uint32_t first, uint32_t last,
              bool remove, TurnClock& clock) {
  if (queue.take(msg, window, first, last, remove)) return true;
  if (queue.quitPending) {
    *msg = Msg{0, kMsgQuit, static_cast<WParam>(queue.quitCode), 0, GetTickCount()};
    if (remove) queue.quitPending = false;
    return true;
  }
  return RangeIncludes(first, last, kMsgTimer) && !queue.timers.empty() &&
         queue.timers.takeDue(window, clock.now(), remove, msg);
}

bool rangeTakesInput(uint32_t first, uint32_t last) {
  constexpr uint32_t kKeyFirst = 0x0100, kKeyLast = 0x0109, kMouseFirst = 0x0200,
                     kMouseLast = 0x020E;
  if (first == 0 && last == 0) return true;
  return (first <= kKeyLast && last >= kKeyFirst) || (first <= kMouseLast && last >= kMouseFirst);
}

// takeNext, with the host's retrieval filter over removed messages (a
// swallowed one is gone and the next is looked at).
bool takeFiltered(ThreadQueue& queue, Msg* msg, WindowHandle window, uint32_t first, uint32_t last,
                  bool remove, TurnClock& clock) {
  while (takeNext(queue, msg, window, first, last, remove, clock)) {
    if (!remove || queue.host == nullptr || msg->message == kMsgQuit ||
        queue.host->filterRetrieved(msg)) {
      return true;
    }
  }
  return false;
}

int waitTimeout(ThreadQueue& queue, WindowHandle window, uint32_t first, uint32_t last,
                TurnClock& clock) {
  if (!RangeIncludes(first, last, kMsgTimer)) return -1;
  uint64_t due = queue.timers.nextDue(window);
  if (due == UINT64_MAX) return -1;
  uint64_t now = clock.now();
  return due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 0x7FFFFFFF));
}

// The process that owns a window of another process, or 0 when no running
// process does.
pid_t remoteOwner(WindowHandle window) {
  ProcessState& p = Process();
  {
    std::lock_guard lock(p.mutex);
    auto it = p.remoteOwners.find(window);
    if (it != p.remoteOwners.end()) return it->second;
  }
  WindowInfo info;
  if (!WindowTable::find(window, &info) || info.pid == CurrentProcessId()) return 0;
  std::lock_guard lock(p.mutex);
  if (p.remoteOwners.size() >= kRemoteOwnerCacheLimit) p.remoteOwners.clear();
  p.remoteOwners[window] = info.pid;
  return info.pid;
}

// Forgets the process kept as a window's owner once it has gone.
void forgetRemoteOwner(WindowHandle window, pid_t owner) {
  ProcessState& p = Process();
  std::lock_guard lock(p.mutex);
  auto it = p.remoteOwners.find(window);
  if (it != p.remoteOwners.end() && it->second == owner) p.remoteOwners.erase(it);
}

// A share of the queue of a thread of this process (the calling thread's
// made if it has none yet), or null when that thread has no loop.
std::shared_ptr<ThreadQueue> heldQueue(ThreadId thread) {
  if (thread == GetCurrentThreadId()) CurrentQueue();
  ProcessState& p = Process();
  std::lock_guard lock(p.mutex);
  auto it = p.threads.find(thread);
  if (it == p.threads.end()) return nullptr;
  return loop_internal::HoldLocked(*it->second);
}

}  // namespace

int GetMessage(Msg* msg, WindowHandle window, uint32_t first, uint32_t last) {
  ThreadQueue& queue = CurrentQueue();
  if (!isOwnWindowFilter(queue, window)) return -1;
  bool input = rangeTakesInput(first, last);
  // With something queued, what else is ready is taken in first so that a
  // busy queue starves no descriptor (looked at once the last look is a
  // while old: a link's busy loop queues its own wake-ups at every turn);
  // with nothing queued the wait below looks at everything, and a look
  // beforehand would be a second poll.
  if (queue.holdsAnything()) queue.service(0, input, true);
  for (;;) {
    TurnClock clock;
    if (takeFiltered(queue, msg, window, first, last, true, clock)) break;
    queue.service(waitTimeout(queue, window, first, last, clock), input);
  }
  return msg->message == kMsgQuit ? 0 : 1;
}

bool PeekMessage(Msg* msg, WindowHandle window, uint32_t first, uint32_t last, unsigned flags) {
  ThreadQueue& queue = CurrentQueue();
  if (!isOwnWindowFilter(queue, window)) return false;
  // As GetMessage: with something queued the descriptors are looked at
  // once the last look is a while old (a wait for a reply peeks for it
  // again and again), with nothing queued always.
  queue.service(0, rangeTakesInput(first, last), queue.holdsAnything());
  TurnClock clock;
  return takeFiltered(queue, msg, window, first, last, (flags & kPeekRemove) != 0, clock);
}

bool TranslateMessage(const Msg* msg) {
  ThreadQueue& queue = CurrentQueue();
  return msg != nullptr && queue.host != nullptr && queue.host->translate(msg);
}

LResult DispatchMessage(const Msg* msg) {
  if (msg == nullptr || msg->window == 0) return 0;
  return loop_internal::CallOwnWindow(msg->window, msg->message, msg->wParam, msg->lParam,
                                      msg->fromOtherProcess);
}

PlatformStatus PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (window == 0) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
  if (window == kThreadMessagesOnly) return kPlatformBadArgument;
  ProcessState& p = Process();
  std::shared_ptr<ThreadQueue> queue;
  bool ours = false;
  {
    std::lock_guard lock(p.mutex);
    auto it = p.windows.find(window);
    if (it != p.windows.end()) {
      ours = true;
      queue = loop_internal::HoldLocked(*it->second->owner);
    }
  }
  if (ours) {
    // An owner ending just now takes its messages with it.
    if (queue != nullptr)
      loop_internal::Push(*queue, Msg{window, message, wParam, lParam, GetTickCount()});
    return kPlatformOk;
  }
  // The owner kept for a handle may have ended since, and the handle gone
  // to a window of a newer process (a table that restarted, or handles
  // that wrapped): the table is asked again then, once.
  pid_t owner = remoteOwner(window);
  if (owner == 0) return kPlatformOk;  // nobody has it: dropped
  PostDatagram post{window, message, static_cast<uint64_t>(wParam), 0};
  const bool translated = dde_internal::NeedsTranslation(message);
  for (int attempt = 0;; ++attempt) {
    post.lParam = static_cast<uint64_t>(lParam);
    dde_internal::Outgoing outgoing;
    if (translated) {
      const PlatformStatus prepared =
          dde_internal::PrepareOutgoing(owner, message, &post.lParam, &outgoing);
      if (prepared != kPlatformOk) return prepared;
    }
    bool gone = false;
    PlatformStatus status;
    {
      std::lock_guard lock(p.mutex);
      status = p.channel.send(owner, post, &gone);
    }
    pid_t newer = 0;
    if (gone && attempt == 0) {
      forgetRemoteOwner(window, owner);
      newer = remoteOwner(window);
    }
    const bool again = newer != 0 && newer != owner;
    if (translated) dde_internal::Posted(message, outgoing, status == kPlatformOk && !again);
    if (!again) return status;
    owner = newer;
  }
}

void PostLocalMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  const PlatformStatus posted = PostMessage(window, message, wParam, lParam);
  NORVANE_ASSERT(posted == kPlatformOk, return );
}

PlatformStatus PostThreadMessage(ThreadId thread, uint32_t message, WParam wParam, LParam lParam) {
  const std::shared_ptr<ThreadQueue> queue = heldQueue(thread);
  if (queue == nullptr) return kPlatformNotFound;
  loop_internal::Push(*queue, Msg{0, message, wParam, lParam, GetTickCount()});
  return kPlatformOk;
}

void PostQuitMessage(int code) {
  ThreadQueue& queue = CurrentQueue();
  queue.quitPending = true;
  queue.quitCode = code;
  if (queue.host != nullptr) queue.wake();  // the host's loop may be waiting
}

TimerId SetTimer(WindowHandle window, TimerId id, uint32_t intervalMs) {
  ThreadQueue& queue = CurrentQueue();
  if (window == kThreadMessagesOnly || (window != 0 && !isOwnWindowFilter(queue, window))) {
    return 0;
  }
  if (window != 0 && id == 0) return 0;
  TimerId set = queue.timers.set(window, id, intervalMs, MonotonicMilliseconds());
  if (queue.host != nullptr) queue.wake();  // the host's loop learns the new due time
  return set;
}

bool KillTimer(WindowHandle window, TimerId id) { return CurrentQueue().timers.kill(window, id); }

ThreadId GetCurrentThreadId() { return static_cast<ThreadId>(::gettid()); }

ThreadId MessageLoop::attachCurrentThread() { return CurrentQueue().thread; }

PlatformStatus MessageLoop::watchFd(int fd, FdCallback callback, short events) {
  if (fd < 0 || !callback) return kPlatformBadArgument;
  ThreadQueue& queue = CurrentQueue();
  unwatchFd(fd);
  queue.watches.push_back(FdWatch{fd, events, std::make_shared<FdCallback>(std::move(callback))});
  if (queue.host != nullptr) queue.wake();  // the host's loop learns the new descriptor
  return kPlatformOk;
}

void MessageLoop::unwatchFd(int fd) {
  std::erase_if(CurrentQueue().watches, [&](const FdWatch& w) { return w.fd == fd; });
}

void RelaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

uint32_t MessageLoop::addSpinCheck(SpinCheck check) { return addSpinCheck(std::move(check), {}); }

uint32_t MessageLoop::addSpinCheck(SpinCheck check, SleepNotice notice) {
  return addSpinCheck(std::move(check), std::move(notice), {});
}

uint32_t MessageLoop::addSpinCheck(SpinCheck check, SleepNotice notice, SpinWork work) {
  static std::atomic<uint32_t> lastId{0};
  if (!check) return 0;
  const uint32_t id = lastId.fetch_add(1) + 1;
  CurrentQueue().spinChecks.push_back({id, std::move(check), std::move(notice), std::move(work)});
  return id;
}

void MessageLoop::removeSpinCheck(uint32_t id) {
  std::erase_if(CurrentQueue().spinChecks, [&](const auto& entry) { return entry.id == id; });
}

void MessageLoop::setSpinMicroseconds(uint32_t microseconds) {
  loop_internal::SetSpinMicroseconds(microseconds);
}

uint32_t MessageLoop::spinMicroseconds() { return loop_internal::SpinMicroseconds(); }

bool MessageLoop::setReplyDue(bool due) { return std::exchange(CurrentQueue().replyDue, due); }

void MessageLoop::setHost(LoopHost* host) {
  ThreadQueue& queue = CurrentQueue();
  queue.host = host;
  std::lock_guard lock(queue.mutex);
  queue.hosted = host != nullptr;
}

PlatformStatus MessageLoop::postInput(const Msg& msg) {
  ThreadQueue& queue = CurrentQueue();
  if (msg.window == 0 || msg.window == kThreadMessagesOnly ||
      !isOwnWindowFilter(queue, msg.window)) {
    return kPlatformNotFound;
  }
  queue.queueAndWake(queue.input, msg);
  return kPlatformOk;
}

void MessageLoop::waitForMessages(uint32_t timeoutMs, bool inputWanted) {
  ThreadQueue& queue = CurrentQueue();
  int timeout = static_cast<int>(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF));
  TurnClock clock;
  const int due = waitTimeout(queue, 0, 0, 0, clock);
  if (due >= 0 && due < timeout) timeout = due;
  {
    std::lock_guard lock(queue.mutex);
    queue.lookedAt = queue.queuedCount;
    if (!queue.posted.empty() || (inputWanted && !queue.input.empty())) timeout = 0;
  }
  if (queue.quitPending) timeout = 0;
  queue.service(timeout, inputWanted);
}

bool MessageLoop::inputWaiting() {
  ThreadQueue& queue = CurrentQueue();
  std::lock_guard lock(queue.mutex);
  return !queue.input.empty();
}

int MessageLoop::nextTimerDue() {
  TurnClock clock;
  return waitTimeout(CurrentQueue(), 0, 0, 0, clock);
}

std::vector<pollfd> MessageLoop::pollSet() { return CurrentQueue().pollSet(); }

PlatformStatus MessageLoop::postTask(ThreadId thread, std::function<void()> task) {
  if (!task) return kPlatformBadArgument;
  const std::shared_ptr<ThreadQueue> queue = heldQueue(thread);
  if (queue == nullptr) return kPlatformNotFound;
  queue->taskCount.fetch_add(1, std::memory_order_relaxed);
  queue->queueAndWake(queue->tasks, std::move(task));
  return kPlatformOk;
}

}  // namespace norvane
