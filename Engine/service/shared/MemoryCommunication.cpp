#include "Engine/service/shared/MemoryCommunication.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "Engine/service/shared/LinkLayout.h"
#include "Engine/service/shared/LinkLog.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/NamedSegment.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Waitable.h"

namespace norvane::link {
namespace {

using platform::kErrorSuccess;
using platform::SystemError;

std::atomic<uint32_t> clearToSendPosts{0};
std::atomic<uint32_t> clearToReadPosts{0};

constexpr uint32_t kWatcherStack = 20000;
constexpr int kEngineSide = 0;
constexpr int kClientSide = 1;

// The window is the peer's, in its process. A refused wake-up is the
// peer's state, not this side's fault: its process has ended, which the
// link's watcher finds, or its queue is full of messages still to dispatch.
void postWindowMessage(uint32_t window, uint32_t message, uintptr_t wParam) {
  (void)PostMessage(window, message, wParam, 0);
}

// What the names of every link's objects begin with.
constexpr const char* kLinkObjectPrefix = "NorvaneI";

std::string objectName(const char* prefix, uint32_t processId, uint32_t counter) {
  return prefix + std::to_string(static_cast<int32_t>(processId)) + "-" +
         std::to_string(static_cast<int32_t>(counter));
}

// True when the engine-side mapping or mutex of that link exists. An
// object whose creator has ended counts as absent (and is removed).
bool engineObjectsLive(uint32_t processId, uint32_t counter) {
  platform::SharedMemory mapping;
  const SystemError mapped =
      mapping.open(linkMappingName(processId, counter), platform::SharedMemory::Access::kReadOnly);
  if (mapped != platform::kErrorFileNotFound && mapped != platform::kErrorInvalidName) return true;
  platform::NamedMutex serverMutex;
  const SystemError opened = serverMutex.open(linkServerMutexName(processId, counter));
  return opened != platform::kErrorFileNotFound && opened != platform::kErrorInvalidName;
}

uint32_t loadField(const uint8_t* base, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, base + offset, 4);
  return value;
}

}  // namespace

int32_t hresultFromSystemError(SystemError error) {
  if (static_cast<int32_t>(error) <= 0) return static_cast<int32_t>(error);
  return static_cast<int32_t>(0x80070000u | (error & 0xFFFFu));
}

std::string linkMappingName(uint32_t processId, uint32_t counter) {
  return objectName("NorvaneIMemory", processId, counter);
}
std::string linkClientMutexName(uint32_t processId, uint32_t counter) {
  return objectName("NorvaneICMutex", processId, counter);
}
std::string linkServerMutexName(uint32_t processId, uint32_t counter) {
  return objectName("NorvaneISMutex", processId, counter);
}

uint32_t MemoryCommunication::clearToSendCount() { return clearToSendPosts.load(); }
uint32_t MemoryCommunication::clearToReadCount() { return clearToReadPosts.load(); }

// What the watcher thread owns: the peer's mutex and the event that stops it.
struct MemoryCommunication::Watch {
  std::unique_ptr<platform::NamedMutex> peer;
  platform::Event stop{platform::Event::Reset::kManual};
  platform::Thread thread;
};

MemoryCommunication::MemoryCommunication(LinkPoster poster)
    : poster_(poster ? std::move(poster) : LinkPoster(&postWindowMessage)) {}

void MemoryCommunication::post(uint32_t window, uint32_t message) {
  if (!poster_ || window == 0) return;
  auto& counter = message == kMsgClearToSend ? clearToSendPosts : clearToReadPosts;
  poster_(window, message, counter.fetch_add(1) + 1);
}

