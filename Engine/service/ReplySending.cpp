/*
 * Builds a client's outgoing replies and hands them to its link. SendCopy and SendBytes fill a new
 * buffer and end in Send, which stamps the client's id and gives the buffer away to the link. A
 * failed AllocMessage also has the client disconnected, while a failed SendCopy only returns
 * false.
 */
#include "Engine/service/ReplySending.h"

#include <cstring>

#include "Engine/service/LinkClient.h"
#include "Engine/service/LinkConnection.h"
#include "Engine/service/shared/Message.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"

namespace norvane::engine {
namespace {

void putHead(MessageBuffer& buffer, uint16_t number, uint16_t flags) {
  putLe32(buffer.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(buffer.size()));
  putLe16(buffer.data() + wire::kNumberOffset, number);
  putLe16(buffer.data() + wire::kFlagsOffset, flags);
}

}  // namespace

MessagePtr AllocMessage(LinkClient* client, uint16_t number, uint16_t flags, size_t bodyLength) {
  const size_t total = wire::kReplyHeaderSize + bodyLength;
  // The wire length field has 32 bits, so a larger total takes the same failure path as exhausted
  // memory.
  MessagePtr buffer = total <= UINT32_MAX ? NewMessageBuffer(total) : nullptr;
  if (buffer) {
    putHead(*buffer, number, flags);
    return buffer;
  }
  if (client == nullptr) {
    EngineLogPrintf(1, 0, "**ERROR**: cannot format message %s (%d bytes)", DefaultMessageName(number).c_str(),
                    static_cast<int>(total));
    return nullptr;
  }
  // A client already being disconnected gets null without another log line or disconnect.
  if (!client->disconnecting()) {
    EngineLogPrintf(1, 0, "**ERROR**: cannot format message %s (%u bytes)",
                    client->handler().messageName(number).c_str(), static_cast<unsigned>(total));
    client->handler().disconnect(*client, kDisconnectOutOfMemory);
  }
  return nullptr;
}

void Send(LinkClient& client, MessagePtr reply, const uint8_t* cacheKey) {
  if (!reply || reply->size() < wire::kReplyHeaderSize) return;
  putLe16(reply->data() + wire::kClientIdOffset, client.id());
  // Number and conversation are read before the reply is moved into the link's queue.
  const uint16_t number = getLe16(reply->data() + wire::kNumberOffset);
  const uint32_t conversation = getLe32(reply->data() + wire::kReplyConversationOffset);
  if (LinkConnection* link = client.link()) link->queue(std::move(reply), cacheKey);
  // Runs without a link too, so the handler still learns of a final reply that was dropped.
  if (wire::isFinalOrLinkNumber(number)) client.handler().finalReplySent(client, conversation);
}

bool SendCopy(LinkClient& client, const uint8_t* message, size_t length) {
  if (client.link() == nullptr) return true;
  if (length < wire::kReplyHeaderSize) return false;
  MessagePtr copy = NewMessageBuffer(length);
  if (!copy) return false;
  std::memcpy(copy->data(), message, length);
  Send(client, std::move(copy));
  return true;
}

bool SendBytes(LinkClient& client, uint16_t number, uint16_t flags, const uint8_t* bytes, size_t length) {
  if (client.link() == nullptr) return true;
  // The first 4 bytes are the conversation number, which belongs to the 14-byte header: 12 bytes
  // give a body of 8 and a reply of 22, filled from offset 10 to its end.
  const size_t body = length > 4 ? length - 4 : 0;
  MessagePtr reply = AllocMessage(&client, number, flags, body);
  if (!reply) return false;
  std::memcpy(reply->data() + wire::kReplyConversationOffset, bytes, length);
  Send(client, std::move(reply));
  return true;
}

}  // namespace norvane::engine
