/*
 * Runs one server connection from sign-on to deletion. A link reports its progress to sendHello,
 * which queues the hello and opens the send queue; drainReceiveQueue later pops the replies into
 * dispatchMessage, which picks the server itself, a conversation or the cancel path. The status
 * word ties the parts together: setStatus tells the callbacks and, on a failure, fails the
 * conversations. Two counts govern the object's life: refCount_ reaching zero starts the closing,
 * lifeCount_ reaching zero deletes. lock_ guards the conversation list, and serverListLock the
 * process-wide list of servers.
 */
#include "Client/Program/Source/serverlink/Server.h"

#include <cinttypes>
#include <cstring>

#include "Client/Program/Source/serverlink/RemoteServer.h"
#include "Client/Program/Source/serverlink/WinsockErrors.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/GoodbyeMessage.h"
#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/LiveObjects.h"
#include "Platform/core/TickCount.h"

namespace norvane {
namespace {

constexpr std::uint32_t kMaskGeneral = 0x1;
constexpr std::uint32_t kMaskOutgoing = 0x20;
constexpr std::uint32_t kMaskReceived = 0x40;
constexpr std::uint32_t kMaskKeepAlive = 0x80;
constexpr std::uint32_t kMaskLockBytes = 0x100;
constexpr std::uint32_t kMaskReferences = 0x200;
// Reference lines are written only for small counts.
constexpr std::int32_t kTracedCounts = 10;
// Offset in an S_CHUNK_1 at which the number of the message being carried in pieces is read, so
// that dispatchUnknown can judge the chunk by its content.
constexpr std::size_t kChunkInnerNumber = 24;

// Head of the list threaded through nextServer_. The constructor and destructor change it under
// serverListLock().
IRServer* serverList = nullptr;

// Servers that someone holds a reference to: from construction until the
// count first falls to zero (or the object goes without ever doing so).
LiveObjectKind referencedServers("IRServer");

constexpr std::uint32_t kDefaultSilenceLimitMs = 60000;
std::atomic<std::uint32_t> silenceLimitMs{kDefaultSilenceLimitMs};

// What S_GOODBYE's reason says, as the client's error code.
std::uint32_t goodbyeCode(std::uint32_t reason) {
  switch (reason) {
    case 1:
      return static_cast<std::uint32_t>(kStatusServerMemory);
    case 4:
      return static_cast<std::uint32_t>(kStatusServerDisconnected);
    case 5:
      return static_cast<std::uint32_t>(kStatusServerTimedOut);
    // Any other reason ends here, including the 0 that onServerMessage passes for a goodbye it
    // cannot parse.
    default:
      return static_cast<std::uint32_t>(kStatusServerGoodbye);
  }
}

// An 18-byte message without body, the 32-bit value at 14 given.
std::uint8_t* headerOnlyMessage(std::uint16_t code, std::uint32_t valueAt14) {
  // The caller owns the block until queueMessage returns 1, and must free it on 0. Null comes back
  // when the allocation fails.
  std::uint8_t* block = MessageAlloc(wire::kCommandHeaderSize);
  if (block != nullptr) {
    putLe32(block + wire::kTotalLengthOffset, wire::kCommandHeaderSize);
    putLe16(block + wire::kNumberOffset, code);
    putLe32(block + wire::kCommandConversationOffset, valueAt14);
  }
  return block;
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool isReplyChunk(std::uint16_t code) {
  return code == wire::S_CHUNK_1 || code == wire::S_CHUNK_N || code == wire::S_CHUNK_CANCEL;
}

}  // namespace

// Being noexcept, a failed allocation makes the new expression yield null without running the
// constructor, so whoever creates a server must check the pointer.
void* IRServer::operator new(std::size_t size) noexcept { return PrivateHeapAlloc(size); }
void IRServer::operator delete(void* block) noexcept { PrivateHeapFree(block); }

std::mutex& IRServer::serverListLock() {
  // A function-local static is built on first use, and thread-safely, so servers created during
  // static initialisation find a ready mutex.
  static std::mutex lock;
  return lock;
}

// Takes no lock itself: hold serverListLock() while walking on from here, or the list may change
// underneath.
IRServer* IRServer::firstServer() { return serverList; }

IRServer::IRServer(std::uint32_t serverId) : serverId_(serverId), sendQueue_(this) {
  referencedServers.add();
  // The listener is a plain function pointer, so the lambda captures nothing and gets the server
  // back through the user argument.
  receiveQueue_.setBreakListener(
      [](void* server, std::uint32_t error) {
        static_cast<IRServer*>(server)->tellLinkBroken(error);
      },
      this);
  InstallServerLinkErrorTexts();
  std::lock_guard<std::mutex> guard(serverListLock());
  nextServer_ = serverList;
  serverList = this;
}

IRServer::~IRServer() {
  // Balances the constructor's add() for an object deleted without ever closing; startClosing has
  // already done so when kClosing is set, and a second remove() would count it twice.
  if ((closeFlags_.load() & kClosing) == 0) {
    referencedServers.remove();
  }
  sendQueue_.detachOwner();
  {
    std::lock_guard<std::mutex> guard(serverListLock());
    // Walking the address of each link instead of the nodes lets the head be unlinked like any
    // other entry.
    for (IRServer** link = &serverList; *link != nullptr; link = &(*link)->nextServer_) {
      if (*link == this) {
        *link = nextServer_;
        break;
      }
    }
  }
  // Nodes still registered are freed without a last call, so a pointer got from addStatusCallback
  // is dead once the server is gone.
  while (statusCallbacks_ != nullptr) {
    ServerCallbackNode* next = statusCallbacks_->next;
    PrivateHeapFree(statusCallbacks_);
    statusCallbacks_ = next;
  }
  PrivateHeapFree(serverText_);
}

const char* IRServer::name() const { return "IRServer"; }

void IRServer::tlsFinished(const std::uint8_t** data, std::size_t* length) const {
  *data = nullptr;
  *length = 0;
}

int IRServer::startSecure() { return 0; }

std::size_t IRServer::serverText(char* buffer) const {
  return NormaliseServerText(serverText_, buffer);
}

SharedText* IRServer::progressText() { return SharedText::empty(); }

std::uint32_t IRServer::errorText(BSTR* out) {
  // Read once, so that the state test, the error code and the HRESULT below all describe the same
  // status even if another thread changes it.
  const std::uint32_t current = status_.load();
  *out = nullptr;
  if (StatusState(current) != kStateFailed) {
    return 0;
  }
  const std::uint32_t error = StatusError(current);
  if (IsWinsockError(error)) {
    std::uint32_t helpContext = 0;
    *out = WinsockErrorText(static_cast<int>(error), &helpContext);
    return helpContext;
  }
  return ErrorTextFromHresult(ConvStatusToHResult(current), out);
}

HRESULT IRServer::open(IRServer** server, const char* address, ServerCallbackNode** node,
                       ServerCallback function, void* user) {
  if (address == nullptr || address[0] == '\0') {
    return openLServer(server, node, function, user);
  }
  return RSERVER::open(server, address, node, function, user);
}

std::uint32_t IRServer::helloLevel() const { return wire::kHelloOptionsLocal; }

bool IRServer::requiresSecureConnection() const { return false; }

void IRServer::traceCount(const IRConv* conversation, const char* traceName, const char* direction,
                          std::int32_t count) {
  // The count passed in is the one after the change: going from 9 to 10 writes no line, going from
  // 10 to 9 does.
  if (count >= kTracedCounts) {
    return;
  }
  if (traceName == nullptr) {
    traceName = conversation != nullptr ? conversation->name() : "";
  }
  TraceLog(kMaskReferences, 0, "%s(%" PRIXPTR ", %.5d=%s): count %s to %ld", name(),
           reinterpret_cast<std::uintptr_t>(this),
           conversation != nullptr ? static_cast<int>(conversation->serial()) : 0, traceName,
           direction, static_cast<long>(count));
}

void IRServer::addRefTraced(const IRConv* conversation, const char* traceName) {
  traceCount(conversation, traceName, "up", refCount_.load() + 1);
  addRef();
}

// The line is written before the count drops because release() may end in the deletion of this
// object, after which name() and the conversation count could not be read.
void IRServer::releaseTraced(const IRConv* conversation, const char* traceName) {
  traceCount(conversation, traceName, "down", refCount_.load() - 1);
  release();
}

void IRServer::addRef() { ++refCount_; }

void IRServer::release() {
  // The atomic decrement gives the zero to a single thread, so two releases at the same moment
  // cannot both start the closing for one fall to zero.
  if (--refCount_ == 0) {
    startClosing();
  }
}

void IRServer::addLife() { ++lifeCount_; }

// Once this returns the object may be gone; a caller may touch members afterwards only if it holds
// another life count.
void IRServer::releaseLife() {
  if (--lifeCount_ == 0) {
    delete this;
  }
}

void IRServer::closeOnce() {
  // exchange returns the previous value, so of several callers, on whatever threads, only the
  // first gets through to close().
  if (!closeCalled_.exchange(true)) {
    close();
  }
}

void IRServer::startClosing() {
  // The object stays alive while it closes.
  addRefTraced(nullptr, "StartClosing");
  // The reference taken above is not given back here, so a later addRef and release pair moves the
  // count 1, 2, 1 and does not reach zero. A release that still gets here finds kClosing set and
  // leaves the goodbye and the close to the first call.
  if ((closeFlags_.load() & kClosing) != 0) {
    return;
  }
  setCloseFlags(kClosing);
  referencedServers.remove();
  // Without a sign-on there is nobody to say goodbye to. This drops the life count that the object
  // was created with, which deletes it unless someone else holds one, so nothing may follow but
  // the return.
  if ((linkFlags_ & kSignedOn) == 0) {
    releaseLife();
    return;
  }
  // Set before the goodbye is queued: the queue could otherwise drain before the flag is there,
  // and nobody would then close the link.
  setCloseFlags(kCloseWhenDrained);
  sendGoodbye();
  // The drained queue closes the link once the goodbye has gone out; a
  // failed link may never drain, so it is closed at once.
  if (StatusState(status_.load()) != kStateFailed &&
      (sendQueue_.flags() & SendQueue::kLinkNotified) != 0 && isConnected()) {
    return;
  }
  closeOnce();
}

void IRServer::addConversation(IRConv* conversation) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  PushFront(conversations_, conversation, &IRConv::onServer_);
}

void IRServer::removeConversation(IRConv* conversation) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Unlink(conversations_, conversation, &IRConv::onServer_);
}

