#pragma once
// What the client answers when a server guards something with a password:
// the scrambling of a password key sent beside a request, and the answer to
// S_PWD_CHALLENGE (the exchange of PasswordExchange.h) with the check of
// the server's S_PWD_CONFIRM.
//
// UI thread only, inside the requests' onMessage and send steps.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Engine/service/shared/Message.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

// The server's confirmation does not match the answer.
inline constexpr Status kStatusConfirmMismatch{11202};
// Key material would travel in the clear on a link without TLS.
inline constexpr Status kStatusLinkNotSecure{11200};
// The security level of the local engine's link.
inline constexpr int kSecurityLocalEngine = 3;
// The value sent beside a key that was withheld.
inline constexpr std::uint32_t kKeyWithheld = 0xFFFFFFFF;

// Whether key material may go over a remote link without TLS: the setting
// "Allow Insecure Connections" (subkey "Security" of the program key,
// default 0).
bool InsecureConnectionsAllowed();
// True for a remote server whose link has no TLS (no channel-binding bytes).
bool IsPlainRemoteLink(const IRServer* server);

// Prepares the 16-byte password key for sending on the server's link and
// returns the 32-bit value sent beside it:
// - a key other than the default key is withheld (zeros, result −1) when
//   refuseOnInsecure is set and the server announced option bit 0 or 1,
//   and on a remote link without TLS unless insecure connections are
//   allowed (the server then asks by challenge);
// - with channel-binding bytes each half is replaced by the first 8 bytes
//   of SHA-1(binding, counter, half), the counter (never 0) the result;
// - otherwise each half is XORed with the 64-bit hash of a salt's 4 bytes,
//   the salt (never 0: 0 means "no key" to the engine) the result.
std::uint32_t ScramblePasswordKey(std::uint8_t key[16], const IRServer* server,
                                  bool refuseOnInsecure);

// The requesting object's side of one challenge: the conversation the
// answer goes out on and the shared value it leaves for the check.
struct PasswordChallengeOwner {
  IRConv* conversation = nullptr;
  std::uint8_t shared[20] = {};
  bool answered = false;

  ~PasswordChallengeOwner();
  void wipe();
};

// Answers S_PWD_CHALLENGE (selector 14, length m at 16, the server's value
// at 18) with C_PWD_RESPONSE on the owner's conversation, from the secret
// (8 or 20 bytes) and the channel-binding bytes of the conversation's
// server. 0; 228 for a challenge whose value does not fit the message or
// lies outside [2, P - 2]; 242 when the answer was not queued; 255 when the
// numbers cannot be made. A second challenge answers again with a new
// exponent and replaces the shared value.
[[nodiscard]] Status AnswerPasswordChallenge(PasswordChallengeOwner* owner,
                                             const wire::MessageReader& challenge,
                                             const std::uint8_t* secret, std::size_t secretLength);

// 0 when the owner answered a challenge and the 20 bytes at 16 of
// S_PWD_CONFIRM equal its shared value; else 11202.
[[nodiscard]] Status CheckPasswordConfirm(const PasswordChallengeOwner& owner,
                                          const wire::MessageReader& confirm);

// A confirmation that did not match: the server fails with 11202 and says
// goodbye, which fails every conversation on it.
void FailServerOnConfirmMismatch(IRServer* server);

}  // namespace norvane
