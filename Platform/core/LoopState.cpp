#include "Platform/core/LoopState.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Platform/core/Dde.h"
#include "Platform/core/ProcessIdentity.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowTable.h"

namespace norvane::loop_internal {
namespace {

ProcessState* g_process = nullptr;

// How often a busy thread looks at its descriptors at least. A poll that
// does not block costs about a microsecond here, as much as a whole link
// round trip whose sides both spin, so a wait that finds its work in memory
// (a spin check, a post of this process) polls only when the last look is
// this old; a post of another process or a ready descriptor then waits at
// most this long behind such work.
constexpr auto kDescriptorLook = std::chrono::microseconds(100);
// How long a spin runs before it gives its processor to another thread
// that waits for one. The peer a thread waits for (the link's other side,
// the thread that posts to it) may be queued behind the spinner on the same
// processor, when the processes have fewer processors than spinning
// threads: without a yield it runs only once the spinner's time slice is
// over, which is milliseconds. Where no thread waits, a yield returns at
// once. A round trip whose sides both spin is over before the first one.
constexpr auto kSpinYield = std::chrono::microseconds(20);
// A yield that takes this long may have run another thread: the spinner
// holds a processor that another thread wants, perhaps the very peer it
// waits for. A yield that finds nobody waiting returns in 0.2 to 0.7 us,
// one that runs a thread that yields straight back takes 3.5 us. A yield
// also takes that long when the machine itself takes the processor for a
// while (a virtual processor its host runs something else on, an
// interrupt): on a virtual machine that is a thousand and more times a
// second, which would keep the spins of an idle processor yielding at
// every round for good. So a long yield counts only when the thread's
// involuntary switches moved (ThreadQueue::yieldRanAnother).
constexpr auto kYieldRanAnother = std::chrono::microseconds(2);
// For this long after a yield that ran another thread, the thread's spins
// (this one and those of its next waits) yield at every round: the peer on
// the same processor needs it again for each of its replies, and a spin
// that yielded only every kSpinYield would hold it that long each time,
// three threads taking turns on one processor eight switches a record. A
// yield that returns at once (the peer is asleep or on a processor of its
// own just now) costs the spin less than a microsecond, and it goes on
// yielding: a spin that went back to the longer step at the first such
// yield read fewer records a second with two processors for three threads.
constexpr auto kSharedYieldMemory = std::chrono::milliseconds(2);
// Threads that never sleep are never placed anew: the spinning threads of a
// link put on one processor (by the wake-ups of its start) stay there,
// taking turns through their yields, several switches a round trip, while
// the other processors they may use are idle (a wake-up's placement does
// not move them either: on a busy machine its look for an idle processor
// gives up early). A spin whose yields ran another thread this many times
// in a row moves to another of its processors (hopToAnotherProcessor), at
// most once every kHopInterval.
constexpr unsigned kSharedYieldsBeforeHop = 32;
// How long a wait for a due reply spins (MessageLoop::setReplyDue): longer
// than the wake-ups of the link's other two threads together, which on
// this kind of machine take up to a millisecond each when their
// processors have gone idle.
constexpr uint32_t kDueSpinMicroseconds = 4000;
// A yield that took this long ran a thread that does not yield back (a
// program busy on the processor, whose time slice is milliseconds): the
// spin moves at once, as every yield of its would wait that long.
constexpr auto kYieldRanLong = std::chrono::microseconds(100);
constexpr auto kHopInterval = std::chrono::milliseconds(2);
// How many rounds of a spin share one look at the clock.
constexpr unsigned kRoundsPerClockLook = 8;
std::atomic<WaitHook> g_waitHook{nullptr};
std::atomic<SwitchCount> g_switchCount{nullptr};

// The calling thread's involuntary switches, -1 when they cannot be read.
long InvoluntarySwitches() {
  if (SwitchCount count = g_switchCount.load(std::memory_order_acquire)) return count();
  rusage usage{};
  return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : -1;
}

// With one processor the peer a thread waits for cannot run while it spins.
uint32_t defaultSpinMicroseconds() {
  return ::sysconf(_SC_NPROCESSORS_ONLN) == 1 ? 0 : kDefaultSpinMicroseconds;
}
std::atomic<uint32_t> g_spinMicroseconds{defaultSpinMicroseconds()};

void atWaitPoint(ThreadQueue& queue, WaitPoint point, int timeoutMs) {
  if (WaitHook hook = g_waitHook.load(std::memory_order_acquire)) hook(queue, point, timeoutMs);
}

void closeChannelAtExit() {
  // Unlinks the socket, so that no post-<pid>.sock outlives a process that
  // ends normally.
  std::lock_guard lock(g_process->mutex);
  g_process->channel.close();
  g_process->channelFd.store(-1, std::memory_order_release);
}

void lockBeforeFork() {
  g_process->drainMutex.lock();
  g_process->mutex.lock();
}
void unlockInParent() {
  g_process->mutex.unlock();
  g_process->drainMutex.unlock();
}

void resetInChild() {
  // Only the forking thread lives on, and nothing of the parent's windows
  // or threads belongs to the child. Classes stay registered: the child runs
  // the same code.
  RefreshCurrentProcessId();
  ProcessState& p = *g_process;
  p.pid = CurrentProcessId();
  p.windows.clear();
  p.threads.clear();
  p.channel.close();
  p.channelFd.store(-1, std::memory_order_relaxed);
  p.mutex.unlock();
  p.drainMutex.unlock();
}

ProcessState& makeProcess() {
  g_process = new ProcessState();  // never destroyed: threads may outlive main
  g_process->pid = ::getpid();
  ::pthread_atfork(lockBeforeFork, unlockInParent, resetInChild);
  std::atexit(closeChannelAtExit);
  return *g_process;
}

// A thread's queue. When the thread ends, the windows it still owns are
// destroyed as DestroyWindow destroys them (kMsgDestroy, kMsgNcDestroy), in
// creation order, while the queue is still whole: what their procedures
// allocated is freed rather than left behind. A thread whose host has ended
// (the client's Qt application is gone) cannot run them any more; its
// windows are only dropped.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue == nullptr || queue->pid != CurrentProcessId()) return;
    if (queue->host == nullptr || queue->host->running()) {
      const std::vector<WindowHandle> remaining = queue->windows;
      for (WindowHandle window : remaining) DestroyWindow(window);
    }
    queue->detach();
    queue.reset();  // a poster that holds it frees it
  }
};
thread_local QueueHolder t_holder;

}  // namespace

