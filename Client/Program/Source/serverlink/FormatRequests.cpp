/*
 * Runs the client's requests about formats: listing, describing, opening, creating, locking,
 * saving, marking deleted and fetching print data. Where an answer is awaited, the call sends a
 * command and leaves a conversation pending; the reply arrives in onMessage, which passes any data
 * to a sink or function before it sets the final status. That order matters because status
 * callbacks may release the object. Lock replies come in on the format's own conversation, which
 * forwards them to the waiting lock, while a save waits on a conversation of its own. Description
 * requests for one name share a pending request and fill a cache on the format file.
 */
#include "Client/Program/Source/serverlink/FormatRequests.h"

#include <strings.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/MessageHeap.h"
#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"

namespace norvane {
namespace {

constexpr std::uint32_t kTraceFormats = 0x1;  // category 0

// A private-heap copy of the text, or null when memory runs out.
char* heapCopy(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(PrivateHeapAlloc(n));
  if (copy != nullptr) {
    std::memcpy(copy, text, n);
  }
  return copy;
}

// A null part gives no bytes. write() gets a buffer of exactly size() bytes, so the two must
// agree.
std::vector<std::uint8_t> partBytes(const FormatPart* part) {
  std::vector<std::uint8_t> bytes(part != nullptr ? part->size() : 0);
  if (!bytes.empty()) {
    part->write(bytes.data());
  }
  return bytes;
}

// The refusal of a lock or save: the sink hears who holds the format, then
// the request fails with that status.
void finishHeldReply(IRConv* request, ServerSink* sink, std::uint32_t result,
                     const std::string& holder) {
  if (result == static_cast<uint32_t>(kStatusOk)) {
    request->setStatus(kStateDone);
    return;
  }
  if (result == static_cast<std::uint32_t>(kStatusFormatHeld) && sink != nullptr) {
    sink->receive(holder.c_str(), holder.size());
  }
  // Only the low 16 bits reach the status: 0x00010007 becomes 7 before FailedStatus.
  request->setStatus(FailedStatus(static_cast<Status>(result & 0xFFFF)));
}

}  // namespace

// ---- waiters ------------------------------------------------------------

bool SinkWaiters::add(ServerSink* sink) {
  // A sink already listed is not added again, so it is called once and holds one reference. The
  // sink must not be null.
  for (ServerSink* listed : sinks_) {
    if (listed == sink) {
      return true;
    }
  }
  sink->addRef();
  sinks_.push_back(sink);
  return true;
}

int SinkWaiters::deliver(const void* data, std::size_t length) {
  // Taken first: a sink may start another request that waits here.
  std::vector<ServerSink*> sinks;
  sinks.swap(sinks_);
  int result = 0;
  for (ServerSink* sink : sinks) {
    const int r = sink->receive(data, length);
    // The first nonzero result wins, yet every sink is still called: results 0, 7, 3 return 7.
    if (result == 0) {
      result = r;
    }
    sink->release();
  }
  return result;
}

void SinkWaiters::clear() {
  std::vector<ServerSink*> sinks;
  // The list is emptied before the releases, so code that a release leads back here finds no sink
  // to release twice.
  sinks.swap(sinks_);
  for (ServerSink* sink : sinks) {
    sink->release();
  }
}

// ---- list and description -------------------------------------------------

RListFormats::RListFormats(RFORMATFILE* formatFile, ServerSink* sink)
    : SinkConversation(formatFile->server(), "RListFormats", sink), formatFile_(formatFile) {}

RListFormats::~RListFormats() = default;

void RListFormats::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_LIST) {
    receiveNames(message);
  } else if (code == wire::S_END) {
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
  }
}

Status RFORMATFILE::requestFormatList(RListFormats** out, std::uint16_t selector,
                                      ServerSink* sink) {
  *out = nullptr;
  auto* request = new RListFormats(this, sink);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  return HandOut(request, out,
                 SendPending(request, wire::C_REQFORMATLIST,
                             wire::BuildFormatListCommand(0, convId(), selector)));
}

