#pragma once
// DDE between processes of the user: the WM_DDE_* message numbers, the
// packing of their lParam, the broadcast initiate, and the carrying of
// global memory blocks in posts to other processes.
//
// The protocol is asynchronous posted messages; this layer carries them
// over the cross-process posts, so conversations run among the user's
// processes that use it and never with other programs.
//
// A block in a DDE message (the options of WM_DDE_ADVISE, the data of
// WM_DDE_DATA and WM_DDE_POKE, the commands of WM_DDE_EXECUTE) travels as
// its 32-bit handle value (GlobalHandleValue). Posted to a window of
// another process, the block is copied into an owner-only shared mapping
// named by the sender's process id and a serial that the datagram carries
// in its place; the receiving process takes it once into a block of its
// own before the message is queued, after checking the size and that the
// mapping is the sender's. A block of more than kDdeMaxBlockBytes is not
// posted. A mapping not taken within kDdeUntakenBlockMs (its receiver gone)
// is removed by the sender at its next DDE post or RemoveUntakenDdeBlocks.
// After a successful post the sender's block of WM_DDE_ADVISE, and of
// WM_DDE_DATA and WM_DDE_POKE with the release bit, is freed (the receiver
// owns its copy); the commands of WM_DDE_EXECUTE stay the sender's and come
// back as its own handle in the server's WM_DDE_ACK.
//
// REQUIRES: DdeInitiate on a thread with a message queue; the rest any
// thread.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Platform/core/GlobalAtoms.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/PlatformStatus.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr uint32_t WM_DDE_INITIATE = 0x03E0;
inline constexpr uint32_t WM_DDE_TERMINATE = 0x03E1;
inline constexpr uint32_t WM_DDE_ADVISE = 0x03E2;
inline constexpr uint32_t WM_DDE_UNADVISE = 0x03E3;
inline constexpr uint32_t WM_DDE_ACK = 0x03E4;
inline constexpr uint32_t WM_DDE_DATA = 0x03E5;
inline constexpr uint32_t WM_DDE_REQUEST = 0x03E6;
inline constexpr uint32_t WM_DDE_POKE = 0x03E7;
inline constexpr uint32_t WM_DDE_EXECUTE = 0x03E8;
inline constexpr uint32_t WM_DDE_FIRST = WM_DDE_INITIATE;
inline constexpr uint32_t WM_DDE_LAST = WM_DDE_EXECUTE;

inline constexpr size_t kDdeMaxBlockBytes = size_t{16} << 20;
inline constexpr uint64_t kDdeUntakenBlockMs = 30000;
// The flags word of a DDEDATA or DDEPOKE block: the receiver frees it.
inline constexpr uint16_t kDdeReleaseBit = 0x2000;

// Two 32-bit values in one lParam (low in bits 0-31, high in 32-63); no
// memory is allocated, so FreeDDElParam has nothing to give back. The
// parameter of WM_DDE_EXECUTE is its command block alone: packed from
// (0, block), it unpacks as (0, block).
LParam PackDDElParam(uint32_t message, uint32_t low, uint32_t high);
bool UnpackDDElParam(uint32_t message, LParam lParam, uint32_t* low, uint32_t* high);
bool FreeDDElParam(uint32_t message, LParam lParam);

// WM_DDE_INITIATE from client for (application, topic), either 0 for any:
// sent to this process's top-level windows, posted to every other process
// of the user, whose top-level windows receive it. Their WM_DDE_ACK are
// dispatched to client while this waits, for up to waitMs; the wait ends
// early once enough() says so (the client has what it wanted, checked after
// the sends and after each acknowledgement) or once an acknowledgement
// arrived and no other is waiting. Returns how many posted acknowledgements
// were dispatched (those sent from this process reach client at once).
size_t DdeInitiate(WindowHandle client, Atom application, Atom topic, uint32_t waitMs = 1000,
                   const std::function<bool()>& enough = {});

// Which of this process's windows count as top-level for a broadcast
// initiate (the window layer knows parents); every window without one.
void SetDdeTopLevelTest(bool (*isTopLevel)(WindowHandle window));

// Removes the mappings of posted blocks that were taken, and those not
// taken by nowMs - kDdeUntakenBlockMs (MonotonicMilliseconds). Returns
// how many untaken ones went.
size_t RemoveUntakenDdeBlocks(uint64_t nowMs);
// The mappings of posted blocks still held for a receiver.
size_t PendingDdeBlocks();

namespace dde_internal {

// For the loop's post path: true when a post of message to another process
// needs the work below.
bool NeedsTranslation(uint32_t message);
// True when the low half of the message's lParam is a block.
bool CarriesBlock(uint32_t message);
// Copies the message's block for the process pid into a mapping and puts
// its serial in the datagram's lParam; kPlatformBadArgument for a block
// too big or unknown, kPlatformSystemError when no mapping can be made.
// Then, by the result of the send, Posted keeps or drops the mapping and
// frees the sender's block as the protocol says.
struct Outgoing {
  uint32_t serial = 0;
  HGLOBAL block = nullptr;
};
[[nodiscard]] PlatformStatus PrepareOutgoing(pid_t pid, uint32_t message, uint64_t* lParam,
                                             Outgoing* outgoing);
void Posted(uint32_t message, const Outgoing& outgoing, bool sent);
// For the receiving side, before the message is queued: replaces the serial
// by a local block taken from the sender's mapping. False when the message
// must be dropped (a block that could not be taken).
bool TakeIncoming(pid_t sender, uint32_t message, uint64_t* lParam);
// The broadcast target of an initiate between processes.
inline constexpr WindowHandle kBroadcastTarget = 0xFFFF;
// The windows of this process a broadcast initiate goes to.
bool IsTopLevel(WindowHandle window);

}  // namespace dde_internal

}  // namespace norvane
