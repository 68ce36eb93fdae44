/*
 * Turns incoming replies into results for a sink or a caller. Each receiving function copies the
 * message, parses the copy and, when parsing fails, marks the request as not understood before any
 * result is passed on. The sink is referenced from construction until releaseSink, which the
 * destructor also calls.
 */
#include "Client/Program/Source/serverlink/RequestSupport.h"

#include <string>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/service/shared/FormatMessages.h"

namespace norvane {

SinkConversation::SinkConversation(IRServer* server, const char* traceName, ServerSink* sink)
    : IRConv(server, traceName), sink_(sink) {
  if (sink_ != nullptr) {
    sink_->addRef();
  }
}

SinkConversation::~SinkConversation() { releaseSink(); }

void SinkConversation::releaseSink() {
  if (sink_ != nullptr) {
    ServerSink* held = sink_;
    // The field is cleared before the release, so a call that comes back in during it finds null
    // and cannot release twice.
    sink_ = nullptr;
    held->release();
  }
}

void SinkConversation::receiveFinalString(const wire::MessageReader& message) {
  const std::optional<std::string> text = wire::ParseFinalStringReply(WholeMessage(message));
  if (!text) {
    failNotUnderstood();
    return;
  }
  // Without a sink the text is dropped, yet the request still ends as done.
  if (sink_ != nullptr) {
    sink_->receive(text->c_str(), text->size());
  }
  setStatus(kStateDone);
}

void SinkConversation::receiveNames(const wire::MessageReader& message, std::uint32_t traceMask1) {
  const std::optional<std::vector<std::string>> names =
      wire::ParseNameListReply(WholeMessage(message));
  if (!names) {
    failNotUnderstood();
    return;
  }
  // The status stays as it was after the names, so a list alone does not complete the request.
  for (const std::string& name : *names) {
    if (traceMask1 != 0) {
      TraceLog(0, traceMask1, "Received S_LIST(%s)", name.c_str());
    }
    if (sink_ != nullptr) {
      sink_->receive(name.c_str(), name.size());
    }
  }
}

std::optional<std::vector<std::uint8_t>> ReceiveCounted(IRConv* request,
                                                        const wire::MessageReader& message,
                                                        std::uint16_t code) {
  std::optional<std::vector<std::uint8_t>> bytes =
      wire::ParseCountedReply(WholeMessage(message), code);
  // The request has already failed when nothing is returned, so a caller need only stop.
  if (!bytes) {
    request->failNotUnderstood();
  }
  return bytes;
}

}  // namespace norvane
