/*
 * Runs one side of a Diffie-Hellman exchange modulo the 1024-bit prime of RFC 2409, and writes and
 * reads the messages that carry its values. start draws a private exponent and computes the side's
 * own value from a base; finish raises the peer's value to the same exponent and hashes the result
 * to 20 bytes. start must have succeeded before finish, since the exponent is kept in the object
 * between them. ExchangeBase and ExchangeProof are plain SHA-1 steps around that exchange.
 */
#include "Engine/service/shared/PasswordExchange.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane {
namespace {

// Clears the number before freeing it, because these hold the private exponent and the raw shared
// result.
struct BnFree {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn fromBytes(const uint8_t* bytes, size_t length) {
  return Bn(BN_bin2bn(bytes, static_cast<int>(length), nullptr));
}

// Gives the shortest big-endian form, without leading zero bytes: a result below 2^1016 takes at
// most 127 bytes, not 128. finish hashes this form, so padding it would change the shared value
// and break agreement with the peer.
std::vector<uint8_t> toBytes(const BIGNUM* n) {
  std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  return out;
}

Bn modulus() { return Bn(BN_get_rfc2409_prime_1024(nullptr)); }

// Whether 2 <= v <= P - 2.
bool inRange(const BIGNUM* v, const BIGNUM* p) {
  Bn upper(BN_dup(p));
  if (!upper || BN_sub_word(upper.get(), 2) != 1) return false;
  // 0, 1 and P - 1 are left out because their powers are only 0, 1 or P - 1, whatever the
  // exponent, which would make the shared result predictable.
  return BN_cmp(v, BN_value_one()) > 0 && BN_cmp(v, upper.get()) <= 0;
}

bool sha1(uint8_t out[20], const void* first, size_t firstLength, const void* second,
          size_t secondLength) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned int produced = 0;
  // The chain stops at the first failing step. A zero second length skips that update, so second
  // may then be null.
  const bool ran = context != nullptr && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                   EVP_DigestUpdate(context, first, firstLength) == 1 &&
                   (secondLength == 0 || EVP_DigestUpdate(context, second, secondLength) == 1) &&
                   EVP_DigestFinal_ex(context, out, &produced) == 1 && produced == 20;
  EVP_MD_CTX_free(context);
  return ran;
}

// base^exponent mod P into *out; 0, kStatusBadRequest for a base outside
// [2, P - 2], kStatusOutOfMemory.
Status power(const uint8_t* base, size_t baseLength, const std::vector<uint8_t>& exponent,
             Bn* out) {
  const Bn p = modulus();
  const Bn b = fromBytes(base, baseLength);
  const Bn x = fromBytes(exponent.data(), exponent.size());
  std::unique_ptr<BN_CTX, CtxFree> context(BN_CTX_secure_new());
  Bn result(BN_new());
  // One test covers all the allocations, before any of the numbers is used.
  if (!p || !b || !x || !context || !result) return kStatusOutOfMemory;
  // Applies to the base given to start and to the peer's value given to finish alike.
  if (!inRange(b.get(), p.get())) return kStatusBadRequest;
  if (BN_mod_exp(result.get(), b.get(), x.get(), p.get(), context.get()) != 1)
    return kStatusOutOfMemory;
  *out = std::move(result);
  return kStatusOk;
}

}  // namespace

const std::array<uint8_t, kExchangeModulusBytes>& ExchangeModulus() {
  static const std::array<uint8_t, kExchangeModulusBytes> bytes = [] {
    std::array<uint8_t, kExchangeModulusBytes> out{};
    const Bn p = modulus();
    // Padding to the full width keeps the array's size fixed whatever the number's leading bytes.
    if (p) BN_bn2binpad(p.get(), out.data(), static_cast<int>(out.size()));
    return out;
  }();
  return bytes;
}

std::array<uint8_t, 20> ExchangeBase(const uint8_t* secret, size_t secretLength,
                                     const uint8_t* binding, size_t bindingLength) {
  std::array<uint8_t, 20> out{};
  // A null binding counts as length 0, so the secret alone is hashed.
  sha1(out.data(), secret, secretLength, binding, binding != nullptr ? bindingLength : 0);
  return out;
}

std::array<uint8_t, 20> ExchangeProof(const std::array<uint8_t, 20>& shared) {
  std::array<uint8_t, 20> out{};
  sha1(out.data(), shared.data(), shared.size(), nullptr, 0);
  return out;
}

PasswordExchange::~PasswordExchange() { wipe(); }

void PasswordExchange::wipe() {
  // clear() only resets the size and leaves the old bytes in the buffer, so they must be
  // overwritten first.
  if (!exponent_.empty()) OPENSSL_cleanse(exponent_.data(), exponent_.size());
  exponent_.clear();
  own_.clear();
}