IRConv* IRServer::findConversation(ConversationNumber number) { return find(number, false); }

IRConv* IRServer::findLinkThreadConversation(ConversationNumber number) {
  return find(number, true);
}

// Returns the conversation with its count raised, and the caller must Release it. The count goes
// up while lock_ is held, so removeConversation cannot take the entry off the list between the
// match and the addRef. Number 0 names no conversation.
IRConv* IRServer::find(ConversationNumber number, bool linkThreadOnly) {
  if (number == 0) {
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (IRConv* conversation = conversations_; conversation != nullptr;
       conversation = conversation->onServer_.next) {
    if (conversation->drawnId() == number) {
      if (linkThreadOnly && !conversation->takesRepliesOnLinkThread()) {
        return nullptr;
      }
      conversation->addRef();
      return conversation;
    }
  }
  return nullptr;
}

// Callbacks hear the new status before the conversations do, and status_ is stored before either,
// so code called from here already reads the new value.
void IRServer::setStatus(std::uint32_t status) {
  if (frozen_) {
    return;
  }
  status_ = status;
  for (ServerCallbackNode* node = statusCallbacks_; node != nullptr;) {
    // Fetched before the call because the callback may remove and free its own node.
    ServerCallbackNode* next = node->next;
    if (node->function != nullptr) {
      node->function(node->user, status);
    }
    node = next;
  }
  if (StatusState(status) == kStateFailed) {
    failConversations(status);
  }
}

// A pending connection keeps the phase in which it failed: pending in phase 4 becomes failed in
// phase 4, while an established one fails with phase 0. A server that has already failed keeps its
// first code, so a goodbye arriving after a timeout does not replace it.
void IRServer::failWithReason(std::uint32_t state, std::uint32_t code) {
  const std::uint32_t current = status_.load();
  if (state != kStateFailed) {
    setStatus(MakeStatus(code, 0, state));
  } else if (StatusState(current) == kStatePending) {
    setStatus(MakeStatus(code, StatusPhase(current), kStateFailed));
  } else if (StatusState(current) != kStateFailed) {
    setStatus(MakeStatus(code, 0, kStateFailed));
  }
}

ServerCallbackNode* IRServer::addStatusCallback(ServerCallbackNode** node, ServerCallback function,
                                                void* user) {
  auto* added = static_cast<ServerCallbackNode*>(PrivateHeapAlloc(sizeof(ServerCallbackNode)));
  // Stored before the function runs, so the callback can already find its node through the
  // caller's variable. When memory runs out the variable becomes null and the function is not
  // called.
  if (node != nullptr) {
    *node = added;
  }
  if (added == nullptr) {
    return nullptr;
  }
  *added = ServerCallbackNode{statusCallbacks_, function, user};
  statusCallbacks_ = added;
  if (function != nullptr) {
    function(user, status_.load());
  }
  return added;
}

void IRServer::removeStatusCallback(ServerCallbackNode* node) {
  for (ServerCallbackNode** link = &statusCallbacks_; node != nullptr && *link != nullptr;
       link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      PrivateHeapFree(node);
      return;
    }
  }
}

