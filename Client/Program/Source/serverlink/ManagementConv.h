#pragma once
// The administration conversation of a remote server: opened with
// C_SERVER_MANAGEMENT, proven by the password exchange over the SHA-1
// digest of the administration password, granted with
// S_SERVER_MANAGEMENT; then the two sections of the server's file list
// are read (C_SERVER_GETFILE) and written back (C_SERVER_PUTFILE). Every
// reply goes to the current receiver (the password dialogue, then the
// sheet); the conversation itself keeps only the grant.
//
// UI thread only.

#include <cstdint>
#include <string_view>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/PasswordChallenge.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class ManagementReceiver {
 public:
  virtual void onManagementMessage(std::uint16_t code, const wire::MessageReader& message) = 0;

 protected:
  ~ManagementReceiver() = default;
};

class RManagementConv final : public IRConv {
 public:
  // Null when out of memory.
  static RManagementConv* create(IRServer* server);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RManagementConv"; }

  void setReceiver(ManagementReceiver* receiver) { receiver_ = receiver; }
  // C_SERVER_MANAGEMENT: false when it was not queued.
  bool open();
  // Answers the challenge with the digest of the password's bytes (no
  // terminating zero) and marks the password as sent: 0, or the answer's
  // failure (242, 255, 228).
  [[nodiscard]] Status answerPassword(const wire::MessageReader& challenge,
                                      std::string_view password);
  // 0 when the server's confirmation matches the answer, else 11202.
  [[nodiscard]] Status checkConfirm(const wire::MessageReader& confirm) const;
  bool requestSection(std::uint32_t section);
  bool putSection(std::uint32_t section, std::string_view text);

  bool answered() const { return answered_; }
  std::uint32_t grant() const { return grant_; }
  void setGrant(std::uint32_t grant) { grant_ = grant; }

 protected:
  ~RManagementConv() override = default;

 private:
  explicit RManagementConv(IRServer* server);

  PasswordChallengeOwner owner_;
  bool answered_ = false;
  std::uint32_t grant_ = 0;
  ManagementReceiver* receiver_ = nullptr;
};

}  // namespace norvane
