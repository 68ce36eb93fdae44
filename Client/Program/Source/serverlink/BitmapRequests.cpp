/*
 * Sends three record-set commands to a server and turns the answers into a status. Each static
 * method builds a block, has sendBlock queue it on a new or existing conversation, and marks that
 * conversation pending only once it is queued. onMessage later ends the wait, either from a result
 * code or by passing a packed set to the sink through DeliverBitmapReply. The creator's reference
 * goes to the caller or, for a copy, to the target set.
 */
#include "Client/Program/Source/serverlink/BitmapRequests.h"

#include <new>
#include <optional>
#include <vector>

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/BitmapWireForm.h"

namespace norvane {

RBITMAP::RBITMAP(IRServer* server, ServerSink* sink) : IRConv(server, "RBITMAP"), sink_(sink) {}

RBITMAP::~RBITMAP() = default;

Status RBITMAP::requestBaseset(RBITMAP** out, ServerSink* sink, ROpenDataFile* dataFile) {
  *out = nullptr;
  if (dataFile == nullptr || dataFile->server() == nullptr || sink == nullptr) {
    return kStatusOutOfMemory;
  }
  auto* request = new RBITMAP(dataFile->server(), sink);
  // IRConv's operator new is noexcept, so a failed allocation arrives here as null and not as an
  // exception.
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  const std::vector<std::uint8_t> built = wire::BuildBitmapBasesetCommand(0, dataFile->convId());
  if (request->sendBlock(wire::C_BITMAP_BASESET, built.data(), built.size(), 0) == 0) {
    request->Release();
    return kStatusFailed;
  }
  // If the server has already failed, setStatus stores the server's status in place of pending, so
  // a return of 0 does not promise that the request is waiting.
  request->setStatus(kStatePending);
  *out = request;
  return kStatusOk;
}

Status RBITMAP::copyServerSet(RecordSetBitmap* target, const RecordSetBitmap* source) {
  RBITMAP* from = source != nullptr ? source->serverCopy() : nullptr;
  RBITMAP* own = target->serverCopy();
  // The command goes out on own's server and names the source only by number, so a copy on another
  // server cannot be reused. Dropping it leads to a new conversation below.
  if (from == nullptr || (own != nullptr && own->server() != from->server())) {
    target->setServerCopy(nullptr);
    own = nullptr;
    if (from == nullptr) {
      return kStatusOk;
    }
  }
  std::uint16_t code = wire::C_BITMAP_OLDCOPY;
  if (own == nullptr) {
    own = new RBITMAP(from->server(), nullptr);
    if (own == nullptr) {
      return kStatusOutOfMemory;
    }
    // The creator's reference passes to target here; the failure path below gives it up through
    // setServerCopy and must not call Release as well.
    target->setServerCopy(own);
    code = wire::C_BITMAP_NEWCOPY;
  }
  const std::vector<std::uint8_t> built =
      wire::MessageWriter::command(code, 0).u32(from->convId()).finish();
  if (own->sendBlock(code, built.data(), built.size(), 0) == 0) {
    target->setServerCopy(nullptr);
    return kStatusFailed;
  }
  own->setStatus(kStatePending);
  return kStatusOk;
}

Status RBITMAP::uploadSet(RBITMAP** out, ROpenDataFile* dataFile, const std::uint8_t* body,
                          std::uint32_t length) {
  *out = nullptr;
  if (dataFile == nullptr || dataFile->server() == nullptr) {
    return kStatusOutOfMemory;
  }
  std::vector<std::uint8_t> built;
  // The vectors throw when memory runs out, unlike the conversation's own new. Building the block
  // before the request exists leaves nothing to release here.
  try {
    wire::BitmapDataCommand command;
    command.body.assign(body, body + length);
    command.dataFileConversation = dataFile->convId();
    built = wire::BuildBitmapDataCommand(command);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  auto* request = new RBITMAP(dataFile->server(), nullptr);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  if (request->sendBlock(wire::C_BITMAP_DATA, built.data(), built.size(), 0) == 0) {
    request->Release();
    return kStatusFailed;
  }
  request->setStatus(kStatePending);
  *out = request;
  return kStatusOk;
}

std::optional<int> DeliverBitmapReply(IRConv* request, ServerSink* sink,
                                      const wire::MessageReader& message) {
  const std::uint8_t* body = nullptr;
  std::uint32_t length = 0;
  if (LocateBitmapBody(message.data(), message.size(), kBitmapReplyLengthOffset, &body, &length) !=
      kStatusOk) {
    request->failNotUnderstood();
    return std::nullopt;
  }
  return sink != nullptr ? sink->receive(body, length) : 0;
}

void RBITMAP::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_STATUS) {
    const std::optional<std::uint32_t> result = message.u32(14);
    if (!result) {
      failNotUnderstood();
      return;
    }
    // The status word keeps the error in its upper half, hence the cut to 16 bits: a result of 242
    // gives 242 * 65536 + 3, or 0xF20003.
    setStatus(*result != 0 ? FailedStatus(static_cast<Status>(*result & 0xFFFF)) : kStateDone);
  } else if (code == wire::S_BITMAP_DATA) {
    // No value means the request has already been failed as not understood; a status set here
    // would overwrite that.
    if (const std::optional<int> result = DeliverBitmapReply(this, sink_.get(), message)) {
      setStatus(StatusOfSinkResult(*result));
    }
  } else if (code == wire::S_FAIL) {
    const std::optional<std::uint32_t> error = message.u32(14);
    setStatus(FailedStatus(static_cast<Status>(
        error.value_or(static_cast<std::uint32_t>(kStatusNotUnderstood)) & 0xFFFF)));
  }
}

}  // namespace norvane
