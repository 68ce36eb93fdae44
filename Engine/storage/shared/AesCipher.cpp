#include "Engine/storage/shared/AesCipher.h"

#include <openssl/evp.h>

#include <cstring>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

namespace {

constexpr int kBlockBytes = 16;
constexpr int kBlocksPerUnit = static_cast<int>(kCipherUnitBytes) / kBlockBytes;

void makeInitialVector(std::uint8_t iv[kBlockBytes], std::uint32_t unit) {
  putLe32(iv, unit);
  std::memset(iv + 4, kAesUnitIvFill, kBlockBytes - 4);
}

void xorBlock(std::uint8_t* target, const std::uint8_t* other) {
  for (int i = 0; i < kBlockBytes; ++i) target[i] ^= other[i];
}

// A schedule is an ECB context without padding: every call handles whole
// blocks and returns them at once.
EVP_CIPHER_CTX* makeSchedule(const std::uint8_t* key, bool forEnciphering) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return nullptr;
  if (EVP_CipherInit_ex(context, EVP_aes_256_ecb(), nullptr, key, nullptr,
                        forEnciphering ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    EVP_CIPHER_CTX_free(context);
    return nullptr;
  }
  return context;
}

// In place; false when OpenSSL did not give every block back.
bool runBlocks(EVP_CIPHER_CTX* schedule, std::uint8_t* blocks, int count) {
  int produced = 0;
  return EVP_CipherUpdate(schedule, blocks, &produced, blocks, count * kBlockBytes) == 1 &&
         produced == count * kBlockBytes;
}

}  // namespace

AesCipher::~AesCipher() { freeSchedules(); }

void AesCipher::freeSchedules() {
  // EVP_CIPHER_CTX_free clears the schedule's memory before releasing it.
  EVP_CIPHER_CTX_free(encryptSchedule_);
  EVP_CIPHER_CTX_free(decryptSchedule_);
  encryptSchedule_ = nullptr;
  decryptSchedule_ = nullptr;
}

Status AesCipher::setKey(const std::uint8_t* key, std::size_t length) {
  freeSchedules();
  dropKey();
  if (key == nullptr || length != kKeyBytes) return kStatusKeyNeeded;
  encryptSchedule_ = makeSchedule(key, true);
  decryptSchedule_ = makeSchedule(key, false);
  if (encryptSchedule_ == nullptr || decryptSchedule_ == nullptr) {
    freeSchedules();
    return kStatusOutOfMemory;
  }
  keepKey(key, length);
  return kStatusOk;
}

Status AesCipher::encrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) {
  if (!hasKey_) return kStatusKeyNeeded;
  std::uint8_t iv[kBlockBytes];
  for (std::uint32_t u = 0; u < units; ++u) {
    std::uint8_t* unit = buffer + std::size_t{u} * kCipherUnitBytes;
    makeInitialVector(iv, firstUnit + u);
    const std::uint8_t* chain = iv;
    for (int k = kBlocksPerUnit - 1; k >= 0; --k) {
      std::uint8_t* block = unit + k * kBlockBytes;
      xorBlock(block, chain);
      // A unit that could not be enciphered must never be written.
      if (!runBlocks(encryptSchedule_, block, 1)) return kStatusWriteFailure;
      chain = block;
    }
  }
  return kStatusOk;
}

Status AesCipher::decrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) {
  if (!hasKey_) return kStatusKeyNeeded;
  std::uint8_t iv[kBlockBytes];
  std::uint8_t ciphertext[kCipherUnitBytes];
  for (std::uint32_t u = 0; u < units; ++u) {
    std::uint8_t* unit = buffer + std::size_t{u} * kCipherUnitBytes;
    makeInitialVector(iv, firstUnit + u);
    // Block k's plain text is its deciphered block XOR the ciphertext of
    // block k + 1 (of the vector for the last block), so the ciphertext is
    // kept before the whole unit is deciphered at once.
    std::memcpy(ciphertext, unit, sizeof ciphertext);
    if (!runBlocks(decryptSchedule_, unit, kBlocksPerUnit)) return kStatusReadFailure;
    for (int k = 0; k < kBlocksPerUnit - 1; ++k) {
      xorBlock(unit + k * kBlockBytes, ciphertext + (k + 1) * kBlockBytes);
    }
    xorBlock(unit + (kBlocksPerUnit - 1) * kBlockBytes, iv);
  }
  return kStatusOk;
}

}  // namespace norvane