RGetFormatDescription::RGetFormatDescription(RFORMATFILE* formatFile, const char* formatName)
    : IRConv(formatFile->server(), "RGetFormatDescription"), formatFile_(formatFile) {
  const std::size_t length = std::strlen(formatName);
  nameFits_ = length + 1 <= kNameBytes;
  // The zero byte is not copied, so name_ must start zero-filled. A longer name is cut to
  // kNameBytes - 1, and nameFits_ then keeps the reply out of the cache.
  std::memcpy(name_, formatName, nameFits_ ? length : kNameBytes - 1);
  formatFile_->formatDescriptions().setPending(this);
}

RGetFormatDescription::~RGetFormatDescription() {
  // A later request may have registered itself meanwhile: if A for one name is followed by B for
  // another, A's end must leave B registered.
  if (formatFile_->formatDescriptions().pending() == this) {
    formatFile_->formatDescriptions().setPending(nullptr);
  }
}

void RGetFormatDescription::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_FAIL) {
    waiters_.clear();
    setStatus(StatusOfFail(message));
    return;
  }
  if (code != wire::S_FINAL_STRING) {
    return;
  }
  const std::optional<std::string> text = wire::ParseFinalStringReply(WholeMessage(message));
  if (!text) {
    waiters_.clear();
    failNotUnderstood();
    return;
  }
  addRef();  // a sink may release the last outside reference
  waiters_.deliver(text->c_str(), text->size());
  setStatus(kStateDone);
  // The cache is filled last, so callbacks run by setStatus still find the earlier entry, if any.
  // A cut name is left out because it would file the text under the wrong key.
  if (nameFits_) {
    formatFile_->formatDescriptions().store(name_, text->c_str(), text->size());
  }
  Release();
}

Status RFORMATFILE::requestFormatDescription(RGetFormatDescription** out, const char* formatName,
                                             ServerSink* sink) {
  *out = nullptr;
  if (formatName == nullptr) {
    formatName = "";
  }
  // A cache hit sends nothing and leaves *out null although kStatusOk is returned, so the caller
  // must not count on a request object.
  if (const char* held = formatDescriptions_.find(formatName)) {
    if (sink != nullptr) {
      sink->receive(held, std::strlen(held));
    }
    setStatus(status());  // tells the file's callbacks again
    return kStatusOk;
  }
  RGetFormatDescription* pending = formatDescriptions_.pending();
  // A finished request stays registered for as long as someone holds it, so its state is checked
  // too; a sink that joined it would wait for a reply that already came.
  if (pending != nullptr && strcasecmp(pending->formatName(), formatName) == 0 &&
      StatusState(pending->status()) == kStatePending) {
    if (!pending->addWaiter(sink)) {
      return kStatusOutOfMemory;
    }
    pending->addRef();
    *out = pending;
    return kStatusOk;
  }
  auto* request = new RGetFormatDescription(this, formatName);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  request->addWaiter(sink);
  return HandOut(request, out,
                 SendPending(request, wire::C_REQFORMATDESC,
                             wire::BuildFormatNameCommand(wire::C_REQFORMATDESC, 0, convId(),
                                                          request->name_)));
}

// ---- the format conversation ----------------------------------------------

RFORMAT::RFORMAT(RFORMATFILE* formatFile, ServerSink* openSink)
    : SinkConversation(formatFile->server(), "RFORMAT", openSink), formatFile_(formatFile) {}

RFORMAT::~RFORMAT() {
  // The caller of registerAsEditing may still hold the lock; clearing format_ stops it from
  // writing to the destroyed format.
  if (pendingLock_ != nullptr) {
    pendingLock_->format_ = nullptr;
    IRConv::SafeRelease(pendingLock_);
  }
  PrivateHeapFree(name_);
}

