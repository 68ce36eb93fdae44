/*
 * Allocates replies, stamps them with the client's id and hands them to the client's link. Replies
 * built whole go through SendBuilt, which first offers their bytes to the link for immediate
 * writing and otherwise wraps them in a message buffer for Send; copied replies start in
 * AllocMessage and go straight to Send. Both routes read the ended conversation out of a final
 * reply before giving the bytes away, and mark it finished after the hand-over. A failed
 * allocation ends in a forced disconnection of the client.
 */
#include "Engine/service/ClientReplies.h"

#include <cstring>
#include <optional>

#include "Engine/service/Client.h"
#include "Engine/service/Conversation.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"

namespace norvane::engine {
namespace {

const char* tagOf(const Client* client) { return client != nullptr ? client->logTag() : ""; }

// A final reply of the conversation was sent: a kept conversation of that
// number is finished by it and the client's queue is rescanned.
void noteFinalReply(Client* client, uint32_t conversation) {
  ConvObject* object = FindConversationObject(client, conversation);
  if (object == nullptr || !object->isKept()) return;
  // The object is only marked here, so a caller may still use it after sending; the client's next
  // run collects it.
  object->setState(kConvFinishedByFinalReply);
  client->setRescan();
  client->requestRun();
}

// A reply of that number and total could not be made: logged, and the
// client is disconnected.
void noteNoMemory(Client* client, uint16_t number, size_t total) {
  // Without a client there is nobody to disconnect, so the failure is only logged.
  if (client == nullptr) {
    EngineLogPrintf(1, 0, "**ERROR**: cannot format message %s (%d bytes)",
                    wire::MessageName(number), static_cast<int>(total));
    return;
  }
  // Several allocations can fail before the disconnection is carried out; only the first, made
  // while still connected, is logged.
  if (client->disconnectState() == Client::kConnected) {
    ClientLog(client->logTag(), 1, 0, "**ERROR**: cannot format message %s (%u bytes)",
              wire::MessageName(number), static_cast<unsigned>(total));
  }
  client->forceDisconnection(kGoodbyeOutOfMemory);
}

void sendFailReply(Client* client, uint32_t conversation, int32_t code, uint16_t detail) {
  SendBuilt(client, wire::BuildFailReply({conversation, code, detail}));
}

}  // namespace

MessagePtr AllocMessage(Client* client, uint16_t number, uint16_t flags, size_t bodyLength) {
  // The total must fit the 32-bit length field.
  const size_t total = wire::kReplyHeaderSize + bodyLength;
  // The limit is tested on bodyLength because the sum above could wrap where size_t has 32 bits. A
  // body of UINT32_MAX bytes is refused here without an allocation and reported like exhausted
  // memory.
  MessagePtr reply =
      bodyLength <= UINT32_MAX - wire::kReplyHeaderSize ? NewMessageBuffer(total) : nullptr;
  if (reply) {
    putLe32(reply->data() + wire::kTotalLengthOffset, static_cast<uint32_t>(total));
    putLe16(reply->data() + wire::kNumberOffset, number);
    putLe16(reply->data() + wire::kFlagsOffset, flags);
    return reply;
  }
  noteNoMemory(client, number, total);
  return nullptr;
}

namespace {

// Writes the client's id into a reply; for a final reply, the number of the
// conversation it ends.
std::optional<uint32_t> addressReply(const Client& client, uint8_t* bytes, size_t size) {
  putLe16(bytes + wire::kClientIdOffset, client.clientId());
  const uint16_t number = getLe16(bytes + wire::kNumberOffset);
  // The conversation number fills bytes 10 to 13, so a reply shorter than 14 bytes has none to
  // read.
  if (!wire::isFinalOrLinkNumber(number) || size < wire::kReplyHeaderSize) return std::nullopt;
  return getLe32(bytes + wire::kReplyConversationOffset);
}

}  // namespace

void Send(Client* client, MessagePtr reply, const uint8_t* cacheKey) {
  if (client == nullptr || !reply || reply->size() < wire::kHeadSize) return;
  // Must come before queueReply, which takes the buffer away and expects the client id to be in
  // it.
  const std::optional<uint32_t> ended = addressReply(*client, reply->data(), reply->size());
  if (client->port() != nullptr) client->port()->queueReply(std::move(reply), cacheKey);
  if (ended) noteFinalReply(client, *ended);
}

bool SendBuilt(Client* client, std::vector<uint8_t>&& reply, const uint8_t* cacheKey) {
  if (client == nullptr || client->port() == nullptr) return true;
  // A reply the link writes into its ring at once goes from its own bytes,
  // whose room the thread's next message then takes.
  if (reply.size() >= wire::kHeadSize) {
    const std::optional<uint32_t> ended = addressReply(*client, reply.data(), reply.size());
    if (client->port()->sendAtOnce(reply, cacheKey)) {
      wire::KeepMessageRoom(std::move(reply));
      if (ended) noteFinalReply(client, *ended);
      return true;
    }
  }
  // Number and size are taken now because the move below empties the vector, and the failure
  // report needs both.
  const uint16_t number = wire::messageNumber(reply);
  const size_t total = reply.size();
  MessagePtr message = NewMessageBuffer(std::move(reply));
  if (!message) {
    noteNoMemory(client, number, total);
    return false;
  }
  Send(client, std::move(message), cacheKey);
  return true;
}

bool SendCopy(Client* client, const uint8_t* message, size_t length) {
  if (client == nullptr || client->port() == nullptr) return true;
  if (length < wire::kReplyHeaderSize) return false;
  const uint16_t number = getLe16(message + wire::kNumberOffset);
  // The number serves the error report if this fails; on success the copy below overwrites the
  // whole header, flags and length included, with the source's own.
  MessagePtr copy = AllocMessage(client, number, 0, length - wire::kReplyHeaderSize);
  if (!copy) return false;
  std::memcpy(copy->data(), message, length);
  Send(client, std::move(copy));
  return true;
}

bool SendBytes(Client* client, uint16_t number, uint16_t flags, const void* bytes, size_t length) {
  if (client == nullptr || client->port() == nullptr) return true;
  // The caller's bytes include the 4-byte conversation number, which AllocMessage already counts
  // in its header. With length 12 the body is 8 and the total 22, so the copy fills offsets 10 to
  // 21; below 4 bytes the reply stays at 14.
  const size_t fromConversation = wire::kReplyHeaderSize - wire::kReplyConversationOffset;
  MessagePtr reply = AllocMessage(client, number, flags,
                                  length > fromConversation ? length - fromConversation : 0);
  if (!reply) return false;
  if (length > 0) std::memcpy(reply->data() + wire::kReplyConversationOffset, bytes, length);
  Send(client, std::move(reply));
  return true;
}

void SendFail(Client* client, uint32_t conversation, Status code) {
  ClientLog(tagOf(client), 24, 0, "%d S_FAIL(%d)", static_cast<int>(conversation),
            StatusCode(code));
  sendFailReply(client, conversation, StatusCode(code), 0);
}

void SendFail(Client* client, uint32_t conversation, Status code, uint16_t detail) {
  ClientLog(tagOf(client), 24, 0, "%d S_FAIL(%d,%d)", static_cast<int>(conversation),
            StatusCode(code), detail);
  sendFailReply(client, conversation, StatusCode(code), detail);
}

void SendEnd(Client* client, uint32_t conversation) {
  SendBuilt(client, wire::BuildNoticeReply(wire::S_END, conversation));
}

void SendConvPaused(Client* client, ConvObject* conversation) {
  if (conversation == nullptr) return;
  ClientLog(tagOf(client), 1, 0, "%d S_CONV_PAUSED", static_cast<int>(conversation->number()));
  SendBuilt(client, wire::BuildNoticeReply(wire::S_CONV_PAUSED, conversation->number()));
  // Set whether or not the reply could be sent, since SendBuilt's result is not looked at.
  conversation->setState(kConvPaused);
}

}  // namespace norvane::engine
