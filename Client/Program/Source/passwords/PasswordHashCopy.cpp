/*
 * Turns a password key into salted clipboard text, scrambling a local copy so that the caller's
 * key stays unchanged.
 */
#include "Client/Program/Source/passwords/PasswordHashCopy.h"

#include <cstring>

#include "Client/Program/Source/serverlink/PasswordChallenge.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"

namespace norvane {

void CopyPasswordHashToClipboard(const std::uint8_t key[16]) {
  std::uint8_t copy[16];
  std::memcpy(copy, key, sizeof copy);
  const std::uint32_t salt = ScramblePasswordKey(copy, nullptr, false);
  PutPasswordHashText(salt, copy);
  // Writing through a volatile pointer keeps the compiler from dropping stores to an array that is
  // not read again.
  volatile std::uint8_t* wipe = copy;
  for (std::size_t i = 0; i < sizeof copy; ++i) wipe[i] = 0;
}

}  // namespace norvane
