/*
 * Records claims in two fields of the conversation object itself: owner, the last writer, and
 * held, whether a read followed that write. The result depends on call order, so commands must
 * claim in queue order.
 */
#include "Engine/service/ConversationClaims.h"

#include "Engine/service/Conversation.h"
#include "Engine/service/QueuedCommand.h"

namespace norvane::engine {
namespace {

ConvObject* claimed(const Queued& command, uint32_t number) {
  return number != 0 ? FindConversationObject(command.client(), number) : nullptr;
}

}  // namespace

void ClaimWrite(Queued& command, uint32_t number) {
  if (ConvObject* o = claimed(command, number)) {
    o->owner = &command;
    o->held = false;
  }
}

void ClaimRead(Queued& command, uint32_t number) {
  if (ConvObject* o = claimed(command, number)) o->held = true;
}

void ClaimSupersede(Queued& command, uint32_t number) {
  ConvObject* o = claimed(command, number);
  if (o == nullptr) return;
  // A command that claims the same conversation twice is its own last writer and must not mark
  // itself for deletion.
  if (o->owner != nullptr && o->owner != &command && !o->held && o->owner->allowsSupersede()) {
    o->owner->markForDeletion();
  }
  o->owner = &command;
  o->held = false;
}

}  // namespace norvane::engine