int32_t MemoryCommunication::initClient(uint32_t* processId, uint32_t* tickCount,
                                        uint32_t* counter) {
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  // Links of crashed processes leave objects under names nobody asks for
  // again; the first link of each client clears them away.
  static std::once_flag swept;
  std::call_once(swept, [] { platform::NamedSegment::removeStale(kLinkObjectPrefix); });
  // Called again on the same object (an engine could not make the objects
  // of the counter it was given), the search goes on past that counter.
  for (uint32_t candidate = counter_ + 1; candidate < 0x7FFFFFFF; ++candidate) {
    const uint32_t ticks = GetTickCount();
    const std::string name = linkClientMutexName(pid, candidate);
    platform::NamedMutex probe;
    const SystemError opened = probe.open(name);
    if (opened == kErrorSuccess || opened == platform::kErrorInvalidHandle) continue;  // taken
    if (opened != platform::kErrorFileNotFound && opened != platform::kErrorInvalidName) {
      EngineLogPrintf(1, 0, "MemoryCommunication::initClient: ERROR: OpenMutex(%s)=%X [local]",
                      name.c_str(), opened);
      return hresultFromSystemError(opened);
    }
    // An engine may still hold the objects of an earlier link of this
    // counter (this process's, or a dead one's whose id this process was
    // given): that engine would refuse to make them again.
    if (engineObjectsLive(pid, candidate)) continue;
    const SystemError created = ownMutex_.create(name, true);
    // Another link of this process may have taken the name between the
    // probe and the creation: the next counter is tried.
    if (created == platform::kErrorAlreadyExists) continue;
    if (created != kErrorSuccess) {
      EngineLogPrintf(1, 0, "MemoryCommunication::initClient: ERROR: CreateMutex(%s)=%X [local]",
                      name.c_str(), created);
      return hresultFromSystemError(created);
    }
    EngineLogPrintf(2, 0, "MemoryCommunication::initClient: CreateMutex(%s)=%X [local]",
                    name.c_str(), created);
    side_ = kClientSide;
    processId_ = pid;
    tickCount_ = ticks;
    counter_ = candidate;
    *processId = pid;
    *tickCount = ticks;
    *counter = candidate;
    return 0;
  }
  return hresultFromSystemError(platform::kErrorAlreadyExists);
}

int32_t MemoryCommunication::mapRings(uint32_t sizeA, uint32_t dataOffsetA, uint32_t sizeB,
                                      uint32_t dataOffsetB) {
  // Ring A's data must lie wholly before ring B's (or after it): two rings
  // sharing bytes would let one direction overwrite the other.
  const uint64_t startA = uint64_t{kDescriptorA} + dataOffsetA;
  const uint64_t startB = uint64_t{kDescriptorB} + dataOffsetB;
  if (!(startA + sizeA <= startB || startB + sizeB <= startA))
    return hresultFromSystemError(platform::kErrorInvalidParameter);
  auto wake = [this](uint32_t window, uint32_t message) { post(window, message); };
  auto ringA = std::make_unique<LinkRing>(mapping_.data(), mapping_.size(), kDescriptorA, sizeA,
                                          dataOffsetA, wake);
  auto ringB = std::make_unique<LinkRing>(mapping_.data(), mapping_.size(), kDescriptorB, sizeB,
                                          dataOffsetB, wake);
  if (!ringA->valid() || !ringB->valid())
    return hresultFromSystemError(platform::kErrorInvalidParameter);
  incoming_ = side_ == kEngineSide ? std::move(ringA) : std::move(ringB);
  outgoing_ = side_ == kEngineSide ? std::move(ringB) : std::move(ringA);
  auto* awake = reinterpret_cast<uint32_t*>(mapping_.data() + kAwakeSides);
  incoming_->setPeerAwakeFlag(awake, awakeBit(1 - side_));
  outgoing_->setPeerAwakeFlag(awake, awakeBit(1 - side_));
  incoming_->setPeerLockFreeBit(lockFreeBit(1 - side_));
  outgoing_->setPeerLockFreeBit(lockFreeBit(1 - side_));
  std::atomic_ref<uint32_t>(*awake).fetch_or(lockFreeBit(side_));
  return 0;
}

int32_t MemoryCommunication::initServer(uint32_t processId, uint32_t tickCount, uint32_t counter,
                                        uint32_t sizeOut, uint32_t sizeIn) {
  side_ = kEngineSide;
  processId_ = processId;
  tickCount_ = tickCount;
  counter_ = counter;
  const std::string name = linkMappingName(processId, counter);
  const uint64_t total = uint64_t{kControlAreaSize} + sizeIn + sizeOut;
  if (sizeIn < 2 || sizeOut < 2 || total > 0x7FFFFFFF)
    return hresultFromSystemError(platform::kErrorInvalidParameter);
  const SystemError created = mapping_.create(name, static_cast<size_t>(total));
  if (created != kErrorSuccess) {
    EngineLogPrintf(1, 0,
                    "MemoryCommunication::initServer: ERROR: CreateFileMapping(%s)=%X [local]",
                    name.c_str(), created);
    return hresultFromSystemError(created);
  }
  std::memset(mapping_.data(), 0, 4);
  const int32_t mapped = mapRings(sizeIn, kControlAreaSize - kDescriptorA, sizeOut,
                                  kControlAreaSize + sizeIn - kDescriptorB);
  if (mapped != 0) {
    EngineLogPrintf(1, 0, "MemoryCommunication::initServer: ERROR: MapViewOfFile(%s)=%X [local]",
                    name.c_str(), static_cast<uint32_t>(mapped));
    mapping_.close();
    return mapped;
  }
  incoming_->initialise();
  outgoing_->initialise();

  // Without both mutexes the link would have no death watcher and could
  // outlive its client unnoticed, so either failure fails the start.
  const std::string serverName = linkServerMutexName(processId, counter);
  const SystemError ownCreated = ownMutex_.create(serverName, true);
  EngineLogPrintf(2, 0, "MemoryCommunication::initServer: CreateMutex(%s)=%X [local]",
                  serverName.c_str(), ownCreated);
  if (ownCreated != kErrorSuccess) return hresultFromSystemError(ownCreated);

  return watchPeer(linkClientMutexName(processId, counter), "openRemoteClientMutex");
}

