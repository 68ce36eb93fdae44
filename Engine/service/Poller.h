#pragma once
// The poller turns the engine's window messages into work. Wake-ups of the
// links only set flags on their items and ask for a poll; the private poll
// message (1025, at most one in the queue) walks the items and calls their
// owners, runs the clients that asked to be run and, while nothing else is
// going on, applies pending index changes in batches. A 1,000 ms timer on
// the poller's hidden window (class "NorvaneActualPoller") drives item
// timers, idle detection and the flush round of the open files.
//
// What the later parts of the engine do here (running clients, applying
// index changes, closing files at the end) reaches the poller through the
// hooks below, so that the poller does not depend on them.
//
// REQUIRES: the engine's main thread; the window, and so the poller, belongs
// to the thread that called create().

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/core/WindowMessages.h"
#include "Platform/core/WindowObject.h"

namespace norvane::engine {

class Pollable;
class PollableItem;

inline constexpr const char* kPollerWindowClass = "NorvaneActualPoller";
inline constexpr uint32_t kMsgPoll = kMsgUser + 1;  // 1025
inline constexpr TimerId kPollerTimerId = 1;
inline constexpr uint32_t kPollerTimerMs = 1000;
inline constexpr uint32_t kLogRefreshMs = 30000;
// A flush round every fourth tick visits one fifteenth of the open files.
inline constexpr uint32_t kTicksPerFlushRound = 4;
inline constexpr uint32_t kFlushRoundParts = 15;
// The client mapping whose presence keeps a session from ending.
inline constexpr const char* kClientRunningMapping = "NorvaneSNMem";

// The clients' side of the poller (the engine's circle of clients).
class ClientRunner {
 public:
  virtual ~ClientRunner() = default;
  virtual bool empty() const = 0;
  // Once around the circle: each client whose run was requested is run.
  virtual void runRound() = 0;
  // Cleans up and frees the clients that have ended.
  virtual void removeDead() = 0;
};

// Background work done while the engine is idle (pending index changes).
struct IdleWork {
  std::function<bool()> pending;  // is there any left
  std::function<void()> step;     // one bounded batch
};

// The flush of written files while work goes on: once a file has held
// unflushed writes for kBusyFlushMs, whether or not the engine falls idle,
// each poll writes one slice until the files are flushed, so that a steady
// stream of saves is on disk within a bounded time.
inline constexpr uint32_t kBusyFlushMs = 2000;
struct BusyFlush {
  std::function<bool()> pending;  // a file holds writes not flushed
  std::function<bool()> step;     // one slice; true once all are flushed
};

class Poller {
 public:
  using Clock = std::function<uint32_t()>;

  // The clock gives milliseconds (GetCoarseTickCount, a few ms behind at
  // most, unless a test moves its own): a poll reads it as it starts and after its clients' round.
  explicit Poller(Clock clock = {});
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Creates the poller window and starts its 1,000 ms timer. On failure
  // *errorText is "Could not create poller window." and nothing is left.
  bool create(std::string* errorText);
  // Destroys the window (its timer goes with it).
  void destroy();
  WindowHandle window() const { return window_; }

  // A new ActualPollableItem for the owner, at the end of the list; its
  // window is made by its create().
  PollableItem* createItem(Pollable* owner);
  // Unlinks an item (its destructor calls this).
  void removeItem(PollableItem* item);
  size_t itemCount() const;

  // Asks for a pass over the items (urgent: a link has bytes to read). While
  // a poll runs, a request posts nothing: the poll posts the next one as it
  // ends when work is left, so that a reply its own clients' round queued
  // and wrote costs no second turn of the loop.
  void requestPoll(bool urgent);
  void requestClientRun();
  // A link's wake-up found by the loop's own spin: the poll runs now, as
  // its posted message would run it, without the post and its dispatch.
  // Inside a poll (a handler's own wait) it is only asked for.
  void pollNow(bool urgent);

