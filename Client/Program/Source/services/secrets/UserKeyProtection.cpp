/*
 * Enciphers and deciphers byte ranges with a key that is kept in a file. ProtectUserData and
 * UnprotectUserData both fetch the key through LoadUserKey, which checks the file each time, and
 * then hand the parts of the blob to RunGcm. Only protecting may create the key file, since a new
 * key could not open an older blob. No key stays in memory between calls; the file is the state
 * that calls and processes share.
 */
#include "Client/Program/Source/services/secrets/UserKeyProtection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/KnownFolders.h"

namespace norvane {
namespace {

// The key, wiped when it goes.
struct UserKey {
  std::uint8_t bytes[kUserKeyBytes] = {};
  // Runs on each way out of a function, refusals included. OPENSSL_cleanse is used because a plain
  // memset of a dying object may be optimised away.
  ~UserKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

void TraceKeyRefused(const std::string& path, const char* why) {
  TraceLog(1, 0, "Secret key file %s is not used: %s", path.c_str(), why);
}

// A read may deliver fewer bytes than asked, so it is repeated until count is reached. The EINTR
// test must come before the general failure test; a result of 0 means the file ended early.
bool ReadExactly(int fd, std::uint8_t* bytes, std::size_t count) {
  std::size_t have = 0;
  while (have < count) {
    const ssize_t got = ::read(fd, bytes + have, count - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

// Writes a new key file beside path and links it into place, so that no
// reader ever sees a half-written key and of two processes creating it at
// once one wins and both use its key. false when it could not be made; a
// key file that appeared meanwhile is then read by the caller.
bool CreateKeyFile(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/'));
  if (MakeFolders(folder, 0700) != 0) return false;
  // Made in the target's own folder, because a hard link cannot cross file systems.
  std::string temporary = folder + "/.secrets.key.XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  UserKey key;
  // The data is synced before the link below gives it its final name. A short write counts as a
  // failure.
  bool written =
      RAND_bytes(key.bytes, sizeof key.bytes) == 1 && ::fchmod(fd, 0600) == 0 &&
      ::write(fd, key.bytes, sizeof key.bytes) == static_cast<ssize_t>(sizeof key.bytes) &&
      ::fsync(fd) == 0;
  ::close(fd);
  // Unlike a rename, link fails when the name exists, so a key that another process has already
  // used is not replaced.
  if (written && ::link(temporary.c_str(), path.c_str()) != 0) written = false;
  ::unlink(temporary.c_str());
  return written;
}

// The user's key. create: make the key file when there is none.
std::uint32_t LoadUserKey(UserKey* key, bool create) {
  const std::string path = UserKeyFilePath();
  if (path.empty()) return kProtectionKeyRefused;
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
  // from hanging on a FIFO before the file type is checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT && create) {
    // The result is not needed: the second open finds the key file whether this process or another
    // one made it, and fails if there is none.
    CreateKeyFile(path);
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    // A missing file is normal before the first protection, so it is not traced.
    if (errno != ENOENT) TraceKeyRefused(path, std::strerror(errno));
    return kProtectionKeyRefused;
  }
  struct stat st;
  const char* refusal = nullptr;
  // The checks use the open descriptor rather than the path, so they describe the very file that
  // is read. The key is read last, once type, owner, mode and size have passed.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    refusal = "it is not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    refusal = "it is not the user's own";
  } else if ((st.st_mode & 077) != 0) {
    refusal = "it is open to other users";
  } else if (st.st_size != static_cast<off_t>(kUserKeyBytes) ||
             !ReadExactly(fd, key->bytes, kUserKeyBytes)) {
    refusal = "it does not hold a key";
  }
  ::close(fd);
  if (refusal != nullptr) {
    TraceKeyRefused(path, refusal);
    return kProtectionKeyRefused;
  }
  return kProtectionOk;
}

// Runs one AES-256-GCM pass; encipher fills tag, decipher checks it.
bool RunGcm(bool encipher, const UserKey& key, const std::uint8_t* nonce, const std::uint8_t* in,
            std::size_t size, std::uint8_t* out, std::uint8_t* tag) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return false;
  int length = 0;
  // The cipher is chosen first without key or nonce, because the nonce length has to be set before
  // the nonce is given. The update with a null output feeds the mark in as authenticated data
  // only. Callers keep size within int range, which the cast relies on.
  bool ok =
      EVP_CipherInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encipher) == 1 &&
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, kProtectedNonceBytes, nullptr) == 1 &&
      EVP_CipherInit_ex(context, nullptr, nullptr, key.bytes, nonce, encipher) == 1 &&
      EVP_CipherUpdate(context, nullptr, &length,
                       reinterpret_cast<const std::uint8_t*>(kProtectedBlobMark),
                       sizeof kProtectedBlobMark) == 1 &&
      (size == 0 || EVP_CipherUpdate(context, out, &length, in, static_cast<int>(size)) == 1);
  // The expected tag must be in place before the final step, which is where it is compared.
  if (ok && !encipher) {
    ok = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kProtectedTagBytes, tag) == 1;
  }
  ok = ok && EVP_CipherFinal_ex(context, out + size, &length) == 1;
  // The tag exists only after the final step.
  if (ok && encipher) {
    ok = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kProtectedTagBytes, tag) == 1;
  }
  EVP_CIPHER_CTX_free(context);
  return ok;
}

}  // namespace

