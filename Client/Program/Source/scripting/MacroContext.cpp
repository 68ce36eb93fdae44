/*
 * Keeps a linked list of live macro contexts, so that a bare pointer or a number can be checked
 * against it before a context is used. A context enters the list when constructed and leaves it
 * when its last reference is released. One file-wide mutex covers the list, the pause messages,
 * the detached flags and changes to the run events. A separate mutex in each context covers its
 * one-packet slot, through which one thread hands an InvokePacket to whoever calls takePacket.
 */
#include "Client/Program/Source/scripting/MacroContext.h"

#include <algorithm>
#include <mutex>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::scripting {

namespace {

// Guards the live list, the messages and the changes of the run events.
std::mutex g_contextsMutex;
MacroContext* g_liveContexts = nullptr;
std::atomic<std::uint32_t> g_nextFamily{1};
std::atomic<std::int32_t> g_nextValue{1};

constexpr std::uint32_t kPacketSlotWaitMs = 10;

// Zero is skipped when the counter wraps, because fromValue reads zero as no context.
std::int32_t NewContextValue() {
  for (;;) {
    const std::int32_t value = g_nextValue.fetch_add(1);
    if (value != 0) return value;
  }
}

int ContextThread() { return static_cast<int>(GetCurrentThreadId()); }

}  // namespace

MacroContext::MacroContext(void* command)
    : command_(command), value_(NewContextValue()), family_(g_nextFamily.fetch_add(1)) {
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  next_ = g_liveContexts;
  g_liveContexts = this;
}

std::int32_t MacroContext::AddRef() {
  const std::int32_t count = references_.fetch_add(1) + 1;
  TraceLog(1, 0, "[%d]MacroContext::AddRef()=%d", ContextThread(), count);
  return count;
}

// The count drops before the lock is taken, so a context with no references can briefly still be
// listed. It is unlinked before the delete, so a lookup holding the lock never walks into freed
// memory.
std::int32_t MacroContext::Release() {
  const std::int32_t count = references_.fetch_sub(1) - 1;
  TraceLog(1, 0, "[%d]MacroContext::Release()=%d", ContextThread(), count);
  if (count != 0) return count;
  {
    std::lock_guard<std::mutex> lock(g_contextsMutex);
    for (MacroContext** link = &g_liveContexts; *link != nullptr; link = &(*link)->next_) {
      if (*link == this) {
        *link = next_;
        break;
      }
    }
  }
  delete this;
  return 0;
}

// The caller must hold g_contextsMutex. Only addresses are compared, so a stale pointer may be
// passed in without being dereferenced.
MacroContext* MacroContext::findLive(const void* context) {
  for (MacroContext* c = g_liveContexts; c != nullptr; c = c->next_) {
    if (c == context) return c;
  }
  return nullptr;
}

bool MacroContext::isLive(const void* context) {
  if (context == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  return findLive(context) != nullptr;
}

void* MacroContext::commandOf(const void* context) {
  if (context == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  MacroContext* live = findLive(context);
  return live != nullptr ? live->command_ : nullptr;
}

// Returns the context with a reference added, which the caller must release.
MacroContext* MacroContext::fromValue(std::int32_t value) {
  if (value == 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  for (MacroContext* c = g_liveContexts; c != nullptr; c = c->next_) {
    // A context whose last reference is going is still listed until its
    // destructor takes the lock; it must not be revived.
    if (c->value_ != value) continue;
    std::int32_t count = c->references_.load();
    // Adds a reference only while the count is above zero; a plain increment could take a dying
    // context from 0 to 1 just before its delete.
    while (count > 0 && !c->references_.compare_exchange_weak(count, count + 1)) {
    }
    return count > 0 ? c : nullptr;
  }
  return nullptr;
}

bool MacroContext::isPaused() { return !runEvent_.isSet(); }

bool MacroContext::familyPaused() {
  if (isPaused()) return true;
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  for (MacroContext* c = g_liveContexts; c != nullptr; c = c->next_) {
    if (c->family_ == family_ && !c->runEvent_.isSet()) return true;
  }
  return false;
}

std::u16string MacroContext::pauseMessage() {
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  return message_;
}

// The message is stored before the event is reset, so a thread that sees the pause and then asks
// for the message gets this one.
void MacroContext::pause(const char16_t* message) {
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  message_ = message != nullptr ? message : u"";
  runEvent_.reset();
}

void MacroContext::resume() {
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  TraceLog(1, 0, "[%X]: firing event %X", TraceAddress(this), TraceAddress(&runEvent_));
  runEvent_.set();
  TraceLog(1, 0, "[%X]: fired event %X", TraceAddress(this), TraceAddress(&runEvent_));
}

void MacroContext::detach(const char16_t* message) {
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  message_ = message != nullptr ? message : u"";
  detached_ = true;
}

bool MacroContext::detached() {
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  return detached_;
}

void MacroContext::clearDetached(const void* context) {
  if (context == nullptr) return;
  std::lock_guard<std::mutex> lock(g_contextsMutex);
  if (MacroContext* live = findLive(context)) live->detached_ = false;
}

void MacroContext::setLevel(int requested) { level_ = std::min(requested, maxLevel_.load()); }

// Lowering the ceiling pulls the level down with it, but raising it leaves the level alone: level
// 4 under a new ceiling of 2 becomes 2, and stays 2 if the ceiling returns to 5.
void MacroContext::setMaxLevel(int value) {
  maxLevel_ = value;
  level_ = std::min(level_.load(), value);
}

// Zero counts as 5, and a value outside 1 to 5 gives the lowest ceiling, so 7 or -1 becomes 1.
void MacroContext::setCeilingFromTrust(int trustLevel) {
  if (trustLevel == 0) trustLevel = 5;
  setMaxLevel(trustLevel >= 1 && trustLevel <= 5 ? trustLevel : 1);
}

// Returns the posted packet, or null if there is none. Closing the slot still hands over a packet
// posted earlier, so it is not stranded.
InvokePacket* MacroContext::takePacket(bool accepting) {
  std::lock_guard<std::mutex> lock(packetMutex_);
  if (!accepting) {
    accepting_ = false;
    packetSlotFree_.reset();
  }
  InvokePacket* taken = nullptr;
  if (packetPosted_.isSet()) {
    taken = pendingPacket_;
    pendingPacket_ = nullptr;
    packetPosted_.reset();
  }
  if (accepting) {
    accepting_ = true;
    packetSlotFree_.set();
  }
  return taken;
}

bool MacroContext::postPacket(InvokePacket* packet) {
  // Waits before locking, since takePacket needs packetMutex_ to signal a free slot. The slot may
  // close between the wait and the lock, hence the second check of accepting_.
  if (packetSlotFree_.wait(kPacketSlotWaitMs) != platform::WaitResult::kSignaled) return false;
  std::lock_guard<std::mutex> lock(packetMutex_);
  if (!accepting_) return false;
  pendingPacket_ = packet;
  packetPosted_.set();
  return true;
}

// True means the packet was still pending and will not be taken; false means it is no longer in
// the slot, for instance because takePacket already has it.
bool MacroContext::withdrawPacket(InvokePacket* packet) {
  std::lock_guard<std::mutex> lock(packetMutex_);
  if (pendingPacket_ != packet || !packetPosted_.isSet()) return false;
  pendingPacket_ = nullptr;
  packetPosted_.reset();
  return true;
}

}  // namespace norvane::scripting
