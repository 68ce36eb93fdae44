#pragma once
// Building and sending the replies of one client, and the standard replies
// every conversation uses (S_FAIL, S_END, S_CONV_PAUSED).
//
// A reply carries its conversation number at wire offset 10 and its body
// from 14. Sending writes the client's id into it and queues it on the
// client's link (its ClientLink, so that tests can put a fake link in its
// place); without a link it is dropped and the send still succeeds. A final
// reply (9000-9999) ends a kept conversation of that number: it is marked
// finished by its final reply and the client's queue is rescanned.
//
// REQUIRES: the engine's main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/service/MessageBuffer.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::engine {

class Client;
class ConvObject;

// An outgoing reply of 14 + bodyLength bytes with its length, number and
// flags set (the rest zero). When memory runs out: logs "**ERROR**: cannot
// format message" unless the client is being disconnected already, forces
// the client's disconnection (reason 1) and gives null. client may be null.
MessagePtr AllocMessage(Client* client, uint16_t number, uint16_t flags, size_t bodyLength);

// Queues the reply on the client's link, with the request's trailer as
// cache key (or null).
void Send(Client* client, MessagePtr reply, const uint8_t* cacheKey = nullptr);
// Queues a whole reply built by the shared wire library, as Send does.
// When memory runs out it fails as AllocMessage does and gives false.
bool SendBuilt(Client* client, std::vector<uint8_t>&& reply, const uint8_t* cacheKey = nullptr);
// Sends a copy of a prepared whole reply; false when it is shorter than a
// reply header or the copy could not be allocated.
bool SendCopy(Client* client, const uint8_t* message, size_t length);
// Sends a reply of this number and flags whose bytes from wire offset 10
// (the conversation number and the body) are the given ones.
bool SendBytes(Client* client, uint16_t number, uint16_t flags, const void* bytes, size_t length);

// S_FAIL: 14 the code, 18 the 16-bit detail (0 in the one-number form).
void SendFail(Client* client, uint32_t conversation, Status code);
void SendFail(Client* client, uint32_t conversation, Status code, uint16_t detail);
void SendEnd(Client* client, uint32_t conversation);
// S_CONV_PAUSED, after which the object's paused bit is set.
void SendConvPaused(Client* client, ConvObject* conversation);

}  // namespace norvane::engine
