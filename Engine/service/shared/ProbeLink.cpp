#include "Engine/service/shared/ProbeLink.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <thread>

#include "Engine/service/shared/EngineClass.h"
#include "Engine/service/shared/LinkLayout.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/ProcessIdentity.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowTable.h"

namespace norvane::probe {
namespace {

constexpr const char* kProbeWindowClass = "EngineProbeLink";
// The room a read of the incoming ring is given at least, and at most.
constexpr size_t kReadRoom = 4096;
constexpr size_t kMaxRead = 0x7FFFFFFF;

LResult probeWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == link::kMsgClearToRead || message == link::kMsgClearToSend)
    return 0;  // wakes the loop
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

HRESULT CreateEngineObject(IDispatch** engine, DWORD classContext) {
  return CoCreateInstance(link::kEngineClassId, nullptr, classContext, IID_IDispatch,
                          reinterpret_cast<void**>(engine));
}

VARIANT IntegerArgument(uint32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = static_cast<int32_t>(value);
  return v;
}

HRESULT InvokeStartLink(IDispatch* engine, std::vector<VARIANT> arguments, UINT* argumentError) {
  DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
  UINT errorIndex = 0xFFFFFFFF;
  const HRESULT result =
      engine->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &errorIndex);
  if (argumentError != nullptr) *argumentError = errorIndex;
  for (VARIANT& v : arguments) VariantClear(&v);
  return result;
}

ProbeLink::ProbeLink() : memory_(std::make_unique<link::MemoryCommunication>()) {}

ProbeLink::~ProbeLink() {
  close();
  if (window_ != 0) DestroyWindow(window_);
}

HRESULT StartClientLink(link::MemoryCommunication& memory, uint32_t* counter, DWORD classContext,
                        LinkStartStep* failedStep) {
  LinkStartStep step = LinkStartStep::kClientMutex;
  uint32_t pid = 0, ticks = 0;
  HRESULT result = memory.initClient(&pid, &ticks, counter);
  // The engine may meet objects under the names of this counter that the
  // probe in initClient could not see: being made by an engine for a dead
  // process whose id this one was given, or made by an engine that then
  // went away before its answer came. The next free counter is then taken.
  const HRESULT namesTaken = link::hresultFromSystemError(platform::kErrorAlreadyExists);
  for (int renamed = 0; SUCCEEDED(result) && renamed < 8; ++renamed) {
    // An engine whose last link just went may still answer the activation
    // and then end before the call: a new activation starts a new engine.
    for (int attempt = 0; attempt < 3; ++attempt) {
      step = LinkStartStep::kActivation;
      IDispatch* engine = nullptr;
      result = CreateEngineObject(&engine, classContext);
      if (SUCCEEDED(result)) {
        step = LinkStartStep::kInvoke;
        result = InvokeStartLink(
            engine, {IntegerArgument(pid), IntegerArgument(ticks), IntegerArgument(*counter)});
        engine->Release();  // the link now holds the engine
      }
      if (result != RPC_E_DISCONNECTED && result != CO_E_SERVER_STOPPING) break;
    }
    if (result != namesTaken) break;
    step = LinkStartStep::kClientMutex;
    result = memory.initClient(&pid, &ticks, counter);
  }
  if (SUCCEEDED(result)) {
    step = LinkStartStep::kSharedMemory;
    result = memory.initClient2();
  }
  if (FAILED(result) && failedStep != nullptr) *failedStep = step;
  return result;
}

HRESULT ProbeLink::open() {
  const HRESULT result = StartClientLink(*memory_, &counter_);
  if (FAILED(result)) return result;
  const PlatformStatus registered = RegisterClass({kProbeWindowClass, &probeWindowProc, 0});
  if (registered != kPlatformOk && registered != kPlatformExists) return E_FAIL;
  window_ = CreateWindow(kProbeWindowClass, "", nullptr);
  if (window_ == 0) return E_FAIL;
  // What the spin finds ends the wait by itself (pumpUntil then looks at
  // the rings): nothing is posted, looked up, dispatched or called for it.
  memory_->setOwnWakesOnlyEndTheWait();
  memory_->setWindow(window_);
  return S_OK;
}

template <typename Ready>
bool ProbeLink::pumpUntil(Ready ready, uint32_t timeoutMs) {
  // What is done at once (a write with room, a reply already there) takes
  // neither the clock nor the loop's timer.
  if (ready()) return true;
  // One look at the clock a round: the first serves the deadline too.
  uint64_t now = MonotonicMilliseconds();
  const uint64_t deadline = now + timeoutMs;
  for (;; now = MonotonicMilliseconds()) {
    if (now >= deadline) return false;
    // The wait ends when the link's spin finds bytes or room, when a
    // wake-up comes, or at the deadline; no timer is needed for it.
    MessageLoop::waitForMessages(static_cast<uint32_t>(deadline - now), false);
    if (ready()) return true;
    // A wake-up the engine posted while this side slept is taken out of
    // the queue, so that the next wait may sleep again. These looks take
    // in what the rings hold as a wait does, so the rings are looked at
    // again before the next wait, which would no longer see those bytes
    // as new.
    Msg msg;
    while (PeekMessage(&msg, window_, 0, 0, kPeekRemove)) DispatchMessage(&msg);
    if (ready()) return true;
  }
}

