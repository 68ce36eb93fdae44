/*
 * Keeps the body of one server reply, so that a later short reply can be expanded from it instead
 * of carrying the body again. A full reply is stored plain; serialize() writes it enciphered under
 * a key taken from its own SHA-1, and set() can take such a body back. expand() gets the key from
 * the short reply, deciphers the body if needed, checks its digest and joins it to the new header.
 * A body that fails on the way is freed, so the next full reply fills the cache afresh.
 */
#include "Client/Program/Source/serverlink/MessageCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/ReplyCache.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

// Must stay the same for writing and reading: with other bytes, a body serialized earlier would
// fail the digest check in expand().
const std::uint8_t kMessageCacheIv[16] = {0x4E, 0x76, 0x33, 0x52, 0x65, 0x70, 0x6C, 0x79,
                                          0x43, 0x61, 0x63, 0x68, 0x65, 0x49, 0x56, 0x01};

// Works in place. On failure part of the data may already be changed, so callers discard the
// buffer.
bool CipherCfb128(const std::uint8_t key[16], const std::uint8_t iv[16], std::uint8_t* data,
                  std::size_t length, bool encipher) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) {
    return false;
  }
  bool ok =
      EVP_CipherInit_ex(context, EVP_aes_128_cfb128(), nullptr, key, iv, encipher ? 1 : 0) == 1;
  // CFB keeps no state between calls beyond the register, so the data go
  // through in slices that fit the library's int lengths.
  for (std::size_t done = 0; ok && done < length;) {
    // At most 1 GiB at a time: 2.5 GiB goes through as 1, 1 and 0.5.
    const int slice = static_cast<int>(std::min<std::size_t>(length - done, 1u << 30));
    int written = 0;
    // CFB gives out as many bytes as it takes in, so a different count is a failure and no final
    // block is needed.
    ok = EVP_CipherUpdate(context, data + done, &written, data + done, slice) == 1 &&
         written == slice;
    done += static_cast<std::size_t>(slice);
  }
  EVP_CIPHER_CTX_free(context);
  return ok;
}

namespace {

// The key of a plain body: the first 16 bytes of its SHA-1.
void keyOf(const std::uint8_t* body, std::size_t length, std::uint8_t key[kMessageCacheKeySize]) {
  std::uint8_t digest[20];
  Sha1Digest(digest, body, length);
  std::memcpy(key, digest, kMessageCacheKeySize);
}

}  // namespace

// Forgets the pointer without freeing it, so a cache that already owns a body needs free() first.
void MessageCache::init() {
  body_ = nullptr;
  length_ = 0;
  enciphered_ = 0;
  std::memset(identifier_, 0, sizeof identifier_);
}

void MessageCache::free() {
  PrivateHeapFree(body_);
  body_ = nullptr;
  length_ = 0;
}

void MessageCache::set(const std::uint8_t* bytes, std::uint32_t length, bool enciphered) {
  // The buffer is reused when the new body is no longer than the present one. After 100 bytes and
  // then 40, a body of 80 gets a new buffer, because only the current length is known.
  if (body_ == nullptr || length_ < length) {
    free();
    body_ = static_cast<std::uint8_t*>(PrivateHeapAlloc(length));
    // free() has already set the length to 0, so running out of memory leaves an empty cache and
    // not a stale body.
    if (body_ == nullptr) {
      return;
    }
  }
  if (length != 0) {
    std::memcpy(body_, bytes, length);
  }
  length_ = length;
  enciphered_ = enciphered ? 1 : 0;
}

void MessageCache::setIdentifier(const std::uint8_t* identifier) {
  if (identifier != nullptr) {
    std::memcpy(identifier_, identifier, sizeof identifier_);
  }
}

void MessageCache::copyFrom(const MessageCache& other) {
  if (!other.holdsBody()) {
    // Empties this cache but keeps its buffer for a later set().
    length_ = 0;
    return;
  }
  set(other.body_, other.length_, other.enciphered_ != 0);
  setIdentifier(other.identifier_);
}

const std::uint8_t* MessageCache::identifier() const { return holdsBody() ? identifier_ : nullptr; }

void MessageCache::store(const std::uint8_t* reply, std::size_t length) {
  // A reply of just the header has no body to keep, and a longer body must fit the 32-bit length.
  // Otherwise the previous body is dropped too, so it cannot be matched with a later reply.
  if (length <= wire::kReplyHeaderSize || length - wire::kReplyHeaderSize > UINT32_MAX) {
    length_ = 0;
    return;
  }
  set(reply + wire::kReplyHeaderSize, static_cast<std::uint32_t>(length - wire::kReplyHeaderSize),
      false);
}

