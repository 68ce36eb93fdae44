/*
 * Sends commands about an open data file and turns the server's replies into the status of a
 * request object. A start function checks its arguments, makes a request on the data file's server
 * and queues the command; the caller receives the request only if it was queued, and must release
 * it. ProgressRequest handles progress and failure messages and leaves other codes to
 * onFinalReply, where sequence builds load their data into a receiver before they count as done.
 * The index-term lookup stands apart: it has no progress and reads its own replies.
 */
#include "Client/Program/Source/serverlink/DataFileRequests.h"

#include <optional>

#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RebuildMessages.h"
#include "Engine/service/shared/SequenceMessages.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {

// --- ProgressRequest ------------------------------------------------------

ProgressRequest::ProgressRequest(IRServer* server, const char* traceName, ProgressDisplay* progress,
                                 std::uint32_t progressOptions)
    : IRConv(server, traceName), progress_(progress), progressOptions_(progressOptions) {}

// Takes charge of the request: if the command cannot be queued, the request is released here and
// the caller must not touch it again. On success the reference stays with the caller.
Status ProgressRequest::send(ProgressRequest* request, std::uint16_t command,
                             const std::vector<std::uint8_t>& built, std::uint16_t flags) {
  if (request->sendBlock(command, built.data(), built.size(), flags) == 0) {
    request->Release();
    return kStatusNotQueued;
  }
  // Set only after queueing has succeeded, so a pending status means that a reply can be expected.
  request->setStatus(kStatePending);
  return kStatusOk;
}

// Progress and failure are treated alike for the derived requests, so onFinalReply sees only the
// remaining codes.
void ProgressRequest::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  // A failure is final. Without this check a late S_END or data reply would turn a failed request
  // into a finished one.
  if (StatusState(status()) == kStateFailed) {
    return;
  }
  if (code == wire::S_PROGRESS) {
    progress_.show(this, message, progressOptions_);
  } else if (code == wire::S_FAIL) {
    setStatus(FailedStatusOf(message));
  } else {
    onFinalReply(code, message);
  }
}

// --- ROPERATION -------------------------------------------------------------

ROPERATION::ROPERATION(IRServer* server, ProgressDisplay* progress)
    : ProgressRequest(server, "ROPERATION", progress, ProgressReports::kWithPosition) {}

// The out pointer is cleared first and filled last, so after any failure it is null and the caller
// has nothing to release.
Status ROPERATION::start(ROpenDataFile* dataFile, ROPERATION** out, std::uint16_t command,
                         ProgressDisplay* progress) {
  *out = nullptr;
  // A missing data file and a data file without a server get the same answer.
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  if (server == nullptr) {
    return kStatusNoServer;
  }
  auto* request = new ROPERATION(server, progress);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  const std::vector<std::uint8_t> built =
      wire::BuildRebuildCommand({command, 0, dataFile->convId(), 0});
  const Status sent = send(request, command, built, 0);
  // If sending failed, send has already released the request, so it must be neither handed out nor
  // released again.
  if (sent == kStatusOk) {
    *out = request;
  }
  return sent;
}

// The reply carries no data; codes other than S_END are ignored and leave the request pending.
void ROPERATION::onFinalReply(std::uint16_t code, const wire::MessageReader&) {
  if (code == wire::S_END) {
    setStatus(kStateDone);
  }
}

// This and the next two methods differ only in the command number. The work runs on the server; a
// good return means only that the command was queued, and the outcome appears later in the status
// of the request.
Status ROpenDataFile::purgeDeletedFields(ROPERATION** out, ProgressDisplay* progress) {
  return ROPERATION::start(this, out, wire::C_PURGE_DELETED_FIELDS, progress);
}

Status ROpenDataFile::upgradeImageFormat(ROPERATION** out, ProgressDisplay* progress) {
  return ROPERATION::start(this, out, wire::C_UPGRADE_IMAGE_FORMAT, progress);
}

Status ROpenDataFile::adjustIndexing(ROPERATION** out, ProgressDisplay* progress) {
  return ROPERATION::start(this, out, wire::C_ADJUST_INDEXING, progress);
}

// --- RORDER -----------------------------------------------------------------

RORDER::RORDER(IRServer* server, ProgressDisplay* progress)
    : ProgressRequest(server, "RORDER", progress,
                      ProgressReports::kWithPosition | ProgressReports::kSkipEmptyAfterFirst) {}

