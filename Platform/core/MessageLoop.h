#pragma once
// Message loops. Each thread that calls these has its own queue of posted
// messages, timers, watched descriptors and tasks; one implementation serves
// every thread that is not a Qt UI thread. The usual loop:
//
//   Msg msg;
//   while (GetMessage(&msg, 0, 0, 0) > 0) {
//     TranslateMessage(&msg);
//     DispatchMessage(&msg);
//   }
//   return static_cast<int>(msg.wParam);  // the code of PostQuitMessage
//
// Order of retrieval: posted messages (oldest first) that pass the filters,
// then the quit message once PostQuitMessage was called (whatever the
// filters), then due timers. Tasks, watch callbacks and posts arriving from
// other processes are handled inside GetMessage and PeekMessage, whatever
// their filters.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/core/LoopHost.h"
#include "Platform/core/PlatformStatus.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

// Waits for the next message that passes the filters: window 0 for all of
// the thread's windows and thread messages, kThreadMessagesOnly, or one
// window of this thread; first = last = 0 for all numbers, else the range
// [first, last]. Returns 1 for a message, 0 for the quit message (its wParam
// holds the exit code), -1 when window is not one of this thread's.
int GetMessage(Msg* msg, WindowHandle window, uint32_t first, uint32_t last);

// As GetMessage without waiting: false when nothing passes the filters.
// flags kPeekRemove takes the message out of the queue, kPeekNoRemove
// leaves it there.
bool PeekMessage(Msg* msg, WindowHandle window, uint32_t first, uint32_t last, unsigned flags);

// The thread's LoopHost translates keys into characters (the UI thread);
// without one there is no translation and the result is false.
bool TranslateMessage(const Msg* msg);

// Calls the procedure of the message's window (on this thread) and returns
// its result; 0 for a thread message.
LResult DispatchMessage(const Msg* msg);

// True while the calling thread's window procedure runs for a message that
// DispatchMessage took from a post of another process; false inside a
// SendMessage made meanwhile. Lets a window refuse private messages whose
// parameters only mean something inside this process.
bool InMessageFromOtherProcess();

// Queues a message for a window of any thread of this process or of another
// process of the user (through its post socket), or, with window 0, for the
// calling thread. A window that is unknown, destroyed or whose process has
// ended gets nothing and the result is still kPlatformOk. kPlatformQueueFull
// when the other process's socket queue is full; never blocks.
[[nodiscard]] PlatformStatus PostMessage(WindowHandle window, uint32_t message, WParam wParam,
                                         LParam lParam);

// PostMessage for a window of this process, or window 0, where a post
// cannot fail (an unknown or destroyed window gets nothing): a failure is a
// soft assertion, not a status for the caller to handle.
void PostLocalMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Queues a thread message (window 0) for a thread of this process that has
// a queue (it has called a loop function, or MessageLoop::attachCurrentThread).
[[nodiscard]] PlatformStatus PostThreadMessage(ThreadId thread, uint32_t message, WParam wParam,
                                               LParam lParam);

// Makes GetMessage return 0 with code as wParam once no posted message that
// passes its filters is left.
void PostQuitMessage(int code);

// Starts (or restarts) a timer: kMsgTimer with wParam id every intervalMs
// (at least 10 ms). window must be one of this thread's, or 0 for a thread
// timer, whose id is chosen here. Returns the timer's id, 0 on failure.
TimerId SetTimer(WindowHandle window, TimerId id, uint32_t intervalMs);
bool KillTimer(WindowHandle window, TimerId id);

// The message number for a name, in [kMsgRegisteredFirst, kMsgRegisteredLast],
// the same in every process of the user for the same name (ASCII case
// ignored). 0 when the name is empty, too long or the table is full.
uint32_t RegisterWindowMessage(const char* name);
// The name a registered number was given (as first spelt); false for a
// number no name has.
bool RegisteredMessageName(uint32_t number, std::string* name);

ThreadId GetCurrentThreadId();

// The shortest spin of a wait with spin checks before it sleeps (each
// thread's window grows from it up to kSpinCeilingMicroseconds when its
// work keeps coming soon after it fell asleep: Platform/core/SpinWindow.h).
// A link's request and its reply each take a few to a few tens of
// microseconds of work on the other side; a thread that sleeps at once pays
// a wake-up of its own on top (tens of microseconds more on a loaded
// machine). With the link benchmark, spins of 20 to 100 us all about double
// the round trips of one request at a time; 50 us also covers the engine's
// work on a short search, so that its reply too comes within the spin.
inline constexpr uint32_t kDefaultSpinMicroseconds = 50;

// One round of a busy wait: tells the processor so (a pause on x86, which
// spends less power and leaves more to the core's other thread; a yield
// elsewhere).
void RelaxProcessor();

class MessageLoop {
 public:
  using FdCallback = std::function<void(int fd, short revents)>;

  // Creates the calling thread's queue if it has none; returns its id.
  static ThreadId attachCurrentThread();

  // Calls callback on this thread, from inside its GetMessage/PeekMessage,
  // while fd is ready for events (poll flags, POLLIN by default). The
  // callback must unwatch an fd that reports POLLHUP, POLLERR or POLLNVAL.
  // A second watch of the same fd replaces the first.
  [[nodiscard]] static PlatformStatus watchFd(int fd, FdCallback callback,
                                              short events = 0x001 /*POLLIN*/);
  static void unwatchFd(int fd);

