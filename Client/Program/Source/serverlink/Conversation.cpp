/*
 * Carries a request from its first command to its last release. Sending goes through queue, which
 * draws the conversation number on first use, fills in the message header and hands the message to
 * the server; setStatus records progress and runs the callbacks. The reference count ties these
 * together: setStatus holds a reference while callbacks run, and Release takes a dying
 * conversation off the server's list before deleting it. The destructor then tells the server to
 * cancel or close what is still open, which needs the server reference it drops last.
 */
#include "Client/Program/Source/serverlink/Conversation.h"

#include <cstdio>
#include <cstring>

#include "Client/Program/Source/serverlink/MessageHeap.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/LiveObjects.h"

namespace norvane {
namespace {

// Serials of the conversations of the process, for traces: 1, 2, ...
std::atomic<std::uint32_t> conversationSerials{0};

LiveObjectKind liveConversations("IRConv");

// The masks are single bits of LogMask0: category 5 is 1 << 5 = 0x20, category 8 is 1 << 8 =
// 0x100.
constexpr std::uint32_t kMaskOutgoing = 0x20;
constexpr std::uint32_t kMaskLockBytes = 0x100;
constexpr std::uint32_t kMaskChunks = 0x40;
constexpr std::uint32_t kLargeReply = 1000000;

}  // namespace

// Because this is noexcept, a null result makes the new expression skip the constructor and yield
// null. Derived classes inherit it, and their callers rely on testing the pointer.
void* IRConv::operator new(std::size_t size) noexcept { return PrivateHeapAlloc(size); }
void IRConv::operator delete(void* block) noexcept { PrivateHeapFree(block); }

// The trace name is a parameter because a virtual call to name() from this constructor would reach
// IRConv's version, not the derived one. The count starts at 1, which is the creator's reference.
IRConv::IRConv(IRServer* server, const char* traceName)
    : serial_(++conversationSerials), server_(server) {
  liveConversations.add();
  if (server_ != nullptr) {
    server_->addRefTraced(this, traceName);
    server_->addConversation(this);
  }
}

IRConv::~IRConv() {
  // Releases made by the code below must not start a second deletion.
  refCount_ += 2;
  while (callbacks_ != nullptr) {
    ConvCallbackNode* next = callbacks_->next;
    PrivateHeapFree(callbacks_);
    callbacks_ = next;
  }
  if (server_ != nullptr) {
    const std::uint32_t flags = flags_.load();
    // A number of 0 means nothing was ever queued under this conversation, so there is nothing to
    // end. drawnId is used because convId would draw a number just to close it. The message must
    // go out before server_ is released below.
    if (drawnId() != 0 && (flags & kFlagFinal) == 0) {
      sendEmpty((flags & kFlagPending) != 0 ? wire::C_CONV_CANCEL : wire::C_CONV_CLOSE);
    }
    // Release has already made this call when the last reference went through it with a server
    // attached, so removal has to accept a conversation that is no longer listed.
    server_->removeConversation(this);
    server_->releaseTraced(this, nullptr);
  }
  if (countedLive_) {
    liveConversations.remove();
  }
}

void IRConv::keepForProgram() {
  // countedLive_ makes the removal happen once: a second call does nothing, and the destructor
  // skips its own removal.
  if (countedLive_) {
    countedLive_ = false;
    liveConversations.remove();
  }
}

int IRConv::onThreadMessage(std::uint16_t, const wire::MessageReader&) { return 0; }

SharedText* IRConv::progressText() { return SharedText::empty(); }

std::uint32_t IRConv::errorText(BSTR* out) {
  return ErrorTextFromHresult(ConvStatusToHResult(status()), out);
}

const char* IRConv::name() const { return "IRConv"; }

std::uint32_t IRConv::addRef() { return ++refCount_; }

std::uint32_t IRConv::Release() {
  // The pointer is copied because server_ cannot be read after delete this. The extra server
  // reference taken below keeps the server and its lock alive while the destructor drops the
  // conversation's own reference, which may be the last other one.
  IRServer* server = server_;
  if (server == nullptr) {
    const std::uint32_t count = --refCount_;
    if (count == 0) {
      delete this;
    }
    return count;
  }
  // The last reference leaves the server's list under the server's lock,
  // where a connection thread's lookup raises counts, so no lookup can find
  // it afterwards; the destructor then runs outside that lock.
  server->addRef();
  std::uint32_t count;
  {
    std::lock_guard<std::recursive_mutex> guard(server->lock());
    count = --refCount_;
    if (count == 0) {
      server->removeConversation(this);
    }
  }
  if (count == 0) {
    delete this;
  }
  server->release();
  return count;
}

std::uint32_t IRConv::SafeRelease(IRConv* conversation) {
  return conversation != nullptr ? conversation->Release() : 0;
}

std::uint32_t IRConv::releaseWithCallback(IRConv* conversation, ConvCallbackNode* node) {
  if (conversation == nullptr) {
    return 0;
  }
  // The callback has to go first, since Release may delete the conversation and its list with it.
  conversation->removeCallback(node);
  return conversation->Release();
}

// Only the server link changes. The status, the callbacks and any number already drawn stay as
// they are.
void IRConv::attachServer(IRServer* server) {
  if (server_ != nullptr) {
    server_->removeConversation(this);
    server_->releaseTraced(this, nullptr);
  }
  server_ = server;
  if (server_ != nullptr) {
    server_->addRefTraced(this, nullptr);
    server_->addConversation(this);
  }
}

ConvCallbackNode* IRConv::addCallback(IRConv* conversation, ConvCallbackNode** node,
                                      ConvCallback function, void* user) {
  ConvCallbackNode* added = nullptr;
  if (conversation != nullptr) {
    added = static_cast<ConvCallbackNode*>(PrivateHeapAlloc(sizeof(ConvCallbackNode)));
  }
  // The caller's pointer is filled before the function is called below, so a callback that looks
  // at it already finds its node.
  if (node != nullptr) {
    *node = added;
  }
  if (added == nullptr) {
    return nullptr;
  }
  *added = ConvCallbackNode{conversation->callbacks_, function, user, false};
  // Adding at the head keeps a node added during a notification out of the running walk. It still
  // learns the new status from the direct call below, since setStatus stores status_ before
  // walking.
  conversation->callbacks_ = added;
  if (function != nullptr) {
    function(user, conversation->status_);
  }
  return added;
}

void IRConv::removeCallback(ConvCallbackNode* node) {
  if (node == nullptr) {
    return;
  }
  // A walk in setStatus may be standing on this node, so it stays linked until the outermost
  // notification ends. The mark keeps it from being called again.
  if (notifyDepth_ > 0) {
    node->dead = true;
    return;
  }
  // Walking the links and not the nodes lets the head and a middle node be unlinked the same way.
  // A node that is not on the list is left alone.
  for (ConvCallbackNode** link = &callbacks_; *link != nullptr; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      PrivateHeapFree(node);
      return;
    }
  }
}

