/*
 * Ends the transfer's conversation on S_END or S_FAIL and hands the other replies to the receiver,
 * as long as one is attached.
 */
#include "Client/Program/Source/serverlink/RDownloadConv.h"

#include <cstring>

#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane {

RDownloadConv::RDownloadConv(IRServer* server, DownloadReplyReceiver* receiver)
    : IRConv(server, "RDownloadConv"), receiver_(receiver) {
  // The password exchange finds its conversation through this pointer back to the object that
  // holds it.
  challenge_.conversation = this;
}

RDownloadConv::~RDownloadConv() { std::memset(keptDigest_, 0, sizeof keptDigest_); }

RDownloadConv* RDownloadConv::create(IRServer* server, DownloadReplyReceiver* receiver) {
  if (server == nullptr) return nullptr;
  return new RDownloadConv(server, receiver);
}

void RDownloadConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  // A failure is final: a late S_END cannot turn it into done.
  if (StatusState(status()) == kStateFailed) return;
  switch (code) {
    case wire::S_END:
      setStatus(kStateDone);
      break;
    case wire::S_FAIL:
      setStatus(StatusOfFail(message));
      break;
    default:
      if (receiver_ != nullptr) receiver_->onDownloadReply(this, code, message);
      break;
  }
}

}  // namespace norvane