  // Runs task on the given thread, from inside its GetMessage/PeekMessage,
  // tasks in the order posted. kPlatformNotFound for a thread without queue.
  [[nodiscard]] static PlatformStatus postTask(ThreadId thread, std::function<void()> task);

  // A look the calling thread takes, with no lock held, while it spins for a
  // short time before it sleeps in its poll: true when it found work and
  // queued a message for it (which ends the wait). A link whose peer answers
  // within microseconds gets its reply without the peer's wake-up having to
  // wake a sleeping thread. A thread with no spin check, or with a host,
  // never spins. Returns the check's id (0 for an empty check).
  // REQUIRES: add and remove on the thread whose waits run the check; a
  // check neither adds nor removes checks.
  // A wait that does not block (PeekMessage) runs each check once instead.
  using SpinCheck = std::function<bool()>;
  static uint32_t addSpinCheck(SpinCheck check);
  // With a notice besides: the wait calls notice(true) just before it may
  // sleep in its poll, after its spin, and notice(false) once it is back
  // from that poll. A link marks its side asleep in the first call and then
  // looks at its rings once more, returning true when it found work and
  // queued a message for it (the wait then does not sleep); in the second
  // it marks its side awake again. Only a wait that sleeps in the thread's
  // own poll gives notices, never one of a thread with a host.
  using SleepNotice = std::function<bool(bool goingToSleep)>;
  static uint32_t addSpinCheck(SpinCheck check, SleepNotice notice);
  // With the work the check finds done by the wait itself rather than
  // through a message it queues: a check (or a notice before a sleep) that
  // returns true has found work for `work` and queued nothing; the wait
  // then does not sleep, and calls `work` once before it returns, where it
  // runs its watches' callbacks (outside the walk of the checks, so work
  // may add and remove checks). A link whose peer's bytes arrive in the
  // spin goes to its handler at once, without a message posted to its own
  // window, looked up and dispatched.
  using SpinWork = std::function<void()>;
  static uint32_t addSpinCheck(SpinCheck check, SleepNotice notice, SpinWork work);
  static void removeSpinCheck(uint32_t id);
  // How long a wait with spin checks spins at least before it sleeps, the
  // floor of each thread's spin window (kDefaultSpinMicroseconds, 0 on a
  // machine with one processor, where the peer cannot run while this thread
  // spins: 0 means no spin at all). For every thread.
  static void setSpinMicroseconds(uint32_t microseconds);
  static uint32_t spinMicroseconds();

  // Whether the calling thread waits for a reply that is due (a request of
  // its own has gone out, or a peer's answer is on its way through it):
  // while set, each wait of the thread that may sleep spins for a few
  // milliseconds first (for kSpinCeilingMicroseconds after such a spin ran
  // out, until a due reply comes in the spin again), with spin checks or
  // without, whatever its spin window learnt from earlier waits, so that
  // one slow reply does not leave the next ones to a thread that sleeps at
  // once and must be woken. Such a spin teaches the window nothing and
  // ends with the wait's timeout. The wait still sleeps once the spin is
  // over, and never spins without a spin time (setSpinMicroseconds(0)) or
  // with a host. Returns the previous setting.
  // REQUIRES: the calling thread's own waits.
  static bool setReplyDue(bool due);

  // From now on SIGTERM and SIGHUP do not end the process but reach the
  // calling thread's loop: kMsgEndSession (wParam 1, lParam the signal) is
  // posted to each of the thread's windows, or as a thread message when it
  // has none. The program then flushes what it must and ends itself.
  // Only one thread may watch: kPlatformExists for a second one.
  [[nodiscard]] static PlatformStatus watchSessionEnd();

  // Runs the calling thread's loop inside host's event loop from now on
  // (null: back to the own poll loop). The host must outlive its use.
  static void setHost(LoopHost* host);

  // Queues a keyboard or mouse message for a window of the calling thread:
  // it is retrieved after the posted messages waiting (as input comes after
  // posts). kPlatformNotFound for a window of another thread.
  [[nodiscard]] static PlatformStatus postInput(const Msg& msg);

  // Waits at most timeoutMs until a message may be waiting for the calling
  // thread: a post, a due timer, a task or a watched descriptor (input
  // counts only when inputWanted; a host then keeps its user input back).
  // Returns at once when a posted message or the quit message is waiting.
  // Handles what arrived as GetMessage does, retrieving nothing.
  static void waitForMessages(uint32_t timeoutMs, bool inputWanted);

  // Whether a keyboard or mouse message waits in the calling thread's
  // queue. Only looks: nothing arrived is handled (a host asks it as its
  // toolkit is about to paint, since a paint message comes only once the
  // input before it is gone).
  static bool inputWaiting();

  // Milliseconds until the calling thread's next timer is due (0 when one
  // is due), -1 when it has none.
  static int nextTimerDue();

  // What a wait of the calling thread watches: its wake descriptor, the
  // post channel and its fd watches. For a host that waits in its own loop.
  static std::vector<pollfd> pollSet();
};

}  // namespace norvane
