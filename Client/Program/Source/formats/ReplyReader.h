#pragma once
// The sink of a format file's open request and of a layout's load: hands
// the reply's blob to the object that asked, without holding a reference
// on it. The object holds its request and the request holds this sink; a
// reference back would close the ring, so that a load whose asker let it go
// while pending kept object and request alive, open and findable, for
// ever. Instead the object holds the reader too and makes it forget the
// object first thing when it goes; a reply that comes later reads into
// nothing.
//
// UI thread only.

#include <cstddef>

#include "Client/Program/Source/serverlink/Sinks.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::formats {

template <typename Object>
class ReplyReader final : public ServerSink {
 public:
  explicit ReplyReader(Object* object) : object_(object) {}
  void forget() { object_ = nullptr; }
  int receive(const void* blob, std::size_t length) override {
    return StatusCode(object_ ? object_->loadFromReply(blob, length) : kStatusObjectMissing);
  }

 private:
  Object* object_;
};

// The object's reader in *slot (one reference, the object's) is forgotten
// and let go.
template <typename Object>
void DropReplyReader(ReplyReader<Object>** slot) {
  if (!*slot) return;
  (*slot)->forget();
  (*slot)->release();
  *slot = nullptr;
}

// A new reader into the object, held in *slot in place of the old one; null
// (the old one kept) when memory runs out.
template <typename Object>
ReplyReader<Object>* NewReplyReader(Object* object, ReplyReader<Object>** slot) {
  auto* reader = new ReplyReader<Object>(object);
  if (!reader) return nullptr;
  DropReplyReader(slot);
  *slot = reader;
  return reader;
}

}  // namespace norvane::formats
