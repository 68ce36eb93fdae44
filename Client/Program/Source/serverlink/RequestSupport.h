#pragma once
// What the short requests on a format file share: the failed status of an
// S_FAIL, a copy of a reply for the shared parsers, sending a built command
// as the request's own, and handing a started request out.
//
// UI thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Engine/service/shared/ConversationReplies.h"

namespace norvane {

// The failed status of an S_FAIL (its code's low 16 bits).
inline std::uint32_t StatusOfFail(const wire::MessageReader& message) {
  const std::optional<wire::FailReply> fail = wire::ParseFailReply(message.data(), message.size());
  return FailedStatus(
      static_cast<Status>((fail ? static_cast<std::uint32_t>(fail->code)
                                : static_cast<std::uint32_t>(kStatusNotUnderstood)) &
                          0xFFFF));
}

inline std::vector<std::uint8_t> WholeMessage(const wire::MessageReader& message) {
  return std::vector<std::uint8_t>(message.data(), message.data() + message.size());
}

// Sends a built command on the request and marks it pending; false (and
// the request failed with 243) when it was not queued.
inline bool SendPending(IRConv* request, std::uint16_t code,
                        const std::vector<std::uint8_t>& built) {
  if (request->sendBlock(code, built.data(), built.size(), 0) == 0) {
    request->setStatus(FailedStatus(kStatusNotQueued));
    return false;
  }
  request->setStatus(kStatePending);
  return true;
}

// Hands a started request out, or releases it and says why it is not.
template <class Request>
[[nodiscard]] Status HandOut(Request* request, Request** out, bool sent) {
  if (!sent) {
    request->Release();
    return kStatusNotQueued;
  }
  *out = request;
  return kStatusOk;
}

// Sends a built command on an existing conversation (no request of its
// own): 0, or 242 when it was not queued.
[[nodiscard]] inline Status SendOn(IRConv* conversation, std::uint16_t code,
                                   const std::vector<std::uint8_t>& built) {
  return conversation->sendBlock(code, built.data(), built.size(), 0) != 0 ? kStatusOk
                                                                           : kStatusFailed;
}

// A request whose results go to one sink, referenced while it lives.
class SinkConversation : public IRConv {
 protected:
  SinkConversation(IRServer* server, const char* traceName, ServerSink* sink);
  ~SinkConversation() override;
  ServerSink* sink() const { return sink_; }
  // Lets the sink go before the request ends (an open's blob sink).
  void releaseSink();

  // S_FINAL_STRING: the text to the sink, then status 2.
  void receiveFinalString(const wire::MessageReader& message);
  // S_LIST: each zero-terminated name to the sink (traced as "Received
  // S_LIST(%s)" under the second mask's bits when they are given).
  void receiveNames(const wire::MessageReader& message, std::uint32_t traceMask1 = 0);

 private:
  ServerSink* sink_;
};

// The counted bytes of a reply of that number (S_INIDATA, S_PRINTDATA,
// S_FORMAT_OPEN); nothing, and the request failed as not understood, when
// the count reaches past the message.
std::optional<std::vector<std::uint8_t>> ReceiveCounted(IRConv* request,
                                                        const wire::MessageReader& message,
                                                        std::uint16_t code);

// The failed status of a sink's non-zero result r: (r << 16) | 3.
inline std::uint32_t SinkFailedStatus(int result) {
  return FailedStatus(static_cast<Status>(static_cast<std::uint32_t>(result) & 0xFFFF));
}

}  // namespace norvane
