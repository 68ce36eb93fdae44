/*
 * Opens, reads, writes, resizes and closes files through descriptors, and reports failures in both
 * errno and the thread's OS error. The named opens go through one routine that checks the file and
 * takes the share mode before it may truncate; the descriptor then becomes an OsFile, which is
 * linked into a process-wide list until it is closed. Transfers start at the file's own position
 * and move it only on success. The physical length follows what was written, the logical length
 * what should remain, and closing cuts the file back to the latter.
 */
#include "Engine/storage/shared/OsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/OsFileFaults.h"

namespace norvane {

namespace {

// Guards the list head and the next_ links of the listed files, not their positions or lengths.
std::mutex listMutex;
OsFile* listHead = nullptr;

void linkFile(OsFile* file) {
  std::lock_guard<std::mutex> lock(listMutex);
  file->next_ = listHead;
  listHead = file;
}

// Walks the links rather than the files, so removing the head needs no special case. A file that
// is not in the list changes nothing.
void unlinkFile(OsFile* file) {
  std::lock_guard<std::mutex> lock(listMutex);
  for (OsFile** link = &listHead; *link != nullptr; link = &(*link)->next_) {
    if (*link == file) {
      *link = file->next_;
      return;
    }
  }
}

// Sets errno first and derives the OS error from it, so that the two agree.
void failWith(int errnoValue) {
  errno = errnoValue;
  SetOsLastErrorFromErrno();
}

// Closing may overwrite errno, and the caller should see why the open failed. The result is the -1
// that callers pass on.
int closeKeepingErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

// Leaves O_TRUNC out even for the truncating modes, because at this point nobody has checked
// whether another user holds the file.
int openFlags(uint32_t access, OsCreation creation) {
  // A name given from outside may lead to a FIFO or a terminal: the open
  // must neither wait for a peer nor make the terminal ours, so that the
  // check for a regular file below can refuse it.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | ((access & kOsAccessWrite) ? O_RDWR : O_RDONLY);
  switch (creation) {
    case OsCreation::kCreateNew:
      return flags | O_CREAT | O_EXCL;
    case OsCreation::kCreateAlways:
    case OsCreation::kOpenAlways:
      return flags | O_CREAT;
    case OsCreation::kOpenExisting:
    case OsCreation::kTruncateExisting:
      return flags;
  }
  return flags;
}

bool truncatesOnOpen(OsCreation creation) {
  return creation == OsCreation::kCreateAlways || creation == OsCreation::kTruncateExisting;
}

}  // namespace

// The order matters: a file that is not regular is refused before anything is done to it, and the
// contents are cut only once the share mode is granted, so a refused open leaves the data alone.
int OpenSharedDescriptor(const char* name, uint32_t access, uint32_t sharing, OsCreation creation,
                         bool ownerOnly) {
  int fd = OsOpen(name, openFlags(access, creation), ownerOnly ? 0600 : 0666);
  if (fd < 0) {
    SetOsLastErrorFromErrno();
    return -1;
  }
  struct stat st;
  if (OsFileStat(fd, &st) != 0) {
    SetOsLastErrorFromErrno();
    return closeKeepingErrno(fd);
  }
  if (!S_ISREG(st.st_mode)) {
    failWith(EACCES);
    return closeKeepingErrno(fd);
  }
  // O_NONBLOCK served only the open itself; the other status flags are read first and put back
  // unchanged.
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    SetOsLastErrorFromErrno();
    return closeKeepingErrno(fd);
  }
  // The share mode sets its own OS error when it refuses.
  if (!AcquireShareMode(fd, access, sharing)) return closeKeepingErrno(fd);
  // ftruncate needs a descriptor open for writing, so a truncating mode with read access alone
  // fails on a file that has contents.
  if (truncatesOnOpen(creation) && st.st_size != 0 && ftruncate(fd, 0) != 0) {
    SetOsLastErrorFromErrno();
    return closeKeepingErrno(fd);
  }
  return fd;
}