void IRConv::freeDeadCallbacks() {
  bool removed = true;
  // Each pass frees at most one node and then starts again from the head; a pass that finds none
  // ends the loop. Two dead nodes therefore take three passes.
  while (removed) {
    removed = false;
    for (ConvCallbackNode** link = &callbacks_; *link != nullptr; link = &(*link)->next) {
      if ((*link)->dead) {
        ConvCallbackNode* dead = *link;
        *link = dead->next;
        PrivateHeapFree(dead);
        removed = true;
        break;
      }
    }
  }
}

std::uint32_t IRConv::setStatus(std::uint32_t status) {
  // A conversation never reports success from a failed server.
  if (server_ != nullptr && StatusState(server_->status()) == kStateFailed) {
    status = server_->status();
  }
  status_ = status;
  if (StatusState(status) == kStatePending) {
    setFlags(kFlagPending);
  } else {
    clearFlags(kFlagPending);
  }
  // Callbacks may call setStatus again, so this is a depth and not a flag: only the return to 0
  // frees dead nodes, when no outer walk can still reach them.
  ++notifyDepth_;
  // A callback may release what was the last reference. This one keeps the object alive until the
  // walk and the cleanup are done.
  addRef();
  for (ConvCallbackNode* node = callbacks_; node != nullptr;) {
    ConvCallbackNode* next = node->next;
    if (node->function != nullptr && !node->dead) {
      node->function(node->user, status);
    }
    node = next;
  }
  if (--notifyDepth_ == 0) {
    freeDeadCallbacks();
  }
  // A result of 0 means the conversation has been deleted, so the caller must not touch it
  // afterwards.
  return Release();
}

