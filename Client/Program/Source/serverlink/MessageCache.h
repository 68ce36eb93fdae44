#pragma once
// The open-reply cache: one reply body (the reply from offset 14 on) of an
// opened format file or format, kept so that a later open can offer it and
// the server can answer "unchanged" with a short reply instead of the blob.
//
// For a plain body B: D = SHA-1(B), identifier I = SHA-1(D), key K = the
// first 16 bytes of D, enciphered form E = B under AES-128 in CFB mode with
// 128-bit feedback, key K and kMessageCacheIv. The workspace file stores
// I followed by E (serialize); the client does not keep K, the server's
// short reply brings it. The stored form is read back with set (enciphered)
// and setIdentifier.
//
// UI thread: embedded in the conversation or command that opens.

#include <cstddef>
#include <cstdint>

namespace norvane {

inline constexpr std::size_t kMessageCacheIdentifierSize = 20;
inline constexpr std::size_t kMessageCacheKeySize = 16;
// Where a short reply carries its key: right after the 14 header bytes.
inline constexpr std::size_t kMessageCacheKeyOffset = 14;

// The fixed initialisation vector of the stored form; workspace files rely
// on it.
extern const std::uint8_t kMessageCacheIv[16];

// AES-128 in CFB mode with 128-bit feedback, in place; the last block may
// be partial. False only when the cipher cannot be set up.
bool CipherCfb128(const std::uint8_t key[16], const std::uint8_t iv[16], std::uint8_t* data,
                  std::size_t length, bool encipher);

class MessageCache {
 public:
  MessageCache() { init(); }
  ~MessageCache() { free(); }
  MessageCache(const MessageCache&) = delete;
  MessageCache& operator=(const MessageCache&) = delete;

  // No body, length 0, plain.
  void init();
  void free();
  // Copies the bytes, reusing the buffer when it is large enough; without
  // memory the cache is left empty.
  void set(const std::uint8_t* bytes, std::uint32_t length, bool enciphered);
  // Copies 20 bytes; null changes nothing.
  void setIdentifier(const std::uint8_t* identifier);
  void copyFrom(const MessageCache& other);
  // The stored identifier, or null when the cache holds no body. It is not
  // recomputed when a plain body is stored.
  const std::uint8_t* identifier() const;
  // Keeps reply + 14 to its end as a plain body.
  void store(const std::uint8_t* reply, std::size_t length);
  // The full reply rebuilt from a short one: its 14 header bytes (with the
  // total length set to the rebuilt length) and the body, deciphered first
  // with the short reply's 16-byte key when it is still enciphered. The
  // body must hash to that key (the first 16 bytes of its SHA-1): when it
  // does not, or the short reply has no key, the cache is emptied and the
  // result is null, as when no block can be had (the open then fails with
  // error 255). The result is freed with freeMessage.
  std::uint8_t* expand(const std::uint8_t* shortReply, std::size_t length,
                       std::size_t* expandedLength);
  static void freeMessage(std::uint8_t* message);
  // An open reply as it arrived: a short one (header flag 2 while a body
  // is held) is rebuilt with expand into *rebuilt (free it with
  // freeMessage) and *whole points there; any other is stored as the new
  // body and *whole is the reply itself. False when the rebuild failed.
  bool takeOpenReply(const std::uint8_t* reply, std::size_t length, std::uint8_t** rebuilt,
                     const std::uint8_t** whole, std::size_t* wholeLength);

  // Body length + 20, or 0 when the cache holds no body.
  std::uint32_t serializedSize() const;
  // The stored form into out (room for serializedSize bytes): for a plain
  // body the identifier computed from it and the body enciphered; for an
  // enciphered one the identifier field and the body unchanged. Nothing
  // for an empty cache or a null out.
  void serialize(std::uint8_t* out) const;

  bool holdsBody() const { return body_ != nullptr && length_ != 0; }
  bool enciphered() const { return enciphered_ != 0; }
  const std::uint8_t* body() const { return body_; }
  std::uint32_t length() const { return length_; }

 private:
  std::uint8_t* body_;
  std::uint32_t length_;
  std::uint32_t enciphered_;
  std::uint8_t identifier_[kMessageCacheIdentifierSize];
};

}  // namespace norvane