// Both the data file and the source are sent as conversation numbers, so both must be open on the
// server that gets the command. A missing server or source gives kStatusOutOfMemory here, whereas
// ROPERATION::start reports a missing server as kStatusNoServer.
Status RORDER::start(RORDER** out, ROpenDataFile* dataFile, IRConv* source,
                     ProgressDisplay* progress) {
  *out = nullptr;
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  if (server == nullptr || source == nullptr) {
    return kStatusOutOfMemory;
  }
  auto* request = new RORDER(server, progress);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  const std::vector<std::uint8_t> built =
      wire::BuildOrderDatabaseRequest(0, dataFile->convId(), source->convId());
  const Status sent = send(request, wire::C_ORDER_DATABASE, built, 0);
  if (sent == kStatusOk) {
    *out = request;
  }
  return sent;
}

void RORDER::onFinalReply(std::uint16_t code, const wire::MessageReader&) {
  if (code == wire::S_END) {
    setStatus(kStateDone);
  }
}

// Waits only if out is null. With an out pointer it returns as soon as the command is queued, and
// the caller watches and releases the request.
Status OrderDatabaseSync(ROpenDataFile* dataFile, IRConv* source, ProgressDisplay* progress,
                         RORDER** out) {
  if (out != nullptr) {
    *out = nullptr;
  }
  RORDER* request = nullptr;
  const Status started = RORDER::start(&request, dataFile, source, progress);
  if (started != kStatusOk) {
    return started;
  }
  if (out != nullptr) {
    *out = request;
    return kStatusOk;
  }
  // The result is taken before the release, since this may be the last reference to the request.
  const Status result = WaitForConversation(request, progress);
  request->Release();
  return result;
}

// --- Sequence builds --------------------------------------------------------

SequenceBuildRequest::SequenceBuildRequest(IRServer* server, const char* traceName, IDESC* receiver,
                                           ProgressDisplay* progress, std::uint32_t progressOptions)
    : ProgressRequest(server, traceName, progress, progressOptions), receiver_(receiver) {}

SequenceBuildRequest::~SequenceBuildRequest() = default;

// Ends the request in one of three ways: not understood if the message is malformed, failed with
// the receiver's error, or done once the receiver has loaded the data.
void SequenceBuildRequest::onFinalReply(std::uint16_t code, const wire::MessageReader& message) {
  if (code != wire::S_FINAL_SEQUENCE_DATA) {
    return;
  }
  const std::optional<std::uint32_t> countOrKind = message.u32(wire::kSequenceDataWidthOffset);
  const std::optional<std::uint32_t> length = message.u32(wire::kSequenceDataLengthOffset);
  // The stated length must fit in the message: a length of 100 with 60 bytes left is refused
  // before the receiver sees anything.
  if (!countOrKind || !length || !message.has(wire::kSequenceDataOffset, *length)) {
    failNotUnderstood();
    return;
  }
  // The receiver gets a pointer into the message itself, not a copy.
  const Status loaded =
      receiver_->loadSequence(*countOrKind, message.data() + wire::kSequenceDataOffset, *length);
  // Only the low 16 bits of the receiver's code go into the failed status. Done is set after the
  // load, so whoever sees it can already use the receiver.
  setStatus(loaded != kStatusOk ? FailedStatus(Status{StatusCode(loaded) & 0xFFFF}) : kStateDone);
}

RSEQ::RSEQ(IRServer* server, IDESC* receiver, ProgressDisplay* progress)
    : SequenceBuildRequest(server, "RSEQ", receiver, progress,
                           ProgressReports::kWithPosition | ProgressReports::kSkipEmptyAfterFirst) {
}

// The second conversation may be null, but the receiver and the third may not. The receiver is
// filled only when the final reply arrives, so a good return does not mean that it holds the
// sequence yet.
Status RSEQ::start(RSEQ** out, IDESC* receiver, ROpenDataFile* dataFile, IRConv* second,
                   IRConv* third, std::uint16_t valueA, std::uint16_t valueB,
                   ProgressDisplay* progress) {
  *out = nullptr;
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  if (server == nullptr || receiver == nullptr || third == nullptr) {
    return kStatusOutOfMemory;
  }
  auto* request = new RSEQ(server, receiver, progress);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  wire::SequenceBuildCommand command;
  command.number = wire::C_SEQUENCE_BUILD_ONEFIELD;
  command.database = dataFile->convId();
  // Zero on the wire stands for no format file.
  command.formatFile = second != nullptr ? second->convId() : 0;
  command.bitmap = third->convId();
  command.field = valueA;
  command.option = valueB;
  const Status sent = send(request, command.number, wire::BuildSequenceBuildCommand(command), 0);
  if (sent == kStatusOk) {
    *out = request;
  }
  return sent;
}

