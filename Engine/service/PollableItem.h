#pragma once
// One link's place in the poller: event flags that the link's listener
// window sets from the shared-memory wake-ups (1125 readable, 1124
// writable), the owner's wish to write, a pause of reading, a timer and the
// dead mark. The poller walks its items and calls their owners.
//
// REQUIRES: the engine's main thread.

#include <cstdint>
#include <string>

#include "Platform/core/WindowMessages.h"

namespace norvane::link {
class MemoryCommunication;
}

namespace norvane::engine {

class Poller;
class Pollable;

inline constexpr const char* kPollableItemWindowClass = "NorvaneActualPollableItem";

class PollableItem {
 public:
  PollableItem(Poller* poller, Pollable* owner) : poller_(poller), owner_(owner) {}
  virtual ~PollableItem();
  PollableItem(const PollableItem&) = delete;
  PollableItem& operator=(const PollableItem&) = delete;

  // Makes what the item needs to receive events (the listener window of an
  // ActualPollableItem) and binds it to the link's shared memory. On
  // failure *errorText says why.
  virtual bool create(link::MemoryCommunication* memory, std::string* errorText) = 0;

  void handleError();
  void handleReadable();
  void handleWritable();
  void handleTimeout();

  // Each is a no-op when its flag is set already.
  void markReadable(bool urgent);
  void markWritable();
  void markWantsWrite();
  void markDead();
  // The wake-ups the link's own spin found (bytes to read, room to write):
  // the flags set and the poll run at once (Poller::pollNow).
  void wakeNow(bool readable, bool writable);
  void clearReadable() { readable_ = false; }
  void clearWritable() { writable_ = false; }
  void clearWantsWrite() { wantsWrite_ = false; }
  void suspend() { suspended_ = true; }
  void resumeReading();

  // The timer fires once ms have passed (by the poller's clock).
  void setTimer(uint32_t ms);
  void cancelTimer() { timerDue_ = 0; }
  bool timerDue(uint32_t now) const;

  bool readable() const { return readable_; }
  bool writable() const { return writable_; }
  bool wantsWrite() const { return wantsWrite_; }
  bool suspended() const { return suspended_; }
  bool error() const { return error_; }
  bool dead() const { return dead_; }
  bool timerArmed() const { return timerDue_ != 0; }
  Pollable* owner() const { return owner_; }
  // The owner is going; the item no longer calls it.
  void forgetOwner() { owner_ = nullptr; }
  Poller* poller() const { return poller_; }

  // Place in the poller's list.
  PollableItem* next_ = nullptr;
  PollableItem* previous_ = nullptr;

 private:
  Poller* poller_;
  Pollable* owner_;
  bool readable_ = false;
  bool error_ = false;
  bool writable_ = false;
  bool wantsWrite_ = false;
  bool suspended_ = false;
  bool dead_ = false;
  uint32_t timerDue_ = 0;
};

// The item with a hidden listener window (class "NorvaneActualPollableItem")
// that receives 1124 and 1125. What the link's own spin finds comes to
// wakeNow instead, without a message.
class ActualPollableItem final : public PollableItem {
 public:
  using PollableItem::PollableItem;
  ~ActualPollableItem() override;

  bool create(link::MemoryCommunication* memory, std::string* errorText) override;
  WindowHandle window() const { return window_; }

 private:
  static LResult listenerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
  WindowHandle window_ = 0;
};

}  // namespace norvane::engine
