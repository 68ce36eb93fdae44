#include "Engine/service/ClientReplies.h"

#include <cstring>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/Conversation.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"

namespace norvane::engine {
namespace {

int failingAllocations = 0;

const char* tagOf(const Client* client) { return client != nullptr ? client->logTag() : ""; }

// S_FAIL: conversation at 10, code at 14, detail at 18; 20 bytes.
void sendFailReply(Client* client, uint32_t conversation, int32_t code, uint16_t detail) {
  uint8_t body[10];
  putLe32(body, conversation);
  putLe32(body + 4, static_cast<uint32_t>(code));
  putLe16(body + 8, detail);
  SendReplyBytes(client, wire::S_FAIL, 0, body, sizeof body);
}

}  // namespace

void FailNextReplyAllocations(int count) { failingAllocations = count; }

std::optional<MessageBytes> AllocReply(Client* client, uint16_t number, uint16_t flags, size_t totalLength) {
  if (totalLength < wire::kHeadSize) totalLength = wire::kHeadSize;
  MessageBytes message;
  bool failed = false;
  if (failingAllocations > 0) {
    --failingAllocations;
    failed = true;
  } else {
    try {
      message.assign(totalLength, 0);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  }
  if (failed) {
    if (client == nullptr) {
      EngineLogPrintf(1, 0, "**ERROR**: cannot format message %s (%d bytes)", wire::MessageName(number),
                      static_cast<int>(totalLength));
    } else {
      if (client->disconnectState() == Client::kConnected) {
        ClientLog(client->logTag(), 1, 0, "**ERROR**: cannot format message %s (%u bytes)", wire::MessageName(number),
                  static_cast<unsigned>(totalLength));
      }
      client->forceDisconnection(kGoodbyeOutOfMemory);
    }
    return std::nullopt;
  }
  putLe32(message.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(totalLength));
  putLe16(message.data() + wire::kNumberOffset, number);
  putLe16(message.data() + wire::kFlagsOffset, flags);
  return message;
}

void SendReply(Client* client, MessageBytes message, const uint8_t* cacheKey) {
  if (client == nullptr || message.size() < wire::kHeadSize) return;
  wire::setClientId(message, client->clientId());
  const uint16_t number = getLe16(message.data() + wire::kNumberOffset);
  const bool finalReply = wire::isFinalOrLinkNumber(number) && message.size() >= wire::kReplyHeaderSize;
  const uint32_t conversation = finalReply ? getLe32(message.data() + wire::kReplyConversationOffset) : 0;
  if (client->port() != nullptr) client->port()->queueReply(std::move(message), cacheKey);
  if (finalReply) NoteFinalReply(client, conversation);
}

void NoteFinalReply(Client* client, uint32_t conversation) {
  ConvObject* object = FindConversationObject(client, conversation);
  if (object == nullptr || !object->isKept()) return;
  object->setState(kConvFinishedByFinalReply);
  client->setRescan();
  client->requestRun();
}

bool SendReplyCopy(Client* client, const MessageBytes& message) {
  if (client == nullptr || client->port() == nullptr) return true;
  std::optional<MessageBytes> copy = AllocReply(client, 0, 0, message.size());
  if (!copy) return false;
  std::memcpy(copy->data(), message.data(), message.size());
  SendReply(client, std::move(*copy));
  return true;
}

bool SendReplyBytes(Client* client, uint16_t number, uint16_t flags, const void* bytes, size_t length) {
  if (client == nullptr || client->port() == nullptr) return true;
  std::optional<MessageBytes> message = AllocReply(client, number, flags, wire::kHeadSize + length);
  if (!message) return false;
  if (length > 0) std::memcpy(message->data() + wire::kHeadSize, bytes, length);
  SendReply(client, std::move(*message));
  return true;
}

void SendFail(Client* client, uint32_t conversation, int32_t code) {
  ClientLog(tagOf(client), 24, 0, "%d S_FAIL(%d)", static_cast<int>(conversation), code);
  sendFailReply(client, conversation, code, 0);
}

void SendFail(Client* client, uint32_t conversation, int32_t code, uint16_t detail) {
  ClientLog(tagOf(client), 24, 0, "%d S_FAIL(%d,%d)", static_cast<int>(conversation), code, detail);
  sendFailReply(client, conversation, code, detail);
}

void SendEnd(Client* client, uint32_t conversation) {
  uint8_t body[4];
  putLe32(body, conversation);
  SendReplyBytes(client, wire::S_END, 0, body, sizeof body);
}

void SendConvPaused(Client* client, ConvObject* conversation) {
  if (conversation == nullptr) return;
  uint8_t body[4];
  putLe32(body, conversation->number());
  ClientLog(tagOf(client), 1, 0, "%d S_CONV_PAUSED", static_cast<int>(conversation->number()));
  SendReplyBytes(client, wire::S_CONV_PAUSED, 0, body, sizeof body);
  conversation->setState(kConvPaused);
}

}  // namespace norvane::engine
