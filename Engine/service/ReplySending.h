#pragma once
// Building and sending the replies of one client over its link.
//
// REQUIRES: the engine's main thread.

#include <cstddef>
#include <cstdint>

#include "Engine/service/MessageBuffer.h"

namespace norvane::engine {

class LinkClient;

// An outgoing reply of 14 + bodyLength bytes with its length, number and
// flags set (the rest zero). When memory runs out: logs "**ERROR**: cannot
// format message", has the client disconnected (reason 1) unless it is
// being disconnected already, and gives null. client may be null.
MessagePtr AllocMessage(LinkClient* client, uint16_t number, uint16_t flags, size_t bodyLength);

// Writes the client's id into the reply and queues it on the client's link
// (with the request's trailer as cache key, or null); without a link the
// reply is dropped. A final reply (9000-9999) tells the handler which of the
// client's conversations it ends.
void Send(LinkClient& client, MessagePtr reply, const uint8_t* cacheKey = nullptr);

// Sends a copy of a prepared whole message. Does nothing and succeeds when
// the client has no link; false when the copy could not be allocated.
bool SendCopy(LinkClient& client, const uint8_t* message, size_t length);

// Sends a reply built from its number, flags and the bytes from wire offset
// 10 on (the conversation number and the body). As SendCopy otherwise.
bool SendBytes(LinkClient& client, uint16_t number, uint16_t flags, const uint8_t* bytes, size_t length);

}  // namespace norvane::engine
