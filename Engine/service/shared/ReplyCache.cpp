/*
 * Compares a reply's content with a client's key by hashing it twice with SHA-1, and on a match
 * swaps the content for the first hash.
 */
#include "Engine/service/shared/ReplyCache.h"

#include <openssl/evp.h>

#include <cstring>

#include "Engine/service/shared/Message.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

constexpr size_t kShortReplySize = kReplyHeaderSize + 20;

void sha1(const uint8_t* p, size_t n, uint8_t out[20]) {
  unsigned int length = 0;
  EVP_Digest(p, n, out, &length, EVP_sha1(), nullptr);
}

}  // namespace

void replyCacheKey(const std::vector<uint8_t>& cachedReply, uint8_t key[20]) {
  // A reply with nothing after its header is hashed as empty content.
  const size_t n =
      cachedReply.size() > kReplyHeaderSize ? cachedReply.size() - kReplyHeaderSize : 0;
  replyCacheKeyOfContent(cachedReply.data() + (n ? kReplyHeaderSize : 0), n, key);
}

void replyCacheKeyOfContent(const uint8_t* content, size_t length, uint8_t key[20]) {
  uint8_t d[20];
  sha1(content, length, d);
  sha1(d, 20, key);
}

bool applyReplyCache(std::vector<uint8_t>& reply, const uint8_t key[20]) {
  // A reply of 34 bytes or fewer would not get shorter, so it stays as it is even if its key
  // matches.
  if (reply.size() <= kShortReplySize) return false;
  uint8_t d[20], dd[20];
  sha1(reply.data() + kReplyHeaderSize, reply.size() - kReplyHeaderSize, d);
  sha1(d, 20, dd);
  if (std::memcmp(dd, key, 20) != 0) return false;
  reply.resize(kShortReplySize);
  std::memcpy(reply.data() + kReplyHeaderSize, d, 20);
  // The other flags of the reply are kept.
  putLe16(reply.data() + kFlagsOffset, getLe16(reply.data() + kFlagsOffset) | kFlagTrailer);
  putLe32(reply.data() + kTotalLengthOffset, static_cast<uint32_t>(kShortReplySize));
  return true;
}

}  // namespace norvane::wire
