#pragma once
// Internal state of the message loops, shared by MessageLoop.cpp, Window.cpp
// and SessionEnd.cpp; not for use outside Platform/core.
//
// Each thread that uses a loop has one ThreadQueue (created on first use,
// taken out of the process when the thread ends, after the windows the
// thread still owns have been destroyed). The
// process has one ProcessState: its windows, classes, threads and post
// channel. Lock order: ProcessState::mutex before ThreadQueue::mutex; no lock
// is held while a window procedure, task or watch callback runs.
//
// A post finds its queue under ProcessState::mutex, takes a share of it
// (Hold) and queues after the unlock: the thread that ends meanwhile leaves
// the queue to the last poster that holds it, which queues into a queue
// nobody reads any more and frees it. The wake-up is written with no lock
// held.

#include <poll.h>
#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/core/LoopHost.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/PostChannel.h"
#include "Platform/core/ShortLock.h"
#include "Platform/core/SpinWindow.h"
#include "Platform/core/Timers.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::loop_internal {

struct ThreadQueue;

struct WindowRecord {
  WindowHandle handle = 0;
  std::string className;
  WindowProc proc = nullptr;
  std::vector<intptr_t> data;
  std::vector<uint8_t> extraBytes;  // the class's extra window bytes, zeroed
  ThreadQueue* owner = nullptr;
  bool destroying = false;
};

struct ClassRecord {
  std::string name;
  WindowProc proc = nullptr;
  int dataSlots = 0;
  int extraBytes = 0;
  uint32_t icon = 0;
  uint32_t cursor = 0;
  uint32_t background = 0;
};

struct ProcessState {
  ShortLock mutex;
  pid_t pid = 0;
  std::map<WindowHandle, std::shared_ptr<WindowRecord>> windows;
  // The queues of the threads whose loops live; each is held by its thread
  // until the thread ends and takes it out (ThreadQueue::detach).
  std::map<ThreadId, ThreadQueue*> threads;
  std::vector<ClassRecord> classes;
  PostChannel channel;  // opened once, then stable until the process ends
  // The channel's descriptor (-1 while closed), set under `mutex` with
  // every open and close: a wait reads it without the lock.
  std::atomic<int> channelFd{-1};
  std::mutex drainMutex;
  // Which process owns a window of another process. A handle is never given
  // to a second window, so an entry stays true for the handle's life.
  std::unordered_map<WindowHandle, pid_t> remoteOwners;
};

struct FdWatch {
  using Callback = std::function<void(int, short)>;
  int fd = -1;
  short events = 0;
  std::shared_ptr<Callback> callback;
};

struct ThreadQueue : std::enable_shared_from_this<ThreadQueue> {
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Enters the queue in the process's threads (after it is made and held).
  void attach();
  // Takes the queue and the windows it still owns out of the process: when
  // its thread ends. Posts that found it before still queue into it.
  void detach();

