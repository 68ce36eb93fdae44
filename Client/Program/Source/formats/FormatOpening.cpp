// Opening a format file and loading a layout through the server link (the
// requests' blobs are read into the objects that asked for them), and the
// other requests the two objects make on their conversations.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/BlobSource.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/ReplyReader.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/com/HResult.h"

namespace norvane::formats {

namespace {

// startLoad answers with this when the layout has no file, or the file has no conversation to ask
// on.
constexpr HRESULT kInvalidHandle = hresultFrom(0x80070006u);

// A layout's font set as one part of a save: the bytes of its blob source.
class BytesPart final : public FormatPart {
 public:
  explicit BytesPart(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t size() const override { return bytes_.size(); }
  void write(std::uint8_t* destination) const override {
    // An empty vector may give a null data pointer, which memcpy must not get even for a length of
    // zero.
    if (!bytes_.empty()) std::memcpy(destination, bytes_.data(), bytes_.size());
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Keeps the text a request hands over. It lives on the heap with its own
// references: a request shared with another waiter may answer after this
// caller's wait has ended.
class TextCatcher final : public ServerSink {
 public:
  int receive(const void* data, std::size_t length) override {
    // Replaces what an earlier call left, so the text of the last call is what remains.
    text.assign(static_cast<const char*>(data), length);
    return 0;
  }
  std::string text;
};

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
  // Without a conversation this does nothing, whereas clearProfile then drops the profile on the
  // object itself.
  if (conversation_) conversation_->applyProfile(*this, request);
}

void FormatFile::clearProfile() {
  if (conversation_)
    conversation_->clearProfile(*this);
  else
    dropProfile();
}

void FormatFile::setAttributeWord(int field, std::uint16_t word) {
  // A field number outside 0 to getFieldCount() - 1 is ignored, which keeps the write inside the
  // attributes.
  if (field >= 0 && field < getFieldCount()) attributes_[field] = word;
}

void FormatFile::setRightsAndProfile(std::uint32_t rights, std::int32_t profileNumber) {
  rights_ = rights;
  profile_ = profileNumber;
}

void FormatFile::setConversation(RFORMATFILE* conversation) {
  // The new reference is taken before the old one is released, so setting the conversation already
  // held can't destroy it in between.
  if (conversation) conversation->addRef();
  IRConv::SafeRelease(conversation_);
  conversation_ = conversation;
}

// Answers 1 to 5. With no conversation, or a level out of that range such as 0 or 6, the answer is
// 1.
int FormatFile::macroTrustLevel() {
  if (conversation_ == nullptr) return 1;
  const std::uint32_t level = conversation_->macroTrustLevel(conversation_->databaseMacros());
  return level >= 1 && level <= 5 ? static_cast<int>(level) : 1;
}

// Common course of both opens. The reader is made first because start needs it as the sink for the
// replies. COMMAND_PENDING means only that the request is under way: the caller has to wait on the
// conversation in *out before using what the file reads. On any failure *out stays null.
template <typename Start>
int32_t FormatFile::startOpen(const char* path, Start start, RFORMATFILE** out) {
  *out = nullptr;
  ReplyReader<FormatFile>* reader = NewReplyReader(this, &reader_);
  if (!reader) return E_OUTOFMEMORY;
  RFORMATFILE* conversation = nullptr;
  const HRESULT opened = start(reader, &conversation);
  // A start that reports success but gives no conversation counts as a failure too, as E_FAIL. The
  // path and the conversation held before are left as they were, since both are set only further
  // down.
  if (FAILED(opened) || !conversation) {
    DropReplyReader(&reader_);
    return FAILED(opened) ? opened : E_FAIL;
  }
  setFilePath(path);
  // The file takes its own reference here; the one that came with the conversation passes to the
  // caller through *out.
  setConversation(conversation);
  *out = conversation;
  return COMMAND_PENDING;
}

int32_t FormatFile::open(const char* name, const uint8_t* folderDigest, uint32_t openArgument,
                         bool openModeFlag, const MessageCache* cache, RFORMATFILE** out) {
  return startOpen(
      name,
      [&](ServerSink* sink, RFORMATFILE** conversation) {
        return RFORMATFILE::open(conversation, name, folderDigest, openArgument, openModeFlag, sink,
                                 cache);
      },
      out);
}

int32_t FormatFile::openOnServer(IRServer* server, const char* path, const uint8_t* folderDigest,
                                 uint32_t openArgument, bool openModeFlag,
                                 const MessageCache* cache, RFORMATFILE** out) {
  return startOpen(
      path,
      [&](ServerSink* sink, RFORMATFILE** conversation) {
        return RFORMATFILE::openOnServer(conversation, server, path, folderDigest, openArgument,
                                         openModeFlag, sink, cache);
      },
      out);
}

// Waits for the answer, so the text is in the buffer on return. The buffer may be null or of size
// 0, when only the status comes back; otherwise it ends in a zero, and is an empty string after a
// failure.
Status FormatFile::fetchText(char* buffer, size_t size, const char* layoutName) {
  if (buffer && size) buffer[0] = '\0';
  if (!conversation_) return kStatusObjectMissing;
  auto* catcher = new TextCatcher();
  if (!catcher) return kStatusOutOfMemory;
  RGetFormatDescription* request = nullptr;
  Status status = conversation_->requestFormatDescription(&request, layoutName, catcher);
  // No request: the text was held and is caught already.
  if (status == kStatusOk && request) {
    status = WaitForConversation(request, nullptr);
    request->Release();
  }
  if (status == kStatusOk && buffer && size) {
    // One byte is kept for the closing zero: a buffer of 8 takes the first 7 bytes of a 9-byte
    // text, and a buffer of 1 only the zero. A text cut short is not reported.
    const size_t n = std::min(catcher->text.size(), size - 1);
    std::memcpy(buffer, catcher->text.data(), n);
    buffer[n] = '\0';
  }
  catcher->release();
  return status;
}

IRConv* Format::formatConversation() { return request_; }

// Starts reading the layout called name_ on the conversation of its file, which therefore has to
// be opened first. As with the file's open, the caller waits on the request in *out and releases
// it afterwards.
int32_t Format::startLoad(RFORMAT** out) {
  *out = nullptr;
  if (!file_ || !file_->conversation()) return kInvalidHandle;
  ReplyReader<Format>* reader = NewReplyReader(this, &reader_);
  if (!reader) return E_OUTOFMEMORY;
  RFORMAT* request = nullptr;
  const Status started = RFORMAT::open(&request, file_->conversation(),
                                       Utf16ToAnsiText(name_).c_str(), reader, nullptr);
  // A request already held stays in place when the new one can't be started, for it is dropped
  // only below.
  if (started != kStatusOk || !request) {
    DropReplyReader(&reader_);
    return started == kStatusOutOfMemory ? E_OUTOFMEMORY : E_FAIL;
  }
  dropRequest();
  // Second reference, for request_; the first goes to the caller.
  request->addRef();
  request_ = request;
  *out = request;
  return COMMAND_PENDING;
}

void Format::setRequest(RFORMAT* request) {
  // Taken before dropRequest, so that passing the request already held is harmless. Null just lets
  // go of the held one.
  if (request != nullptr) request->addRef();
  dropRequest();
  request_ = request;
}

// With no request there is nothing to stop, which counts as success; saveAppearance reports the
// missing request instead.
Status Format::stopEditing() { return request_ ? request_->stopEditing() : kStatusOk; }

// Gathers the font set into one block of bytes before the request is made, so a source that can't
// be made or written ends the save with nothing sent.
Status Format::saveAppearance() {
  if (!request_) return kStatusObjectMissing;
  std::unique_ptr<BlobSource> source;
  if (const Status made = CreateFontSetBlobSource(this, &source); made != kStatusOk) return made;
  // The size is asked for first, because write is given only a pointer and relies on the room
  // behind it.
  std::vector<uint8_t> bytes(source->size());
  if (const Status written = source->write(bytes.data()); written != kStatusOk) return written;
  const BytesPart part(std::move(bytes));
  return request_->saveAppearance(&part);
}

}  // namespace norvane::formats
