/*
 * Collects one link's events as flags and hands them to its owner when the poller walks its items.
 * Wake-ups come as messages to a hidden window or directly from the link's own spin; both set
 * flags and ask for a poll. The read and write flags stay set until cleared from outside, so
 * repeated wake-ups merge.
 */
#include "Engine/service/PollableItem.h"

#include "Engine/service/Pollable.h"
#include "Engine/service/Poller.h"
#include "Engine/service/shared/LinkLayout.h"
#include "Engine/service/shared/MemoryCommunication.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Platform/core/Window.h"

namespace norvane::engine {

PollableItem::~PollableItem() {
  if (poller_ != nullptr) poller_->removeItem(this);
}

void PollableItem::handleError() {
  error_ = false;
  if (owner_ != nullptr) owner_->onError();
}

void PollableItem::handleReadable() {
  if (owner_ != nullptr) owner_->onReadable();
}

void PollableItem::handleWritable() {
  if (owner_ != nullptr) owner_->onWritable();
}

void PollableItem::handleTimeout() {
  // Cleared before the call, so that a timer the owner sets in onTimeout survives.
  timerDue_ = 0;
  if (owner_ != nullptr) owner_->onTimeout();
}

void PollableItem::markReadable(bool urgent) {
  if (readable_) return;
  readable_ = true;
  poller_->requestPoll(urgent);
}

void PollableItem::markWritable() {
  if (writable_) return;
  writable_ = true;
  poller_->requestPoll(false);
}

void PollableItem::markWantsWrite() {
  if (wantsWrite_) return;
  wantsWrite_ = true;
  poller_->requestPoll(false);
}

// Only marks the item: a later pass destroys the owner, not the handler that may be running now.
void PollableItem::markDead() {
  if (dead_) return;
  dead_ = true;
  poller_->requestPoll(false);
}

void PollableItem::wakeNow(bool readable, bool writable) {
  if (readable) readable_ = true;
  if (writable) writable_ = true;
  poller_->pollNow(readable);
}

void PollableItem::resumeReading() {
  suspended_ = false;
  // Bytes that came during the pause left the flag set, and markReadable asks for nothing then.
  if (readable_) poller_->requestPoll(false);
}

void PollableItem::setTimer(uint32_t ms) {
  const uint32_t due = poller_->now() + ms;
  // With now 0xFFFFFFF0 and ms 16 the sum wraps to 0; 1 keeps the timer armed.
  timerDue_ = due == 0 ? 1 : due;  // 0 means no timer
}

bool PollableItem::timerDue(uint32_t now) const {
  // The signed difference survives the clock's wrap: due 0xFFFFFFFB and now 5 give 10, so due.
  // Delays must stay below 2^31 ms.
  return timerDue_ != 0 && static_cast<int32_t>(now - timerDue_) >= 0;
}

ActualPollableItem::~ActualPollableItem() {
  if (window_ != 0) {
    SetWindowData(window_, 0, 0);
    DestroyWindow(window_);
  }
}

bool ActualPollableItem::create(link::MemoryCommunication* memory, std::string* errorText) {
  // A repeated registration fails harmlessly.
  RegisterClassOnce({kPollableItemWindowClass, &ActualPollableItem::listenerProc, 1});
  CreateWindow(kPollableItemWindowClass, "", this);
  // listenerProc sets window_ while CreateWindow runs, so 0 means that creation failed.
  if (window_ == 0) {
    *errorText = "Could not create listener window.";
    return false;
  }
  if (memory != nullptr) {
    memory->setOwnWakeHandler(
        [this](bool readable, bool writable) { wakeNow(readable, writable); });
    memory->setWindow(window_);
  }
  return true;
}

LResult ActualPollableItem::listenerProc(WindowHandle window, uint32_t message, WParam wParam,
                                         LParam lParam) {
  auto* item = BindWindowObject(window, message, lParam, &ActualPollableItem::window_);
  if (item == nullptr || message == kMsgNcCreate)
    return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case link::kMsgClearToRead:
      EngineLogPrintf(2, 0, "Received CTR(%u)", static_cast<unsigned>(wParam));
      item->markReadable(true);
      return 0;
    case link::kMsgClearToSend:
      EngineLogPrintf(2, 0, "Received CTS(%u)", static_cast<unsigned>(wParam));
      item->markWritable();
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace norvane::engine
