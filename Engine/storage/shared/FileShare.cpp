#include "Engine/storage/shared/FileShare.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Engine/storage/shared/OsError.h"

namespace norvane {

namespace {

// Mark bytes, at the top of the 64-bit offset range.
constexpr off_t kMarkBase = 0x7FFFFFFFFFFFFF00;
constexpr off_t kHasRead = kMarkBase + 1;
constexpr off_t kHasWrite = kMarkBase + 2;
constexpr off_t kRefusesRead = kMarkBase + 4;
constexpr off_t kRefusesWrite = kMarkBase + 5;

// Two openers that mark at the same moment may both see the other and
// back off; they try again a few times before one is refused.
constexpr int kAttempts = 3;

int lockByte(int fd, off_t offset, short type, int command = F_OFD_SETLK) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, command, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// True when an open file description other than fd's holds a mark on the
// byte (an OFD lock never conflicts with its own description).
bool othersHold(int fd, off_t offset) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

struct Marks {
  off_t offsets[4];
  int count = 0;
  void add(off_t offset) { offsets[count++] = offset; }
};

void release(int fd, const Marks& marks) {
  for (int i = 0; i < marks.count; ++i) lockByte(fd, marks.offsets[i], F_UNLCK);
}

}  // namespace

bool AcquireShareMode(int fd, uint32_t access, uint32_t sharing) {
  Marks mine;
  Marks conflicts;
  if (access & kOsAccessRead) {
    mine.add(kHasRead);
    conflicts.add(kRefusesRead);
  }
  if (access & kOsAccessWrite) {
    mine.add(kHasWrite);
    conflicts.add(kRefusesWrite);
  }
  if (!(sharing & kOsShareRead)) {
    mine.add(kRefusesRead);
    conflicts.add(kHasRead);
  }
  if (!(sharing & kOsShareWrite)) {
    mine.add(kRefusesWrite);
    conflicts.add(kHasWrite);
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Mark first, then look: of two openers racing, the later looker always
    // sees the earlier one's marks, so two conflicting opens never both win.
    for (int i = 0; i < mine.count; ++i) {
      if (lockByte(fd, mine.offsets[i], F_RDLCK) != 0) {
        int saved = errno;
        release(fd, mine);
        errno = saved;
        SetOsLastErrorFromErrno();
        return false;
      }
    }
    bool refused = false;
    for (int i = 0; i < conflicts.count && !refused; ++i) {
      refused = othersHold(fd, conflicts.offsets[i]);
    }
    if (!refused) return true;
    release(fd, mine);
    usleep(1000 * (attempt + 1) + (getpid() % 7) * 100);
  }
  errno = EACCES;
  SetOsLastError(kOsErrorSharingViolation);
  return false;
}

int LockFileGate(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int UnlockFileGate(int fd) { return flock(fd, LOCK_UN); }

namespace {
constexpr off_t kMacroLockByte = 0x7FFFFFFF;
}  // namespace

int LockMacroByte(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  return lockByte(fd, kMacroLockByte, (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK,
                  F_OFD_SETLKW);
}

int UnlockMacroByte(int fd) { return lockByte(fd, kMacroLockByte, F_UNLCK, F_OFD_SETLKW); }

int RenameNoReplace(const char* oldPath, const char* newPath) {
  if (renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the flag: a hard link refuses an existing target
  // just as atomically; then the old name goes.
  if (link(oldPath, newPath) != 0) return -1;
  if (unlink(oldPath) != 0) {
    int saved = errno;
    unlink(newPath);
    errno = saved;
    return -1;
  }
  return 0;
}

}  // namespace norvane