void IRConv::failNotUnderstood() {
  // The trace comes before setStatus, whose callbacks may lead to deletion. It uses drawnId so
  // that tracing never draws a number.
  TraceLog(kMaskChunks, 0, "%u %s: reply not understood", drawnId(), name());
  setStatus(FailedStatus(kStatusNotUnderstood));
}

Status IRConv::serverFailureCode(const IRConv* conversation) {
  const IRServer* server = conversation != nullptr ? conversation->linkServer() : nullptr;
  if (server == nullptr) {
    return kStatusOk;
  }
  const std::uint32_t status = server->status();
  return StatusState(status) == kStateFailed ? static_cast<Status>(StatusError(status)) : kStatusOk;
}

bool IRConv::serverLevelAbove9() const { return server_ != nullptr && server_->level() > 9; }
bool IRConv::serverLevelAbove14() const { return server_ != nullptr && server_->level() > 14; }
bool IRConv::serverLevelAbove16() const { return server_ != nullptr && server_->level() > 16; }

void IRConv::wakeServer() {
  if (server_ != nullptr) {
    server_->wakeRequest();
  }
}

ConversationNumber IRConv::convId() {
  ConversationNumber number = convId_.load();
  // 0 stands for not drawn, so a drawn 0 is thrown away and another is taken. If another thread
  // stores its number first, the failed exchange loads that number into the local, the loop ends
  // and both threads return the same one.
  while (number == 0) {
    const ConversationNumber drawn = NextSerialNumber();
    if (drawn != 0 && convId_.compare_exchange_strong(number, drawn)) {
      return drawn;
    }
  }
  return number;
}

int IRConv::queue(std::uint16_t code, std::uint8_t* message, std::size_t length,
                  std::uint16_t flags, const std::uint8_t* trailer) {
  // The length has to cover the header written below and, with kMessageSpare added, still fit in
  // 32 bits. On a return of 0 the message still belongs to the caller.
  if (server_ == nullptr || length < wire::kCommandHeaderSize ||
      length > UINT32_MAX - kMessageSpare) {
    return 0;
  }
  // The flag tells the destructor that the conversation needs no cancel or close message. Without
  // it, sending C_CONV_CLOSE would be followed by another on deletion.
  if (wire::isFinalOrLinkNumber(code)) {
    setFlags(kFlagFinal);
  }
  putLe32(message + wire::kTotalLengthOffset, static_cast<std::uint32_t>(length));
  putLe16(message + wire::kNumberOffset, code);
  putLe16(message + wire::kFlagsOffset, flags);
  putLe32(message + wire::kCommandConversationOffset, convId());
  TraceOutgoingMessage(message, length);
  return server_->queueMessage(message, QueuePosition::kTail, trailer);
}

int IRConv::sendBlock(std::uint16_t code, const std::uint8_t* block, std::size_t length,
                      std::uint16_t flags) {
  // The same test as in queue, made early so that no message is allocated or copied for a send
  // that cannot succeed.
  if (server_ == nullptr || length < wire::kCommandHeaderSize) {
    return 0;
  }
  std::uint8_t* message = MessageAlloc(length);
  if (message == nullptr) {
    return 0;
  }
  std::memcpy(message, block, length);
  if (queue(code, message, length, flags, nullptr) == 0) {
    // The message was not taken over, so the copy made here has to be freed here.
    MessageFree(message);
    return 0;
  }
  return 1;
}

int IRConv::sendPrepared(std::uint16_t code, std::uint8_t* message, std::size_t length,
                         std::uint16_t flags, const std::uint8_t* trailer) {
  return message != nullptr ? queue(code, message, length, flags, trailer) : 0;
}

