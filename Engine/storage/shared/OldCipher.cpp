#include "Engine/storage/shared/OldCipher.h"

#include <cstring>

#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/OldCipherTables.h"

namespace norvane {

namespace {

constexpr std::uint32_t kUnitBytes = static_cast<std::uint32_t>(kCipherUnitBytes);

// One step at position p: the looked-up byte's eight bits go, each in its own
// bit position, into the eight bytes at the scatter distances from p. The
// byte at p is read but never changed, so running the step again undoes it.
inline void scatterStep(std::uint8_t* unit, std::uint32_t p, std::uint8_t keyByte) {
  const std::uint8_t t = kOldCipherSubstitution[unit[p] ^ keyByte];
  for (int bit = 0; bit < 8; ++bit) {
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
    if ((t & mask) != 0) unit[(p + kOldCipherScatter[bit]) % kUnitBytes] ^= mask;
  }
}

}  // namespace

OldCipher::~OldCipher() { WipeKeyBytes(blockKey_, sizeof blockKey_); }

Status OldCipher::setKey(const std::uint8_t* key, std::size_t length) {
  if (key == nullptr || length != kKeyBytes) {
    WipeKeyBytes(blockKey_, sizeof blockKey_);
    dropKey();
    return kStatusKeyNeeded;
  }
  keepKey(key, length);
  for (std::size_t i = 0; i < kBlockKeyBytes; i += kKeyBytes)
    std::memcpy(blockKey_ + i, key, kKeyBytes);
  return kStatusOk;
}

void OldCipher::placeUnitNumber(std::uint32_t unit) {
  const auto low = static_cast<std::uint16_t>(unit);
  putLe16(blockKey_ + kOldCipherUnitPlaceLow, low);
  blockKey_[kOldCipherUnitPlaceHigh] = static_cast<std::uint8_t>(unit >> 16);
  putLe16(blockKey_ + kOldCipherUnitPlaceLowCopy, low);
}

Status OldCipher::encrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) {
  if (!hasKey_) return kStatusKeyNeeded;
  for (std::uint32_t u = 0; u < units; ++u) {
    std::uint8_t* unit = buffer + std::size_t{u} * kUnitBytes;
    placeUnitNumber(firstUnit + u);
    for (std::uint32_t p = 0; p < kUnitBytes; ++p)
      scatterStep(unit, p, blockKey_[kUnitBytes - 1 - p]);
    for (std::uint32_t p = kUnitBytes; p-- > 0;) scatterStep(unit, p, blockKey_[p]);
  }
  return kStatusOk;
}

Status OldCipher::decrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) {
  if (!hasKey_) return kStatusKeyNeeded;
  for (std::uint32_t u = 0; u < units; ++u) {
    std::uint8_t* unit = buffer + std::size_t{u} * kUnitBytes;
    placeUnitNumber(firstUnit + u);
    // The steps of encrypt in the opposite order.
    for (std::uint32_t p = 0; p < kUnitBytes; ++p) scatterStep(unit, p, blockKey_[p]);
    for (std::uint32_t p = kUnitBytes; p-- > 0;)
      scatterStep(unit, p, blockKey_[kUnitBytes - 1 - p]);
  }
  return kStatusOk;
}

}  // namespace norvane
