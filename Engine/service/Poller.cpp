#include "Engine/service/Poller.h"

#include <algorithm>

#include "Engine/service/Pollable.h"
#include "Engine/service/PollableItem.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/SharedMemory.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"

namespace norvane::engine {

Poller::Poller(Clock clock) : clock_(clock ? std::move(clock) : Clock(&GetCoarseTickCount)) {
  lastLogRefresh_ = clock_();
}

Poller::~Poller() {
  destroy();
  for (PollableItem* item = head_; item != nullptr; item = item->next_) item->previous_ = nullptr;
  while (head_ != nullptr) removeItem(head_);
}

Poller& ThePoller() {
  static Poller poller;
  return poller;
}

bool Poller::create(std::string* errorText) {
  RegisterClassOnce({kPollerWindowClass, &Poller::windowProc, 1});
  CreateWindow(kPollerWindowClass, "", this);
  if (window_ == 0 || SetTimer(window_, kPollerTimerId, kPollerTimerMs) == 0) {
    *errorText = "Could not create poller window.";
    destroy();
    return false;
  }
  return true;
}

void Poller::destroy() {
  if (window_ == 0) return;
  const WindowHandle window = window_;
  SetWindowData(window, 0, 0);
  KillTimer(window, kPollerTimerId);
  DestroyWindow(window);
  window_ = 0;
  pollPosted_ = false;
}

PollableItem* Poller::createItem(Pollable* owner) {
  auto* item = new ActualPollableItem(this, owner);
  item->previous_ = tail_;
  if (tail_ != nullptr)
    tail_->next_ = item;
  else
    head_ = item;
  tail_ = item;
  return item;
}

void Poller::removeItem(PollableItem* item) {
  const bool listed = item == head_ || item->previous_ != nullptr;
  if (!listed) return;
  if (item->previous_ != nullptr)
    item->previous_->next_ = item->next_;
  else
    head_ = item->next_;
  if (item->next_ != nullptr)
    item->next_->previous_ = item->previous_;
  else
    tail_ = item->previous_;
  item->next_ = item->previous_ = nullptr;
}

size_t Poller::itemCount() const {
  size_t count = 0;
  for (PollableItem* item = head_; item != nullptr; item = item->next_) ++count;
  return count;
}

// A failed post leaves pollPosted_ clear, so the next request posts again.
void Poller::postPoll() {
  if (pollPosted_ || window_ == 0) return;
  if (PostMessage(window_, kMsgPoll, 0, 0) == kPlatformOk) pollPosted_ = true;
}

void Poller::requestPoll(bool urgent) {
  const int needed = urgent ? 2 : 1;
  if (pollLevel_ >= needed) return;
  if (!polling_) postPoll();
  pollLevel_ = needed;
}

void Poller::requestClientRun() {
  if (clientsRunnable_) return;
  if (!polling_) postPoll();
  clientsRunnable_ = true;
}

void Poller::pollNow(bool urgent) {
  if (polling_) {
    requestPoll(urgent);
    return;
  }
  pollLevel_ = std::max(pollLevel_, urgent ? 2 : 1);
  poll();
}

void Poller::poll() {
  const bool outer = !polling_;
  polling_ = true;
  pollTime_ = clock_();
  pollOnce();
  if (!outer) return;
  polling_ = false;
  // What was asked for while it ran and is left (a pass, a clients' round)
  // comes with the next turn of the loop.
  if (pollLevel_ != 0 || clientsRunnable_) postPoll();
}

void Poller::pollOnce() {
  pollPosted_ = false;
  const int level = pollLevel_;
  if (level > 1 || clientsRunnable_) noteActivity();
  if (level != 0) pollPass();
  if (clientsRunnable_) {
    runClients();
    // What the round queued (a reply wanting the ring) is written in this
    // poll, not one turn of the loop later: the peer waits for it. The
    // poll its request posted still comes, and finds little to do.
    if (pollLevel_ != 0) pollPass();
  }
  busyFlushStep();
  if (pollLevel_ > 1 || clientsRunnable_ || !idle_ || !quietTick_ || !idleWork_.pending ||
      !idleWork_.pending())
    return;
  idleWork_.step();
  if (idleWork_.pending()) postPoll();
}

void Poller::pollPass() {
  const uint32_t now = this->now();
  if (now - lastLogRefresh_ > kLogRefreshMs) {
    lastLogRefresh_ = now;
    if (logRefresh_) logRefresh_();
  }
  pollLevel_ = 0;
  // Handling an item can destroy it, so the next one is taken first.
  PollableItem* next = nullptr;
  for (PollableItem* item = head_; item != nullptr; item = next) {
    next = item->next_;
    if (item->dead()) {
      if (Pollable* owner = item->owner())
        owner->destroy();  // takes its item along
      else
        delete item;
      continue;
    }
    // Once a handler has marked the item dead, the rest wait for its end.
    // The pass's one look at the clock serves every item: a timer that
    // falls due while a handler runs is met by the next pass.
    if (item->timerDue(now)) item->handleTimeout();
    if (!item->dead() && item->readable() && !item->suspended()) {
      noteActivity();
      item->handleReadable();
    }
    if (!item->dead() && item->error()) item->handleError();
    if (!item->dead() && item->writable() && item->wantsWrite()) {
      noteActivity();
      item->handleWritable();
    }
  }
}

// A pass that is not urgent still reads commands (reading resumed once the
// clients caught up) and writes replies (room in a ring): that is no idle
// time, whatever level the poll came with.
void Poller::noteActivity() {
  idle_ = false;
  activeSinceTick_ = true;
}

void Poller::runClients() {
  clientsRunnable_ = false;
  if (clients_ == nullptr || clients_->empty()) return;
  if (running_) {
    runAgain_ = true;  // the running round goes once more
    return;
  }
  running_ = true;
  do {
    runAgain_ = false;
    clients_->runRound();
    clients_->removeDead();
  } while (runAgain_);
  running_ = false;
  noteActivity();  // a wait inside the round may have let a tick find it quiet
  if (polling_) pollTime_ = clock_();
}

// Runs after every poll and tick, so that neither a stream of commands
// (which keeps the engine from idling) nor a quiet loop delays it.
void Poller::busyFlushStep() {
  if (!busyFlush_.pending) return;
  if (!busyFlushing_ && !busyFlush_.pending()) {
    writtenSeen_ = false;
    return;  // nothing written: no look at the clock
  }
  const uint32_t now = this->now();
  if (!busyFlushing_) {
    if (!writtenSeen_) {
      writtenSeen_ = true;
      writtenSince_ = now;
    }
    if (now - writtenSince_ < kBusyFlushMs) return;
    busyFlushing_ = true;
  }
  if (busyFlush_.step()) {
    busyFlushing_ = false;
    writtenSeen_ = false;
  } else {
    postPoll();  // the next slice after the messages that wait
  }
}

bool Poller::someTimerDue() const {
  const uint32_t now = clock_();
  for (PollableItem* item = head_; item != nullptr; item = item->next_) {
    if (!item->dead() && item->timerDue(now)) return true;
  }
  return false;
}

void Poller::tick() {
  // The tick that follows activity marks the engine idle all the same (so
  // that the steps start on the next one), but a poll in between waits for
  // that next one: it may come a moment after a command, with the next
  // command on its way.
  quietTick_ = !activeSinceTick_;
  activeSinceTick_ = false;
  if (someTimerDue()) {
    pollLevel_ = 2;
    if (window_ != 0)
      SendMessage(window_, kMsgPoll, 0, 0);
    else
      poll();
  } else if (!idle_) {
    idle_ = true;  // the first quiet tick only marks the engine idle
  } else if (idleWork_.pending && idleWork_.pending()) {
    postPoll();
  }
  busyFlushStep();
  ++ticks_;
  if ((ticks_ - 1) % kTicksPerFlushRound == 0) flushRound();
}

// Looks at one fifteenth of the open files: a file used since its last look
// is only marked unused; one written and not used since is flushed.
void Poller::flushRound() {
  ++flushRounds_;
  uint32_t number = 0;
  for (OsFile* file = OsFile::listHead(); file != nullptr; file = file->next_, ++number) {
    if (number % kFlushRoundParts != flushRounds_ % kFlushRoundParts) continue;
    if (file->used_) {
      file->used_ = false;
    } else if (file->dirty_) {
      file->dirty_ = false;
      OsFile::flush(file);
    }
  }
}

bool Poller::queryEndSession() {
  platform::SharedMemory mapping;
  if (mapping.open(clientMapping_.c_str(), platform::SharedMemory::Access::kReadOnly) ==
      platform::kErrorFileNotFound) {
    EngineLogPrintf(1, 0, "WM_QUERYENDSESSION: Norvane not running, so OK to finish.");
    return true;
  }
  // Any mapping of that name, even one we may not open, is a running client.
  mapping.close();
  EngineLogPrintf(1, 0, "WM_QUERYENDSESSION: Norvane still running, so please don't finish.");
  return false;
}

void Poller::runShutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  for (auto& step : shutdownSteps_) step();
  for (OsFile* file = OsFile::listHead(); file != nullptr; file = file->next_) {
    file->dirty_ = false;
    OsFile::flush(file);
  }
}

LResult Poller::windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  auto* poller = BindWindowObject(window, message, lParam, &Poller::window_);
  if (poller == nullptr || message == kMsgNcCreate)
    return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgDestroy:
      KillTimer(window, kPollerTimerId);
      break;
    case kMsgQueryEndSession:
      return poller->queryEndSession() ? 1 : 0;
    case kMsgEndSession:
      EngineLogPrintf(1, 0, "WM_ENDSESSION(%d,%d)", static_cast<int>(wParam),
                      static_cast<int>(lParam));
      // The loop ends once the messages already posted are delivered; the
      // shutdown steps run after it.
      PostQuitMessage(0);
      break;
    case kMsgTimer:
      if (wParam == kPollerTimerId) poller->tick();
      break;
    case kMsgPoll:
      poller->poll();
      return 0;
    default:
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace norvane::engine