ProcessState& Process() {
  static ProcessState& process = makeProcess();
  return process;
}

ThreadQueue& CurrentQueue() {
  std::shared_ptr<ThreadQueue>& queue = t_holder.queue;
  if (queue && queue->pid != CurrentProcessId()) {
    // Inherited through fork from the parent's thread: its descriptors and
    // messages are the parent's. Left as it is (never freed, as its
    // windows are the parent's); the child starts afresh.
    ::close(queue->wakeFd);
    queue->wakeFd = -1;
    new std::shared_ptr<ThreadQueue>(std::move(queue));
  }
  if (!queue) {
    queue = std::make_shared<ThreadQueue>();
    queue->attach();
  }
  return *queue;
}

ThreadQueue::ThreadQueue() : thread(static_cast<ThreadId>(::gettid())), pid(CurrentProcessId()) {
  wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ThreadQueue::~ThreadQueue() {
  if (wakeFd >= 0) ::close(wakeFd);
}

void ThreadQueue::attach() {
  ProcessState& p = Process();
  std::lock_guard lock(p.mutex);
  p.threads[thread] = this;
}

void ThreadQueue::detach() {
  ProcessState& p = Process();
  std::lock_guard lock(p.mutex);
  for (WindowHandle window : windows) ForgetWindowLocked(window);
  windows.clear();
  auto it = p.threads.find(thread);
  if (it != p.threads.end() && it->second == this) p.threads.erase(it);
}

std::shared_ptr<ThreadQueue> HoldLocked(ThreadQueue& queue) {
  return queue.weak_from_this().lock();
}

void SetWaitHookForTests(WaitHook hook) { g_waitHook.store(hook, std::memory_order_release); }

void SetSwitchCountForTests(SwitchCount count) {
  g_switchCount.store(count, std::memory_order_release);
}

void SetSpinMicroseconds(uint32_t microseconds) {
  g_spinMicroseconds.store(microseconds, std::memory_order_relaxed);
}
uint32_t SpinMicroseconds() { return g_spinMicroseconds.load(std::memory_order_relaxed); }

void ThreadQueue::wake() {
  uint64_t one = 1;
  wakeWrites.fetch_add(1, std::memory_order_relaxed);
  ssize_t ignored = ::write(wakeFd, &one, sizeof one);
  (void)ignored;  // a full counter still wakes the reader
}

bool ThreadQueue::noteQueuedLocked() {
  ++queuedCount;
  if (hosted) return true;
  // One write wakes the sleeper; posts after it until it looks again need
  // none.
  return std::exchange(sleeping, false);
}

bool RangeIncludes(uint32_t first, uint32_t last, uint32_t message) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool ThreadQueue::take(Msg* msg, WindowHandle window, uint32_t first, uint32_t last, bool remove) {
  // A message counted in messageCount is counted in queuedCount after it:
  // one queued after the first load is seen by the next look or by the
  // decision before a sleep, as queuedCount then differs from lookedAt.
  const uint64_t seen = queuedCount.load(std::memory_order_acquire);
  if (messageCount.load(std::memory_order_acquire) == 0) {
    lookedAt = seen;
    return false;
  }
  std::lock_guard lock(mutex);
  lookedAt = queuedCount;
  for (std::deque<Msg>* queue : {&posted, &input}) {
    for (auto it = queue->begin(); it != queue->end(); ++it) {
      if (PassesWindowFilter(window, it->window) && RangeIncludes(first, last, it->message)) {
        *msg = *it;
        if (!remove) return true;
        messageCount.fetch_sub(1, std::memory_order_relaxed);
        if (it == queue->begin()) {
          queue->pop_front();  // the usual case, and much the cheaper
        } else {
          queue->erase(it);
        }
        return true;
      }
    }
  }
  return false;
}

bool ThreadQueue::holdsAnything() const {
  return messageCount.load(std::memory_order_acquire) != 0 ||
         taskCount.load(std::memory_order_acquire) != 0;
}

void Push(ThreadQueue& queue, const Msg& msg) { queue.queueAndWake(queue.posted, msg); }

namespace {

// A DDE initiate to every process goes to this process's top-level
// windows; which those are is asked outside the lock.
void deliverBroadcast(const PostDatagram& post) {
  ProcessState& p = Process();
  std::vector<WindowHandle> windows;
  {
    std::lock_guard lock(p.mutex);
    for (const auto& entry : p.windows) windows.push_back(entry.first);
  }
  std::erase_if(windows, [](WindowHandle w) { return !dde_internal::IsTopLevel(w); });
  for (WindowHandle window : windows) {
    std::shared_ptr<ThreadQueue> owner;
    {
      std::lock_guard lock(p.mutex);
      auto it = p.windows.find(window);
      if (it == p.windows.end()) continue;
      owner = HoldLocked(*it->second->owner);
    }
    if (owner == nullptr) continue;
    Push(*owner, Msg{window, post.message, static_cast<WParam>(post.wParam),
                     static_cast<LParam>(post.lParam), GetTickCount(), true});
  }
}

void deliverFromChannel(const PostDatagram& received) {
  PostDatagram post = received;
  if (post.target == dde_internal::kBroadcastTarget) {
    if (post.message == WM_DDE_INITIATE) deliverBroadcast(post);
    return;
  }
  // A DDE block is taken before the message is queued: the sender's copy
  // goes soon after.
  if (dde_internal::NeedsTranslation(post.message) &&
      !dde_internal::TakeIncoming(post.sender, post.message, &post.lParam)) {
    return;
  }
  ProcessState& p = Process();
  std::shared_ptr<ThreadQueue> owner;
  {
    std::lock_guard lock(p.mutex);
    auto it = p.windows.find(post.target);
    if (it != p.windows.end()) owner = HoldLocked(*it->second->owner);
  }
  if (owner == nullptr) {
    // Destroyed or never ours: dropped, with the block it brought.
    if (dde_internal::CarriesBlock(post.message)) {
      GlobalFree(GlobalFromHandleValue(static_cast<uint32_t>(post.lParam)));
    }
    return;
  }
  Push(*owner, Msg{post.target, post.message, static_cast<WParam>(post.wParam),
                   static_cast<LParam>(post.lParam), GetTickCount(), true});
}

}  // namespace

ThreadQueue::SpinOutcome ThreadQueue::spinBeforeSleep(
    int timeoutMs, pollfd* fds, size_t fdCount, std::chrono::steady_clock::time_point* started,
    std::chrono::steady_clock::time_point* lastLook) {
  // A hosted thread never comes here: its waits do not block (service).
  if (spinChecks.empty() && !postsComeSoon && !replyDue) return SpinOutcome::kNoSpin;
  uint32_t budget = spinWindow.next(SpinMicroseconds());
  if (budget == 0) return SpinOutcome::kNoSpin;
  // A due reply is spun for longer than the window may grow: a peer that
  // answered late once (its processor taken for a while) would otherwise
  // pull the window to its floor, the next replies would find this thread
  // asleep, its wake-up would make them late in turn, and the link would
  // stay in that slow step for good. A thread whose last due reply came
  // after such a spin (a long search) spins for the ceiling only.
  const uint32_t dueBudget = dueReplyLate ? kSpinCeilingMicroseconds : kDueSpinMicroseconds;
  const bool dueSpin = replyDue && budget < dueBudget;
  if (dueSpin) {
    budget = timeoutMs > 0 ? std::min<uint32_t>(dueBudget, static_cast<uint32_t>(timeoutMs) * 1000)
                           : dueBudget;
  }
  *started = std::chrono::steady_clock::now();
  const auto deadline = *started + std::chrono::microseconds(budget);
  auto lastYield = *started;
  auto now = *started;
  for (unsigned round = 1;; ++round) {
    // A look at the clock costs about as much as a look at the rings and
    // the queue together: it is taken every few rounds (the first round
    // has the start's), which moves the window's end, the yields and the
    // descriptor looks by a few hundred nanoseconds at most and has the
    // spin see its work that much sooner.
    if (round % kRoundsPerClockLook == 0) now = std::chrono::steady_clock::now();
    *lastLook = now;
    if (now - lastYield >= kSpinYield || now - lastSharedYield < kSharedYieldMemory) {
      ::sched_yield();
      // `now` may be a few rounds old, which adds a few hundred nanoseconds.
      auto yielded = std::chrono::steady_clock::now();
      if (yielded - now < kYieldRanAnother || !yieldRanAnother()) {
        sharedYieldsInRow = 0;
      } else {
        lastSharedYield = yielded;
        ++sharedYieldsInRow;
        if ((sharedYieldsInRow >= kSharedYieldsBeforeHop || yielded - now >= kYieldRanLong) &&
            yielded - lastHop >= kHopInterval) {
          hopToAnotherProcessor();
          yielded = lastHop = std::chrono::steady_clock::now();
        }
      }
      now = lastYield = yielded;
      *lastLook = now;
    }
    if (now - lastDescriptorLook >= kDescriptorLook) {
      // A datagram from another process (a peer's wake-up, a post of any
      // other program) reaches no spin check: the descriptors are looked
      // at now and then rather than the rest of the window spun before the
      // poll sees them.
      lastDescriptorLook = now;
      if (::poll(fds, fdCount, 0) > 0) return SpinOutcome::kDescriptorReady;
    }
    atWaitPoint(*this, WaitPoint::kSpinning, timeoutMs);
    if (queuedCount.load(std::memory_order_acquire) != lookedAt || runSpinChecks()) {
      if (replyDue) dueReplyLate = false;
      return SpinOutcome::kFoundWork;
    }
    if (now >= deadline) break;
    RelaxProcessor();
  }
  atWaitPoint(*this, WaitPoint::kSpinEnded, timeoutMs);
  if (dueSpin) dueReplyLate = true;
  return dueSpin ? SpinOutcome::kDueRanOut : SpinOutcome::kRanOut;
}

bool ThreadQueue::yieldRanAnother() {
  const long now = InvoluntarySwitches();
  if (now < 0) return true;
  // A yield that hands the processor over is an involuntary switch; the
  // first long yield has nothing to compare with and counts.
  const long before = std::exchange(involuntarySwitchesSeen, now);
  return before < 0 || now != before;
}

void ThreadQueue::hopToAnotherProcessor() {
  sharedYieldsInRow = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int here = ::sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
      CPU_COUNT(&allowed) < 2 || !CPU_ISSET(here, &allowed)) {
    return;
  }
  // Another of the processors the thread may use, at random: the threads
  // that shared this one then seldom move to the same one, and one that
  // finds its new processor taken moves on at its next hop.
  hopSeed = hopSeed * 6364136223846793005ull + 1442695040888963407ull + thread;
  int pick = static_cast<int>((hopSeed >> 33) % static_cast<uint64_t>(CPU_COUNT(&allowed) - 1));
  int target = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && target < 0; ++cpu) {
    if (cpu != here && CPU_ISSET(cpu, &allowed) && pick-- == 0) target = cpu;
  }
  if (target < 0) return;
  // The thread is moved there at once and then may use them all again,
  // where it stays until the scheduler moves it: its affinity is as before.
  cpu_set_t there;
  CPU_ZERO(&there);
  CPU_SET(target, &there);
  if (::sched_setaffinity(0, sizeof there, &there) != 0) return;
  ++hops;
  (void)::sched_setaffinity(0, sizeof allowed, &allowed);
}

