#pragma once
// The AES database cipher (kind 1): AES-256 through OpenSSL. Each 128-byte
// unit is eight 16-byte blocks enciphered in CBC mode from the last block to
// the first; the initial vector is the unit number (32-bit little-endian)
// followed by twelve bytes of kAesUnitIvFill.

#include "Engine/storage/shared/DatabaseCipher.h"

// OpenSSL's cipher context, kept out of this header.
struct evp_cipher_ctx_st;

namespace norvane {

// Fixed for engine and client alike; stored files rely on it.
inline constexpr std::uint8_t kAesUnitIvFill = 0xA3;

class AesCipher final : public DatabaseCipher {
 public:
  static constexpr std::size_t kKeyBytes = 32;

  AesCipher() = default;
  // Frees both key schedules (OpenSSL clears them as it frees them), then
  // the key area is overwritten with 0xEA.
  ~AesCipher() override;

  // Builds the enciphering and the deciphering key schedule.
  Status setKey(const std::uint8_t* key, std::size_t length) override;
  Status encrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) override;
  Status decrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) override;
  int kind() const override { return kCipherKindAes; }

 private:
  void freeSchedules();

  evp_cipher_ctx_st* encryptSchedule_ = nullptr;
  evp_cipher_ctx_st* decryptSchedule_ = nullptr;
};

}  // namespace norvane