// Builds the object without sending anything. Its single reference goes to *out, and a null name
// becomes the empty text.
Status RFORMAT::make(RFORMAT** out, RFORMATFILE* formatFile, const char* formatName,
                     ServerSink* openSink) {
  *out = nullptr;
  if (formatFile == nullptr || formatFile->server() == nullptr) {
    return kStatusOutOfMemory;
  }
  auto* format = new RFORMAT(formatFile, openSink);
  if (format == nullptr) {
    return kStatusOutOfMemory;
  }
  format->name_ = heapCopy(formatName != nullptr ? formatName : "");
  if (format->name_ == nullptr) {
    format->Release();
    return kStatusOutOfMemory;
  }
  *out = format;
  return kStatusOk;
}

Status RFORMAT::open(RFORMAT** out, RFORMATFILE* formatFile, const char* formatName,
                     ServerSink* sink, const MessageCache* cache) {
  RFORMAT* format = nullptr;
  const Status made = make(&format, formatFile, formatName, sink);
  *out = nullptr;
  if (made != kStatusOk) {
    return made;
  }
  // The format keeps its own copy: the identifier goes out with the command, and the cached body
  // may be needed when the reply comes.
  if (cache != nullptr) {
    format->cache_.copyFrom(*cache);
  }
  const std::vector<std::uint8_t> built =
      wire::BuildFormatNameCommand(wire::C_FORMAT_OPEN, 0, formatFile->convId(), format->name_);
  std::uint8_t* block = MessageAlloc(built.size());
  if (block == nullptr) {
    format->Release();
    return kStatusOutOfMemory;
  }
  std::memcpy(block, built.data(), built.size());
  if (format->sendPrepared(wire::C_FORMAT_OPEN, block, built.size(), 0,
                           format->cache_.identifier()) == 0) {
    // Only a refused block is freed here; once queued, it is no longer this function's to free.
    MessageFree(block);
    format->Release();
    return kStatusNotQueued;
  }
  format->setStatus(kStatePending);
  *out = format;
  return kStatusOk;
}

Status RFORMAT::create(RFORMAT** out, RFORMATFILE* formatFile, const char* formatName,
                       IRConv* source, bool flag) {
  RFORMAT* format = nullptr;
  const Status made = make(&format, formatFile, formatName, nullptr);
  *out = nullptr;
  if (made != kStatusOk) {
    return made;
  }
  wire::FormatCreateCommand command;
  command.formatFile = formatFile->convId();
  // The source's conversation number names the format to start from; 0 means there is none.
  command.startFormat = source != nullptr ? source->convId() : 0;
  command.flags = flag ? wire::kFormatCreateMayReplace : 0;
  command.name = format->name_;
  return HandOut(
      format, out,
      SendPending(format, wire::C_FORMAT_CREATE, wire::BuildFormatCreateCommand(command)));
}

void RFORMAT::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_FORMAT_OPEN:
      onOpenReply(message);
      return;
    case wire::S_FORMAT_STATUS: {
      const std::optional<std::uint16_t> value = message.u16(14);
      if (!value) {
        failNotUnderstood();
        return;
      }
      // The word is taken as signed: 0xFFFF is kept as -1.
      formatStatus_ = static_cast<std::int16_t>(*value);
      return;
    }
    case wire::S_FORMAT_CREATE:
      setStatus(kStateDone);
      return;
    case wire::S_FORMAT_EDIT_START:
      if (pendingLock_ != nullptr) {
        FORMATREGISTERASEDITING* lock = pendingLock_;
        // Cleared before the lock hears the reply, because its callbacks may ask for another lock
        // or release this format. After that call only the local pointer is used.
        pendingLock_ = nullptr;
        lock->onMessage(code, message);
        lock->Release();
      }
      return;
    case wire::S_FORMAT_CHANGED:
      changed_ = true;
      return;
    case wire::S_FAIL:
      releaseSink();
      setStatus(StatusOfFail(message));
      return;
    default:
      return;
  }
}

