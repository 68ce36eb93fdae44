#pragma once
// Database keys: the 20-byte key check values a database header keeps so
// that a wrong key is recognised before any data is read, and the making of
// keys from texts. The check values are weak by design (the older one is a
// single byte) and must stay exactly as they are, since stored headers hold
// them. Neither keys nor check values are ever logged or shown.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Engine/storage/shared/Status.h"

namespace norvane {

inline constexpr std::size_t kKeyCheckBytes = 20;

// Fixed for engine and client alike; stored headers rely on it.
inline constexpr std::uint8_t kKeyCheckPrefix[4] = {0x6B, 0x63, 0x76, 0x01};

// The check value of the older cipher: all 0 except bytes 0 and 19, which
// both hold byte 0 of a unit of 128 zero bytes enciphered under the key as
// unit 0.
void OldCipherKeyCheck(std::uint8_t out20[kKeyCheckBytes], const std::uint8_t key16[16]);

// The check value of the AES cipher: SHA-1 of kKeyCheckPrefix followed by
// the 32 key bytes. 0, or 255 (out20 filled with 0xEA) when SHA-1 cannot run.
Status KeyCheckValue(std::uint8_t out20[kKeyCheckBytes], const std::uint8_t key32[32]);

// The check value of a key for a cipher kind: OldCipherKeyCheck for kind 0,
// KeyCheckValue for kind 1. 48 when the kind is neither or keyLength is not
// that kind's key length (16 or 32); 255 as KeyCheckValue.
Status KeyCheckForKind(std::uint8_t out20[kKeyCheckBytes], int kind, const std::uint8_t* key,
                       std::size_t keyLength);

// The answer that proves knowledge of a database's key without sending it:
// SHA-1 of the 20-byte key check value followed by the 4 challenge bytes as
// the challenge message carries them. 0, or 255 (out20 filled with 0xEA)
// when SHA-1 cannot run. Never logged.
Status KeyProofAnswer(std::uint8_t out20[kKeyCheckBytes],
                      const std::uint8_t keyCheck20[kKeyCheckBytes],
                      const std::uint8_t challenge4[4]);

// The 32-byte AES key of a password: bytes 0 to 19 are SHA-1 of the byte 0
// followed by the password's bytes, bytes 20 to 31 the first 12 bytes of
// SHA-1 of the byte 1 followed by them. 0, or 255 (out32 filled with 0xEA)
// when SHA-1 cannot run.
Status DeriveKeyFromPassword(std::uint8_t out32[32], std::string_view password);

// The 16-byte key of the older cipher from a key text.
void OldCipherSetKey(std::uint8_t out16[16], std::string_view keyText);

}  // namespace norvane