RSEQNEW::RSEQNEW(IRServer* server, IDESC* receiver, ProgressDisplay* progress)
    : SequenceBuildRequest(server, "RSEQNEW", receiver, progress,
                           ProgressReports::kSkipEmptyAfterFirst) {}

// Builds by a list of fields. Unlike RSEQ::start, it also requires the second conversation.
Status RSEQNEW::start(RSEQNEW** out, IDESC* receiver, ROpenDataFile* dataFile, IRConv* second,
                      IRConv* third, const FieldSpec& fields, bool flagA, bool flagB,
                      ProgressDisplay* progress) {
  *out = nullptr;
  // Only a field list can be turned into key entries. This and the checks below run before the
  // request is made, so their early returns have nothing to release.
  if (fields.kind() != FieldSpec::kList) {
    return kStatusNotQueued;
  }
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  if (server == nullptr || receiver == nullptr || second == nullptr || third == nullptr) {
    return kStatusOutOfMemory;
  }
  wire::CustomSequenceBuildCommand command;
  command.keys = fields.wireEntries();
  // The count is 16-bit on the wire.
  if (command.keys.size() > 0xFFFF) {
    // 65535 entries still pass; 65536 would wrap to a count of 0.
    return kStatusNotQueued;
  }
  auto* request = new RSEQNEW(server, receiver, progress);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  command.dataFile = dataFile->convId();
  command.formatFile = second->convId();
  command.bitmap = third->convId();
  // The two flags are independent bits, so either, both or neither may be set.
  command.options =
      (flagA ? wire::kCustomBuildToFront : 0) | (flagB ? wire::kCustomBuildIfMissing : 0);
  const Status sent = send(request, wire::C_SEQUENCE_BUILD_CUSTOM,
                           wire::BuildCustomSequenceBuildCommand(command), 0);
  if (sent == kStatusOk) {
    *out = request;
  }
  return sent;
}

// --- RNEXTINDEXTERM ---------------------------------------------------------

RNEXTINDEXTERM::RNEXTINDEXTERM(IRServer* server, IndexTermListener* listener)
    : IRConv(server, "RNEXTINDEXTERM"), listener_(listener) {}

RNEXTINDEXTERM::~RNEXTINDEXTERM() = default;

void RNEXTINDEXTERM::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_INDEX_FINDNEXT) {
    // The parser wants a vector of its own, so the whole message is copied, header included.
    const std::optional<wire::IndexFindNextReply> reply = wire::ParseIndexFindNextReply(
        std::vector<std::uint8_t>(message.data(), message.data() + message.size()));
    if (!reply) {
      failNotUnderstood();
      return;
    }
    // The listener is optional, and is called before the status changes, so whoever sees the
    // request done knows that the term has been delivered.
    if (listener_) {
      listener_->termFound(Utf8ToUtf16(reply->text), *message.u8(14));
    }
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(FailedStatusOf(message));
  }
}

// Asks the server for an index term by field and text; the answer goes to the listener. As with
// the start functions, the caller owns the request on success and gets null otherwise.
Status ROpenDataFile::findNextIndexTerm(RNEXTINDEXTERM** out, IRConv* formatFile,
                                        std::uint16_t field, std::u16string_view text,
                                        std::uint32_t options, IndexTermListener* listener) {
  *out = nullptr;
  if (server() == nullptr) {
    return kStatusOutOfMemory;
  }
  auto* request = new RNEXTINDEXTERM(server(), listener);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  wire::IndexFindNextCommand command;
  command.dataFile = convId();
  command.formatFile = formatFile != nullptr ? formatFile->convId() : 0;
  command.options = options;
  command.field = field;
  // The text is sent as UTF-8, which is stated both here and by kFlagUtf8 on the message. The two
  // must change together with the conversion below.
  command.utf8 = true;
  command.text = Utf16ToUtf8(text);
  const std::vector<std::uint8_t> built = wire::BuildIndexFindNextCommand(command);
  // This request is not a ProgressRequest, so the steps of ProgressRequest::send are repeated
  // here: release it if nothing was queued, otherwise mark it pending.
  if (request->sendBlock(wire::C_INDEX_FINDNEXT, built.data(), built.size(), wire::kFlagUtf8) ==
      0) {
    request->Release();
    return kStatusNotQueued;
  }
  request->setStatus(kStatePending);
  *out = request;
  return kStatusOk;
}

}  // namespace norvane