bool ThreadQueue::runSpinChecks() {
  // Every check looks in the round that finds work: a wait serving several
  // links then learns of all those whose bytes came, and handles them in
  // its usual order rather than the first check's link alone first.
  bool found = false;
  for (size_t i = 0; i < spinChecks.size(); ++i) {
    SpinCheckEntry& entry = spinChecks[i];
    if (!entry.check()) continue;
    found = true;
    if (entry.work) entry.workDue = spinWorkDue = true;
  }
  return found;
}

bool ThreadQueue::giveSleepNotices(bool goingToSleep) {
  bool found = false;
  for (size_t i = 0; i < spinChecks.size(); ++i) {
    SpinCheckEntry& entry = spinChecks[i];
    if (!entry.notice || !entry.notice(goingToSleep)) continue;
    found = true;
    if (entry.work) entry.workDue = spinWorkDue = true;
  }
  return found;
}

void ThreadQueue::runDueSpinWork() {
  // The work may add or remove checks (a link that ends takes its own
  // away), so each round looks for the next due entry afresh and runs a
  // copy of its work, which outlives its entry.
  while (spinWorkDue) {
    spinWorkDue = false;
    for (SpinCheckEntry& entry : spinChecks) {
      if (!entry.workDue) continue;
      entry.workDue = false;
      spinWorkDue = true;  // another round looks for the rest
      const MessageLoop::SpinWork work = entry.work;
      work();
      break;
    }
  }
}