namespace {

// Takes over the descriptor: it is closed here on failure, otherwise by OsFile::close.
OsFile* makeFile(int fd, uint32_t access) {
  struct stat st;
  if (OsFileStat(fd, &st) != 0) {
    closeKeepingErrno(fd);
    return nullptr;
  }
  OsFile* file = new (std::nothrow) OsFile;
  if (file == nullptr) {
    ::close(fd);
    failWith(ENOMEM);
    return nullptr;
  }
  file->handle_ = fd;
  file->writable_ = (access & kOsAccessWrite) != 0;
  file->logicalLength_ = static_cast<uint64_t>(st.st_size);
  file->physicalLength_ = file->logicalLength_;
  linkFile(file);
  return file;
}

constexpr int64_t kMaxOffset = INT64_MAX;

// A transfer needs a file and must end within the 64-bit offset range.
bool transferFits(const OsFile* file, uint32_t count) {
  if (file == nullptr) {
    failWith(EBADF);
    return false;
  }
  // Subtracting the count from the limit avoids the overflow that adding it to the position could
  // cause.
  if (file->position_ > static_cast<uint64_t>(kMaxOffset) - count) {
    failWith(EINVAL);
    return false;
  }
  return true;
}

}  // namespace

const char* SkipUtf8Mark(const char* name) {
  // strncmp stops at the terminator, so names shorter than three bytes are not read past their
  // end.
  if (name != nullptr && std::strncmp(name, "\xEF\xBB\xBF", 3) == 0) return name + 3;
  return name;
}

OsFile* OpenOsFile(const char* name, uint32_t access, uint32_t sharing, OsCreation creation,
                   uint32_t flags) {
  if (name == nullptr) {
    failWith(EINVAL);
    return nullptr;
  }
  const char* path = SkipUtf8Mark(name);
  int fd = OpenSharedDescriptor(path, access, sharing, creation, (flags & kOsFlagOwnerOnly) != 0);
  if (fd < 0) {
    EngineLogPrintf(128, 0, "CreateFile(%s,%X,%X,%X,%X)=%X", name, access, sharing,
                    static_cast<unsigned>(creation), flags, OsLastError());
    return nullptr;
  }
  // Both calls are hints to the kernel's caching, so their results do not matter.
  if (flags & kOsFlagRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (flags & kOsFlagSequentialScan) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  OsFile* file = makeFile(fd, access);
  if (file != nullptr && (flags & kOsFlagDeleteOnClose)) {
    // Copying the path can run out of memory after the file is already listed. It is then closed
    // with deleteOnClose_ still empty, so the name stays on disk, and the error is set last
    // because closing may change it.
    try {
      file->deleteOnClose_ = path;
    } catch (const std::bad_alloc&) {
      OsFile::close(file);
      failWith(ENOMEM);
      return nullptr;
    }
  }
  return file;
}

int OsRenameFile(const char* from, const char* to) {
  // An existing target is replaced in one step.
  if (std::rename(SkipUtf8Mark(from), SkipUtf8Mark(to)) == 0) return 0;
  SetOsLastErrorFromErrno();
  return -1;
}

int OsRemoveFile(const char* path) {
  if (::unlink(SkipUtf8Mark(path)) == 0) return 0;
  SetOsLastErrorFromErrno();
  return -1;
}

// With createNew an existing file is an error (EEXIST); without it the file is opened with its
// contents kept, or created when missing.
OsFile* OpenOsFileReadWrite(const char* name, bool createNew) {
  return OpenOsFile(name, kOsAccessReadWrite, kOsShareNone,
                    createNew ? OsCreation::kCreateNew : OsCreation::kOpenAlways,
                    kOsFlagRandomAccess);
}

OsFile* OpenOsFileExisting(const char* name) {
  return OpenOsFile(name, kOsAccessReadWrite, kOsShareNone, OsCreation::kOpenExisting,
                    kOsFlagRandomAccess);
}

OsFile* OpenOsFileReadOnly(const char* name) {
  return OpenOsFile(name, kOsAccessRead, kOsShareRead, OsCreation::kOpenExisting,
                    kOsFlagRandomAccess);
}

OsFile* CreateTempOsFile() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, or the file would land in the root folder.
  std::string pattern = (folder != nullptr && *folder != '\0') ? folder : "/tmp";
  pattern += "/qvxXXXXXX";
  // mkostemp writes the chosen name over the X characters, so the unlink below removes the real
  // file.
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    SetOsLastErrorFromErrno();
    return nullptr;
  }
  // Nameless from the start: nothing is left behind, even after a crash.
  unlink(pattern.c_str());
  return makeFile(fd, kOsAccessReadWrite);
}

