/*
 * Keeps scratch data in files that have no name, inside a folder made once for the process.
 * create() makes a file, unlinks it and sets its length; from then on the descriptor is the only
 * hold on it, and close() or the destructor gives it up. Transfers carry their own offset and loop
 * until the whole count is done.
 */
#include "Platform/core/SpillFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/core/TemporaryFolder.h"

namespace norvane::platform {
namespace {

// Made once; its destructor at exit removes the folder (the files in it
// have no names left).
TemporaryFolder& SpillFolderObject() {
  static TemporaryFolder folder;
  return folder;
}

std::once_flag spillFolderMade;

SystemError LastError() { return systemErrorFromErrno(errno); }

}  // namespace

std::string SpillFolder() {
  // A failed attempt is not repeated: the path then stays empty and each create() reports
  // kErrorAccessDenied.
  std::call_once(spillFolderMade, [] { (void)SpillFolderObject().create(); });
  return SpillFolderObject().path();
}

SpillFile::~SpillFile() { close(); }

SystemError SpillFile::create(const char* prefix, std::uint64_t length) {
  close();
  const std::string folder = SpillFolder();
  if (folder.empty()) return kErrorAccessDenied;
  std::string pattern = folder + "/" + prefix + "XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // made 0600
  if (fd < 0) return LastError();
  // The name goes at once: the file lives exactly as long as the descriptor.
  ::unlink(name.data());
  fd_ = fd;
  // The error is kept before close(), which may change errno.
  const SystemError error = setLength(length);
  if (error != kErrorSuccess) close();
  return error;
}

SystemError SpillFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* at = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pread(fd_, at, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    // The end of the file: with 10 bytes in it, a read of 8 at offset 6 gets 4 and then 0, and the
    // last 4 are zeroed.
    if (n == 0) {
      std::memset(at, 0, count);
      break;
    }
    at += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return kErrorSuccess;
}

SystemError SpillFile::writeAt(std::uint64_t offset, const void* buffer, std::size_t count) {
  const auto* at = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pwrite(fd_, at, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    // Without progress the loop would never end, so this is reported as a full disk.
    if (n == 0) return systemErrorFromErrno(ENOSPC);
    at += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return kErrorSuccess;
}

SystemError SpillFile::setLength(std::uint64_t length) {
  // off_t is signed; a larger length would turn negative in the cast.
  if (length > static_cast<std::uint64_t>(INT64_MAX)) return systemErrorFromErrno(EFBIG);
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? kErrorSuccess : LastError();
}

SystemError SpillFile::flush() { return ::fdatasync(fd_) == 0 ? kErrorSuccess : LastError(); }

void SpillFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace norvane::platform