void IRServer::unlinkAndRelease(IRServer* server, ServerCallbackNode* node, const char* traceName) {
  if (server != nullptr) {
    server->removeStatusCallback(node);
    server->releaseTraced(nullptr, traceName);
  }
}

void IRServer::failConversations(std::uint32_t status) {
  // Holds the server through the walk, since a failing conversation may release the last other
  // reference; the release at the end may then start the closing.
  addRef();
  {
    std::unique_lock<std::recursive_mutex> guard(lock_);
    for (IRConv* c = conversations_; c != nullptr; c = c->onServer_.next) {
      // Marks left by an earlier walk would make this one skip conversations, so they are cleared
      // first, under the same hold of the lock.
      c->clearFlags(IRConv::kFlagVisited);
    }
    // Each notification may change the list, so the walk starts again
    // from the head; the marks keep it from visiting anyone twice.
    for (;;) {
      IRConv* c = conversations_;
      while (c != nullptr && (c->flags() & IRConv::kFlagVisited) != 0) {
        c = c->onServer_.next;
      }
      if (c == nullptr) {
        break;
      }
      c->setFlags(IRConv::kFlagVisited);
      if (StatusState(c->status()) != kStateFailed) {
        // The reference keeps the conversation alive while the lock is open for its handler. The
        // mark was set before unlocking, so the restarted walk passes over it.
        c->addRef();
        guard.unlock();
        c->onServerFailed(status);
        c->Release();
        guard.lock();
      }
    }
  }
  release();
}