size_t ThreadQueue::fillPollSet(pollfd* fds) {
  const int channelFd = Process().channelFd.load(std::memory_order_acquire);
  size_t n = 0;
  fds[n++] = pollfd{wakeFd, POLLIN, 0};
  if (channelFd >= 0) fds[n++] = pollfd{channelFd, POLLIN, 0};
  for (const FdWatch& w : watches) fds[n++] = pollfd{w.fd, w.events, 0};
  return n;
}

std::vector<pollfd> ThreadQueue::pollSet() {
  std::vector<pollfd> fds(2 + watches.size());
  fds.resize(fillPollSet(fds.data()));
  return fds;
}

namespace {

// A list of a size fixed when it is made, on the stack up to N entries:
// every wait makes its descriptor list and a copy of the watches, which
// hold a handful of entries, and a wait should not cost an allocation.
template <typename T, size_t N>
class ShortList {
 public:
  explicit ShortList(size_t size) : size_(size) {
    if (size > N) heap_.resize(size);
  }
  T* data() { return size_ > N ? heap_.data() : stack_; }
  T& operator[](size_t i) { return data()[i]; }

 private:
  size_t size_;
  T stack_[N] = {};
  std::vector<T> heap_;
};

constexpr size_t kShortWatchList = 6;

}  // namespace

