#pragma once
// The client side of one engine link, set up as the client sets it up:
// the client mutex (initClient), the engine's automation object through
// activation, its method 1 with process id, tick count and counter, then the
// shared memory (initClient2) and a window of our own for 1124 and 1125.
//
// REQUIRES: one thread uses a ProbeLink, and runs its message loop inside
// send/receive.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/service/shared/MemoryCommunication.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Platform/com/Com.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::probe {

// Creates the engine's automation object (starting the engine when it does
// not run).
HRESULT CreateEngineObject(IDispatch** engine, DWORD classContext = CLSCTX_LOCAL_SERVER);

// Calls method 1 with the given arguments (array order); *argumentError gets
// the index the engine reports.
HRESULT InvokeStartLink(IDispatch* engine, std::vector<VARIANT> arguments,
                        UINT* argumentError = nullptr);

// A VT_I4 argument.
VARIANT IntegerArgument(uint32_t value);

// The steps of the client's start of a link, in order.
enum class LinkStartStep {
  kClientMutex,   // initClient
  kActivation,    // the engine's automation object
  kInvoke,        // its method 1 with process id, tick count and counter
  kSharedMemory,  // initClient2: the mapping, the engine's mutex, the watcher
};

// Brings up the client side of a link on `memory` (the calling thread then
// holds the client mutex): every step up to the shared memory, without a
// window. S_OK, or the first failure with its step in *failedStep.
HRESULT StartClientLink(link::MemoryCommunication& memory, uint32_t* counter,
                        DWORD classContext = CLSCTX_LOCAL_SERVER,
                        LinkStartStep* failedStep = nullptr);

// What receiveWire found.
enum class WireReceive {
  kMessage,   // one whole message as it came on the wire
  kTimedOut,  // no whole message came in time; what came of one stays buffered
  kClosed,    // the engine closed the link and every whole message was taken
  kDamaged,   // the next head gives a total length below the head's own size
};

class ProbeLink {
 public:
  ProbeLink();
  ~ProbeLink();
  ProbeLink(const ProbeLink&) = delete;
  ProbeLink& operator=(const ProbeLink&) = delete;

  // The whole set-up; S_OK or the first failure.
  HRESULT open();

  // Writes all of bytes, waiting for room (and taking in what the engine
  // writes meanwhile, so that neither side waits on a full ring); false when
  // the link closed or no room came within timeoutMs.
  bool send(const std::string& bytes, uint32_t timeoutMs = 5000);
  bool send(const uint8_t* bytes, size_t size, uint32_t timeoutMs = 5000);
  // Reads until `count` bytes have come, the link closed, or timeoutMs
  // passed; what came.
  std::string receive(size_t count, uint32_t timeoutMs = 5000);
  // Whole protocol messages: a message is sent as it is (the caller cuts
  // long ones into chunks); a reply that comes as chunks is put together.
  bool sendMessage(const std::vector<uint8_t>& message, uint32_t timeoutMs = 5000);
  // The next whole reply; empty when none came in time or the link closed.
  std::vector<uint8_t> receiveMessage(uint32_t timeoutMs = 5000);
  // The same into *reply, whose room it reuses (a caller that waits for one
  // reply after another then takes no fresh block for each); false, and
  // *reply empty, when none came.
  bool receiveMessage(std::vector<uint8_t>* reply, uint32_t timeoutMs = 5000);
  // The next message as it came, a chunk as a chunk; with timeoutMs 0 only
  // what is already there.
  WireReceive receiveWire(std::vector<uint8_t>* message, uint32_t timeoutMs);

  // Waits until the incoming ring is closed and drained.
  bool waitClosed(uint32_t timeoutMs = 5000);

  // Destroys the link's shared memory (the engine sees it closed).
  void close();

  uint32_t counter() const { return counter_; }
  link::MemoryCommunication& memory() { return *memory_; }
  // The engine process, found through its listener window; 0 before open.
  pid_t enginePid() const;

 private:
  // Runs the loop until ready() holds or the time is up.
  template <typename Ready>
  bool pumpUntil(Ready ready, uint32_t timeoutMs);
  // Moves what the incoming ring holds into the received bytes; false once
  // the ring is closed and empty.
  bool drainIncoming();
  // The total length of the message at the front of the received bytes;
  // nothing while its head is incomplete.
  std::optional<uint32_t> bufferedTotal() const;
  // The received bytes not yet taken.
  const uint8_t* receivedData() const { return received_.data() + receivedBegin_; }
  size_t receivedSize() const { return receivedEnd_ - receivedBegin_; }
  // Takes `count` bytes off the front of the received bytes.
  void dropReceived(size_t count);
  // Room of kReadRoom bytes at least after the received bytes, which are
  // moved to the front first.
  void makeReadRoom();

  std::unique_ptr<link::MemoryCommunication> memory_;
  WindowHandle window_ = 0;
  uint32_t counter_ = 0;
  // The ring is read straight into this room: its bytes from
  // receivedBegin_ to receivedEnd_ are those received and not yet taken,
  // those beyond are room for the next read (the vector's size is the
  // room's, not what it holds).
  std::vector<uint8_t> received_;
  size_t receivedBegin_ = 0;
  size_t receivedEnd_ = 0;
  bool closed_ = false;
  wire::ReplyChunkAssembler chunks_;
};

// Waits up to timeoutMs for the process to end; true when it has.
bool WaitForProcessEnd(pid_t pid, uint32_t timeoutMs);

}  // namespace norvane::probe
