/*
 * Carries the administration exchange with a server by queueing commands on one conversation and
 * handing each reply unread to the current receiver. The receiver drives the order: open(),
 * answerPassword() on the challenge, checkConfirm() on the confirmation, then the section
 * requests. owner_ carries the state of the password exchange from the answer to the check.
 */
#include "Client/Program/Source/serverlink/ManagementConv.h"

#include <cstring>
#include <vector>

#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ServerManagementMessages.h"

namespace norvane {

RManagementConv::RManagementConv(IRServer* server) : IRConv(server, "RManagementConv") {
  // Ties the password exchange to this conversation, so it has to be set before a challenge is
  // answered.
  owner_.conversation = this;
}

RManagementConv* RManagementConv::create(IRServer* server) { return new RManagementConv(server); }

void RManagementConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  // Messages that arrive while no receiver is set are dropped, not kept for the next one.
  if (receiver_ != nullptr) receiver_->onManagementMessage(code, message);
}

bool RManagementConv::open() {
  return SendOn(this, wire::C_SERVER_MANAGEMENT, wire::BuildServerManagementCommand(0)) ==
         kStatusOk;
}

Status RManagementConv::answerPassword(const wire::MessageReader& challenge,
                                       std::string_view password) {
  std::uint8_t secret[20];
  Sha1Digest(secret, password.data(), password.size());
  // Set before the answer is attempted, so it stays true even when answering fails.
  answered_ = true;
  const Status result = AnswerPasswordChallenge(&owner_, challenge, secret, sizeof secret);
  std::memset(secret, 0, sizeof secret);
  return result;
}

Status RManagementConv::checkConfirm(const wire::MessageReader& confirm) const {
  return CheckPasswordConfirm(owner_, confirm);
}

bool RManagementConv::requestSection(std::uint32_t section) {
  return SendOn(this, wire::C_SERVER_GETFILE, wire::BuildServerGetFileCommand(0, section)) ==
         kStatusOk;
}

bool RManagementConv::putSection(std::uint32_t section, std::string_view text) {
  return SendOn(this, wire::C_SERVER_PUTFILE, wire::BuildServerPutFileCommand(0, section, text)) ==
         kStatusOk;
}

}  // namespace norvane