void ThreadQueue::service(int timeoutMs, bool inputWanted, bool lookWhenDue) {
  ProcessState& p = Process();
  if (host != nullptr) {
    // The host runs its own events (and waits in its loop); the poll below
    // then only looks.
    host->wait(pollSet(), timeoutMs, inputWanted);
    timeoutMs = 0;
  }
  const size_t watchCount = watches.size();
  // The callbacks as the wait found them (callbacks may change watches),
  // named by address: a wait without a ready watch, the usual one, then
  // moves no reference counts.
  ShortList<const FdWatch::Callback*, kShortWatchList> watched(watchCount);
  for (size_t i = 0; i < watchCount; ++i) watched[i] = watches[i].callback.get();
  ShortList<pollfd, kShortWatchList + 2> fds(watchCount + 2);
  const size_t fdCount = fillPollSet(fds.data());
  size_t firstWatch = fdCount - watchCount;
  bool channelOpen = firstWatch > 1;

  // The spin comes before the decision and changes nothing of it: what
  // lands after the spin's last look is seen by the decision or finds
  // `sleeping` set, as without a spin.
  std::chrono::steady_clock::time_point spinStart;
  std::chrono::steady_clock::time_point spinLook;
  SpinOutcome spin = SpinOutcome::kNoSpin;
  if (timeoutMs != 0) {
    spin = spinBeforeSleep(timeoutMs, fds.data(), fdCount, &spinStart, &spinLook);
  } else if (host == nullptr) {
    // A look that does not wait (PeekMessage in a long piece of work) sees
    // what a peer left in memory as a wait's spin would.
    runSpinChecks();
  }
  if (spin == SpinOutcome::kFoundWork || spin == SpinOutcome::kDescriptorReady) timeoutMs = 0;
  const bool mayBlock = timeoutMs != 0;
  // The notices come after the spin and before the decision: a check that
  // finds work in them queues a message, which the decision sees.
  const bool noticed = mayBlock && !spinChecks.empty();
  // Work found for a check's own work has queued nothing for the decision to
  // see: the wait then does not sleep. It may have been found by the
  // notices, or before this wait by one it is nested in (a watch's callback
  // or another check's work runs before that wait runs the work).
  if (noticed) giveSleepNotices(true);
  if (spinWorkDue) timeoutMs = 0;
  if (mayBlock) {
    atWaitPoint(*this, WaitPoint::kBeforeDecision, timeoutMs);
    std::lock_guard lock(mutex);
    // Whatever was queued since the owner last looked (or a task not yet
    // run) is handled now rather than slept on.
    if (timeoutMs == 0 || queuedCount != lookedAt || !tasks.empty()) {
      timeoutMs = 0;
    } else {
      sleeping = true;
    }
  }
  if (mayBlock) atWaitPoint(*this, WaitPoint::kBeforePoll, timeoutMs);
  int ready = 0;
  // A spin that found work has looked at the clock a few rounds ago at
  // most: that look serves the descriptors' rule below (the work waits for
  // no second one).
  const auto beforePoll =
      spin == SpinOutcome::kFoundWork ? spinLook : std::chrono::steady_clock::now();
  // Work found in memory soon after a look at the descriptors is done
  // without another: the next wait's spin looks again once the last look
  // is kDescriptorLook old.
  const bool lookMayWait =
      spin == SpinOutcome::kFoundWork || (lookWhenDue && timeoutMs == 0 && host == nullptr);
  if (!lookMayWait || beforePoll - lastDescriptorLook >= kDescriptorLook) {
    ready = ::poll(fds.data(), fdCount, timeoutMs);
    lastDescriptorLook = timeoutMs == 0 ? beforePoll : std::chrono::steady_clock::now();
  }
  if (mayBlock) {
    atWaitPoint(*this, WaitPoint::kAfterPoll, timeoutMs);
    std::lock_guard lock(mutex);
    sleeping = false;
  }
  if (noticed) giveSleepNotices(false);
  if (timeoutMs != 0) {
    // The thread slept: how soon the work came sets the next window (when
    // the whole window was spun) and whether a thread without spin checks
    // spins for its posts next time.
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - (spin == SpinOutcome::kRanOut ? spinStart : beforePoll));
    if (spin == SpinOutcome::kRanOut) {
      spinWindow.afterSleep(SpinMicroseconds(), static_cast<uint64_t>(waited.count()), ready > 0);
    }
    postsComeSoon = ready > 0 && waited.count() <= kSpinCeilingMicroseconds;
  }
  if (ready > 0) {
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      ssize_t ignored = ::read(wakeFd, &count, sizeof count);
      (void)ignored;
    }
    if (channelOpen && fds[1].revents != 0) {
      // One thread drains at a time, so that posts keep their order; a
      // thread that finds the channel busy leaves it to the one draining.
      std::unique_lock<std::mutex> draining(p.drainMutex, std::try_to_lock);
      if (draining.owns_lock()) p.channel.drain(deliverFromChannel);
    }
    for (size_t i = firstWatch; i < fdCount; ++i) {
      if (fds[i].revents == 0) continue;
      // Called only while still watched, and held through the call, which
      // may unwatch it.
      std::shared_ptr<FdWatch::Callback> callback;
      for (const FdWatch& current : watches) {
        if (current.callback.get() == watched[i - firstWatch]) callback = current.callback;
      }
      if (callback) (*callback)(fds[i].fd, fds[i].revents);
    }
  }
  runDueSpinWork();

  // The tasks queued by now run one at a time, each taken from the queue
  // only as it runs: a task that runs a loop of its own (a modal dialog, a
  // wait that serves calls) finds the ones behind it there, as a nested
  // loop finds the messages behind the one it was called for. Tasks these
  // queue wait for the next service, so that a task that queues another
  // cannot hold the thread here.
  size_t due = 0;
  if (taskCount.load(std::memory_order_relaxed) != 0) {
    std::lock_guard lock(mutex);
    due = tasks.size();
  }
  for (; due > 0; --due) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (tasks.empty()) break;  // a nested loop ran the rest
      task = std::move(tasks.front());
      tasks.pop_front();
      taskCount.fetch_sub(1, std::memory_order_relaxed);
    }
    task();
  }
}

std::shared_ptr<WindowRecord> FindWindowRecord(WindowHandle window) {
  ProcessState& p = Process();
  std::lock_guard lock(p.mutex);
  auto it = p.windows.find(window);
  if (it == p.windows.end()) return nullptr;
  return it->second;
}

void ForgetWindowLocked(WindowHandle window) {
  ProcessState& p = Process();
  p.windows.erase(window);
  // A window of this process alone has no entry. A shared table that
  // cannot be opened now keeps the entry until this process ends; other
  // processes then no longer find it alive.
  if (window < WindowTable::kFirstProcessOnly) (void)WindowTable::remove(window);
}

}  // namespace norvane::loop_internal