void IRServer::tellLinkBroken(std::uint32_t error) {
  // Told outside the lock: a conversation's handler may take locks of its
  // own that other threads hold while they look conversations up.
  std::vector<IRConv*> told;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (IRConv* c = conversations_; c != nullptr; c = c->onServer_.next) {
      if (c->takesRepliesOnLinkThread()) {
        c->addRef();
        told.push_back(c);
      }
    }
  }
  // Each conversation is still alive here because of the reference taken under the lock, even if
  // it has left the list since.
  for (IRConv* c : told) {
    c->onLinkBroken(error);
    c->Release();
  }
}

void IRServer::wakeRequest() {
  if (wakeSwitch_ != 0 && wakeLatch_++ == 0) {
    wake();
  }
}

int IRServer::queueMessage(std::uint8_t* message, QueuePosition position,
                           const std::uint8_t* trailer) {
  // A null message counts as queued: the caller has no block to free, and the usual "free it on 0"
  // stays correct.
  if (message == nullptr) {
    return 1;
  }
  putLe16(message + wire::kClientIdOffset, 0);
  putLe32(message + wire::kReplyConversationOffset, 0);
  // level_ is 0 until S_HALLO arrives, so nothing queued before that carries a trailer. The block
  // must have room for kTrailerSize bytes past its stated length: a message of 18 bytes grows to
  // 38 in place, without a new allocation.
  if (trailer != nullptr && level_ >= kTrailerLevel) {
    const std::uint32_t length = getLe32(message + wire::kTotalLengthOffset);
    putLe16(message + wire::kFlagsOffset,
            getLe16(message + wire::kFlagsOffset) | wire::kFlagTrailer);
    std::memcpy(message + length, trailer, wire::kTrailerSize);
    putLe32(message + wire::kTotalLengthOffset,
            length + static_cast<std::uint32_t>(wire::kTrailerSize));
  }
  return sendQueue_.push(message, position) ? 1 : 0;
}

