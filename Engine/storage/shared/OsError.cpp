/*
 * Keeps one OS error number per thread and translates C error numbers into that numbering. Callers
 * either set a number directly or have it derived from errno right after a failed call.
 */
#include "Engine/storage/shared/OsError.h"

#include <cerrno>

namespace norvane {

namespace {
thread_local OsError lastError = kOsErrorNone;
}

OsError OsLastError() { return lastError; }

void SetOsLastError(OsError error) { lastError = error; }

OsError OsErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0:
      return kOsErrorNone;
    case ENOENT:
      return kOsErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kOsErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kOsErrorAccessDenied;
    case EMFILE:
    case ENFILE:
      return kOsErrorTooManyOpenFiles;
    case EBADF:
      return kOsErrorInvalidHandle;
    case ENOMEM:
      return kOsErrorNotEnoughMemory;
    case EEXIST:
      return kOsErrorFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kOsErrorDiskFull;
    // A non-blocking lock request fails with EAGAIN when the lock is held elsewhere.
    case EAGAIN:
      return kOsErrorLockViolation;
    default:
      return kOsErrorGeneralFailure;
  }
}

// Must run before any other call that could change errno.
void SetOsLastErrorFromErrno() { lastError = OsErrorFromErrno(errno); }

}  // namespace norvane
