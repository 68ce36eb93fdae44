#pragma once
// The password exchange that proves knowledge of a secret without sending
// it, and its two messages. Both sides hash the secret (and the
// connection's channel-binding bytes, when it has them) into a base G,
// each draws an exponent x and sends G^x mod P; each raises the other's
// value to its own exponent, and both arrive at the same K without it
// being sent. SHA-1 of K is the shared value; the client sends SHA-1 of
// that as its proof, the server confirms with the shared value itself.
//
// P is the 1,024-bit prime of RFC 2409's second Oakley group (generator
// 2), taken from the cryptographic library. Values outside [2, P - 2] are
// refused, since 0, 1 and P - 1 would pin K to a value an eavesdropper
// knows. Exponents are 256 bits. Secrets, exponents, K and the shared
// value are never logged.
//
// The messages, wire offsets:
// C_PWD_RESPONSE (213): 14 conversation, 18 16-bit 0, 20 16-bit length a
// of the value, 22 the 20-byte proof, 42 132 bytes: the value big-endian in
// the first a bytes, zeros after it; total 174.
// S_PWD_CONFIRM (214): 10 conversation, 14 16-bit 0, 16 the 20-byte
// shared value; total 36.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {

inline constexpr size_t kExchangeModulusBytes = 128;
inline constexpr int kExchangeExponentBits = 256;

// The big-endian bytes of P.
const std::array<uint8_t, kExchangeModulusBytes>& ExchangeModulus();

// SHA-1 over the secret followed by the channel-binding bytes (none when
// bindingLength is 0).
std::array<uint8_t, 20> ExchangeBase(const uint8_t* secret, size_t secretLength,
                                     const uint8_t* binding, size_t bindingLength);

// One side of one exchange. Not copyable; the exponent is wiped when the
// object goes.
class PasswordExchange {
 public:
  PasswordExchange() = default;
  ~PasswordExchange();
  PasswordExchange(const PasswordExchange&) = delete;
  PasswordExchange& operator=(const PasswordExchange&) = delete;

  // Draws a fresh exponent x and makes G^x mod P from the base (read as a
  // big-endian number). 0; kStatusBadRequest for a base outside
  // [2, P - 2]; kStatusOutOfMemory when the numbers or the random source
  // fail. A second start replaces the first.
  Status start(const uint8_t* base, size_t baseLength);
  // G^x mod P big-endian in as few bytes as it needs (empty before start).
  const std::vector<uint8_t>& ownValue() const { return own_; }
  // SHA-1 of peer^x mod P (K written big-endian in as few bytes as it
  // needs). kStatusBadRequest for a peer value outside [2, P - 2] or longer
  // than P, or before start; kStatusOutOfMemory as for start.
  Status finish(const uint8_t* peer, size_t peerLength, std::array<uint8_t, 20>* shared) const;

 private:
  void wipe();

  std::vector<uint8_t> exponent_;
  std::vector<uint8_t> own_;
};

// SHA-1 of the 20 bytes: the client's proof of the shared value.
std::array<uint8_t, 20> ExchangeProof(const std::array<uint8_t, 20>& shared);

}  // namespace norvane

namespace norvane::wire {

inline constexpr size_t kPwdResponseLength = 174;
// The shortest C_PWD_RESPONSE read: the proof and no value (the form an
// encryption conversation is answered in).
inline constexpr size_t kPwdResponseMinLength = 42;
inline constexpr size_t kPwdResponseValueLengthOffset = 20;
inline constexpr size_t kPwdResponseProofOffset = 22;
inline constexpr size_t kPwdResponseValueOffset = 42;
inline constexpr size_t kPwdResponseValueField = 132;
inline constexpr size_t kPwdConfirmLength = 36;
inline constexpr size_t kPwdConfirmValueOffset = 16;

struct PwdResponseCommand {
  uint32_t conversation = 0;
  std::array<uint8_t, 20> proof{};
  std::vector<uint8_t> value;  // at most 132 bytes
};
// Nothing when the value is longer than its field.
std::optional<std::vector<uint8_t>> BuildPwdResponseCommand(const PwdResponseCommand& command);
// Nothing for a message that ends before the proof, or whose value length
// goes past its field or past the message.
std::optional<PwdResponseCommand> ParsePwdResponseCommand(const std::vector<uint8_t>& message);

std::vector<uint8_t> BuildPwdConfirmReply(uint32_t conversation,
                                          const std::array<uint8_t, 20>& shared);
std::optional<std::array<uint8_t, 20>> ParsePwdConfirmReply(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
