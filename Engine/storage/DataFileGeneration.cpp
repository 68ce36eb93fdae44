// The generation of a database: 20 bytes in the named item "Properties" /
// "Generation" that tell one copy of a database from another.
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <ctime>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/NamedItems.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

namespace {

constexpr const char* kPropertiesSection = "Properties";
constexpr const char* kGenerationKey = "Generation";

bool isSet(const uint8_t* generation) {
  for (uint32_t i = 0; i < kGenerationBytes; ++i) {
    if (generation[i] != 0) return true;
  }
  return false;
}

}  // namespace

bool DataFile::readGeneration(DataFile* file, uint8_t* out20) {
  if (file == nullptr) return false;
  if (!file->generationLoaded_) {
    std::memset(file->generation_, 0, kGenerationBytes);
    (void)DbGetProfileBinary(file, kPropertiesSection, kGenerationKey, file->generation_,
                             kGenerationBytes);
    file->generationLoaded_ = true;
  }
  if (out20 != nullptr) std::memcpy(out20, file->generation_, kGenerationBytes);
  return isSet(file->generation_);
}

bool DataFile::writeGeneration(DataFile* file, const uint8_t* generation20) {
  if (file == nullptr || !DbWriteProfileBinary(file, kPropertiesSection, kGenerationKey,
                                               generation20, kGenerationBytes)) {
    return false;
  }
  std::memcpy(file->generation_, generation20, kGenerationBytes);
  file->generationLoaded_ = true;
  return true;
}

bool DataFile::newGeneration(DataFile* file) {
  // The time alone would give two copies made in the same second one
  // generation; the rest of the buffer is random.
  uint8_t buffer[kGenerationBytes];
  putLe32(buffer, static_cast<uint32_t>(std::time(nullptr)));
  if (RAND_bytes(buffer + 4, kGenerationBytes - 4) != 1) return false;
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(buffer, sizeof buffer, digest);
  return writeGeneration(file, digest);
}

}  // namespace norvane
