/*
 * Holds a client's received commands while they wait, and counts their bytes towards that client
 * from construction to destruction. Lengths and header fields are read with bounds checks, since a
 * message can be shorter than its header or than the length it states. The run defined here
 * answers a command number that the engine does not know; a goodbye is queued as an entry without
 * a message.
 */
#include "Engine/service/QueuedCommand.h"

#include <algorithm>
#include <cstdio>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandDescriptor.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::engine {
namespace {

std::string format(const char* pattern, const char* text, long value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, pattern, text, value);
  return buffer;
}

unsigned long addressOf(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// A message that ends before the flags field counts as number 0.
uint16_t numberOf(const MessageBytes& m) {
  return m.size() >= wire::kFlagsOffset ? getLe16(m.data() + wire::kNumberOffset) : 0;
}

// A command shorter than 18 bytes has no conversation number; it counts
// as 0.
uint32_t conversationOf(const MessageBytes& m) {
  return MessageTotal(m) >= wire::kCommandHeaderSize
             ? getLe32(m.data() + wire::kCommandConversationOffset)
             : 0;
}

}  // namespace

// The stated length never counts for more than the bytes held: 40 stated in a message of 30 gives
// 30.
size_t MessageTotal(const MessageBytes& message) {
  if (message.size() < wire::kHeadSize) return message.size();
  return std::min<size_t>(getLe32(message.data() + wire::kTotalLengthOffset), message.size());
}

const uint8_t* RequestTrailer(const MessageBytes& message) {
  if (message.size() < wire::kHeadSize ||
      (getLe16(message.data() + wire::kFlagsOffset) & wire::kFlagTrailer) == 0) {
    return nullptr;
  }
  const size_t total = MessageTotal(message);
  // MessageTotal is at most the size, so this subtraction cannot wrap below zero.
  return message.size() - total >= wire::kTrailerSize ? message.data() + total : nullptr;
}

std::string Queued::describeInto() const {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s(%lX)", name().c_str(), addressOf(this));
  return buffer;
}

// The base reads number and conversation from the parameter before message_ takes its bytes; bases
// are initialized first.
QueuedCommand::QueuedCommand(Client* client, const CommandDescriptor* descriptor,
                             MessageBytes message)
    : Queued(client, numberOf(message), conversationOf(message), descriptor),
      message_(std::move(message)),
      hasMessage_(true) {
  if (client != nullptr) client->addQueued(MessageTotal(message_));
}

// The bytes must be counted off before the message is moved away, and must give the same total as
// in the constructor.
QueuedCommand::~QueuedCommand() {
  if (client() != nullptr) client()->removeQueued(MessageTotal(message_));
  // The next reply is built in the room of this command's bytes.
  wire::KeepMessageRoom(std::move(message_));
}

bool QueuedCommand::run() {
  ClientLog(client()->logTag(), 1, 0, "C_UNKNOWN_%d(%d): ERROR: unknown command.", number(),
            static_cast<int>(conversation()));
  // Only a number that opens a conversation gets a failure reply; others are just logged.
  if (wire::opensConversation(number()))
    SendFail(client(), conversation(), kStatusUnknownOpeningCommand);
  return true;
}

std::string QueuedCommand::name() const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "QueuedCommand_%d(%d)", number(),
                static_cast<int>(conversation()));
  return buffer;
}

// The conversation prints as a signed number, so 0xFFFFFFFF shows as -1.
std::string QueuedCommand::describeInto() const {
  return format("%s(%ld)", name().c_str(), static_cast<int32_t>(conversation()));
}

std::string QueuedCommand::label() const {
  return format("%s(%ld)", wire::MessageName(number()), static_cast<int32_t>(conversation()));
}

std::string QueuedCommand::describe() const {
  return descriptor() != nullptr ? descriptor()->describe(message_) : name();
}

bool QueuedCommand::isHighVolume() const {
  return descriptor() != nullptr && descriptor()->isHighVolume();
}

// Without a descriptor there is no format to check, so an unknown command passes.
bool QueuedCommand::isWellFormed() const {
  return descriptor() == nullptr || descriptor()->checkFormat(message_);
}

QueuedGoodbye::QueuedGoodbye(Client* client) : Queued(client, wire::C_GOODBYE, 0, nullptr) {}

bool QueuedGoodbye::run() {
  client()->leave();
  return true;
}

}  // namespace norvane::engine
