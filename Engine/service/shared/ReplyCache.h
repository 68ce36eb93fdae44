#pragma once
// The reply-cache check. A command may end in a 20-byte trailer holding
// SHA-1(SHA-1(c)), where c is the content (from offset 14 to the end) of the
// reply the client holds cached for it. When the new reply's content hashes
// to the same value, the reply is cut to 34 bytes: its content becomes
// SHA-1(c), flag bit 2 is set, and the client knows its copy is current.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvane::wire {

// Applies the check to a finished reply; true when it was replaced by the
// short confirmation.
bool applyReplyCache(std::vector<uint8_t>& reply, const uint8_t key[20]);

// The trailer a client sends for a cached reply: SHA-1(SHA-1(content)).
void replyCacheKey(const std::vector<uint8_t>& cachedReply, uint8_t key[20]);
// The same from the content alone (the reply from offset 14 on).
void replyCacheKeyOfContent(const uint8_t* content, size_t length, uint8_t key[20]);

}  // namespace norvane::wire