void RFORMAT::onOpenReply(const wire::MessageReader& message) {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::uint8_t* rebuilt = nullptr;
  // Yields the bytes to read: either the message's own or those of a message rebuilt from the
  // cache, which is then owned here through rebuilt.
  if (!cache_.takeOpenReply(message.data(), message.size(), &rebuilt, &bytes, &size)) {
    releaseSink();
    setStatus(FailedStatus(kStatusOutOfMemory));
    return;
  }
  openedFromCache_ = rebuilt != nullptr;
  const std::optional<std::vector<std::uint8_t>> blob =
      ReceiveCounted(this, wire::MessageReader(bytes, size), wire::S_FORMAT_OPEN);
  // bytes may point into rebuilt, so it is freed only after ReceiveCounted has returned its own
  // vector.
  MessageCache::freeMessage(rebuilt);
  if (!blob) {
    releaseSink();
    return;
  }
  // Without a sink the body is dropped and the open still succeeds; a nonzero answer from a sink
  // makes the open fail.
  const int result = sink() != nullptr ? sink()->receive(blob->data(), blob->size()) : 0;
  // The sink goes first: a waiter told of the status may release the format.
  releaseSink();
  if (result != 0) {
    TraceLog(kTraceFormats, 0, "Error: S_FORMAT_OPEN = %d", result);
    setStatus(SinkFailedStatus(result));
    return;
  }
  changed_ = false;
  setStatus(kStateDone);
}

Status RFORMAT::registerAsEditing(FORMATREGISTERASEDITING** out, ServerSink* sink) {
  *out = nullptr;
  // Both early returns leave *out null: kStatusOk means the lock is already held, kStatusDeferred
  // that an earlier request is still unanswered.
  if (editing_) {
    return kStatusOk;
  }
  if (pendingLock_ != nullptr) {
    return kStatusDeferred;
  }
  auto* lock = new FORMATREGISTERASEDITING(this, sink);
  if (lock == nullptr) {
    return kStatusOutOfMemory;
  }
  // Sent on the format's conversation, not the lock's, which is why RFORMAT::onMessage has to pass
  // the reply on.
  if (sendEmpty(wire::C_FORMAT_EDIT_START) == 0) {
    lock->Release();
    return kStatusFailed;
  }
  lock->setStatus(kStatePending);
  // The lock now has two references: the one from new stays with pendingLock_ until the reply,
  // stopEditing or the destructor, and the added one is the caller's.
  pendingLock_ = lock;
  lock->addRef();
  *out = lock;
  return kStatusOk;
}

Status RFORMAT::stopEditing() {
  if (pendingLock_ != nullptr) {
    FORMATREGISTERASEDITING* lock = pendingLock_;
    // With pendingLock_ null a late reply is ignored, so it cannot set editing_ after the caller
    // has stopped.
    pendingLock_ = nullptr;
    lock->format_ = nullptr;
    lock->Release();
  }
  if (!editing_) {
    return kStatusOk;
  }
  // Cleared before the send and left so if that fails; a second call then returns kStatusOk
  // without sending.
  editing_ = false;
  return sendEmpty(wire::C_FORMAT_EDIT_STOP) != 0 ? kStatusOk : kStatusFailed;
}

Status RFORMAT::save(FORMATWAITFORSAVE** out, const FormatPart* partC, std::uint16_t value,
                     const FormatPart* partA, const FormatPart* partB, const FormatPart* partD,
                     const FormatPart* partE, ServerSink* sink) {
  if (out != nullptr) {
    *out = nullptr;
  }
  // The save gets its own conversation, so its reply and status stay apart from the format's; the
  // command names the format by number.
  auto* wait = new FORMATWAITFORSAVE(server(), sink);
  if (wait == nullptr) {
    return kStatusOutOfMemory;
  }
  wire::FormatSaveCommand command;
  command.formatConversation = convId();
  command.flags = value;
  // The parameters come in the order C, A, B, D, E, but the parts are sent from A to E. A null
  // part goes as an empty one.
  command.parts = {partBytes(partA), partBytes(partB), partBytes(partC), partBytes(partD),
                   partBytes(partE)};
  const std::vector<std::uint8_t> built = wire::BuildFormatSaveCommand(command);
  if (wait->sendBlock(wire::C_FORMAT_SAVE, built.data(), built.size(), 0) == 0) {
    wait->Release();
    return kStatusFailed;
  }
  // Here kStatusOk says only that the command was sent: the wait object is let go, so no refusal
  // or holder's name reaches the caller.
  if (out == nullptr) {
    // Not waited for: its end sends nothing.
    wait->setFlags(kFlagFinal);
    wait->setStatus(kStateDone);
    wait->Release();
    return kStatusOk;
  }
  wait->setStatus(kStatePending);
  *out = wait;
  return kStatusOk;
}

