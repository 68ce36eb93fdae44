/*
 * Checks the cipher alone against published vectors, then follows a body through the cache: a full
 * reply is stored, serialised to identifier and enciphered body, read back, and rebuilt from a
 * short reply that brings the key. The engine's replyCacheKey and applyReplyCache supply the
 * expected identifiers and the short replies, so client and engine are held to one format. The
 * last test feeds in a key that belongs to another body and expects the cache to end up empty.
 */
#include "Client/Program/Source/serverlink/MessageCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ReplyCache.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two digits at a time; a single digit left at the end is dropped, because the loop needs
// both characters of a pair.
Bytes hex(const char* text) {
  Bytes out;
  for (std::size_t i = 0; text[i] != '\0' && text[i + 1] != '\0'; i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
  }
  return out;
}

// NIST SP 800-38A, F.3.13 and F.3.14 (CFB128-AES128).
TEST(MessageCacheCipher, MatchesTheCfb128Aes128VectorsBothWays) {
  const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain =
      hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Bytes cipher =
      hex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
          "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6");
  Bytes data = plain;
  ASSERT_TRUE(CipherCfb128(key.data(), iv.data(), data.data(), data.size(), true));
  EXPECT_EQ(data, cipher);
  ASSERT_TRUE(CipherCfb128(key.data(), iv.data(), data.data(), data.size(), false));
  EXPECT_EQ(data, plain);
  // A final partial block takes the first bytes of the register's output.
  Bytes partial(plain.begin(), plain.begin() + 20);
  // 20 bytes are one block of 16 and 4 more, so the result must equal the first 20 bytes of the
  // long run.
  ASSERT_TRUE(CipherCfb128(key.data(), iv.data(), partial.data(), partial.size(), true));
  EXPECT_EQ(partial, Bytes(cipher.begin(), cipher.begin() + 20));
}

Bytes fullReply(const std::string& body) {
  return wire::MessageWriter::reply(wire::S_FMTFILE_OPEN, 77)
      .bytes(body.data(), body.size())
      .finish();
}

// The stored form as a workspace file keeps it.
Bytes serialized(const MessageCache& cache) {
  Bytes out(cache.serializedSize());
  cache.serialize(out.data());
  return out;
}

// The first 20 bytes are the identifier and the rest the body. A shorter input would make the
// unsigned subtraction wrap, so stored must hold at least 20 bytes.
void readBack(MessageCache* cache, const Bytes& stored) {
  cache->set(stored.data() + 20, static_cast<std::uint32_t>(stored.size() - 20), true);
  cache->setIdentifier(stored.data());
}

TEST(MessageCache, AnEmptyCacheOffersNothingAndSerialisesToNothing) {
  MessageCache cache;
  EXPECT_EQ(cache.identifier(), nullptr);
  EXPECT_EQ(cache.serializedSize(), 0u);
  // The nines would reveal a write: serialising an empty cache must leave the buffer alone.
  std::uint8_t out[4] = {9, 9, 9, 9};
  cache.serialize(out);
  EXPECT_EQ(out[0], 9);
  const Bytes headerOnly = fullReply("");
  // A reply that ends with its header has a body of length 0, which counts as no body.
  cache.store(headerOnly.data(), headerOnly.size());
  EXPECT_EQ(cache.identifier(), nullptr);

  // Makes the allocation for the body fail; the cache must then be empty, not half filled.
  PrivateHeapFailNext(1);
  const Bytes reply = fullReply("a body that cannot be kept");
  cache.store(reply.data(), reply.size());
  EXPECT_FALSE(cache.holdsBody());
  EXPECT_EQ(cache.identifier(), nullptr);
}