  void setClientRunner(ClientRunner* runner) { clients_ = runner; }
  void setIdleWork(IdleWork work) { idleWork_ = std::move(work); }
  void setBusyFlush(BusyFlush work) { busyFlush_ = std::move(work); }
  // Re-reads the log settings; called at most every 30,000 ms by a poll pass.
  void setLogRefresh(std::function<void()> refresh) { logRefresh_ = std::move(refresh); }

  // Steps run in the order added by runShutdown(), before every open file
  // is flushed to disk: applying the pending index changes, closing
  // databases.
  void addShutdownStep(std::function<void()> step) { shutdownSteps_.push_back(std::move(step)); }
  // Runs the shutdown steps, then flushes every open file. Called once the
  // main loop has ended, whatever ended it; a second call does nothing.
  void runShutdown();

  // The handlers of the poller window's messages, callable by tests.
  void poll();
  void tick();
  // The session-end check: true when the session may end.
  bool queryEndSession();
  // The mapping that check looks for: kClientRunningMapping, which every
  // client of this user makes, unless a test names one of its own.
  void setClientMappingName(std::string name) { clientMapping_ = std::move(name); }

  // Milliseconds: within a poll the time it took at its start (and again
  // after its clients' round, which may run for a slice), so that the
  // items, their timers and the flush of one poll share one look at the
  // clock; outside a poll the clock's.
  uint32_t now() const { return polling_ ? pollTime_ : clock_(); }
  bool idle() const { return idle_; }
  bool pollPosted() const { return pollPosted_; }
  int pollLevel() const { return pollLevel_; }
  uint32_t tickCount() const { return ticks_; }

 private:
  static LResult windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
  void postPoll();
  // One poll: the items' pass, the clients' round and the background steps.
  void pollOnce();
  void pollPass();
  void runClients();
  // A client served: a command read or run, a reply written.
  void noteActivity();
  bool someTimerDue() const;
  void flushRound();
  void busyFlushStep();

  Clock clock_;
  std::string clientMapping_ = kClientRunningMapping;
  WindowHandle window_ = 0;
  PollableItem* head_ = nullptr;
  PollableItem* tail_ = nullptr;
  bool running_ = false;
  bool polling_ = false;   // poll() runs
  uint32_t pollTime_ = 0;  // the clock as the running poll last read it
  bool runAgain_ = false;
  int pollLevel_ = 0;
  bool clientsRunnable_ = false;
  bool pollPosted_ = false;
  // Set by a quiet tick, cleared by activity; idle steps also need the last
  // tick to have ended a whole interval without activity (quietTick_).
  bool idle_ = false;
  bool activeSinceTick_ = false;
  bool quietTick_ = false;
  uint32_t ticks_ = 0;
  uint32_t flushRounds_ = 0;
  uint32_t lastLogRefresh_ = 0;
  ClientRunner* clients_ = nullptr;
  IdleWork idleWork_;
  BusyFlush busyFlush_;
  bool writtenSeen_ = false;  // writtenSince_ holds when writes were first seen
  uint32_t writtenSince_ = 0;
  bool busyFlushing_ = false;  // a round of slices has begun
  std::function<void()> logRefresh_;
  std::vector<std::function<void()>> shutdownSteps_;
  bool shutDown_ = false;
};

// The object behind a hidden window of the poller or of an item, kept as
// the window's creation object; on kMsgNcCreate it is kept and its member
// windowOf set to the window. Null before kMsgNcCreate.
template <typename T>
T* BindWindowObject(WindowHandle window, uint32_t message, LParam lParam,
                    WindowHandle T::*windowOf) {
  if (message == kMsgNcCreate) KeepCreationObject(window, lParam);
  T* object = CreationObject<T>(window);
  if (object != nullptr && message == kMsgNcCreate) object->*windowOf = window;
  return object;
}

// The engine's one poller.
Poller& ThePoller();

}  // namespace norvane::engine
