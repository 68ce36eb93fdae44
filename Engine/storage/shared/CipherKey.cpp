/*
 * Turns keys, passwords and key texts into fixed-size byte arrays that the caller owns; nothing is
 * kept between calls. The SHA-1 results (check value, proof answer, password key) come from
 * sha1OfTwo, and a failure there wipes the output before the status goes back. The older cipher's
 * check value comes from enciphering a zero unit, and its key from a table-driven mixing of the
 * text; neither of those two reports a status.
 */
#include "Engine/storage/shared/CipherKey.h"

#include <openssl/evp.h>

#include <cstring>

#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/DatabaseCipher.h"
#include "Engine/storage/shared/OldCipher.h"
#include "Engine/storage/shared/OldCipherTables.h"

namespace norvane {

namespace {

constexpr std::size_t kSha1Bytes = 20;

// SHA-1 of first followed by second. The digest context holds key material
// while it runs; OpenSSL clears it as it frees it.
Status sha1OfTwo(std::uint8_t out[kSha1Bytes], const void* first, std::size_t firstLength,
                 const void* second, std::size_t secondLength) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned int produced = 0;
  const bool ran = context != nullptr && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                   EVP_DigestUpdate(context, first, firstLength) == 1 &&
                   EVP_DigestUpdate(context, second, secondLength) == 1 &&
                   EVP_DigestFinal_ex(context, out, &produced) == 1 && produced == kSha1Bytes;
  // Reached on failure too: a null context stops the chain above at its first test, and
  // EVP_MD_CTX_free accepts null.
  EVP_MD_CTX_free(context);
  return ran ? kStatusOk : kStatusOutOfMemory;
}

}  // namespace

void OldCipherKeyCheck(std::uint8_t out20[kKeyCheckBytes], const std::uint8_t key16[16]) {
  OldCipher cipher;  // its destructor wipes the key it was given
  std::uint8_t unit[kCipherUnitBytes] = {};
  // A key of kKeyBytes is always taken, and with a key encrypt cannot fail.
  (void)cipher.setKey(key16, OldCipher::kKeyBytes);
  (void)cipher.encrypt(unit, 1, 0);
  std::memset(out20, 0, kKeyCheckBytes);
  out20[0] = unit[0];
  out20[kKeyCheckBytes - 1] = unit[0];
  WipeKeyBytes(unit, sizeof unit);
}

Status KeyProofAnswer(std::uint8_t out20[kKeyCheckBytes],
                      const std::uint8_t keyCheck20[kKeyCheckBytes],
                      const std::uint8_t challenge4[4]) {
  const Status status = sha1OfTwo(out20, keyCheck20, kKeyCheckBytes, challenge4, 4);
  if (status != kStatusOk) WipeKeyBytes(out20, kKeyCheckBytes);
  return status;
}

Status KeyCheckValue(std::uint8_t out20[kKeyCheckBytes], const std::uint8_t key32[32]) {
  const Status status = sha1OfTwo(out20, kKeyCheckPrefix, sizeof kKeyCheckPrefix, key32, 32);
  if (status != kStatusOk) WipeKeyBytes(out20, kKeyCheckBytes);
  return status;
}

Status KeyCheckForKind(std::uint8_t out20[kKeyCheckBytes], int kind, const std::uint8_t* key,
                       std::size_t keyLength) {
  // KeyLengthOfKind gives 0 for an unknown kind, so a zero length needs its own test: kind 2 with
  // length 0 would otherwise match and go on to read 32 key bytes below.
  if (key == nullptr || keyLength == 0 || keyLength != KeyLengthOfKind(kind)) {
    return kStatusKeyNeeded;
  }
  if (kind == kCipherKindOld) {
    OldCipherKeyCheck(out20, key);
    return kStatusOk;
  }
  return KeyCheckValue(out20, key);
}

Status DeriveKeyFromPassword(std::uint8_t out32[32], std::string_view password) {
  static constexpr std::uint8_t kFirstHalf = 0x00;
  static constexpr std::uint8_t kSecondHalf = 0x01;
  std::uint8_t second[kSha1Bytes];
  Status status = sha1OfTwo(out32, &kFirstHalf, 1, password.data(), password.size());
  if (status == kStatusOk) {
    status = sha1OfTwo(second, &kSecondHalf, 1, password.data(), password.size());
  }
  if (status == kStatusOk) {
    // Only 12 bytes are free after the first digest (20 + 12 = 32), so the second is made in its
    // own 20-byte array and cut here; written straight into out32 it would run 8 bytes past the
    // end.
    std::memcpy(out32 + kSha1Bytes, second, 32 - kSha1Bytes);
  } else {
    WipeKeyBytes(out32, 32);
  }
  WipeKeyBytes(second, sizeof second);
  return status;
}

void OldCipherSetKey(std::uint8_t out16[16], std::string_view keyText) {
  constexpr std::uint32_t kStateBytes = 16;
  std::uint8_t* state = out16;
  // The state is built in the caller's array, so keyText must not overlap out16: it would be
  // overwritten here before it is read.
  std::memcpy(state, kOldKeyStartText, kStateBytes);
  for (std::uint32_t i = 0; i < kStateBytes / 2; ++i) {
    state[2 * i] ^= static_cast<std::uint8_t>(kOldKeyStartWords[i]);
    state[2 * i + 1] ^= static_cast<std::uint8_t>(kOldKeyStartWords[i] >> 8);
  }
  std::uint32_t counter = 0;
  // One step: the byte enters its state byte, which is replaced through the
  // mixing table; masks of the new value go into three later state bytes.
  auto mix = [&](std::uint8_t byte) {
    // The position is the counter modulo 16, so the 17th text byte lands on byte 0 again, on top
    // of what earlier steps left there.
    std::uint8_t& target = state[counter % kStateBytes];
    target = kOldKeyMixing[static_cast<std::uint8_t>(target ^ byte)];
    for (int i = 0; i < 3; ++i) {
      state[(counter + kOldKeyMixOffsets[i]) % kStateBytes] ^= target & kOldKeyMixMasks[i];
    }
    ++counter;
  };
  for (const char c : keyText) mix(static_cast<std::uint8_t>(c));
  // These steps carry on from the text's counter; for an empty text they are the only mixing the
  // start state gets.
  for (int i = 0; i < kOldKeyTrailingSteps; ++i) mix(0);
}

}  // namespace norvane
