#pragma once
// The 8-byte password digests that a database's password table keeps, as
// engine and client both know them.

#include <cstdint>

namespace norvane {

inline constexpr uint32_t kPasswordDigestBytes = 8;

// The digest that stands for "no password". Stored tables hold it, so it
// never changes.
inline constexpr uint8_t kNoPasswordDigest[kPasswordDigestBytes] = {0x6E, 0x6F, 0x70, 0x77,
                                                                    0x64, 0x00, 0x00, 0x01};

}  // namespace norvane
