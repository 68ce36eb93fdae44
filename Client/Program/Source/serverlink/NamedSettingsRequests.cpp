/*
 * Sends the settings and description commands of a format file and handles their replies. Reading
 * a section or a name creates a conversation of its own, whose onMessage later turns the reply
 * into a sink call and a final status. Writes go out on the file's own conversation and report
 * only whether they were queued. Description requests share one object registered with the file,
 * so later callers join it instead of asking again, and a text already held is delivered without
 * any message.
 */
#include "Client/Program/Source/serverlink/NamedSettingsRequests.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"

namespace norvane {
void RINISectionConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
    return;
  }
  if (code != wire::S_INIDATA) {
    return;
  }
  const std::optional<std::vector<std::uint8_t>> data = ReceiveCounted(this, message, code);
  // No status is set here for a damaged count; ReceiveCounted got the conversation and deals with
  // the failure itself.
  if (!data) {
    return;
  }
  // Without a sink the data is dropped and the request still counts as done.
  const int result = sink() != nullptr ? sink()->receive(data->data(), data->size()) : 0;
  setStatus(result != 0 ? SinkFailedStatus(result) : kStateDone);
}

void RINISectionNameConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
  } else if (code == wire::S_FINAL_STRING) {
    receiveFinalString(message);
  }
}

Status RFORMATFILE::requestIniSection(RINISectionConv** out, const char* section,
                                      ServerSink* sink) {
  *out = nullptr;
  // Refused before anything is created or sent; *out is already null, so the caller has nothing to
  // release.
  if (section == nullptr) {
    return kStatusNoServer;
  }
  auto* request = new RINISectionConv(server(), sink);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  // SendPending is an argument, so it runs first and HandOut receives the outcome of the send
  // together with the request.
  return HandOut(request, out,
                 SendPending(request, wire::C_INIDATA_GET,
                             wire::BuildSettingsGetCommand(0, convId(), section)));
}

Status RFORMATFILE::requestNextIniName(RINISectionNameConv** out, std::uint16_t position,
                                       std::uint8_t positionByte, ServerSink* sink) {
  *out = nullptr;
  auto* request = new RINISectionNameConv(server(), sink);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  // The position goes out as its 16-bit and its 8-bit value, then a zero.
  const char position3[3] = {static_cast<char>(position & 0xFF), static_cast<char>(position >> 8),
                             static_cast<char>(positionByte)};
  // The explicit length of 3 matters because any of the bytes may be zero. Position 0x0102 with
  // byte 5 goes out as 02 01 05.
  std::vector<std::uint8_t> built =
      wire::BuildSettingsNextNameCommand(0, convId(), std::string_view(position3, 3));
  return HandOut(request, out, SendPending(request, wire::C_INIDATA_GETNEXTNAME, built));
}

Status RFORMATFILE::sendIniItem(const char* section, const char* key, const char* value) {
  if (section == nullptr) {
    return kStatusNoServer;
  }
  wire::SettingsSetItemCommand command;
  command.section = section;
  // A null key becomes an empty text, which the engine's parser reads as an absent key.
  command.key = std::string(key != nullptr ? key : "");
  command.value = std::string(value != nullptr ? value : "");
  const std::vector<std::uint8_t> built = wire::BuildSettingsSetItemTextsCommand(command);
  // Success means that the command was queued, not that the server has carried it out.
  return sendBlock(wire::C_INIDATA_SET_ITEM, built.data(), built.size(), 0) != 0 ? kStatusOk
                                                                                 : kStatusNotQueued;
}

Status RFORMATFILE::sendIniSection(const char* section, const std::uint8_t* data,
                                   std::size_t length) {
  if (section == nullptr) {
    return kStatusNoServer;
  }
  // Null data forces the length to 0, whatever length the caller passed.
  const std::vector<std::uint8_t> built =
      wire::BuildSettingsSetSectionDataCommand(0, section, data, data != nullptr ? length : 0);
  return sendBlock(wire::C_INIDATA_SET_SECTION, built.data(), built.size(), 0) != 0
             ? kStatusOk
             : kStatusNotQueued;
}

// ---- the description ----------------------------------------------------

RDescriptionConv::RDescriptionConv(RFORMATFILE* formatFile)
    : IRConv(nullptr, "RDescriptionConv"), formatFile_(formatFile) {
  // The file holds this pointer without keeping the object alive, so the destructor has to
  // withdraw it. The Ref to the file guarantees that the holder still exists then.
  formatFile_->fileDescription().setPending(this);
}

RDescriptionConv::~RDescriptionConv() {
  // After an answer the slot may already belong to a newer request, which must not be cleared.
  if (formatFile_->fileDescription().pending() == static_cast<DescriptionWaiter*>(this)) {
    formatFile_->fileDescription().setPending(nullptr);
  }
}

void RDescriptionConv::onDescription(const char* text) {
  // Answered: the next request is a new one.
  formatFile_->fileDescription().setPending(nullptr);
  // A sink or the status change may drop the last outside reference; this one keeps the object
  // alive until both calls have returned.
  addRef();
  waiters_.deliver(text, std::strlen(text));
  setStatus(kStateDone);
  Release();
}

Status RFORMATFILE::requestDescription(RDescriptionConv** out, ServerSink* sink) {
  *out = nullptr;
  // A held text is delivered at once: the result is kStatusOk with *out left null, so callers must
  // be ready for success without a conversation.
  if (const char* held = description_.text()) {
    if (sink != nullptr) {
      sink->receive(held, std::strlen(held));
    }
    return kStatusOk;
  }
  if (DescriptionWaiter* pending = description_.pending()) {
    // The request already asking: this caller waits on it too.
    auto* shared = static_cast<RDescriptionConv*>(pending);
    if (!shared->addWaiter(sink)) {
      return kStatusOutOfMemory;
    }
    // Each caller gets a reference of its own, so one can give up without ending the request for
    // the others.
    shared->addRef();
    *out = shared;
    return kStatusOk;
  }
  auto* request = new RDescriptionConv(this);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  request->addWaiter(sink);
  if (sendEmpty(wire::C_DESCRIPTION_GET) == 0) {
    // Releasing the only reference runs the destructor, which empties the pending slot; the next
    // call can then ask afresh.
    request->Release();
    return kStatusNotQueued;
  }
  request->setStatus(kStatePending);
  *out = request;
  return kStatusOk;
}

Status RFORMATFILE::setDescription(const char* text) {
  const char* t = text != nullptr ? text : "";
  const std::vector<std::uint8_t> built = wire::BuildDescriptionSetTextCommand(0, t);
  // Sending comes first, so the held text changes only once the command is queued.
  if (sendBlock(wire::C_DESCRIPTION_SET, built.data(), built.size(), 0) == 0) {
    return kStatusNotQueued;
  }
  description_.receive(t, std::strlen(t));
  // Out of memory here concerns only the local copy; the command has already been queued.
  return description_.text() != nullptr ? kStatusOk : kStatusOutOfMemory;
}

}  // namespace norvane