bool ProbeLink::drainIncoming() {
  if (!memory_) closed_ = true;
  while (!closed_) {
    // The ring is read straight into the room after what is held, which is
    // taken from there: no bytes go through a buffer of their own first.
    if (received_.size() - receivedEnd_ < kReadRoom) makeReadRoom();
    const size_t room = std::min<size_t>(received_.size() - receivedEnd_, kMaxRead);
    const int n = memory_->read(received_.data() + receivedEnd_, static_cast<int>(room));
    if (n == 0) break;
    if (n < 0) {
      closed_ = true;
    } else {
      receivedEnd_ += static_cast<size_t>(n);
      // A read that did not fill the room took all the ring held: what
      // comes after it is the next look's (the spin sees it as new), and a
      // second read now would only find the ring empty.
      if (static_cast<size_t>(n) < room) break;
    }
  }
  return !closed_;
}

void ProbeLink::makeReadRoom() {
  const size_t held = receivedSize();
  if (receivedBegin_ != 0) {
    if (held != 0) std::memmove(received_.data(), receivedData(), held);
    receivedBegin_ = 0;
    receivedEnd_ = held;
  }
  if (received_.size() - receivedEnd_ < kReadRoom)
    received_.resize(std::max(2 * received_.size(), held + kReadRoom));
}

void ProbeLink::dropReceived(size_t count) {
  receivedBegin_ += count;
  if (receivedBegin_ == receivedEnd_) receivedBegin_ = receivedEnd_ = 0;
}

std::optional<uint32_t> ProbeLink::bufferedTotal() const {
  const std::optional<wire::MessageHead> head = wire::parseHead(receivedData(), receivedSize());
  if (!head) return std::nullopt;
  return head->totalLength;
}

bool ProbeLink::send(const std::string& bytes, uint32_t timeoutMs) {
  return send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), timeoutMs);
}

bool ProbeLink::send(const uint8_t* bytes, size_t size, uint32_t timeoutMs) {
  if (!memory_) return false;
  size_t sent = 0;
  bool closed = false;
  pumpUntil(
      [&] {
        while (sent < size) {
          const int n = memory_->write(bytes + sent, static_cast<int>(size - sent));
          if (n < 0) closed = true;
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        // Written whole, the bytes leave what the engine sent for the next
        // receive; while room is awaited it is taken in, so that neither
        // side waits on a full ring.
        if (closed || sent == size) return true;
        drainIncoming();
        return false;
      },
      timeoutMs);
  return !closed && sent == size;
}

std::string ProbeLink::receive(size_t count, uint32_t timeoutMs) {
  pumpUntil(
      [&] {
        drainIncoming();
        return closed_ || receivedSize() >= count;
      },
      timeoutMs);
  const std::string taken(reinterpret_cast<const char*>(receivedData()),
                          std::min(count, receivedSize()));
  dropReceived(taken.size());
  return taken;
}

bool ProbeLink::sendMessage(const std::vector<uint8_t>& message, uint32_t timeoutMs) {
  return send(message.data(), message.size(), timeoutMs);
}

WireReceive ProbeLink::receiveWire(std::vector<uint8_t>* message, uint32_t timeoutMs) {
  // Nothing is taken out of the received bytes before a whole message is there, so a
  // time-out in the middle of a message loses none of its bytes.
  std::optional<uint32_t> total;
  pumpUntil(
      [&] {
        drainIncoming();
        total = bufferedTotal();
        return closed_ || (total && (*total < wire::kHeadSize || receivedSize() >= *total));
      },
      timeoutMs);
  if (total && *total < wire::kHeadSize) return WireReceive::kDamaged;
  if (total && receivedSize() >= *total) {
    // Copied into the room of the thread's last command sent, when it was
    // kept and is large enough, rather than into a fresh block.
    if (message->capacity() < *total) *message = wire::TakeMessageRoom(*total);
    message->assign(receivedData(), receivedData() + *total);
    dropReceived(*total);
    return WireReceive::kMessage;
  }
  return closed_ ? WireReceive::kClosed : WireReceive::kTimedOut;
}

std::vector<uint8_t> ProbeLink::receiveMessage(uint32_t timeoutMs) {
  std::vector<uint8_t> message;
  receiveMessage(&message, timeoutMs);
  return message;
}

bool ProbeLink::receiveMessage(std::vector<uint8_t>* reply, uint32_t timeoutMs) {
  while (receiveWire(reply, timeoutMs) == WireReceive::kMessage) {
    const uint16_t number = getLe16(reply->data() + wire::kNumberOffset);
    if (number != wire::S_CHUNK_1 && number != wire::S_CHUNK_N) return true;
    std::vector<uint8_t> whole;
    const wire::ChunkResult result = chunks_.accept(reply->data(), reply->size(), &whole);
    if (result == wire::ChunkResult::kPending) continue;
    if (result != wire::ChunkResult::kComplete) break;
    *reply = std::move(whole);
    return true;
  }
  reply->clear();
  return false;
}

bool ProbeLink::waitClosed(uint32_t timeoutMs) {
  return pumpUntil([&] { return !drainIncoming(); }, timeoutMs);
}

void ProbeLink::close() {
  memory_.reset();
  closed_ = true;
}

pid_t ProbeLink::enginePid() const {
  if (!memory_) return 0;
  WindowInfo info;
  return WindowTable::find(memory_->peerWindow(), &info) ? info.pid : 0;
}

bool WaitForProcessEnd(pid_t pid, uint32_t timeoutMs) {
  const uint64_t deadline = MonotonicMilliseconds() + timeoutMs;
  for (;;) {
    if (ProcessStartTime(pid) == 0 && !ThreadsLeft(pid)) return true;
    if (MonotonicMilliseconds() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace norvane::probe