int32_t MemoryCommunication::initClient2() {
  const std::string name = linkMappingName(processId_, counter_);
  const SystemError opened = mapping_.open(name, platform::SharedMemory::Access::kReadWrite);
  if (opened != kErrorSuccess) {
    EngineLogPrintf(1, 0, "MemoryCommunication::initClient2: ERROR: OpenFileMapping(%s)=%X [local]",
                    name.c_str(), opened);
    return hresultFromSystemError(opened);
  }
  // The geometry is read once, here, and kept; later changes the engine's
  // side might make to these fields are never used.
  int32_t mapped = hresultFromSystemError(platform::kErrorInvalidParameter);
  if (mapping_.size() >= kControlAreaSize) {
    const uint8_t* base = mapping_.data();
    mapped = mapRings(
        loadField(base, kDescriptorA + kRingSize), loadField(base, kDescriptorA + kDataOffset),
        loadField(base, kDescriptorB + kRingSize), loadField(base, kDescriptorB + kDataOffset));
  }
  if (mapped != 0) {
    EngineLogPrintf(1, 0, "MemoryCommunication::initClient2: ERROR: MapViewOfFile(%s)=%X [local]",
                    name.c_str(), static_cast<uint32_t>(mapped));
    mapping_.close();
    return mapped;
  }
  return watchPeer(linkServerMutexName(processId_, counter_), "openRemoteServerMutex");
}

int32_t MemoryCommunication::watchPeer(const std::string& mutexName, const char* step) {
  auto peerMutex = std::make_unique<platform::NamedMutex>();
  const SystemError opened = peerMutex->open(mutexName);
  EngineLogPrintf(2, 0, "MemoryCommunication::%s: OpenMutex(%s)=%X [remote]", step,
                  mutexName.c_str(), opened);
  if (opened != kErrorSuccess) return hresultFromSystemError(opened);
  return hresultFromSystemError(startWatcher(std::move(peerMutex)));
}

SystemError MemoryCommunication::startWatcher(std::unique_ptr<platform::NamedMutex> peerMutex) {
  stopWatcher();
  auto watch = std::make_unique<Watch>();
  watch->peer = std::move(peerMutex);
  Watch* running = watch.get();
  const SystemError started = watch->thread.start(
      [this, running] {
        const platform::WaitOutcome outcome =
            platform::waitForAny({running->peer.get(), &running->stop}, platform::kInfinite);
        const bool peerEnded =
            outcome.index == 0 && (outcome.result == platform::WaitResult::kSignaled ||
                                   outcome.result == platform::WaitResult::kAbandoned);
        if (peerEnded && !running->stop.isSet()) peerGone();
        running->peer->close();  // gives back the hold the wait took
      },
      {"NorvaneLinkWatch", kWatcherStack, platform::ThreadPriority::kBelowNormal});
  if (started != kErrorSuccess) return started;
  watch_ = std::move(watch);
  return kErrorSuccess;
}

void MemoryCommunication::stopWatcher() {
  if (!watch_) return;
  watch_->stop.set();
  watch_->thread.wait(platform::kInfinite);
  watch_.reset();
}

// On the watcher thread: the peer has gone, so its windows get nothing more
// and both rings close, which wakes this side's own window. Both are closed
// before either wakes it: a woken link thread must find reads and writes
// ended alike.
void MemoryCommunication::peerGone() {
  outgoing_->setReaderWindow(0);
  incoming_->setWriterWindow(0);
  const bool incomingWasOpen = incoming_->markClosed();
  const bool outgoingWasOpen = outgoing_->markClosed();
  if (incomingWasOpen) incoming_->wakeWindows();
  if (outgoingWasOpen) outgoing_->wakeWindows();
}