int IRServer::queueGlobal(const std::vector<std::uint8_t>& message, QueuePosition position) {
  // A shorter message would not hold the header fields that queueMessage overwrites.
  if (message.size() < wire::kCommandHeaderSize) {
    return 0;
  }
  std::uint8_t* block = MessageAlloc(message.size());
  if (block == nullptr) {
    return 0;
  }
  std::memcpy(block, message.data(), message.size());
  // The copy belongs to this function until it is queued, so it is freed here on failure; the
  // caller's vector is untouched either way.
  if (queueMessage(block, position, nullptr) == 0) {
    MessageFree(block);
    return 0;
  }
  return 1;
}

void IRServer::sendHello(std::uint32_t status) {
  // Only these two statuses mean that the transport is ready: a finished connection, or a pending
  // one in the connected phase. Everything else is plain progress or failure and goes straight to
  // setStatus.
  const bool up = StatusState(status) == kStateDone ||
                  (StatusState(status) == kStatePending && StatusPhase(status) == kPhaseConnected);
  if (!up) {
    setStatus(status);
    return;
  }
  const char* text = address();
  const std::string_view name = text != nullptr ? text : "";
  // Later commands may already wait in the queue: the sign-on goes first,
  // and the link writes nothing before it.
  if (name.size() > UINT16_MAX ||
      queueGlobal(wire::BuildHelloCommand(0, serverId_, name, kClientVersion, helloLevel()),
                  QueuePosition::kHead) == 0) {
    setStatus(MakeStatus(0, kPhaseSignOn, kStateFailed));
    return;
  }
  // checkSilence watches the sign-on phase, so its clock must start before that status is set;
  // otherwise the time spent connecting would count as silence.
  silentSince_ = GetTickCount();
  setStatus(MakeStatus(0, kPhaseSignOn, kStatePending));
  sendQueue_.openForWriting();
}

void IRServer::sendGoodbye() {
  if ((linkFlags_ & kGoodbyeSent) != 0) {
    return;
  }
  linkFlags_ |= kGoodbyeSent;
  queueGlobal(wire::MessageWriter::command(wire::C_GOODBYE, serverId_).finish(),
              QueuePosition::kTail);
}

bool IRServer::inRing(ConversationNumber number) const {
  for (ConversationNumber entry : recent_) {
    if (entry == number) {
      return true;
    }
  }
  return false;
}

// Sends at most one cancel for a number while the ring remembers it, however many replies are
// still on their way. Returns 0 for a remembered number, which dispatchUnknown takes as the sign
// to stay quiet.
int IRServer::cancelUnknown(ConversationNumber number) {
  if (inRing(number)) {
    return 0;
  }
  // The first number goes into slot 1, the 63rd into slot 63, the 64th into slot 0, and the 65th
  // overwrites slot 1. The mask works as a remainder only while kRingSize is a power of two.
  ringPosition_ = ringPosition_ < 1 ? 1 : (ringPosition_ + 1) & (kRingSize - 1);
  recent_[ringPosition_] = number;
  TraceLog(kMaskOutgoing, 0, "Autosend C_CONV_CANCEL(%ld)", static_cast<long>(number));
  std::uint8_t* cancel = headerOnlyMessage(wire::C_CONV_CANCEL, number);
  if (cancel != nullptr && queueMessage(cancel, QueuePosition::kTail, nullptr) == 0) {
    MessageFree(cancel);
  }
  return 1;
}

void IRServer::traceReceived(ConversationNumber number, std::uint16_t code,
                             const wire::MessageReader& message) {
  // With none of the categories below on, no line comes: the ring of
  // conversations left untraced is not searched for every reply.
  if ((LogMask0.load() & (kMaskKeepAlive | kMaskLockBytes | kMaskReceived)) == 0 ||
      inRing(number) || code == wire::S_CHUNK_1 || code == wire::S_CHUNK_N) {
    return;
  }
  if (code == wire::S_KEEPALIVE) {
    TraceLog(kMaskKeepAlive, 0, "%s: S_KEEPALIVE", address() != nullptr ? address() : "");
    return;
  }
  const std::uint32_t mask = code == wire::S_LOCKBYTES_READ ? kMaskLockBytes : kMaskReceived;
  if ((LogMask0.load() & mask) == 0) {
    return;
  }
  if (code == wire::S_RECORD_DATA) {
    char fields[128] = "";
    AppendFieldNumbers(fields, sizeof(fields), message, 14, 18, 6);
    TraceLog(kMaskGeneral, 0, "%u S_RECORD_DATA(%s) =%d", number, fields,
             static_cast<int>(message.size()));
    return;
  }
  TraceLog(mask, 0, "%u %s =%u", number, wire::MessageName(code),
           static_cast<unsigned>(message.size()));
}

