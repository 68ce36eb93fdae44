/*
 * Echoes the bytes of shared-memory links back to their clients. attach gives the memory a link
 * with its own listener window and puts it in a process-wide list that owns it. A message to that
 * window runs service, which first sends what waits in unsent_, then alternates reading and
 * sending until nothing is left to read, the answer backs up or the ring is closed. A closed link
 * leaves the list through a task on the message loop, while closeAll drops every link at once.
 */
#include "Engine/service/EngineLink.h"

#include <algorithm>

#include "Engine/service/shared/LinkLayout.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane::engine {
namespace {

std::vector<std::unique_ptr<EngineLink>>& openLinks() {
  static std::vector<std::unique_ptr<EngineLink>> links;
  return links;
}

// The static result makes the registration run once, with the first proc passed in, and a failure
// is remembered too. A class that already exists counts as registered.
bool registerListenerClass(WindowProc proc) {
  static const bool registered = [proc] {
    const PlatformStatus status = RegisterClass({kListenerWindowClass, proc, 1});
    return status == kPlatformOk || status == kPlatformExists;
  }();
  return registered;
}

}  // namespace

EngineLink* EngineLink::attach(std::unique_ptr<link::MemoryCommunication> memory, std::string* errorText) {
  std::unique_ptr<EngineLink> created(new EngineLink);
  created->memory_ = std::move(memory);
  if (registerListenerClass(&EngineLink::listenerProc)) created->window_ = CreateWindow(kListenerWindowClass, "", nullptr);
  if (created->window_ == 0) {
    *errorText = "Could not create listener window.";
    return nullptr;
  }
  // listenerProc finds the link through this pointer. It stays valid when the list grows, because
  // the vector moves the unique_ptrs and not the links.
  SetWindowData(created->window_, 0, reinterpret_cast<intptr_t>(created.get()));
  created->memory_->setWindow(created->window_);
  openLinks().push_back(std::move(created));
  return openLinks().back().get();
}

size_t EngineLink::openCount() { return openLinks().size(); }

void EngineLink::closeAll() {
  auto links = std::move(openLinks());
  openLinks().clear();
  for (auto& link : links) link->memory_->setCloseNotification(nullptr);
  links.clear();
}

EngineLink::~EngineLink() {
  if (window_ != 0) {
    // With the pointer cleared, messages that arrive during DestroyWindow go to DefWindowProc and
    // not to a half-destroyed link.
    SetWindowData(window_, 0, 0);
    DestroyWindow(window_);
  }
  memory_.reset();  // runs its close notification first
}

LResult EngineLink::listenerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  auto* link = reinterpret_cast<EngineLink*>(GetWindowData(window, 0));
  if (link != nullptr && (message == link::kMsgClearToRead || message == link::kMsgClearToSend)) {
    link->service();
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void EngineLink::flush() {
  while (!unsent_.empty()) {
    const int chunk = static_cast<int>(std::min<size_t>(unsent_.size(), 1 << 20));
    const int written = memory_->write(unsent_.data(), chunk);
    if (written <= 0) return;  // full (1124 follows) or closed (read sees it)
    unsent_.erase(unsent_.begin(), unsent_.begin() + written);
  }
}

void EngineLink::service() {
  if (ending_) return;
  flush();
  uint8_t buffer[4096];
  for (;;) {
    // Hold back reading while the answer to earlier bytes waits for room.
    if (unsent_.size() >= link::kEngineRingSize) return;
    const int count = memory_->read(buffer, sizeof buffer);
    if (count == 0) return;
    if (count < 0) {
      end();
      return;
    }
    unsent_.insert(unsent_.end(), buffer, buffer + count);
    flush();
  }
}

// The link is destroyed from the loop, not from inside its own window's
// procedure.
void EngineLink::end() {
  ending_ = true;
  MessageLoop::postTask(GetCurrentThreadId(), [self = this] {
    // The address is only compared, never followed, since closeAll may have destroyed the link
    // before this task runs.
    auto& links = openLinks();
    auto it = std::find_if(links.begin(), links.end(), [self](const auto& link) { return link.get() == self; });
    if (it == links.end()) return;
    std::unique_ptr<EngineLink> ending = std::move(*it);
    links.erase(it);
  });
}

}  // namespace norvane::engine