  // Wakes the thread out of its wait, always. Any thread may call.
  void wake();
  // After something was queued for the thread (under `mutex`): counts it
  // and says whether the thread must be woken, which is when it waits in
  // service's poll or has a host (whose own loop may wait at any time).
  // The caller then calls wake() after releasing `mutex`.
  bool noteQueuedLocked();
  // Queues item at the back of into (posted, input or tasks) under `mutex`,
  // counts it, and after releasing `mutex` wakes the thread when
  // noteQueuedLocked says so. Any thread; REQUIRES: `mutex` not held.
  template <typename Item>
  void queueAndWake(std::deque<Item>& into, Item item) {
    bool mustWake = false;
    {
      std::lock_guard lock(mutex);
      into.push_back(std::move(item));
      if constexpr (std::is_same_v<Item, Msg>) messageCount.fetch_add(1, std::memory_order_relaxed);
      mustWake = noteQueuedLocked();
    }
    if (mustWake) wake();
  }
  // Waits up to timeoutMs (-1 without limit, 0 not at all) for something to
  // do, then does it: reads the post channel, calls ready fd watches, runs
  // tasks. REQUIRES: the owning thread.
  // With a host, the host's event loop does the waiting (inputWanted says
  // whether the caller's filters take keyboard or mouse messages).
  // With lookWhenDue, a call that does not wait polls its descriptors only
  // when the last look is a while old (GetMessage's look at a busy queue).
  void service(int timeoutMs, bool inputWanted = true, bool lookWhenDue = false);
  // Before a wait that may sleep on `fds`: spins for the thread's spin
  // window, with no lock held, until something was queued or a spin check
  // found work, or the window is over (kRanOut). A ready
  // descriptor is work too: the spin looks at them when the last look is
  // kDescriptorLookMicroseconds old. kNoSpin where the thread does not spin.
  // *started is when the spin began, *lastLook its last look at the clock
  // (when it spun at all). REQUIRES: the owning thread.
  // kFoundWork: work in memory; kDescriptorReady: a descriptor it polled;
  // kRanOut: the window was over; kDueRanOut: a spin for a due reply
  // (replyDue) was over, which says nothing of the window.
  enum class SpinOutcome { kNoSpin, kFoundWork, kDescriptorReady, kRanOut, kDueRanOut };
  SpinOutcome spinBeforeSleep(int timeoutMs, pollfd* fds, size_t fdCount,
                              std::chrono::steady_clock::time_point* started,
                              std::chrono::steady_clock::time_point* lastLook);
  // Runs every spin check once; true when one found work.
  bool runSpinChecks();
  // When the spin's processor is taken by other threads again and again:
  // moves the thread to another processor of those it may use (its
  // affinity is left as it was). Nothing when it may use only one.
  void hopToAnotherProcessor();
  // After a yield that took long: whether it ran another thread of this
  // machine rather than losing the processor to the machine itself.
  bool yieldRanAnother();
  // Gives every sleep notice: true when one found work before a sleep.
  bool giveSleepNotices(bool goingToSleep);
  // Runs the work of every check that found some for it (its entry's
  // `work`), each once, outside the walk of the checks.
  void runDueSpinWork();
  // The descriptors a wait watches: wake, post channel, fd watches.
  std::vector<pollfd> pollSet();
  // The same into room for 2 + watches.size() entries; returns how many.
  size_t fillPollSet(pollfd* fds);
  // Takes (or copies, without remove) the oldest posted message that passes
  // both filters, else the oldest such input message. REQUIRES: the owning thread.
  bool take(Msg* msg, WindowHandle window, uint32_t first, uint32_t last, bool remove);
  // True when a posted or input message or a task is queued (or a task is
  // on its way in). Any thread; takes no lock.
  bool holdsAnything() const;

  const ThreadId thread;
  const pid_t pid;
  int wakeFd = -1;

  ShortLock mutex;  // guards posted, input, tasks and the wait fields below
  std::deque<Msg> posted;
  // Keyboard and mouse messages of a host; retrieved after posted messages,
  // so characters posted by TranslateMessage come before later keys.
  std::deque<Msg> input;
  std::deque<std::function<void()>> tasks;
  // How many messages `posted` and `input` hold, changed under `mutex`
  // with them (a message in before queuedCount counts it): a look that
  // finds none takes no lock, so the owner's looks at an empty queue (a
  // wait for a reply peeks again and again) leave `mutex` to the posters.
  std::atomic<size_t> messageCount{0};
  // How many tasks are queued, counted before a task goes in and after one
  // comes out: a wait that finds 0 skips the lock (a task counted but not
  // yet in is run by the next wait, which its wake-up brings).
  std::atomic<size_t> taskCount{0};
  // The wake-up rule. A poster writes the wake descriptor only while the
  // owner sleeps (or a host may wait). The owner decides to sleep under
  // `mutex`, and only when nothing was queued since it last looked at the
  // queue, so a message queued between its look and its poll is either seen
  // by that decision or finds `sleeping` set: no wake-up is lost. The
  // poster writes after it has released every lock, so the write may come
  // after the owner's poll has already ended (its timeout, another
  // descriptor): the count it leaves ends the next poll at once, which then
  // looks at the queue, a wake-up too many and never one too few.
  // queuedCount changes under `mutex`; the owner's spin reads it without.
  std::atomic<uint64_t> queuedCount{0};  // messages and tasks ever queued
  uint64_t lookedAt = 0;                 // queuedCount when the owner last looked (owner only)
  bool sleeping = false;
  bool hosted = false;                  // `host` is set (copied here for posting threads)
  std::atomic<uint64_t> wakeWrites{0};  // writes of the wake descriptor

