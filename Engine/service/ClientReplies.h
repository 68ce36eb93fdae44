#pragma once
// Building and sending replies for one client through its port, and the
// standard replies every conversation uses (S_FAIL, S_END, S_CONV_PAUSED).
//
// A reply carries its conversation number at wire offset 10 and its body
// from 14. Sending writes the client's id into it and queues it on the
// client's link; without a link it is dropped and the send still succeeds.
// A final reply (9000-9999) ends a kept conversation of that number: it is
// marked finished by its final reply and the client's queue is rescanned.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "Engine/service/QueuedCommand.h"

namespace norvane::engine {

class Client;
class ConvObject;

// An outgoing buffer of `totalLength` bytes (at least the 10-byte head)
// with length, number and flags set. When memory runs out the failure is
// logged, the client is disconnected by force (reason 1) and nothing is
// returned.
std::optional<MessageBytes> AllocReply(Client* client, uint16_t number, uint16_t flags, size_t totalLength);

void SendReply(Client* client, MessageBytes message, const uint8_t* cacheKey = nullptr);
// A final reply of the conversation was sent: a kept conversation of that
// number is finished by it and the client's queue is rescanned.
void NoteFinalReply(Client* client, uint32_t conversation);
// A copy of a prepared message.
bool SendReplyCopy(Client* client, const MessageBytes& message);
// A message of this number and flags whose bytes from wire offset 10 are
// the given ones.
bool SendReplyBytes(Client* client, uint16_t number, uint16_t flags, const void* bytes, size_t length);

// S_FAIL: 14 the code, 18 the 16-bit detail (0 in the one-number form).
void SendFail(Client* client, uint32_t conversation, int32_t code);
void SendFail(Client* client, uint32_t conversation, int32_t code, uint16_t detail);
void SendEnd(Client* client, uint32_t conversation);
// S_CONV_PAUSED, after which the object's paused bit is set.
void SendConvPaused(Client* client, ConvObject* conversation);

// Test seam: the next `count` reply allocations fail.
void FailNextReplyAllocations(int count);

}  // namespace norvane::engine