Status PasswordExchange::start(const uint8_t* base, size_t baseLength) {
  // Dropping the old exponent first means a failed start leaves none behind, and finish then
  // refuses.
  wipe();
  Bn x(BN_secure_new());
  // BN_RAND_TOP_ONE sets the highest bit, so the exponent has its full length and cannot be zero.
  if (!x || BN_rand(x.get(), kExchangeExponentBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1) {
    return kStatusOutOfMemory;
  }
  // kExchangeExponentBits must be a multiple of 8; otherwise the division rounds down and the
  // number does not fit.
  std::vector<uint8_t> exponent(kExchangeExponentBits / 8);
  BN_bn2binpad(x.get(), exponent.data(), static_cast<int>(exponent.size()));
  Bn own;
  const Status status = power(base, baseLength, exponent, &own);
  if (status != kStatusOk) {
    // The vector's destructor frees the memory without clearing it.
    OPENSSL_cleanse(exponent.data(), exponent.size());
    return status;
  }
  // Stored only after the power succeeded, so a non-empty exponent_ means that start completed.
  // Moving hands over the buffer instead of leaving a second copy.
  exponent_ = std::move(exponent);
  own_ = toBytes(own.get());
  return kStatusOk;
}

Status PasswordExchange::finish(const uint8_t* peer, size_t peerLength,
                                std::array<uint8_t, 20>* shared) const {
  // An empty exponent means no successful start. The length bound is checked before the bytes
  // become a number; shorter values are accepted.
  if (exponent_.empty() || peerLength > kExchangeModulusBytes) return kStatusBadRequest;
  Bn k;
  const Status status = power(peer, peerLength, exponent_, &k);
  if (status != kStatusOk) return status;
  std::vector<uint8_t> bytes = toBytes(k.get());
  const bool hashed = sha1(shared->data(), bytes.data(), bytes.size(), nullptr, 0);
  // The raw result is wiped whether or not the hash succeeded.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return hashed ? kStatusOk : kStatusOutOfMemory;
}

}  // namespace norvane

namespace norvane::wire {

std::optional<std::vector<uint8_t>> BuildPwdResponseCommand(const PwdResponseCommand& command) {
  if (command.value.size() > kPwdResponseValueField) return std::nullopt;
  MessageWriter w = MessageWriter::command(C_PWD_RESPONSE, command.conversation);
  w.u16(0)
      .u16(static_cast<uint16_t>(command.value.size()))
      .bytes(command.proof.data(), command.proof.size());
  w.bytes(command.value.data(), command.value.size());
  // Zeros fill the value field to its fixed size, so the message length does not depend on the
  // value's length.
  const std::vector<uint8_t> fill(kPwdResponseValueField - command.value.size(), 0);
  w.bytes(fill.data(), fill.size());
  return w.finish();
}

std::optional<PwdResponseCommand> ParsePwdResponseCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_PWD_RESPONSE);
  if (!reader || reader->size() < kPwdResponseMinLength) return std::nullopt;
  // The unchecked reads rely on kPwdResponseMinLength covering the length field, the conversation
  // and the proof.
  const uint16_t length = *reader->u16(kPwdResponseValueLengthOffset);
  // The value must lie inside the message, but the zero fill after it is not required.
  if (length > kPwdResponseValueField || kPwdResponseValueOffset + length > reader->size())
    return std::nullopt;
  PwdResponseCommand command;
  command.conversation = *reader->u32(kCommandConversationOffset);
  std::memcpy(command.proof.data(), reader->data() + kPwdResponseProofOffset, command.proof.size());
  const uint8_t* value = reader->data() + kPwdResponseValueOffset;
  command.value.assign(value, value + length);
  return command;
}

std::vector<uint8_t> BuildPwdConfirmReply(uint32_t conversation,
                                          const std::array<uint8_t, 20>& shared) {
  return MessageWriter::reply(S_PWD_CONFIRM, conversation)
      .u16(0)
      .bytes(shared.data(), shared.size())
      .finish();
}

std::optional<std::array<uint8_t, 20>> ParsePwdConfirmReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_PWD_CONFIRM);
  // The offset must skip the 16-bit zero that BuildPwdConfirmReply writes before the 20 bytes.
  if (!reader || !reader->has(kPwdConfirmValueOffset, 20)) return std::nullopt;
  std::array<uint8_t, 20> shared{};
  std::memcpy(shared.data(), reader->data() + kPwdConfirmValueOffset, shared.size());
  return shared;
}

}  // namespace norvane::wire