Status RFORMAT::saveAppearance(const FormatPart* part) {
  const std::vector<std::uint8_t> bytes = partBytes(part);
  if (bytes.empty()) {
    return kStatusOk;
  }
  return SendOn(this, wire::C_FORMAT_SAVE_APPEARANCE, wire::BuildFormatAppearanceCommand(0, bytes));
}

Status RFORMAT::markDeleted(bool flag) {
  if (flag == deleted_) {
    return kStatusOk;
  }
  const Status sent = SendOn(this, wire::C_FORMAT_MARK_DELETED,
                             wire::BuildFormatMarkDeletedWordCommand(0, flag ? 1 : 0));
  // deleted_ follows only a successful send, so after a failure the same call tries again instead
  // of returning early as unchanged.
  if (sent == kStatusOk) {
    deleted_ = flag;
  }
  return sent;
}

// ---- lock and save ----------------------------------------------------------

FORMATREGISTERASEDITING::FORMATREGISTERASEDITING(RFORMAT* format, ServerSink* sink)
    : SinkConversation(format->server(), "FORMATREGISTERASEDITING", sink), format_(format) {}

void FORMATREGISTERASEDITING::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code != wire::S_FORMAT_EDIT_START) {
    return;
  }
  const std::optional<wire::RecordEditStartReply> reply =
      wire::ParseRecordEditStartReply(WholeMessage(message), wire::S_FORMAT_EDIT_START);
  if (!reply) {
    failNotUnderstood();
    return;
  }
  // Set before the status, whose callbacks may already call stopEditing and must see it. format_
  // is null once stopEditing or the format's destructor has detached the lock.
  if (reply->status == 0 && format_ != nullptr) {
    format_->editing_ = true;
  }
  finishHeldReply(this, sink(), reply->status, reply->holder);
}

void FORMATWAITFORSAVE::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
    return;
  }
  if (code != wire::S_FORMAT_SAVE) {
    return;
  }
  const std::optional<wire::FormatSaveReply> reply =
      wire::ParseFormatSaveReply(WholeMessage(message));
  if (!reply) {
    failNotUnderstood();
    return;
  }
  finishHeldReply(this, sink(), reply->status, reply->holder);
}

// ---- supersede and print data ---------------------------------------------

Status SendSupersede(IRConv* conversation, std::uint32_t value) {
  if (conversation == nullptr) {
    return kStatusNotQueued;
  }
  const std::vector<std::uint8_t> built = wire::BuildSupersedeCommand(0, value);
  return conversation->sendBlock(wire::C_SUPERSEDE, built.data(), built.size(), 0) != 0
             ? kStatusOk
             : kStatusNotQueued;
}

void RGETPRINTDATA::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
    return;
  }
  if (code != wire::S_PRINTDATA) {
    return;
  }
  const std::optional<std::vector<std::uint8_t>> data = ReceiveCounted(this, message, code);
  if (!data) {
    return;
  }
  // The bytes live in a local vector, so the function must copy what it wants to keep.
  if (function_ != nullptr) {
    function_(user_, data->data(), data->size());
  }
  setStatus(kStateDone);
}

Status RequestPrintData(IRConv* conversation, RGETPRINTDATA** out, PrintDataFunction function,
                        void* user) {
  *out = nullptr;
  if (conversation == nullptr || conversation->server() == nullptr) {
    return kStatusOutOfMemory;
  }
  // The request takes only the server and the number from the conversation and has its own status.
  // user is handed back as given, so it must stay usable until the request ends.
  auto* request = new RGETPRINTDATA(conversation->server(), function, user);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  return HandOut(request, out,
                 SendPending(request, wire::C_PRINTDATA_GET,
                             wire::BuildPrintDataCommand(0, conversation->convId())));
}

}  // namespace norvane
