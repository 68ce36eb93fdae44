/*
 * Reads whole files together with an identity that tells versions apart, and replaces them through
 * a temporary file and a rename. The read and replace functions do not take the lock: a writer
 * holds a FileUpdateLock around its own read, change and replace. Most results are errno values,
 * so errno is saved before any cleanup call that could change it; the two functions that create
 * owner-only files set errno instead.
 */
#include "Platform/core/AtomicReplace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace norvane {
namespace {

FileVersion IdentityOf(const struct stat& st) {
  FileVersion id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

// "name" gives ".", "/name" gives "/" and "/a/name" gives "/a".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// write may take only part of the bytes, so the rest is offered again until none is left; a call
// interrupted by a signal is repeated.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Reads a regular file of at most maxBytes from an open descriptor.
int ReadOpenFile(int fd, std::uint64_t maxBytes, std::string* bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // Refuses a long file before reading any of it. The limit is checked again in the loop because
  // the file can grow after fstat.
  if (std::uint64_t(st.st_size) > maxBytes) return EFBIG;
  bytes->clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (bytes->size() + std::uint64_t(n) > maxBytes) return EFBIG;
    bytes->append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

FileUpdateLock::FileUpdateLock(const std::string& path) {
  // The lock is on a separate file because a replacement puts a new inode at path; a lock on the
  // old inode would not stop a process that opens the new one.
  const std::string lockPath = path + ".lock";
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  // Waits until the lock is free. If it fails, the descriptor stays open for the destructor and
  // error() tells that no lock is held.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = errno;
      return;
    }
  }
}

FileUpdateLock::~FileUpdateLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

int StatFileIdentity(const std::string& path, FileVersion* identity) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *identity = FileVersion{};
    // The identity says exists = false after other failures too, so only the result separates a
    // missing file from one that could not be examined.
    return errno == ENOENT ? 0 : errno;
  }
  *identity = IdentityOf(st);
  return 0;
}

int HoldFile(const std::string& path, FileVersion* identity, int* heldFd) {
  // Opened first and examined through the descriptor, so the identity belongs to the opened file
  // even if path is replaced in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  *identity = IdentityOf(st);
  *heldFd = fd;
  return 0;
}

int ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string* bytes,
                  FileVersion* identity, int* heldFd) {
  int fd = -1;
  FileVersion opened;
  int error = HoldFile(path, &opened, &fd);
  if (error != 0) return error;
  error = ReadOpenFile(fd, maxBytes, bytes);
  // The identity is taken after the read: a file written in place while we
  // read it then no longer matches and is read again next time.
  struct stat st;
  if (error == 0 && ::fstat(fd, &st) != 0) error = errno;
  // The descriptor stays open only on success with a caller who wants it; *heldFd is not written
  // otherwise.
  if (error != 0 || heldFd == nullptr) ::close(fd);
  if (error != 0) return error;
  *identity = IdentityOf(st);
  if (heldFd != nullptr) *heldFd = fd;
  return 0;
}

int ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  // The temporary file is in the same folder because rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = WriteAll(fd, bytes);
  // The mode is set before the rename, so the file never appears at path with the temporary's
  // mode; fchmod is not narrowed by the umask.
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  // The content is flushed before the rename, or a crash could leave the new name on incomplete
  // data.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closes in every case, but reports a close error only if nothing failed earlier.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  // Flushing the folder makes the rename itself durable. Failures here are not reported, as the
  // new file is already in place.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

int MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return EINVAL;
  // Starts at 1 so that a leading slash does not give an empty name. "a/b" makes "a" at position 1
  // and "a/b" at the end.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST above also covers a plain file of that name, so the final check makes sure that path is
  // a folder.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Opens without O_TRUNC and empties the file only after the type and owner checks, so a refused
// file keeps its content. The descriptor returned is blocking again.
int CreateOwnerOnlyFile(const std::string& path) {
  // Non-blocking only for the open, so that a FIFO put there does not hold it.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    const int error = known ? EACCES : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::string MakeOwnerOnlyTempFile(const char* prefix) {
  const char* folder = std::getenv("TMPDIR");
  std::string path =
      std::string(folder != nullptr && *folder == '/' ? folder : "/tmp") + "/" + prefix + "XXXXXX";
  // mkstemp writes the chosen name over the X characters in path. The file stays on disk until the
  // caller removes it.
  const int fd = ::mkstemp(path.data());  // made 0600
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

}  // namespace norvane