namespace {

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string folderOf(const char* path) {
  // "/data/a.db" gives "/data", the text before the last slash.
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

// Kernels that do not know O_TMPFILE take the call for opening a folder to write, hence EISDIR.
// The caller turns all three errors into EOPNOTSUPP, so that there is one value to test.
bool unnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

OsFile* CreateUnnamedOsFile(const char* name) {
  if (name == nullptr) {
    failWith(EINVAL);
    return nullptr;
  }
  // Without /proc such a file could not be named later (NameOsFile).
  if (access("/proc/self/fd", X_OK) != 0) {
    failWith(EOPNOTSUPP);
    return nullptr;
  }
  const std::string folder = folderOf(SkipUtf8Mark(name));
  int fd = OsOpen(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    failWith(unnamedFilesUnsupported(errno) ? EOPNOTSUPP : errno);
    return nullptr;
  }
  // Taken while the file has no name, so the share mode is already held when NameOsFile makes the
  // file visible.
  if (!AcquireShareMode(fd, kOsAccessReadWrite, kOsShareNone)) {
    closeKeepingErrno(fd);
    return nullptr;
  }
  return makeFile(fd, kOsAccessReadWrite);
}

int NameOsFile(OsFile* file, const char* name) {
  if (file == nullptr || name == nullptr) {
    failWith(EBADF);
    return -1;
  }
  const char* path = SkipUtf8Mark(name);
  // The contents go to disk before the name does, so that a crash cannot leave the name on a file
  // whose data was never written.
  if (fdatasync(file->handle_) != 0) {
    SetOsLastErrorFromErrno();
    return -1;
  }
  // Through the descriptor's entry in /proc: linking by descriptor alone
  // (AT_EMPTY_PATH) needs a privilege that users lack.
  const std::string self = "/proc/self/fd/" + std::to_string(file->handle_);
  // linkat does not replace an existing name; it fails with EEXIST.
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) {
    SetOsLastErrorFromErrno();
    return -1;
  }
  // Syncing the folder makes the new entry itself durable. The name is already in place, so a
  // failure here is not reported.
  int folder = OsOpen(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder >= 0) {
    (void)fsync(folder);
    ::close(folder);
  }
  return 0;
}

// Returns the bytes written. Less than count means failure, with the reason in errno; the OS error
// is left to the caller.
int64_t WriteAllAt(int fd, const void* data, uint64_t count, uint64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  uint64_t done = 0;
  while (done < count) {
    ssize_t n =
        OsPositionedWrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    // A write that makes no progress would repeat for ever, so it is treated as a full disk.
    if (n == 0) {
      errno = ENOSPC;
      break;
    }
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t FileReadAt(OsFile* file, void* buffer, uint32_t count) {
  if (!transferFits(file, count)) return -1;
  char* bytes = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = pread(file->handle_, bytes + done, count - done,
                      static_cast<off_t>(file->position_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetOsLastErrorFromErrno();
      return -1;
    }
    // End of file: the result is then smaller than asked for, or 0, and is not an error.
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  file->position_ += done;
  return done;
}

int64_t FileWriteAt(OsFile* file, const void* buffer, uint32_t count) {
  if (!transferFits(file, count)) return -1;
  if (WriteAllAt(file->handle_, buffer, count, file->position_) != count) {
    SetOsLastErrorFromErrno();
    return -1;
  }
  file->position_ += count;
  // Only the physical length grows. If 50 bytes are written at the end of a 100-byte file, it
  // becomes 150, and unless the logical length is raised too, close cuts the file back to 100.
  if (file->position_ > file->physicalLength_) file->physicalLength_ = file->position_;
  return count;
}

// Returns 1 for success and 0 for failure, unlike the routines here that return 0 and -1. The
// position is not moved.
int OsFile::setLength(OsFile* file, uint64_t length) {
  if (file == nullptr) {
    failWith(EBADF);
    return 0;
  }
  if (length > static_cast<uint64_t>(kMaxOffset)) {
    failWith(EFBIG);
    return 0;
  }
  int fd = file->handle_;
  if (length > file->physicalLength_) {
    off_t from = static_cast<off_t>(file->physicalLength_);
    // Reserves the disk space now, so that a full disk shows here and not in a later write. File
    // systems without this call fall through to ftruncate, which sets the length without
    // reserving.
    if (fallocate(fd, 0, from, static_cast<off_t>(length) - from) != 0) {
      if (errno != EOPNOTSUPP && errno != ENOSYS) {
        int saved = errno;
        (void)ftruncate(fd, from);  // drop any part-reserved tail
        failWith(saved);
        return 0;
      }
    }
  }
  if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    SetOsLastErrorFromErrno();
    return 0;
  }
  file->logicalLength_ = length;
  file->physicalLength_ = length;
  return 1;
}

int OsFile::close(OsFile* file) {
  if (file == nullptr) {
    failWith(EBADF);
    return -1;
  }
  // Has to come before the descriptor is closed, as must the comparison below. A failure to cut
  // does not stop the close.
  if (file->logicalLength_ < file->physicalLength_) setLength(file, file->logicalLength_);
  if (!file->deleteOnClose_.empty()) {
    // Remove the name only while it still names this file.
    struct stat mine, named;
    if (OsFileStat(file->handle_, &mine) == 0 &&
        OsStat(file->deleteOnClose_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      unlink(file->deleteOnClose_.c_str());
    }
  }
  int rc = ::close(file->handle_);
  // Unlinking and freeing could change errno. The file is freed even when closing failed, so the
  // pointer is dead after either result.
  int saved = errno;
  unlinkFile(file);
  delete file;
  if (rc != 0) {
    failWith(saved);
    return -1;
  }
  return 0;
}

int OsFile::check(const OsFile* file) {
  if (file != nullptr) return 0;
  failWith(EBADF);
  return -1;
}

int OsFile::flush(OsFile* file) {
  if (check(file) != 0) return -1;
  unsigned long identity = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(file));
  EngineLogPrintf(1, 0, "Flushing %08lX", identity);
  const int rc = syncData(file);
  EngineLogPrintf(1, 0, "Flushed %08lX", identity);
  return rc;
}

// fdatasync writes the data and what is needed to read it back, such as the length, but may leave
// the time stamps for later.
int OsFile::syncData(OsFile* file) {
  if (check(file) != 0) return -1;
  if (fdatasync(file->handle_) == 0) return 0;
  SetOsLastErrorFromErrno();
  return -1;
}

// 0 also stands for failure, so a file stamped with second 0 looks the same.
int64_t OsFile::modifiedTime(const OsFile* file) {
  struct stat st;
  if (file == nullptr || OsFileStat(file->handle_, &st) != 0) return 0;
  return st.st_mtim.tv_sec;
}

int OsFile::setTimes(OsFile* file, int64_t seconds) {
  if (check(file) != 0) return -1;
  // The first entry is the access time and the second the modification time; both get the same
  // whole second.
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (futimens(file->handle_, times) != 0) {
    SetOsLastErrorFromErrno();
    return -1;
  }
  return 0;
}

// Overwrites the contents up to the logical length and then closes the file, which is done even
// when there is no usable buffer. The caller's buffer is left full of the pattern.
int OsFile::wipe(OsFile* file, void* buffer, uint32_t bufferSize) {
  if (file != nullptr && buffer != nullptr && bufferSize > 0) {
    std::memset(buffer, 'w', bufferSize);
    file->position_ = 0;
    while (file->position_ < file->logicalLength_) {
      uint64_t left = file->logicalLength_ - file->position_;
      // The last piece is cut to fit: 10000 bytes with a 4096-byte buffer go as 4096, 4096 and
      // 1808.
      uint32_t piece = left < bufferSize ? static_cast<uint32_t>(left) : bufferSize;
      file->used_ = true;
      file->dirty_ = true;
      // A failed piece is skipped, not retried: the wipe goes on.
      if (FileWriteAt(file, buffer, piece) < 0) file->position_ += piece;
    }
  }
  return close(file);
}

OsFile* OsFile::listHead() {
  std::lock_guard<std::mutex> lock(listMutex);
  // Qualified because the method hides the variable of the same name.
  return norvane::listHead;
}

int64_t FileTimeOfPath(const char* path) {
  struct stat st;
  if (path == nullptr || OsStat(SkipUtf8Mark(path), &st) != 0) return 0;
  return st.st_mtim.tv_sec;
}

int SetFileTimesByPath(const char* path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // Flags of 0 make the call follow a symbolic link and stamp its target.
  if (path == nullptr || utimensat(AT_FDCWD, SkipUtf8Mark(path), times, 0) != 0) {
    SetOsLastErrorFromErrno();
    return -1;
  }
  return 0;
}

}  // namespace norvane
