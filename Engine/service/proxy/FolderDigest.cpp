/*
 * Brings the folder part of a path to one spelling and hashes it, either to hand the digest out or
 * to compare it with a given one.
 */
#include "Engine/service/proxy/FolderDigest.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "Engine/storage/shared/BTreeBlock.h"

namespace norvane::engine {

void FolderDigestOf(const std::string& path, uint8_t* out) {
  const size_t separator = path.find_last_of("/\\");
  // For "C:\Data\a.fmt" the last separator is at 7, so "C:/DATA" is hashed; "a.fmt" and "/a.fmt"
  // both give the empty folder.
  const size_t folderLength = separator == std::string::npos || separator == 0 ? 0 : separator;
  const uint8_t* upper = CaselessKeyTable();
  std::string folder(path, 0, folderLength);
  for (char& c : folder) {
    if (c == '\\') c = '/';
    c = static_cast<char>(upper[static_cast<uint8_t>(c)]);
  }
  SHA1(reinterpret_cast<const uint8_t*>(folder.data()), folder.size(), out);
}

bool FolderDigestMatches(const std::string& path, const uint8_t* digest) {
  if (digest == nullptr || std::all_of(digest, digest + 20, [](uint8_t b) { return b == 0; }))
    return true;
  uint8_t hash[SHA_DIGEST_LENGTH];
  FolderDigestOf(path, hash);
  return std::memcmp(hash, digest, sizeof hash) == 0;
}

}  // namespace norvane::engine