void IRServer::dispatchMessage(const std::uint8_t* message, std::size_t size) {
  const std::optional<wire::MessageHead> head = wire::parseHead(message, size);
  // The stated length must cover the whole reply header, which makes the unchecked read of the
  // conversation number below valid, and must not exceed the bytes received. Bytes beyond the
  // stated length are ignored.
  if (!head || head->totalLength < wire::kReplyHeaderSize || head->totalLength > size) {
    TraceLog(kMaskReceived, 0, "Server %ld: damaged message of %zu bytes dropped",
             static_cast<long>(serverId_), size);
    return;
  }
  const wire::MessageReader reader(message, head->totalLength);
  const ConversationNumber number = *reader.u32(wire::kReplyConversationOffset);
  traceReceived(number, head->number, reader);
  // A keep-alive goes to the server whatever number it carries; any other message does so only
  // under the server's own id.
  if (head->number == wire::S_KEEPALIVE || number == serverId_) {
    onServerMessage(head->number, reader);
    return;
  }
  if (IRConv* conversation = findConversation(number)) {
    dispatchToConversation(conversation, head->number, reader);
    // Gives back the reference from findConversation. It is held until here because the handler
    // may drop the last other one while the message is still being processed.
    conversation->Release();
    return;
  }
  dispatchUnknown(number, head->number, reader);
}

void IRServer::dispatchToConversation(IRConv* conversation, std::uint16_t code,
                                      const wire::MessageReader& message) {
  std::vector<std::uint8_t> whole;
  wire::ChunkResult result = wire::ChunkResult::kIgnored;
  switch (code) {
    case wire::S_CHUNK_1:
      result = conversation->onFirstChunk(message.data(), message.size(), &whole);
      break;
    case wire::S_CHUNK_N:
      result = conversation->onNextChunk(message.data(), message.size(), &whole);
      break;
    case wire::S_CHUNK_CANCEL:
      conversation->onChunkCancel(message.data(), message.size());
      return;
    case wire::S_CONV_PAUSED:
      conversation->sendEmpty(wire::C_CONV_RESUME);
      return;
    default:
      // The final flag is set after the handler has run, so during onMessage the conversation does
      // not yet show this reply as its last.
      conversation->onMessage(code, message);
      if (wire::isFinalOrLinkNumber(code)) {
        conversation->setFlags(IRConv::kFlagFinal);
      }
      return;
  }
  // A whole reply that is itself a chunk would nest reassemblies without
  // bound: it is refused like a damaged chunk.
  const bool nested = result == wire::ChunkResult::kComplete && whole.size() >= wire::kHeadSize &&
                      isReplyChunk(getLe16(whole.data() + wire::kNumberOffset));
  if (result == wire::ChunkResult::kRefused || nested) {
    conversation->failNotUnderstood();
  } else if (result == wire::ChunkResult::kComplete) {
    // The reassembled message takes the full route again, with its own length check and
    // conversation lookup. Since a nested chunk is refused above, this goes only one level deep.
    dispatchMessage(whole.data(), whole.size());
  }
}

void IRServer::dispatchUnknown(ConversationNumber number, std::uint16_t code,
                               const wire::MessageReader& message) {
  // A first chunk is judged by the message inside it, so a final reply sent in pieces draws no
  // cancel. A chunk too short to hold the inner number counts as 0.
  const std::uint16_t effective =
      code == wire::S_CHUNK_1 ? message.u16(kChunkInnerNumber).value_or(0) : code;
  if (effective == wire::S_FORMAT_SAVE) {
    return;
  }
  // A final reply needs no cancel; a number already answered gets none
  // again, and no trace either.
  if (!wire::isFinalOrLinkNumber(effective) && cancelUnknown(number) == 0) {
    return;
  }
  if (code != wire::S_CHUNK_N) {
    TraceLog(kMaskReceived, 0, "Message %s ignored (convid %d not found)",
             wire::MessageName(effective), static_cast<int>(number));
  }
}

