/*
 * Carries DDE messages and their memory blocks between processes. On the sending side
 * PrepareOutgoing copies a block into a named shared mapping and puts its serial in the lParam;
 * after the send, Posted drops the mapping or frees the sender's block. On the receiving side
 * TakeIncoming turns the serial into a local block and sets the taken flag, by which the sender
 * later discards its mapping. DdeInitiate broadcasts the opening message and dispatches the
 * answers. One mutex guards the exported mappings, the borrowed command blocks and the top-level
 * test.
 */
#include "Platform/core/Dde.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/core/LoopState.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/ProcessIdentity.h"
#include "Platform/core/SharedMemory.h"
#include "Platform/core/TickCount.h"

namespace norvane {

namespace {

// A posted block's mapping: a word the receiver sets when it has taken the
// block, a reserved word, then the block's bytes.
constexpr size_t kMappingHeader = 8;

// Owns the mapping until the receiver has taken it or it is too old; erasing the entry closes it.
struct Exported {
  platform::SharedMemory mapping;
  uint64_t postedAt = 0;
};

// A command block taken from another process: its value there, to be
// handed back in the acknowledgement.
struct Borrowed {
  pid_t owner = 0;
  uint32_t value = 0;
};

struct DdeState {
  std::mutex mutex;
  // Serial 0 is never given out, because a zero low half means a message without a block.
  uint32_t lastSerial = 0;
  std::map<uint32_t, Exported> exported;            // by serial
  std::unordered_map<uint32_t, Borrowed> borrowed;  // by the local block's value
  bool (*isTopLevel)(WindowHandle) = nullptr;
};

DdeState& ddeState() {
  static DdeState* state = new DdeState;  // used until the process ends
  return *state;
}

// Both sides build the same name: the sender from its own id, the receiver from the id of the
// datagram's sender.
std::string mappingName(pid_t pid, uint32_t serial) {
  return "dde-" + std::to_string(pid) + "-" + std::to_string(serial);
}

// An acknowledgement is left out because its handle sits in the high half. An execute counts
// because its plain lParam is the handle itself.
bool carriesBlockInLow(uint32_t message) {
  return message == WM_DDE_ADVISE || message == WM_DDE_DATA || message == WM_DDE_POKE ||
         message == WM_DDE_EXECUTE;
}

uint32_t lowHalf(uint64_t value) { return static_cast<uint32_t>(value); }
uint32_t highHalf(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
// For example, low 0x8000 and high 0xC001 give 0x0000C00100008000.
uint64_t halves(uint32_t low, uint32_t high) { return low | (static_cast<uint64_t>(high) << 32); }

bool takenFlag(const platform::SharedMemory& mapping) {
  // The acquire pairs with the release store in TakeIncoming, so a set flag means that the
  // receiver has finished copying.
  return __atomic_load_n(reinterpret_cast<uint32_t*>(mapping.data()), __ATOMIC_ACQUIRE) != 0;
}

// The caller holds state.mutex. A block posted at 1000 stays until 30999 and goes at 31000; a
// taken one goes at once and is not counted.
size_t removeUntakenLocked(DdeState& state, uint64_t nowMs) {
  size_t untaken = 0;
  for (auto it = state.exported.begin(); it != state.exported.end();) {
    const bool taken = takenFlag(it->second.mapping);
    if (taken || nowMs >= it->second.postedAt + kDdeUntakenBlockMs) {
      if (!taken) ++untaken;
      it = state.exported.erase(it);  // closing the mapping removes its name
    } else {
      ++it;
    }
  }
  return untaken;
}

// The releasing sender frees its block once the receiver holds a copy.
bool senderFreesBlock(uint32_t message, HGLOBAL block) {
  if (message == WM_DDE_ADVISE) return true;
  if (message != WM_DDE_DATA && message != WM_DDE_POKE) return false;
  if (GlobalSize(block) < 2) return false;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  // The flags word is stored low byte first: bytes 0x00 0x20 give 0x2000, the release bit.
  const uint16_t flags = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  GlobalUnlock(block);
  return (flags & kDdeReleaseBit) != 0;
}

}  // namespace

LParam PackDDElParam(uint32_t message, uint32_t low, uint32_t high) {
  // An execute's parameter is its command block alone.
  if (message == WM_DDE_EXECUTE) return static_cast<LParam>(high);
  return static_cast<LParam>(halves(low, high));
}

bool UnpackDDElParam(uint32_t message, LParam lParam, uint32_t* low, uint32_t* high) {
  const auto value = static_cast<uint64_t>(lParam);
  const bool execute = message == WM_DDE_EXECUTE;
  // Either output may be null when the caller does not need it.
  if (low != nullptr) *low = execute ? 0 : lowHalf(value);
  if (high != nullptr) *high = execute ? lowHalf(value) : highHalf(value);
  return true;
}

bool FreeDDElParam(uint32_t message, LParam lParam) {
  (void)message;
  (void)lParam;
  return true;
}

void SetDdeTopLevelTest(bool (*isTopLevel)(WindowHandle window)) {
  DdeState& state = ddeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.isTopLevel = isTopLevel;
}

size_t RemoveUntakenDdeBlocks(uint64_t nowMs) {
  DdeState& state = ddeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return removeUntakenLocked(state, nowMs);
}

size_t PendingDdeBlocks() {
  DdeState& state = ddeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.exported.size();
}

size_t DdeInitiate(WindowHandle client, Atom application, Atom topic, uint32_t waitMs,
                   const std::function<bool()>& enough) {
  // Application in bits 0-15, topic in 16-31: 0xC001 and 0xC002 give 0xC002C001.
  const LParam atoms = static_cast<LParam>(application | (static_cast<uint32_t>(topic) << 16));
  const pid_t self = CurrentProcessId();
  std::vector<WindowHandle> own;
  std::set<pid_t> others;
  // Collects first and sends later, since handlers run by the sends may create or destroy windows.
  // The set gives each other process one post, however many windows it has.
  EnumWindows([&](const WindowInfo& w) {
    if (w.pid == self) {
      if (w.handle != client) own.push_back(w.handle);
    } else {
      others.insert(w.pid);
    }
    return true;
  });
  bool posted = false;
  for (WindowHandle window : own) {
    // Checked again because the handler of an earlier window may have destroyed this one.
    if (!IsWindow(window) || !dde_internal::IsTopLevel(window)) continue;
    // Another thread's window is reached as another process's is: by a
    // post, its acknowledgement arriving posted.
    if (IsWindowOfCurrentThread(window)) {
      SendMessage(window, WM_DDE_INITIATE, client, atoms);
    } else {
      // The post stands before the ||, so it is made even when an earlier one has already
      // succeeded. The same holds for the sends below.
      posted = PostMessage(window, WM_DDE_INITIATE, client, atoms) == kPlatformOk || posted;
    }
  }
  {
    loop_internal::ProcessState& p = loop_internal::Process();
    const PostDatagram post{dde_internal::kBroadcastTarget, WM_DDE_INITIATE, client,
                            static_cast<uint64_t>(atoms)};
    std::lock_guard lock(p.mutex);
    for (pid_t pid : others) posted = p.channel.send(pid, post) == kPlatformOk || posted;
  }
  // Acknowledgements sent by windows of this thread have already reached the client, so without a
  // successful post there is nothing to wait for.
  if (!posted || (enough && enough())) return 0;

  size_t received = 0;
  // Fixed once, so wakeups for other messages do not extend the wait.
  const uint64_t deadline = MonotonicMilliseconds() + waitMs;
  loop_internal::ThreadQueue& queue = loop_internal::CurrentQueue();
  for (;;) {
    Msg msg;
    bool took = false;
    // Takes only acknowledgements for the client; other messages stay queued for the normal loop.
    while (PeekMessage(&msg, client, WM_DDE_ACK, WM_DDE_ACK, kPeekRemove)) {
      DispatchMessage(&msg);
      ++received;
      took = true;
      if (enough && enough()) return received;
    }
    if (took) return received;  // one came and no other is waiting
    const uint64_t now = MonotonicMilliseconds();
    if (now >= deadline) return received;
    queue.service(static_cast<int>(deadline - now), false);
  }
}

namespace dde_internal {

// An acknowledgement carries no block to copy, but it may hold the handle of an execute's
// commands, which must be changed back.
bool NeedsTranslation(uint32_t message) {
  return carriesBlockInLow(message) || message == WM_DDE_ACK;
}

bool CarriesBlock(uint32_t message) { return carriesBlockInLow(message); }

bool IsTopLevel(WindowHandle window) {
  bool (*test)(WindowHandle) = nullptr;
  {
    DdeState& state = ddeState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Copied under the lock and called after it, so the test may itself use functions here that
    // take the mutex.
    test = state.isTopLevel;
  }
  return test == nullptr || test(window);
}

PlatformStatus PrepareOutgoing(pid_t pid, uint32_t message, uint64_t* lParam, Outgoing* outgoing) {
  *outgoing = Outgoing{};
  DdeState& state = ddeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  removeUntakenLocked(state, MonotonicMilliseconds());
  if (message == WM_DDE_ACK) {
    // An acknowledged execute hands the client's own command handle back.
    auto it = state.borrowed.find(highHalf(*lParam));
    // An ordinary acknowledgement has an item in its high half, and one to a different process is
    // not the owner's; both pass unchanged.
    if (it == state.borrowed.end() || it->second.owner != pid) return kPlatformOk;
    HGLOBAL copy = GlobalFromHandleValue(it->first);
    const uint32_t original = it->second.value;
    state.borrowed.erase(it);
    if (copy == nullptr) return kPlatformOk;
    // The serial stays 0, so Posted finds no mapping to drop and just frees this local copy after
    // a successful send.
    outgoing->block = copy;
    *lParam = halves(lowHalf(*lParam), original);
    return kPlatformOk;
  }
  if (!carriesBlockInLow(message)) return kPlatformOk;
  const uint32_t value = lowHalf(*lParam);
  if (value == 0) return kPlatformOk;  // a data message without data
  HGLOBAL block = GlobalFromHandleValue(value);
  if (block == nullptr || GlobalSize(block) > kDdeMaxBlockBytes) return kPlatformBadArgument;
  // Skips 0 on wraparound: after 0xFFFFFFFF comes 1.
  if (++state.lastSerial == 0) ++state.lastSerial;
  const uint32_t serial = state.lastSerial;
  Exported exported;
  // On failure nothing has been recorded yet, and the block remains the sender's.
  if (exported.mapping.create(mappingName(CurrentProcessId(), serial),
                              kMappingHeader + GlobalSize(block)) != platform::kErrorSuccess) {
    return kPlatformSystemError;
  }
  std::memcpy(exported.mapping.data() + kMappingHeader, GlobalLock(block), GlobalSize(block));
  GlobalUnlock(block);
  exported.postedAt = MonotonicMilliseconds();
  state.exported.emplace(serial, std::move(exported));
  outgoing->serial = serial;
  outgoing->block = block;
  // An execute's commands stay the sender's: their value rides along.
  *lParam = halves(serial, message == WM_DDE_EXECUTE ? value : highHalf(*lParam));
  return kPlatformOk;
}

// Completes PrepareOutgoing once the result of the send is known. A failed send removes the
// mapping and leaves the block with the sender.
void Posted(uint32_t message, const Outgoing& outgoing, bool sent) {
  if (outgoing.serial != 0 && !sent) {
    DdeState& state = ddeState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.exported.erase(outgoing.serial);
  }
  if (!sent || outgoing.block == nullptr) return;
  if (message == WM_DDE_ACK || senderFreesBlock(message, outgoing.block)) {
    GlobalFree(outgoing.block);
  }
}

bool TakeIncoming(pid_t sender, uint32_t message, uint64_t* lParam) {
  if (!carriesBlockInLow(message)) return true;
  const uint32_t serial = lowHalf(*lParam);
  if (serial == 0) return true;
  // Without a sender's id the mapping can be neither named nor checked for its owner, so the
  // message is dropped.
  if (sender <= 0) return false;
  const std::string name = mappingName(sender, serial);
  platform::SharedMemory mapping;
  // Opening enforces the size limit and the owner. The check against the header size keeps the
  // flag word readable and the subtraction below from wrapping.
  if (mapping.open(name, platform::SharedMemory::Access::kReadWrite,
                   kMappingHeader + kDdeMaxBlockBytes, sender) != platform::kErrorSuccess ||
      mapping.size() < kMappingHeader) {
    return false;
  }
  // Copied before the flag is set, because the sender may discard the mapping as soon as it sees
  // the flag.
  HGLOBAL block = GlobalFromBytes(mapping.data() + kMappingHeader, mapping.size() - kMappingHeader);
  // Taken once: marked for the sender and the name removed at once.
  __atomic_store_n(reinterpret_cast<uint32_t*>(mapping.data()), 1u, __ATOMIC_RELEASE);
  const std::string objectName = platform::NamedSegment::objectNameFor(name, ::geteuid());
  if (!objectName.empty()) ::shm_unlink(objectName.c_str());
  mapping.close();
  // Tested after the mapping is marked, so the sender can discard it even when no local block
  // could be made.
  if (block == nullptr) return false;
  const uint32_t local = GlobalHandleValue(block);
  uint32_t high = highHalf(*lParam);
  if (message == WM_DDE_EXECUTE) {
    DdeState& state = ddeState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Remembers the sender's own handle under the local one until PrepareOutgoing swaps it back.
    // Clearing the high half leaves an lParam that is just the local handle, as an execute's
    // receiver expects.
    state.borrowed[local] = Borrowed{sender, high};
    high = 0;
  }
  *lParam = halves(local, high);
  return true;
}

}  // namespace dde_internal

}  // namespace norvane