void MemoryCommunication::setWindow(uint32_t window) {
  if (!incoming_) return;
  ownWindow_ = window;
  incoming_->setReaderWindow(window);
  outgoing_->setWriterWindow(window);
  if (window == 0 && spinCheckId_ != 0) {
    MessageLoop::removeSpinCheck(std::exchange(spinCheckId_, 0));
    markAwake(false);
    readableDue_ = writableDue_ = false;
  } else if (window != 0 && spinCheckId_ == 0) {
    // Bytes already in the ring are the peer's wake-up's (or this post's).
    seenWritten_ = incoming_->bytesRead() +
                   static_cast<uint64_t>(std::max<int64_t>(incoming_->available(), 0));
    // A side whose wait spins is awake and looks at its rings again before
    // it sleeps: it says so at its first look, before that look, rather
    // than from its first wake-up on. A fresh link's side whose spins
    // always find their work never sleeps, and its peer would otherwise
    // post it a wake-up with every reply. Only a thread whose waits give
    // the sleep notices runs the check (a hosted thread's never do).
    auto check = [this] {
      markAwake(true);
      return spinCheck(false);
    };
    auto notice = [this](bool goingToSleep) {
      markAwake(!goingToSleep);
      return goingToSleep && spinCheck(true);
    };
    // A side whose wake-ups only end its waits has no work for the wait to
    // run: the wait's own return is all it needs.
    spinCheckId_ = ownWakeHandler_ && !ownWakesOnlyEndTheWait_
                       ? MessageLoop::addSpinCheck(check, notice, [this] { runOwnWakes(); })
                       : MessageLoop::addSpinCheck(check, notice);
  }
  if (window != 0 && poster_) poster_(window, kMsgClearToSend, 0);
}

void MemoryCommunication::markAwake(bool awake) {
  // A spin marks the side awake in every round: a mark it already made is
  // not made again. The mark before a sleep is always made, whatever this
  // side last wrote: a bit the peer set would keep its wake-ups away.
  if (awake && markedAwake_) return;
  markedAwake_ = awake;
  std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(mapping_.data() + kAwakeSides));
  if (awake) {
    word.fetch_or(awakeBit(side_));
    // Marked awake, this side looks at its rings before it sleeps, and
    // shows the read position it kept before its mark goes.
    if (incoming_) incoming_->keepReadPosition(true);
  } else {
    if (incoming_) incoming_->keepReadPosition(false);
    word.fetch_and(~awakeBit(side_));
  }
}

bool MemoryCommunication::spinCheck(bool beforeSleep) {
  // Room the reader made in a ring this side filled: the reader posts no
  // 1124 while this side is marked awake, so this look stands in for it.
  bool found = false;
  if (outgoing_->roomCameBack()) {
    wakeOwn(kMsgClearToSend, beforeSleep);
    found = true;
  }
  const int64_t available = incoming_->available();
  if (available <= 0) return found;  // read already, or spoiled
  const uint64_t written = incoming_->bytesRead() + static_cast<uint64_t>(available);
  if (written == seenWritten_) return found;
  seenWritten_ = written;
  wakeOwn(kMsgClearToRead, beforeSleep);
  return true;
}

void MemoryCommunication::wakeOwn(uint32_t message, bool beforeSleep) {
  if (ownWakesOnlyEndTheWait_) {
    // The spin's look ends the wait by returning true; the look before a
    // sleep must queue something, or the wait would sleep on the bytes.
    if (beforeSleep) post(ownWindow_, message);
  } else if (!ownWakeHandler_) {
    post(ownWindow_, message);
  } else if (message == kMsgClearToRead) {
    readableDue_ = true;
  } else {
    writableDue_ = true;
  }
}

void MemoryCommunication::runOwnWakes() {
  const bool readable = std::exchange(readableDue_, false);
  const bool writable = std::exchange(writableDue_, false);
  if (!readable && !writable) return;
  // One call for both, through a copy: the handler may end the link, and
  // this object with it.
  const OwnWakeHandler handler = ownWakeHandler_;
  if (handler) handler(readable, writable);
}

int MemoryCommunication::read(void* buffer, int length) {
  return incoming_ ? incoming_->read(buffer, length) : -1;
}

int MemoryCommunication::write(const void* buffer, int length) {
  return outgoing_ ? outgoing_->write(buffer, length) : -1;
}

bool MemoryCommunication::isClosed() const { return !incoming_ || incoming_->closed(); }

MemoryCommunication::~MemoryCommunication() {
  if (closeNotification_) {
    auto notification = std::move(closeNotification_);
    closeNotification_ = nullptr;
    notification();
  }
  stopWatcher();
  if (incoming_) {
    setWindow(0);
    incoming_->close();
    outgoing_->close();
  }
  if (ownMutex_.isOpen()) {
    EngineLogPrintf(2, 0, "MemoryCommunication::~MemoryCommunication: ReleaseMutex(%X) [local]",
                    counter_);
    // Released for the peer that waits on it; a mutex this thread no
    // longer holds has nothing to give back.
    (void)ownMutex_.release();
    ownMutex_.close();
  }
  if (mapping_.isOpen()) {
    EngineLogPrintf(2, 0, "UnmapViewOfFile()");
    incoming_.reset();
    outgoing_.reset();
    mapping_.close();
  }
}

}  // namespace norvane::link