void IRServer::onServerMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_KEEPALIVE:
      // Answered only when S_HALLO agreed to keep-alives. The message still counts as a sign of
      // life, because drainReceiveQueue resets the silence clock before dispatching.
      if ((options_ & kOptionKeepAlive) != 0) {
        std::uint8_t* answer = headerOnlyMessage(kKeepAliveAnswer, 0);
        if (answer != nullptr && queueMessage(answer, QueuePosition::kTail, nullptr) == 0) {
          MessageFree(answer);
        }
      }
      return;
    case wire::S_HALLO:
      onHello(message);
      return;
    case wire::S_FAIL:
      // Before sign-on a failure reply means that the server refused the connection; after it, one
      // addressed to the server changes nothing.
      if ((linkFlags_ & kSignedOn) == 0) {
        // The status word keeps the code's low 16 bits.
        const std::optional<wire::FailReply> fail =
            wire::ParseFailReply(message.data(), message.size());
        // A code of 0x12345 is kept as 0x2345. A reply that cannot be parsed still ends the
        // sign-on, with kStatusNotUnderstood.
        const std::uint16_t error = fail ? static_cast<std::uint16_t>(fail->code)
                                         : static_cast<std::uint16_t>(kStatusNotUnderstood);
        setStatus(MakeStatus(error, kPhaseSignOn, kStateFailed));
      }
      return;
    case wire::S_GOODBYE:
      onGoodbye(wire::ParseGoodbyeReply(message.data(), message.size()).value_or(0));
      return;
    default:
      TraceLog(kMaskReceived, 0, "Server %ld: unknown message %s rejected",
               static_cast<long>(serverId_), wire::MessageName(code));
      return;
  }
}

void IRServer::onHello(const wire::MessageReader& message) {
  // Once signed on, another S_HALLO must not change the level and options that queued requests
  // already rely on.
  if ((linkFlags_ & kSignedOn) != 0) {
    return;
  }
  const std::optional<wire::HelloReply> hello = wire::ParseHelloReply(
      std::vector<std::uint8_t>(message.data(), message.data() + message.size()));
  if (!hello) {
    setStatus(MakeStatus(kStatusNotUnderstood, kPhaseSignOn, kStateFailed));
    return;
  }
  // An earlier S_HALLO may have left a text, since kSignedOn stays clear while the link switches
  // to TLS. If the allocation fails the text is null and the sign-on goes on without it.
  PrivateHeapFree(serverText_);
  serverText_ = static_cast<char*>(PrivateHeapAlloc(hello->banner.size() + 1));
  if (serverText_ != nullptr) {
    std::memcpy(serverText_, hello->banner.c_str(), hello->banner.size() + 1);
  }
  level_ = hello->protocolLevel;
  options_ = hello->options;
  // A nonzero startSecure means that the switch is under way: the status moves to the secure
  // phase, and kSignedOn stays clear.
  if ((options_ & kOptionTls) != 0 && startSecure() != 0) {
    setStatus(MakeStatus(0, kPhaseSecure, kStatePending));
    return;
  }
  // Reached only when the server offered no TLS or the switch did not start, so a link that
  // insists on it fails here, before it counts as signed on.
  if (requiresSecureConnection()) {
    setStatus(MakeStatus(kStatusTlsFailed, kPhaseSignOn, kStateFailed));
    return;
  }
  // The flag, level and options are all in place before the callbacks hear of the sign-on, so they
  // may send requests at once.
  linkFlags_ |= kSignedOn;
  setStatus(MakeStatus(0, kPhaseSignOn, kStateDone));
}

void IRServer::onGoodbye(std::uint32_t reason) {
  TraceLog(kMaskGeneral, 0, "Received S_GOODBYE(%u)", reason);
  // The failure walk may release the last user; the object stays until
  // its status is frozen.
  addLife();
  // The failure has to be set before the freeze, because setStatus ignores everything once frozen_
  // is true. After that no late status can change how the connection ended.
  failWithReason(kStateFailed, goodbyeCode(reason));
  frozen_ = true;
  releaseLife();
}

void IRServer::setSilenceLimit(std::uint32_t milliseconds) {
  // Zero restores the default instead of making every watched server time out at once.
  silenceLimitMs = milliseconds != 0 ? milliseconds : kDefaultSilenceLimitMs;
}