int IRConv::sendEmpty(std::uint16_t code) {
  // The zeros are placeholders: queue writes the length, code, flags and conversation number into
  // the copy.
  const std::uint8_t header[wire::kCommandHeaderSize] = {};
  return sendBlock(code, header, sizeof(header), 0);
}

wire::ChunkResult IRConv::onFirstChunk(const std::uint8_t* chunk, std::size_t size,
                                       std::vector<std::uint8_t>* whole) {
  const wire::MessageReader reader(chunk, size);
  const std::uint32_t total = reader.u32(wire::kReplyHeaderSize).value_or(0);
  // This test governs only the trace line; the assembler gets the chunk either way. A chunk too
  // short to hold the total reads as 0 and is left for the assembler to judge.
  if (total >= kLargeReply && (LogMask0.load() & kMaskChunks) != 0) {
    TraceLog(kMaskChunks, 0, "CHUNK1(%s): %d bytes", wire::MessageName(reader.u16(24).value_or(0)),
             static_cast<int>(total));
  }
  return chunks_.accept(chunk, size, whole);
}

wire::ChunkResult IRConv::onNextChunk(const std::uint8_t* chunk, std::size_t size,
                                      std::vector<std::uint8_t>* whole) {
  return chunks_.accept(chunk, size, whole);
}

void IRConv::onChunkCancel(const std::uint8_t* chunk, std::size_t size) {
  // The assembler's interface wants an output, but a cancelled reply has no use for one, so it is
  // dropped on return.
  std::vector<std::uint8_t> none;
  chunks_.accept(chunk, size, &none);
}

void AppendFieldNumbers(char* text, std::size_t size, const wire::MessageReader& message,
                        std::size_t countOffset, std::size_t firstOffset, std::size_t stride) {
  const std::uint16_t count = message.u16(countOffset).value_or(0);
  std::size_t used = std::strlen(text);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::optional<std::uint16_t> field = message.u16(firstOffset + std::size_t{i} * stride);
    if (!field) {
      break;
    }
    // The 9 covers the longest entry, a comma and five digits, plus the three dots. At 90
    // characters 99 is below 100, so an entry may bring the text to 96 and the dots to 99; at 91
    // the dots are written at once. The test against size leaves room for the terminator in the
    // same way.
    if (used + 9 >= 100 || used + 9 >= size) {
      std::snprintf(text + used, size - used, "...");
      return;
    }
    used += static_cast<std::size_t>(std::snprintf(
        text + used, size - used, "%s%u", i == 0 ? "" : ",", static_cast<unsigned>(*field)));
  }
}

void TraceOutgoingMessage(const std::uint8_t* message, std::size_t length) {
  const wire::MessageReader reader(message, length);
  // The code and number are read back from the message, so queue has to fill in the header before
  // calling this.
  const std::uint16_t code = reader.u16(wire::kNumberOffset).value_or(0);
  const std::uint32_t mask = code == wire::C_LOCKBYTES_READ ? kMaskLockBytes : kMaskOutgoing;
  if ((LogMask0.load() & mask) == 0) {
    return;
  }
  const int number = static_cast<int>(reader.u32(wire::kCommandConversationOffset).value_or(0));
  if (code == wire::C_RECORD_DATA_FIELDS) {
    char fields[128] = "";
    // The count sits at 18, right after the header, and the two-byte field numbers start at 20:
    // three fields are read from 20, 22 and 24.
    AppendFieldNumbers(fields, sizeof(fields), reader, 18, 20, 2);
    TraceLog(mask, 0, "%d C_RECORD_DATA_FIELDS(%s)", number, fields);
  } else if (code == wire::C_RECORD_HEADER) {
    TraceLog(mask, 0, "%d C_RECORD_HEADER(%d,%d)", number,
             static_cast<int>(reader.u32(18).value_or(0)),
             static_cast<int>(reader.u32(22).value_or(0)));
  } else {
    TraceLog(mask, 0, "%d %s =%d", number, wire::MessageName(code), static_cast<int>(length));
  }
}

}  // namespace norvane