bool MessageCache::takeOpenReply(const std::uint8_t* reply, std::size_t length,
                                 std::uint8_t** rebuilt, const std::uint8_t** whole,
                                 std::size_t* wholeLength) {
  *rebuilt = nullptr;
  *whole = reply;
  *wholeLength = length;
  const std::uint16_t flags =
      length >= wire::kFlagsOffset + 2 ? getLe16(reply + wire::kFlagsOffset) : 0;
  // An ordinary reply replaces the cached body, and the caller goes on reading its own buffer,
  // with nothing to free.
  if ((flags & wire::kFlagTrailer) == 0 || !holdsBody()) {
    store(reply, length);
    return true;
  }
  *rebuilt = expand(reply, length, wholeLength);
  *whole = *rebuilt;
  // On failure both rebuilt and whole are null. On success the caller owns the rebuilt message,
  // which freeMessage() releases.
  return *rebuilt != nullptr;
}

std::uint8_t* MessageCache::expand(const std::uint8_t* shortReply, std::size_t length,
                                   std::size_t* expandedLength) {
  *expandedLength = 0;
  if (!holdsBody()) {
    return nullptr;
  }
  if (length < kMessageCacheKeyOffset + kMessageCacheKeySize) {
    free();
    return nullptr;
  }
  const std::uint8_t* key = shortReply + kMessageCacheKeyOffset;
  if (enciphered_ != 0) {
    // Deciphers the cached body itself, so the flag must be cleared afterwards or the next
    // expand() would garble plain bytes.
    if (!CipherCfb128(key, kMessageCacheIv, body_, length_, false)) {
      free();
      return nullptr;
    }
    enciphered_ = 0;
  }
  // The key is the server's digest of its own copy: a body that does not
  // hash to it is not the reply the server confirmed.
  std::uint8_t expected[kMessageCacheKeySize];
  keyOf(body_, length_, expected);
  if (std::memcmp(expected, key, kMessageCacheKeySize) != 0) {
    // After a wrong key the deciphered bytes are useless, so the body cannot be kept for another
    // try.
    free();
    return nullptr;
  }
  const std::size_t total = std::size_t{length_} + wire::kReplyHeaderSize;
  auto* message = static_cast<std::uint8_t*>(PrivateHeapAlloc(total));
  if (message == nullptr) {
    // The body has been verified by now and stays cached; only this message is lost.
    return nullptr;
  }
  // The header is the new reply's and only the body comes from the cache.
  std::memcpy(message, shortReply, wire::kReplyHeaderSize);
  std::memcpy(message + wire::kReplyHeaderSize, body_, length_);
  // The bounded readers take a message's extent from its header.
  putLe32(message + wire::kTotalLengthOffset,
          static_cast<std::uint32_t>(std::min<std::size_t>(total, UINT32_MAX)));
  *expandedLength = total;
  return message;
}

void MessageCache::freeMessage(std::uint8_t* message) { PrivateHeapFree(message); }

std::uint32_t MessageCache::serializedSize() const {
  return holdsBody() ? length_ + static_cast<std::uint32_t>(kMessageCacheIdentifierSize) : 0;
}

void MessageCache::serialize(std::uint8_t* out) const {
  if (out == nullptr || !holdsBody()) {
    return;
  }
  // The identifier comes first, then the body. The buffer must hold serializedSize() bytes.
  std::uint8_t* enciphered = out + kMessageCacheIdentifierSize;
  std::memcpy(enciphered, body_, length_);
  // A body not yet deciphered is written back as it came, with the identifier it was given, since
  // its key is not known here.
  if (enciphered_ != 0) {
    std::memcpy(out, identifier_, kMessageCacheIdentifierSize);
    return;
  }
  wire::replyCacheKeyOfContent(body_, length_, out);
  std::uint8_t key[kMessageCacheKeySize];
  // The key comes from the plain body, and only the copy in out is enciphered, so the cache itself
  // stays plain and usable.
  keyOf(body_, length_, key);
  if (!CipherCfb128(key, kMessageCacheIv, enciphered, length_, true)) {
    // Never the plain body in a workspace file.
    std::memset(out, 0, serializedSize());
  }
}

}  // namespace norvane
