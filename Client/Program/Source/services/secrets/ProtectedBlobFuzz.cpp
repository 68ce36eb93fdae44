// Fuzz target: any bytes given as a protected value or an own record are
// refused or read without fault, and what protects reads back.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"
#include "Client/Program/Source/services/secrets/UserKeyProtection.h"

namespace {

char g_folder[] = "/tmp/protected-blob-fuzz-XXXXXX";

void RemoveFolder() {
  const std::string config = std::string(g_folder) + "/norvane";
  ::unlink((config + "/secrets.key").c_str());
  ::rmdir(config.c_str());
  ::rmdir(g_folder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private configuration folder, so that the key file is the fuzzer's.
  if (::mkdtemp(g_folder) == nullptr) std::abort();
  ::setenv("XDG_CONFIG_HOME", g_folder, 1);
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane;
  TextBuffer plain;
  UnprotectUserData(data, size, &plain);

  std::uint8_t machine[kMixKeyBytes] = {};
  std::uint8_t secret[kSecretBytes];
  UnprotectOwnRecord(data, size, machine, secret);

  TextBuffer blob;
  if (ProtectUserData(data, size, &blob) == kProtectionOk) {
    if (UnprotectUserData(blob.data(), static_cast<std::size_t>(blob.length()), &plain) !=
            kProtectionOk ||
        plain.length() != static_cast<std::int32_t>(size) ||
        (size != 0 && std::memcmp(plain.data(), data, size) != 0)) {
      std::abort();
    }
  }
  return 0;
}