std::uint32_t IRServer::silenceLimit() { return silenceLimitMs.load(); }

std::uint32_t IRServer::silenceCheckInterval() {
  // A quarter of the limit: the deadline is kept to within a quarter.
  const std::uint32_t quarter = silenceLimitMs.load() / 4;
  // The default limit of 60000 ms gives a quarter of 15000, cut to 1000; a limit of 2000 gives
  // 500; a limit of 20 gives 5, raised to 10.
  return quarter < 10 ? 10 : (quarter > 1000 ? 1000 : quarter);
}

bool IRServer::anyAwaitsReply() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (IRConv* c = conversations_; c != nullptr; c = c->onServer_.next) {
    if (c->awaitsReply()) {
      return true;
    }
  }
  return false;
}

void IRServer::checkSilence(std::uint32_t now) {
  const std::uint32_t status = status_.load();
  if (frozen_ || StatusState(status) == kStateFailed) {
    return;
  }
  const bool signingOn =
      StatusState(status) == kStatePending &&
      (StatusPhase(status) == kPhaseSignOn || StatusPhase(status) == kPhaseSecure);
  // The conversation list is searched, under its lock, only for a signed-on server without
  // keep-alives; in the other cases the answer is known already.
  const bool watched = signingOn || ((linkFlags_ & kSignedOn) != 0 &&
                                     ((options_ & kOptionKeepAlive) != 0 || anyAwaitsReply()));
  if (!watched) {
    silentSince_ = now;  // silence while nobody waits counts for nothing
    return;
  }
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF9C to 100 gives 200
  // ms.
  const std::uint32_t silent = now - silentSince_;
  if (silent < silenceLimitMs.load()) {
    return;
  }
  TraceLog(kMaskGeneral, 0, "Server %ld: nothing heard for %u ms, the link is given up",
           static_cast<long>(serverId_), static_cast<unsigned>(silent));
  addLife();
  failWithReason(kStateFailed, static_cast<uint32_t>(kStatusServerTimedOut));
  releaseLife();
}

std::size_t IRServer::drainReceiveQueue(std::uint32_t error) {
  // Dispatch may release the last reference; the object lives until the
  // loop has ended.
  addLife();
  std::size_t dispatched = 0;
  // A broken link fails the server, and messages still queued are not dispatched; the result is
  // then 0.
  if (error != 0) {
    setStatus(MakeStatus(error, 0, kStateFailed));
  } else {
    while (ReceivedMessage* block = receiveQueue_.pop()) {
      // Each message restarts the silence clock, even one that dispatchMessage goes on to drop as
      // damaged.
      silentSince_ = GetTickCount();
      dispatchMessage(block->bytes(), block->size);
      ReceiveFree(block);
      ++dispatched;
    }
  }
  releaseLife();
  return dispatched;
}

// Call it first with a null buffer to learn the length, then with length + 1 bytes. For example
// "\nHi\r\n\r\nYou\n" becomes "Hi\r\n\r\nYou", length 9. A null text gives length 0 and, with a
// buffer, an empty string.
std::size_t NormaliseServerText(const char* text, char* buffer) {
  std::size_t length = 0;
  auto put = [&](char c) {
    if (buffer != nullptr) {
      buffer[length] = c;
    }
    ++length;
  };
  if (text != nullptr) {
    const char* p = text;
    while (isLineEnd(*p)) {
      ++p;
    }
    while (*p != '\0') {
      if (!isLineEnd(*p)) {
        put(*p++);
        continue;
      }
      std::size_t cr = 0;
      std::size_t lf = 0;
      for (; isLineEnd(*p); ++p) {
        (*p == '\r' ? cr : lf) += 1;
      }
      // The run reached the end of the text, so it is dropped before anything is written for it.
      if (*p == '\0') {
        break;
      }
      // Taking the larger count treats CR LF as one line end and still handles lone ones: "\r\n\n"
      // has one CR and two LF and gives two line ends.
      for (std::size_t i = 0; i < (cr > lf ? cr : lf); ++i) {
        put('\r');
        put('\n');
      }
    }
  }
  if (buffer != nullptr) {
    buffer[length] = '\0';
  }
  return length;
}

}  // namespace norvane
