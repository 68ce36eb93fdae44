#include "Engine/service/MessageBuffer.h"

#include <new>

#include "Engine/service/ThreadKept.h"
#include "Engine/storage/shared/AllocationFault.h"

namespace norvane::engine {
namespace {

// A request's buffer lives until its bytes are handed to the command, a
// reply's until the ring took it: a thread keeps a few holders for the
// next ones, a reply's holder with the room of its bytes, which the next
// request then reads into. A client that sends its requests one after
// another without waiting has tens of them read from the ring at once, and
// their holders come back together: the thread keeps as many, each with
// at most kKeptCapacity bytes of room (1 MB at most).
constexpr size_t kKeptHolders = 64;
constexpr size_t kKeptCapacity = 16 * 1024;

void DropHolder(MessageBuffer* holder) { delete holder; }
using KeptHolders = ThreadKept<MessageBuffer, kKeptHolders, DropHolder>;

// A kept holder for bytes of `room`: the latest given back that has the
// room, else the latest. A request is given back after its reply has taken
// a holder, so the latest holder is mostly a small reply's, which a
// request read into would have to grow. Room 0 (bytes handed over whole,
// the holder's room goes): the latest.
MessageBuffer* TakeHolder(size_t room) {
  KeptHolders* kept = KeptHolders::mine();
  if (kept == nullptr || kept->count() == 0) return new (std::nothrow) MessageBuffer;
  size_t pick = kept->count() - 1;
  for (size_t i = kept->count(); room != 0 && i-- > 0;) {
    if (kept->at(i)->bytes.capacity() >= room) {
      pick = i;
      break;
    }
  }
  return kept->take(pick);
}

// A kept holder's bytes made `size` long (at least one): zeros, or a copy
// of `from`.
MessagePtr MakeBuffer(const uint8_t* from, size_t size) {
  if (AllocationFault::shouldFail()) return nullptr;
  MessagePtr buffer(TakeHolder(size == 0 ? 1 : size));
  if (!buffer) return nullptr;
  try {
    if (from != nullptr && size != 0)
      buffer->bytes.assign(from, from + size);
    else
      buffer->bytes.assign(size == 0 ? 1 : size, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
  return buffer;
}

}  // namespace

void MessageBufferRelease::operator()(MessageBuffer* buffer) const noexcept {
  KeptHolders* kept = KeptHolders::mine();
  if (kept == nullptr || kept->count() == kKeptHolders) {
    delete buffer;
    return;
  }
  buffer->chunked = 0;
  if (buffer->bytes.capacity() > kKeptCapacity)
    std::vector<uint8_t>().swap(buffer->bytes);
  else
    buffer->bytes.clear();
  (void)kept->keep(buffer);
}

MessagePtr NewMessageBuffer(size_t size) { return MakeBuffer(nullptr, size); }

MessagePtr NewMessageBuffer(const uint8_t* bytes, size_t size) { return MakeBuffer(bytes, size); }

MessagePtr NewMessageBuffer(std::vector<uint8_t>&& bytes) {
  if (AllocationFault::shouldFail()) return nullptr;
  MessagePtr buffer(TakeHolder(0));
  if (buffer) buffer->bytes = std::move(bytes);
  return buffer;
}

}  // namespace norvane::engine
