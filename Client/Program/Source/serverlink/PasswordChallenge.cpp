/*
 * Prepares password material for sending and checks the server's side of the exchange.
 * ScramblePasswordKey changes a key in place, tied to the TLS connection when there is one and
 * mixed with a salt otherwise, and returns the number that goes with it. AnswerPasswordChallenge
 * derives a shared value from the secret, sends a proof and leaves the value in the owner, where
 * CheckPasswordConfirm later compares it with the confirmation. The answer must therefore come
 * before the check.
 */
#include "Client/Program/Source/serverlink/PasswordChallenge.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/PasswordExchange.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/Hash64.h"
#include "Platform/core/TickCount.h"

namespace norvane {
namespace {

// Mix the tick count into the scramble counter's start and the salt; the
// receiving side needs only the value sent, never these.
constexpr std::uint32_t kTickMultiplier = 0x41C64E6Du;
constexpr std::uint32_t kTickMask = 0x5A17C3E9u;
// Either of the two lowest option bits is enough, but they count only when the caller passes
// refuseOnInsecure.
constexpr std::uint32_t kOptionsRefusingKeys = 0x3;

// Zero means not started yet, which is why nextCounter never hands it out.
std::uint32_t g_scrambleCounter = 0;

std::uint32_t tickMix() { return (GetTickCount() * kTickMultiplier) ^ kTickMask; }

std::uint32_t nextCounter() {
  g_scrambleCounter = g_scrambleCounter == 0 ? tickMix() : g_scrambleCounter + 1;
  // Reached when 0xFFFFFFFF + 1 wraps to 0, or when the tick mix itself is 0.
  if (g_scrambleCounter == 0) {
    g_scrambleCounter = 1;
  }
  return g_scrambleCounter;
}

// The first 8 bytes of SHA-1(binding, counter, half), in place of the half.
bool bindHalf(std::uint8_t* half, const std::uint8_t* binding, std::size_t bindingLength,
              std::uint32_t counter) {
  std::uint8_t counterBytes[4];
  // A fixed byte order lets both sides hash the same four bytes.
  putLe32(counterBytes, counter);
  std::uint8_t digest[20];
  unsigned int produced = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The chain stops at the first step that fails. The half is overwritten only after all of them
  // succeed, so on failure the caller has to clear the key.
  const bool ran = context != nullptr && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                   EVP_DigestUpdate(context, binding, bindingLength) == 1 &&
                   EVP_DigestUpdate(context, counterBytes, sizeof counterBytes) == 1 &&
                   EVP_DigestUpdate(context, half, 8) == 1 &&
                   EVP_DigestFinal_ex(context, digest, &produced) == 1;
  EVP_MD_CTX_free(context);
  if (ran) {
    std::memcpy(half, digest, 8);
  }
  OPENSSL_cleanse(digest, sizeof digest);
  return ran;
}

}  // namespace

bool InsecureConnectionsAllowed() {
  return GetRegistryDword("Security", "Allow Insecure Connections", 0) != 0;
}

bool IsPlainRemoteLink(const IRServer* server) {
  if (server == nullptr || server->securityLevel() == kSecurityLocalEngine) {
    return false;
  }
  const std::uint8_t* binding = nullptr;
  std::size_t length = 0;
  server->tlsFinished(&binding, &length);
  // No Finished bytes means that no TLS connection stands behind the server. The length starts at
  // 0 for that reason.
  return length == 0;
}

std::uint32_t ScramblePasswordKey(std::uint8_t key[16], const IRServer* server,
                                  bool refuseOnInsecure) {
  // There are two separate grounds: option bits, which need the caller's flag, and a plain remote
  // link, which is refused whatever the flag says unless the registry setting allows it.
  const bool refused =
      server != nullptr && ((refuseOnInsecure && (server->options() & kOptionsRefusingKeys) != 0) ||
                            (IsPlainRemoteLink(server) && !InsecureConnectionsAllowed()));
  // A default key is exempt from the refusal and goes on to be scrambled like any other.
  if (refused && !IsDefaultPasswordKey(key)) {
    ClearPasswordKey(key);
    return kKeyWithheld;
  }
  const std::uint8_t* binding = nullptr;
  std::size_t bindingLength = 0;
  if (server != nullptr) {
    server->tlsFinished(&binding, &bindingLength);
  }
  if (bindingLength != 0) {
    const std::uint32_t counter = nextCounter();
    // Both halves use the same counter. If the second one fails, the first is already changed, so
    // the whole key is cleared.
    if (!bindHalf(key, binding, bindingLength, counter) ||
        !bindHalf(key + 8, binding, bindingLength, counter)) {
      ClearPasswordKey(key);
      return kKeyWithheld;
    }
    return counter;
  }
  std::uint32_t salt = tickMix();
  if (salt == 0) {
    salt = 1;
  }
  std::uint8_t saltBytes[4];
  putLe32(saltBytes, salt);
  std::uint8_t hash[8];
  HashBytes64(hash, saltBytes, sizeof saltBytes);
  for (int i = 0; i < 8; ++i) {
    // The same 8 bytes are applied to both halves. XOR undoes itself, so a receiver that knows the
    // salt can compute the hash and recover the key.
    key[i] ^= hash[i];
    key[i + 8] ^= hash[i];
  }
  return salt;
}

PasswordChallengeOwner::~PasswordChallengeOwner() { wipe(); }

void PasswordChallengeOwner::wipe() {
  OPENSSL_cleanse(shared, sizeof shared);
  answered = false;
}

Status AnswerPasswordChallenge(PasswordChallengeOwner* owner, const wire::MessageReader& challenge,
                               const std::uint8_t* secret, std::size_t secretLength) {
  const std::optional<std::uint16_t> length = challenge.u16(16);
  // The sender states the length itself, so it is checked against the message before finish reads
  // through the raw pointer.
  if (!length || !challenge.has(wire::kPwdChallengeBytesOffset, *length)) {
    return kStatusNotUnderstood;
  }
  const std::uint8_t* binding = nullptr;
  std::size_t bindingLength = 0;
  if (owner->conversation->server() != nullptr) {
    owner->conversation->server()->tlsFinished(&binding, &bindingLength);
  }
  // Clears any earlier answer first, so a failure further down cannot leave an old shared value
  // marked as answered.
  owner->wipe();
  std::array<std::uint8_t, 20> base = ExchangeBase(secret, secretLength, binding, bindingLength);
  // Only an interim value: answered is still false, so CheckPasswordConfirm refuses until the
  // final one replaces it.
  std::memcpy(owner->shared, base.data(), base.size());
  PasswordExchange exchange;
  Status status = exchange.start(base.data(), base.size());
  OPENSSL_cleanse(base.data(), base.size());
  if (status != kStatusOk) {
    return kStatusOutOfMemory;
  }
  std::array<std::uint8_t, 20> shared{};
  status = exchange.finish(challenge.data() + wire::kPwdChallengeBytesOffset, *length, &shared);
  if (status != kStatusOk) {
    owner->wipe();
    // A bad value from the server is reported as a message not understood, any other failure as
    // lack of memory.
    return status == kStatusBadRequest ? kStatusNotUnderstood : kStatusOutOfMemory;
  }
  std::memcpy(owner->shared, shared.data(), shared.size());
  owner->answered = true;
  wire::PwdResponseCommand response;
  // The proof must be computed before the local shared value is wiped on the next line.
  response.proof = ExchangeProof(shared);
  OPENSSL_cleanse(shared.data(), shared.size());
  response.value = exchange.ownValue();
  const std::optional<std::vector<std::uint8_t>> built = wire::BuildPwdResponseCommand(response);
  if (!built ||
      owner->conversation->sendBlock(wire::C_PWD_RESPONSE, built->data(), built->size(), 0) == 0) {
    return kStatusFailed;
  }
  return kStatusOk;
}

Status CheckPasswordConfirm(const PasswordChallengeOwner& owner,
                            const wire::MessageReader& confirm) {
  // Without a completed answer the shared field holds no agreed value, so the confirmation is
  // refused before any comparison.
  if (!owner.answered || !confirm.has(wire::kPwdConfirmValueOffset, sizeof owner.shared)) {
    return kStatusConfirmMismatch;
  }
  // Takes the same time wherever the first difference lies, so timing does not show how many bytes
  // matched.
  return CRYPTO_memcmp(confirm.data() + wire::kPwdConfirmValueOffset, owner.shared,
                       sizeof owner.shared) == 0
             ? kStatusOk
             : kStatusConfirmMismatch;
}

void FailServerOnConfirmMismatch(IRServer* server) {
  if (server == nullptr) {
    return;
  }
  // The mismatch is recorded as the reason for the failure before the goodbye goes out.
  server->failWithReason(kStateFailed, static_cast<uint32_t>(kStatusConfirmMismatch));
  server->sendGoodbye();
}

}  // namespace norvane
