#pragma once
// The key check of an encrypted database at opening. The header's check
// value is compared first. The older cipher's check value is one byte, so
// one wrong key in 256 passes it, and sectors written afterwards would be
// enciphered under the wrong key; for that cipher the key must also
// decipher stored sectors whose plain start is known:
// - a small-item sector of group 0 (sectors 2 to 255) whose free-space map
//   byte b (sector 0, byte s) is 2 to 252: plain byte 0 is b and byte b is
//   the end marker 0xFF;
// - sector 256, the map sector of group 1: its plain bytes 0 and 1 are 0xFF
//   (it and the level-1 map sector 257 are in use).
// A sector whose stored bytes are all 0 was never written and is skipped.
// Up to kKeyProofSectors such sectors are tried in ascending order; the key
// is proven by the first that matches and refused when none matches, so a
// single sector left stale by a crash does not lock out the right key. A
// file with no such sector (nothing enciphered yet that could prove a key)
// is accepted on the header check alone.

#include <cstddef>
#include <cstdint>

#include "Engine/storage/shared/CipherKey.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

// The file bytes the check can use: sectors 0 to 256.
inline constexpr std::size_t kKeyCheckFileBytes = 257 * 256;
inline constexpr int kKeyProofSectors = 8;

// kind and storedCheck: the file's cipher kind (0 or 1) and the 20-byte
// check value its header keeps. key, keyLength: the key offered (16 bytes
// for kind 0, 32 for kind 1), or null. fileBytes, fileByteCount: the file
// from offset 0 exactly as stored (not deciphered); the first
// min(file length, kKeyCheckFileBytes) bytes are enough, fewer only leave
// fewer sectors to try, and a partial sector at the end is not used.
// Returns 0 when the key is accepted; 48 when it is missing, of the wrong
// length, fails the header check or fails the sector check; 255 when memory
// runs out.
Status CheckDatabaseKey(int kind, const std::uint8_t storedCheck[kKeyCheckBytes],
                        const std::uint8_t* key, std::size_t keyLength,
                        const std::uint8_t* fileBytes, std::size_t fileByteCount);

}  // namespace norvane