std::string UserKeyFilePath() {
  const std::string folder = platform::ConfigurationFolder();
  return folder.empty() ? std::string() : folder + "/" + kUserKeyFileName;
}

// The size is tested before the mark is read. Exactly 32 bytes pass, as the blob of an empty
// value.
bool IsProtectedBlob(const void* bytes, std::size_t size) {
  return bytes != nullptr && size >= kProtectedOverheadBytes &&
         std::memcmp(bytes, kProtectedBlobMark, sizeof kProtectedBlobMark) == 0;
}

std::uint32_t ProtectUserData(const void* data, std::size_t size, TextBuffer* blob) {
  blob->setLength(0);
  // The finished blob's length must fit in 32 signed bits. Subtracting from the constant avoids
  // the overflow that size + 32 could have.
  if (size > static_cast<std::size_t>(INT32_MAX) - kProtectedOverheadBytes) {
    return kProtectionBadData;
  }
  UserKey key;
  const std::uint32_t loaded = LoadUserKey(&key, true);
  if (loaded != kProtectionOk) return loaded;
  const std::size_t total = size + kProtectedOverheadBytes;
  std::uint8_t* out = blob->reserve(static_cast<std::int64_t>(total));
  if (out == nullptr) return kProtectionOutOfMemory;
  std::memcpy(out, kProtectedBlobMark, sizeof kProtectedBlobMark);
  // The nonce starts at offset 4, the ciphertext at 16 and the tag at 16 + size; 20 bytes of data
  // give a 52-byte blob.
  std::uint8_t* nonce = out + sizeof kProtectedBlobMark;
  std::uint8_t* cipher = nonce + kProtectedNonceBytes;
  if (RAND_bytes(nonce, kProtectedNonceBytes) != 1 ||
      !RunGcm(true, key, nonce, static_cast<const std::uint8_t*>(data), size, cipher,
              cipher + size)) {
    return kProtectionFailed;
  }
  // Set only after the cipher has succeeded, so a failure leaves the blob with length 0.
  blob->setLength(static_cast<std::int64_t>(total));
  return kProtectionOk;
}

std::uint32_t UnprotectUserData(const void* blob, std::size_t size, TextBuffer* data) {
  data->setLength(0);
  if (!IsProtectedBlob(blob, size) || size > static_cast<std::size_t>(INT32_MAX)) {
    return kProtectionBadData;
  }
  UserKey key;
  const std::uint32_t loaded = LoadUserKey(&key, false);
  if (loaded != kProtectionOk) return loaded;
  const auto* bytes = static_cast<const std::uint8_t*>(blob);
  const std::uint8_t* nonce = bytes + sizeof kProtectedBlobMark;
  const std::uint8_t* cipher = nonce + kProtectedNonceBytes;
  // Cannot wrap, as IsProtectedBlob has ensured at least 32 bytes: 52 gives 20.
  const std::size_t length = size - kProtectedOverheadBytes;
  // Copied because RunGcm takes a writable tag, while the blob is only read.
  std::uint8_t tag[kProtectedTagBytes];
  std::memcpy(tag, cipher + length, sizeof tag);
  // Room for the final step's output, which GCM leaves empty.
  std::uint8_t* out = data->reserve(static_cast<std::int64_t>(length) + 16);
  if (out == nullptr) return kProtectionOutOfMemory;
  if (!RunGcm(false, key, nonce, cipher, length, out, tag)) {
    // GCM writes out deciphered bytes before the tag is checked, so the buffer already holds
    // unauthenticated data here.
    data->wipe();
    return kProtectionBadData;
  }
  data->setLength(static_cast<std::int64_t>(length));
  return kProtectionOk;
}

}  // namespace norvane
