#pragma once
// RDownloadConv: the conversation of one transfer of a database or format
// file between the server and a local file (DownloadMessages.h). It starts
// with C_DOWNLOAD_START and ends with S_END (done) or S_FAIL (failed with
// its code); every other reply goes to its receiver, the command that runs
// the transfer, which sends the next steps on it. It keeps the password
// exchange of the server's check of an uploaded file (PasswordChallenge.h).
//
// Status: 1 pending, 2 done, (error << 16) | 3 failed.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/PasswordChallenge.h"

namespace norvane {

class RDownloadConv;

// The command behind a transfer: told every reply other than S_END and
// S_FAIL while the conversation has not failed.
class DownloadReplyReceiver {
 public:
  virtual void onDownloadReply(RDownloadConv* conversation, std::uint16_t code,
                               const wire::MessageReader& message) = 0;

 protected:
  ~DownloadReplyReceiver() = default;
};

class RDownloadConv final : public IRConv {
 public:
  // A conversation on the server with its receiver (not referenced: the
  // receiver detaches before it goes). Null without a server or memory.
  static RDownloadConv* create(IRServer* server, DownloadReplyReceiver* receiver);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RDownloadConv"; }

  void detach() { receiver_ = nullptr; }
  PasswordChallengeOwner& challengeOwner() { return challenge_; }
  // The digest kept from an answer to a key challenge, compared with the
  // server's confirmation.
  std::uint8_t* keptDigest() { return keptDigest_; }

 protected:
  ~RDownloadConv() override;

 private:
  RDownloadConv(IRServer* server, DownloadReplyReceiver* receiver);

  DownloadReplyReceiver* receiver_;
  PasswordChallengeOwner challenge_;
  std::uint8_t keptDigest_[20] = {};
};

}  // namespace norvane
