// Opening a format file and loading a layout through the server link: the
// requests' blobs are read into the objects that asked for them.

#include <functional>
#include <string>
#include <utility>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/services/AnsiText.h"
#include "Client/Program/Source/services/ErrorCodes.h"
#include "Platform/com/HResult.h"

namespace norvane::formats {

namespace {

constexpr HRESULT kInvalidHandle = hresultFrom(0x80070006u);

// The sink of an open request: hands the reply's blob to `read`. It holds
// one reference on the object read into, given back with the sink.
class ReplyReader final : public ServerSink {
 public:
  ReplyReader(std::function<Status(const void*, size_t)> read, std::function<void()> done)
      : read_(std::move(read)), done_(std::move(done)) {}
  ~ReplyReader() override { done_(); }
  int receive(const void* data, std::size_t length) override { return read_(data, length); }

 private:
  std::function<Status(const void*, size_t)> read_;
  std::function<void()> done_;
};

// A reader into the object, holding one reference on it; null when memory
// runs out.
template <typename Object>
ReplyReader* newReaderInto(Object* object) {
  object->addRef();
  auto* sink = new ReplyReader(
      [object](const void* blob, size_t length) { return object->loadFromReply(blob, length); },
      [object] { Object::release(object); });
  if (!sink) Object::release(object);
  return sink;
}

}  // namespace

void FormatFile::dropConversation() {
  IRConv::SafeRelease(conversation_);
  conversation_ = nullptr;
}

void Format::dropRequest() {
  IRConv::SafeRelease(request_);
  request_ = nullptr;
}

void FormatFile::applyProfile(ProfileConversation* request) {
  if (conversation_) conversation_->applyProfile(*this, request);
}

void FormatFile::clearProfile() {
  if (conversation_)
    conversation_->clearProfile(*this);
  else
    dropProfile();
}

void FormatFile::setAttributeWord(int field, std::uint16_t word) {
  if (field >= 0 && field < getFieldCount()) attributes_[field] = word;
}

void FormatFile::setRightsAndProfile(std::uint32_t rights, std::int32_t profileNumber) {
  rights_ = rights;
  profile_ = profileNumber;
}

void FormatFile::setConversation(RFORMATFILE* conversation) {
  if (conversation) conversation->addRef();
  IRConv::SafeRelease(conversation_);
  conversation_ = conversation;
}

int32_t FormatFile::open(const char* name, const uint8_t* folderDigest, uint32_t openArgument,
                         bool openModeFlag, const MessageCache* cache, RFORMATFILE** out) {
  *out = nullptr;
  ReplyReader* sink = newReaderInto(this);
  if (!sink) return E_OUTOFMEMORY;
  RFORMATFILE* conversation = nullptr;
  const HRESULT opened =
      RFORMATFILE::open(&conversation, name, folderDigest, openArgument, openModeFlag, sink, cache);
  sink->release();
  if (FAILED(opened) || !conversation) return FAILED(opened) ? opened : E_FAIL;
  setFilePath(name);
  setConversation(conversation);
  *out = conversation;
  return COMMAND_PENDING;
}

int32_t Format::startLoad(RFORMAT** out) {
  *out = nullptr;
  if (!file_ || !file_->conversation()) return kInvalidHandle;
  ReplyReader* sink = newReaderInto(this);
  if (!sink) return E_OUTOFMEMORY;
  RFORMAT* request = nullptr;
  const Status started =
      RFORMAT::open(&request, file_->conversation(), Utf16ToAnsiText(name_).c_str(), sink, nullptr);
  sink->release();
  if (started == kStatusOutOfMemory) return E_OUTOFMEMORY;
  if (started != kStatusOk || !request) return E_FAIL;
  dropRequest();
  request->addRef();
  request_ = request;
  *out = request;
  return COMMAND_PENDING;
}

}  // namespace norvane::formats
