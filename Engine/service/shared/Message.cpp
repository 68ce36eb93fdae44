#include "Engine/service/shared/Message.h"

#include <algorithm>
#include <cstring>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// The bytes a message is given room for when its writer is made.
constexpr size_t kShortMessageRoom = 64;
// The most room KeepMessageRoom keeps.
constexpr size_t kKeptRoomLimit = 16 * 1024;

// The room of messages done with, which the thread's next writers take: a
// request's and its reply's are made and given back in turns. A writer made
// after the thread's kept room is gone (by a destructor that runs later at
// the thread's or the process's end) takes fresh room. The store is reached
// through a plain thread-local pointer, set at its first use: a look at it
// costs no check of a thread-local object's construction.
constexpr size_t kKeptRooms = 4;
struct KeptRoom {
  std::vector<uint8_t> bytes[kKeptRooms];
  size_t count = 0;
};
thread_local KeptRoom* keptRoom = nullptr;
thread_local bool keptRoomGone = false;
struct KeptRoomOwner {
  KeptRoom room;
  ~KeptRoomOwner() {
    keptRoomGone = true;
    keptRoom = nullptr;
  }
};

KeptRoom* MyKeptRoom() {
  if (keptRoom != nullptr || keptRoomGone) return keptRoom;
  thread_local KeptRoomOwner owner;
  keptRoom = &owner.room;
  return keptRoom;
}

}  // namespace

void KeepMessageRoom(std::vector<uint8_t>&& bytes) {
  if (bytes.capacity() < kShortMessageRoom || bytes.capacity() > kKeptRoomLimit) return;
  KeptRoom* kept = MyKeptRoom();
  if (kept == nullptr || kept->count == kKeptRooms) return;
  kept->bytes[kept->count++].swap(bytes);
}

std::vector<uint8_t> TakeMessageRoom(size_t size) {
  KeptRoom* kept = MyKeptRoom();
  if (kept == nullptr) return {};
  // The latest kept that holds `size` bytes, moved out whole (its place is
  // left empty, which a later keep fills); the last takes its place.
  for (size_t i = kept->count; i-- > 0;) {
    if (kept->bytes[i].capacity() < size) continue;
    std::vector<uint8_t> taken(std::move(kept->bytes[i]));
    if (i != --kept->count) kept->bytes[i].swap(kept->bytes[kept->count]);
    taken.clear();
    return taken;
  }
  return {};
}

std::string textAt(const MessageReader& reader, size_t offset, size_t n) {
  return std::string(reinterpret_cast<const char*>(reader.data()) + offset, n);
}

bool holdsTerminatedText(const MessageReader& reader, uint64_t offset, uint64_t n) {
  if (offset > reader.size() || n >= reader.size() - offset) return false;
  return reader.data()[offset + n] == 0;
}

std::optional<std::string_view> MessageReader::cString(size_t offset) const {
  if (offset >= size_) return std::nullopt;
  const void* end = std::memchr(data_ + offset, 0, size_ - offset);
  if (end == nullptr) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(data_ + offset),
                          static_cast<const uint8_t*>(end) - (data_ + offset));
}

MessageWriter::MessageWriter(uint16_t number, uint16_t flags, size_t headerSize)
    // Room for a short message's fields from the start: most replies and
    // commands are a few words past their header, and a vector of the
    // header's size alone would grow (a fresh block and a copy) at the first
    // of them and again at a later one. The room is zeros, the header's too.
    : bytes_(TakeMessageRoom(std::max(headerSize, kShortMessageRoom))), used_(headerSize) {
  const size_t room = std::max(headerSize, kShortMessageRoom);
  if (bytes_.capacity() == 0) bytes_.reserve(room);
  bytes_.resize(room);
  putLe16(bytes_.data() + kNumberOffset, number);
  putLe16(bytes_.data() + kFlagsOffset, flags);
}

void MessageWriter::grow(size_t n) {
  // Twice the room at least, so that a message written a field at a time
  // is not copied at every field past its room.
  const size_t needed = used_ + n;
  if (needed > bytes_.capacity()) bytes_.reserve(std::max(needed, 2 * bytes_.capacity()));
  bytes_.resize(std::max(needed, std::min(bytes_.capacity(), needed + kShortMessageRoom)));
}

MessageWriter MessageWriter::command(uint16_t number, uint32_t conversation, uint16_t flags) {
  MessageWriter w(number, flags, kCommandHeaderSize);
  putLe32(w.bytes_.data() + kCommandConversationOffset, conversation);
  return w;
}

MessageWriter MessageWriter::reply(uint16_t number, uint32_t conversation, uint16_t flags) {
  MessageWriter w(number, flags, kReplyHeaderSize);
  putLe32(w.bytes_.data() + kReplyConversationOffset, conversation);
  return w;
}

// A long run of bytes is copied once, without zeros written first.
MessageWriter& MessageWriter::bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  if (bytes_.size() - used_ >= n) {
    if (n != 0) std::memcpy(bytes_.data() + used_, b, n);
  } else {
    bytes_.resize(used_);
    if (bytes_.size() + n > bytes_.capacity())
      bytes_.reserve(std::max(bytes_.size() + n, 2 * bytes_.capacity()));
    bytes_.insert(bytes_.end(), b, b + n);
  }
  used_ += n;
  return *this;
}

MessageWriter& MessageWriter::cString(std::string_view text) {
  bytes(text.data(), text.size());
  return u8(0);
}

std::vector<uint8_t> MessageWriter::finish(uint16_t clientId) {
  bytes_.resize(used_);
  putLe32(bytes_.data() + kTotalLengthOffset, static_cast<uint32_t>(used_));
  putLe16(bytes_.data() + kClientIdOffset, clientId);
  return std::move(bytes_);
}

void setClientId(std::vector<uint8_t>& message, uint16_t clientId) {
  if (message.size() >= kHeadSize) putLe16(message.data() + kClientIdOffset, clientId);
}

size_t requestLength(const uint8_t* message, size_t size) {
  const std::optional<MessageHead> head = parseHead(message, size);
  if (!head) return size;
  const size_t total = head->totalLength < size ? head->totalLength : size;
  if ((head->flags & kFlagTrailer) == 0) return total;
  return total >= kTrailerSize ? total - kTrailerSize : 0;
}

}  // namespace norvane::wire
