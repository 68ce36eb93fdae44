#pragma once
// The older database cipher (kind 0), kept so that databases enciphered with
// it stay readable. Its 16-byte key is repeated eight times into a 128-byte
// block key; each unit runs two passes of table lookups whose bits are
// scattered into other bytes of the unit. It is weak by design and must stay
// exactly as it is: stored files can only be read with these very steps and
// tables.

#include "Engine/storage/shared/DatabaseCipher.h"

namespace norvane {

class OldCipher final : public DatabaseCipher {
 public:
  static constexpr std::size_t kKeyBytes = 16;
  static constexpr std::size_t kBlockKeyBytes = 128;

  OldCipher() = default;
  // Overwrites the block key with 0xEA, then the key area.
  ~OldCipher() override;

  Status setKey(const std::uint8_t* key, std::size_t length) override;
  Status encrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) override;
  Status decrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) override;
  int kind() const override { return kCipherKindOld; }

 private:
  // Writes the unit number into its three places of the block key.
  void placeUnitNumber(std::uint32_t unit);

  std::uint8_t blockKey_[kBlockKeyBytes] = {};
};

}  // namespace norvane