  // Owning thread only.
  bool quitPending = false;
  int quitCode = 0;
  TimerList timers;
  std::vector<FdWatch> watches;
  struct SpinCheckEntry {
    uint32_t id = 0;
    MessageLoop::SpinCheck check;
    MessageLoop::SleepNotice notice;  // may be empty
    MessageLoop::SpinWork work;       // may be empty
    bool workDue = false;             // the last look found work for `work`
  };
  std::vector<SpinCheckEntry> spinChecks;
  bool spinWorkDue = false;  // some entry's workDue is set
  // When the wait last polled its descriptors: a spin that finds work soon
  // after a poll leaves them for a while (ThreadQueue::service).
  std::chrono::steady_clock::time_point lastDescriptorLook{};
  // When a yield of this thread's spin last ran another thread: while it is
  // recent the spins yield at every round, as the processor is shared
  // (ThreadQueue::spinBeforeSleep).
  std::chrono::steady_clock::time_point lastSharedYield{};
  // The spin's yields that ran another thread since the last that did not,
  // when the spin last moved to another processor and how many moves it
  // made.
  unsigned sharedYieldsInRow = 0;
  // The thread's involuntary switches at its last long yield (-1: none yet):
  // a long yield ran another thread only if they moved since.
  long involuntarySwitchesSeen = -1;
  std::chrono::steady_clock::time_point lastHop{};
  uint64_t hops = 0;
  uint64_t hopSeed = 0;   // picks the processor of the next move
  SpinWindow spinWindow;  // how long the next wait spins, learnt from the last ones
  // A thread without spin checks spins for posts alone, and only while its
  // last sleep was ended by work soon after its wait began (a reply it
  // waits for, posted by the link's thread): a thread that waits long
  // between posts does not spin.
  bool postsComeSoon = false;
  // A reply is due (MessageLoop::setReplyDue): the waits spin longer than
  // the window may grow, and such spins leave the window as it is; once
  // such a spin ran out, only for the ceiling until a due reply comes in
  // the spin again (dueReplyLate).
  bool replyDue = false;
  bool dueReplyLate = false;
  std::vector<WindowHandle> windows;  // in creation order
  LoopHost* host = nullptr;
};

// The process state, reset in a forked child (which owns no window and no
// thread of its parent).
ProcessState& Process();
// The calling thread's queue, created on first use.
ThreadQueue& CurrentQueue();

// A share of a queue found in the process (its thread may end once the
// lock is released); null for a queue whose thread has let it go.
// REQUIRES: Process().mutex held.
std::shared_ptr<ThreadQueue> HoldLocked(ThreadQueue& queue);

// Queues a message for a window of this process or a thread (window 0).
// REQUIRES: the queue is held (a share of it, or Process().mutex while it
// is in the process); posts call it with the process's lock released, so
// that no thread waits on that lock for a wake-up written under it.
void Push(ThreadQueue& queue, const Msg& msg);

// Where service() stands in its wait, for tests that land a post at each
// point: in each round of its spin (with the timeout it may sleep for),
// when the spin has ended without finding work, before it decides to
// sleep, just before its poll (with the timeout it chose) and just after
// the poll.
enum class WaitPoint { kSpinning, kSpinEnded, kBeforeDecision, kBeforePoll, kAfterPoll };
using WaitHook = void (*)(ThreadQueue& queue, WaitPoint point, int timeoutMs);
// Installs the hook for every thread (null: none). Tests only.
void SetWaitHookForTests(WaitHook hook);
// Where the spins read the calling thread's involuntary switches; a test
// puts its own count in (nullptr: the thread's own again).
using SwitchCount = long (*)();
void SetSwitchCountForTests(SwitchCount count);

// The spin time of every thread's waits (MessageLoop::setSpinMicroseconds):
// the floor of each thread's spin window.
void SetSpinMicroseconds(uint32_t microseconds);
uint32_t SpinMicroseconds();

// True when the window is one of this thread's, and then its record.
std::shared_ptr<WindowRecord> FindWindowRecord(WindowHandle window);

// Drops a window from the process and the window table without any message:
// for the windows of an ending thread. REQUIRES: Process().mutex held.
void ForgetWindowLocked(WindowHandle window);

bool RangeIncludes(uint32_t first, uint32_t last, uint32_t message);

// Calls a window procedure of the calling thread with the thread's
// "from another process" mark set as given and restored afterwards; 0 for
// a window that is not the thread's.
LResult CallOwnWindow(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                      bool fromOtherProcess);

}  // namespace norvane::loop_internal