TEST(MessageCache, StoredFormIsTheIdentifierAndTheBodyEnciphered) {
  // The lengths 1, 16, 17 and 47 cover a lone byte, one exact block, a block plus one byte, and
  // two blocks with 15 bytes left over.
  for (const std::string& body : {std::string("x"), std::string(16, 'b'), std::string(17, 'c'),
                                  std::string("profiles, fields and the whole format-file blob")}) {
    SCOPED_TRACE(body.size());
    const Bytes reply = fullReply(body);
    MessageCache cache;
    cache.store(reply.data(), reply.size());
    const Bytes stored = serialized(cache);
    ASSERT_EQ(stored.size(), body.size() + 20);
    std::uint8_t identifier[20];
    wire::replyCacheKey(reply, identifier);
    EXPECT_EQ(0, std::memcmp(stored.data(), identifier, 20));

    // Deciphering under the key the server sends (SHA-1 of the body)
    // gives the body back; one byte is the register's first byte XOR it.
    std::uint8_t digest[20];
    Sha1Digest(digest, body.data(), body.size());
    Bytes enciphered(stored.begin() + 20, stored.end());
    EXPECT_NE(enciphered, Bytes(body.begin(), body.end()));
    // The digest has 20 bytes, but the cipher takes only the first 16 as its key.
    ASSERT_TRUE(CipherCfb128(digest, kMessageCacheIv, enciphered.data(), enciphered.size(), false));
    EXPECT_EQ(enciphered, Bytes(body.begin(), body.end()));
    if (body.size() == 1) {
      // Enciphering a zero byte yields the key stream's first byte itself, since 0 XOR s is s.
      std::uint8_t zero = 0;
      ASSERT_TRUE(CipherCfb128(digest, kMessageCacheIv, &zero, 1, true));
      EXPECT_EQ(stored[20], static_cast<std::uint8_t>(zero ^ 'x'));
    }

    // Read back and never confirmed: the same identifier and bytes again.
    MessageCache restored;
    readBack(&restored, stored);
    ASSERT_NE(restored.identifier(), nullptr);
    EXPECT_EQ(0, std::memcmp(restored.identifier(), identifier, 20));
    EXPECT_EQ(serialized(restored), stored);
    MessageCache copy;
    // The copy must take over the enciphered flag and the identifier too; without the flag,
    // serialize would encipher the body a second time.
    copy.copyFrom(restored);
    EXPECT_EQ(serialized(copy), stored);
  }
}

TEST(MessageCache, ShortReplyExpandsToTheFullReplyAfterTheKeyIsVerified) {
  const Bytes reply =
      fullReply("a format file's open reply with its blob, unchanged on the server");
  MessageCache first;
  first.store(reply.data(), reply.size());
  const Bytes stored = serialized(first);

  MessageCache cache;
  readBack(&cache, stored);
  // Starts as the full reply; applyReplyCache shortens it in place once the offered identifier
  // matches.
  Bytes shortReply = reply;
  ASSERT_TRUE(wire::applyReplyCache(shortReply, cache.identifier()));  // the engine's own check
  std::size_t length = 0;
  std::uint8_t* full = cache.expand(shortReply.data(), shortReply.size(), &length);
  ASSERT_NE(full, nullptr);
  Bytes rebuilt(full, full + length);
  MessageCache::freeMessage(full);
  Bytes expected = reply;
  // The rebuilt reply keeps the short reply's header flags, so the expected bytes take them over
  // before the comparison.
  putLe16(expected.data() + wire::kFlagsOffset, getLe16(shortReply.data() + wire::kFlagsOffset));
  EXPECT_EQ(rebuilt, expected);
  EXPECT_FALSE(cache.enciphered());
  EXPECT_EQ(serialized(cache), stored);  // the identifier computed afresh fits
}

TEST(MessageCache, AKeyThatDoesNotFitTheBodyKeepsNothing) {
  const Bytes reply = fullReply("the reply the client held, which the server no longer has");
  // An enciphered body is first deciphered with the wrong key, a plain one goes straight to the
  // hash check; both ways must end in refusal.
  for (const bool enciphered : {true, false}) {
    SCOPED_TRACE(enciphered);
    MessageCache cache;
    cache.store(reply.data(), reply.size());
    if (enciphered) {
      const Bytes stored = serialized(cache);
      readBack(&cache, stored);
    }
    Bytes other = fullReply("another reply whose digest the server sends as key, long enough");
    std::uint8_t key[20];
    // The key is computed from the other reply itself, so applyReplyCache accepts it and leaves a
    // well-formed short reply for a body this cache does not hold.
    wire::replyCacheKey(other, key);
    ASSERT_TRUE(wire::applyReplyCache(other, key));
    // A start value other than 0 shows that expand resets the length when it fails.
    std::size_t length = 7;
    EXPECT_EQ(cache.expand(other.data(), other.size(), &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(cache.holdsBody());
    EXPECT_EQ(cache.identifier(), nullptr);
    // A short reply without its key bytes is refused the same way.
    cache.store(reply.data(), reply.size());
    // 20 bytes leave only 6 after the header, where the key needs 16, that is 30 bytes in all.
    EXPECT_EQ(cache.expand(other.data(), 20, &length), nullptr);
    EXPECT_FALSE(cache.holdsBody());
  }
}

}  // namespace
}  // namespace norvane
