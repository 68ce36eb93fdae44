#pragma once
// The encryption request: encrypts, re-keys or decrypts an open database
// on its server under a progress display. It opens its own conversation
// with C_START_ENCRYPTION on the data-file conversation; an enciphered
// database is first proven known by S_PWD_CHALLENGE, answered from the key
// text the user typed (the password exchange when the challenge asks for
// it, else the plain digest of the key set's check value and the
// challenge). S_START_ENCRYPTION tells whether the database is now
// enciphered: the data-file conversation keeps it, and the request is done
// (status 2); the caller then names the new key on the request, and the
// engine's S_END ends the copy. The request never sends a key itself and
// never checks a confirmation.
//
// Status: 1 pending, 2 done, (error << 16) | 3 failed: 48 no key text, 35
// a key set other than 0 and 1, 242 an answer not queued, 249 cancelled on
// the display, 255 no memory, or S_FAIL's code.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/PasswordChallenge.h"
#include "Client/Program/Source/serverlink/SearchProgressFollower.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/storage/shared/SimpleString.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/Ref.h"

namespace norvane {

class ProgressDisplay;
class ROpenDataFile;

class RCryptoConv final : public IRConv {
 public:
  // Sends C_START_ENCRYPTION with the caller's mode. 0 with the pending
  // request in *out (one reference); 255 no server or memory; 243 not
  // queued.
  [[nodiscard]] static Status start(ROpenDataFile* dataFile, RCryptoConv** out, std::uint32_t mode,
                                    const char* keyText, ProgressDisplay* progress);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RCryptoConv"; }
  ROpenDataFile* dataFile() const { return dataFile_.get(); }

 protected:
  ~RCryptoConv() override;

 private:
  RCryptoConv(IRServer* server, ROpenDataFile* dataFile, ProgressDisplay* progress);
  [[nodiscard]] Status answerChallenge(const wire::MessageReader& challenge);
  [[nodiscard]] Status sendPlainDigest(const wire::MessageReader& challenge,
                                       const std::uint8_t check[20]);

  Ref<ROpenDataFile> dataFile_;
  SimpleString keyText_;
  PasswordChallengeOwner owner_;
  DatabaseKey key_;
  SearchProgressFollower progress_{0};
};

}  // namespace norvane
