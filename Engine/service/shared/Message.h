#pragma once
// The protocol message on the wire, the same on the shared-memory link and
// on TCP. Every message starts with a 10-byte head: client id (16-bit),
// total length (32-bit: head, body and trailer), message number (16-bit),
// flags (16-bit). A command (client to engine) then carries a reserved
// 32-bit 0 and the conversation number at 14 and its body from 18; a reply
// carries the conversation number at 10 and its body from 14. All numbers
// are little-endian; body offsets are counted from the start of the message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {

inline constexpr size_t kHeadSize = 10;
inline constexpr size_t kReplyHeaderSize = 14;
inline constexpr size_t kCommandHeaderSize = 18;
inline constexpr size_t kTrailerSize = 20;

inline constexpr size_t kClientIdOffset = 0;
inline constexpr size_t kTotalLengthOffset = 2;
inline constexpr size_t kNumberOffset = 6;
inline constexpr size_t kFlagsOffset = 8;
inline constexpr size_t kReplyConversationOffset = 10;
inline constexpr size_t kCommandConversationOffset = 14;

inline constexpr uint16_t kFlagUtf8 = 1;     // the texts of the message are UTF-8
inline constexpr uint16_t kFlagTrailer = 2;  // a 20-byte trailer ends the message

// No side writes a longer message into a ring; longer ones go as chunks.
inline constexpr size_t kEngineMessageLimit = 2000;
inline constexpr size_t kClientMessageLimit = 500;

struct MessageHead {
  uint16_t clientId = 0;
  uint32_t totalLength = 0;
  uint16_t number = 0;
  uint16_t flags = 0;
};

// The head of the bytes at `p`; nothing when fewer than 10 bytes are given.
// Inline, as the readers below: every message received is looked at
// through them, on the link's round trip too.
inline std::optional<MessageHead> parseHead(const uint8_t* p, size_t size) {
  if (p == nullptr || size < kHeadSize) return std::nullopt;
  MessageHead head;
  head.clientId = getLe16(p + kClientIdOffset);
  head.totalLength = getLe32(p + kTotalLengthOffset);
  head.number = getLe16(p + kNumberOffset);
  head.flags = getLe16(p + kFlagsOffset);
  return head;
}

// Odd numbers are commands, even ones replies; 1000-1999 open a
// conversation; 9000-9999 are final replies and link-level messages.
inline constexpr bool isCommandNumber(uint16_t number) { return (number & 1) != 0; }
inline constexpr bool opensConversation(uint16_t number) {
  return number >= 1000 && number <= 1999;
}
inline constexpr bool isFinalOrLinkNumber(uint16_t number) {
  return number >= 9000 && number <= 9999;
}

// Bounded reads at wire offsets: each gives nothing when the field does not
// lie wholly inside the message.
class MessageReader {
 public:
  MessageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MessageReader(const std::vector<uint8_t>& bytes)
      : MessageReader(bytes.data(), bytes.size()) {}

  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  bool has(size_t offset, size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  std::optional<uint8_t> u8(size_t offset) const {
    if (!has(offset, 1)) return std::nullopt;
    return data_[offset];
  }
  std::optional<uint16_t> u16(size_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return getLe16(data_ + offset);
  }
  std::optional<uint32_t> u32(size_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return getLe32(data_ + offset);
  }
  // The zero-terminated text starting at `offset`; nothing when no zero
  // byte ends it inside the message.
  std::optional<std::string_view> cString(size_t offset) const;

 private:
  const uint8_t* data_;
  size_t size_;
};

// The n bytes at `offset` as text.
// REQUIRES: the caller has checked that they lie inside the message.
std::string textAt(const MessageReader& reader, size_t offset, size_t n);
// Whether n bytes at `offset` and a zero byte after them lie inside the
// message (no overflow for any offset and n).
bool holdsTerminatedText(const MessageReader& reader, uint64_t offset, uint64_t n);

// The number and the reply's conversation of a received message; 0 when
// the message is too short to hold them.
inline uint16_t messageNumber(const std::vector<uint8_t>& message) {
  return message.size() >= kFlagsOffset ? getLe16(message.data() + kNumberOffset) : 0;
}
inline uint32_t replyConversation(const std::vector<uint8_t>& message) {
  return message.size() >= kReplyHeaderSize ? getLe32(message.data() + kReplyConversationOffset)
                                            : 0;
}

// A request's own bytes: its total length (at most `size`) less the
// trailer when it is flagged with one (0 when it is shorter than that).
size_t requestLength(const uint8_t* message, size_t size);

// A reader over a received message of that number as far as its own total
// length reaches; nothing when it is another message or claims more bytes
// than it has (or fewer than its head).
inline std::optional<MessageReader> readerOfMessage(const uint8_t* message, size_t size,
                                                    uint16_t number) {
  const std::optional<MessageHead> head = parseHead(message, size);
  if (!head || head->number != number || head->totalLength > size ||
      head->totalLength < kHeadSize) {
    return std::nullopt;
  }
  return MessageReader(message, head->totalLength);
}
inline std::optional<MessageReader> readerOfMessage(const std::vector<uint8_t>& message,
                                                    uint16_t number) {
  return readerOfMessage(message.data(), message.size(), number);
}

// Builds one message; finish() writes the total length.
class MessageWriter {
 public:
  static MessageWriter command(uint16_t number, uint32_t conversation, uint16_t flags = 0);
  static MessageWriter reply(uint16_t number, uint32_t conversation, uint16_t flags = 0);

  // Fields are stored little-endian into room the writer holds already.
  MessageWriter& u8(uint8_t v) {
    *append(1) = v;
    return *this;
  }
  MessageWriter& u16(uint16_t v) {
    putLe16(append(2), v);
    return *this;
  }
  MessageWriter& u32(uint32_t v) {
    putLe32(append(4), v);
    return *this;
  }
  MessageWriter& bytes(const void* p, size_t n);
  MessageWriter& cString(std::string_view text);  // the text and a zero byte

  size_t size() const { return used_; }
  // Room for a message of `total` bytes in all, taken at once, so that a
  // long message is not copied as it grows.
  MessageWriter& reserve(size_t total) {
    bytes_.reserve(total);
    return *this;
  }
  std::vector<uint8_t> finish(uint16_t clientId = 0);

 private:
  MessageWriter(uint16_t number, uint16_t flags, size_t headerSize);
  // The place of `n` more bytes, the vector grown to hold them: fields are
  // stored into bytes the vector holds already (a short message's room is
  // there from the start), so that most appends are a store and a count.
  uint8_t* append(size_t n) {
    if (bytes_.size() - used_ < n) grow(n);
    uint8_t* at = bytes_.data() + used_;
    used_ += n;
    return at;
  }
  void grow(size_t n);
  // bytes_ holds what was written (its first used_ bytes) and room beyond.
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
};

// Hands the room of a message done with (a command run to its end) to the
// thread's next MessageWriter, which then takes no fresh block for a short
// message. Room below a short message's or above 16 KiB is left to go, and
// a few are kept (a request's and its reply's in turn).
void KeepMessageRoom(std::vector<uint8_t>&& bytes);
// The kept room, emptied, when it holds at least `size` bytes (a reader
// that copies a message out takes it so); else an empty vector.
std::vector<uint8_t> TakeMessageRoom(size_t size);

// Writes the client id into a finished message.
void setClientId(std::vector<uint8_t>& message, uint16_t clientId);

}  // namespace norvane::wire
