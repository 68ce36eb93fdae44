/*
 * Fetches a format file's custom sequence orders and lets several requests share one message to
 * the server. Orders already held are handed over at once; otherwise a request object listens to
 * the file's distributor, and the command is sent only when none is pending there. When the
 * distributor reaches 2, each listening request passes the held orders to its function.
 */
#include "Client/Program/Source/serverlink/CustomSequenceRequests.h"

#include <vector>

#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SequenceMessages.h"

namespace norvane {

// Has no server of its own: the command travels on the format file's conversation.
ROrderSpecificationRequest::ROrderSpecificationRequest(RFORMATFILE* formatFile,
                                                       CustomSequenceFunction function, void* user)
    : IRConv(nullptr, "ROrderSpecificationRequest"),
      formatFile_(formatFile),
      function_(function),
      user_(user) {
  // Called at once with the distributor's status: a distributor already
  // at 2 hands over the orders held until now.
  IRConv::addCallback(formatFile_->customSequences().distributor(), &node_, onDistributor, this);
}

// Unhooks the callback, so the distributor cannot call into a deleted request.
ROrderSpecificationRequest::~ROrderSpecificationRequest() {
  if (node_ != nullptr) {
    formatFile_->customSequences().distributor()->removeCallback(node_);
  }
}

// Pending and failed statuses pass without a call, so the function runs only when there are orders
// to read.
void ROrderSpecificationRequest::onDistributor(void* user, std::uint32_t status) {
  auto* self = static_cast<ROrderSpecificationRequest*>(user);
  if (StatusState(status) == kStateDone && self->function_ != nullptr) {
    const CustomSequenceHolder& held = self->formatFile_->customSequences();
    self->function_(self->user_, held.values(), held.count());
  }
}

Status RFORMATFILE::requestCustomSequence(ROrderSpecificationRequest** out,
                                          CustomSequenceFunction function, void* user) {
  *out = nullptr;
  // Success without a request: the function has already run and *out stays null, so callers must
  // not take kStatusOk to mean that there is something to release.
  if (sequences_.haveSequence()) {
    if (function != nullptr) {
      function(user, sequences_.values(), sequences_.count());
    }
    return kStatusOk;
  }
  ROrderSpecificationDistributor* distributor = sequences_.distributor();
  if (distributor == nullptr) {
    return kStatusOutOfMemory;
  }
  auto* request = new ROrderSpecificationRequest(this, function, user);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  request->setStatus(kStatePending);
  // With a fetch under way a second request only listens, and one reply serves both.
  if (StatusState(distributor->status()) != kStatePending) {
    if (sendEmpty(wire::C_SEQUENCE_CUSTOM_GET) == 0) {
      request->Release();
      return kStatusNotQueued;
    }
    // Marked only after the command was queued; a failed send leaves the distributor as it was,
    // and the next request tries again.
    distributor->setStatus(kStatePending);
  }
  *out = request;
  return kStatusOk;
}

Status RFORMATFILE::sendCustomSequence(std::uint16_t count, const std::uint16_t* values) {
  const std::vector<std::uint8_t> built =
      wire::BuildSequenceCustomSetReservedCommand(0, values, count);
  return sendBlock(wire::C_SEQUENCE_CUSTOM_SET, built.data(), built.size(), 0) != 0
             ? kStatusOk
             : kStatusNotQueued;
}

}  // namespace norvane
