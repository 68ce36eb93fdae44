/*
 * Wraps the descriptor calls that log and macro files go through: opening with a share mode,
 * reading, writing, syncing, resizing and rotating. The openers differ in access, share mode and
 * creation choice, and each strips the path with SkipUtf8Mark first. Opening the engine log ends
 * in RestrictLogDescriptor, which hands back the same descriptor or closes it. The read, write and
 * truncate loops retry calls that a signal interrupted.
 */
#include "Engine/storage/shared/FileDescriptors.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PathRoutines.h"

namespace norvane {

int OpenLogFileNew(const char* path) {
  MakeParentFolders(SkipUtf8Mark(path));
  return OpenSharedDescriptor(SkipUtf8Mark(path), kOsAccessWrite, kOsShareRead,
                              OsCreation::kCreateAlways);
}

int OpenLogFileExisting(const char* path) {
  MakeParentFolders(SkipUtf8Mark(path));
  return OpenSharedDescriptor(SkipUtf8Mark(path), kOsAccessWrite, kOsShareRead,
                              OsCreation::kOpenAlways);
}

int OpenFileShared(const char* path) {
  return OpenSharedDescriptor(SkipUtf8Mark(path), kOsAccessRead, kOsShareReadWrite,
                              OsCreation::kOpenExisting);
}

int OpenFileForUpdate(const char* path) {
  return OpenSharedDescriptor(SkipUtf8Mark(path), kOsAccessReadWrite, kOsShareRead,
                              OsCreation::kOpenAlways);
}

int OpenEngineLogFile(const char* path, bool keep) {
  MakeParentFolders(SkipUtf8Mark(path));
  const int fd =
      OpenSharedDescriptor(SkipUtf8Mark(path), kOsAccessWrite, kOsShareRead,
                           keep ? OsCreation::kOpenAlways : OsCreation::kCreateAlways, true);
  return RestrictLogDescriptor(fd);
}

int RestrictLogDescriptor(int fd) {
  if (fd < 0) return fd;
  // The log can hold a crash report's stack dump and key bytes.
  struct stat status {};
  // Both calls work on the open descriptor, so the file checked is the file changed even if its
  // name moves meanwhile. The owner test is needed besides fchmod, which a privileged process may
  // use on other users' files.
  const bool own = fstat(fd, &status) == 0 && status.st_uid == geteuid();
  if (!own || fchmod(fd, 0600) != 0) {
    close(fd);
    // Set after close, which can change errno itself.
    errno = EACCES;
    return -1;
  }
  return fd;
}

off_t SeekDescriptor(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

int CloseDescriptor(int fd) { return close(fd); }

bool ReadWholeDescriptor(int fd, std::string* bytes) {
  bytes->clear();
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset, so the descriptor's position stays where it was for later
    // writes.
    const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // Tested before the append, so *bytes never passes 2^31 - 1 bytes; on failure it keeps what
    // was read so far.
    if (bytes->size() + static_cast<size_t>(n) > 0x7FFFFFFFu) {
      errno = EFBIG;
      return false;
    }
    bytes->append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

int TruncateDescriptor(int fd, std::uint64_t size) {
  int rc;
  do {
    rc = ftruncate(fd, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int RemoveFolderRaw(const char* path) { return rmdir(path) == 0 ? 0 : -1; }

size_t WriteDescriptor(int fd, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    // write may take fewer bytes than asked, so each round goes on from done.
    const ssize_t n = write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int SyncDescriptor(int fd) { return fdatasync(fd); }

std::string LogBackupPath(const std::string& path) {
  std::string base = path;
  // "engine.LOG" becomes "engine.bak", but "engine.txt" becomes "engine.txt.bak".
  if (base.size() >= 4 && strcasecmp(base.c_str() + base.size() - 4, ".log") == 0)
    base.resize(base.size() - 4);
  return base + ".bak";
}

int RotateLogFile(const char* path) {
  if (path == nullptr) return 0;
  // Only the rename decides the result; a failed removal, as when no backup exists yet, is
  // ignored.
  const std::string backup = LogBackupPath(SkipUtf8Mark(path));
  (void)OsRemoveFile(backup.c_str());
  return OsRenameFile(path, backup.c_str()) == 0 ? 1 : 0;
}

}  // namespace norvane
