#pragma once
// The last operating-system error of the calling thread, in the numbering the
// storage core's callers test (5 access denied, 32 sharing violation, ...),
// next to the C error number. The OS routines set both on every failure.

#include <cstdint>

namespace norvane {

using OsError = uint32_t;

inline constexpr OsError kOsErrorNone = 0;
inline constexpr OsError kOsErrorFileNotFound = 2;
inline constexpr OsError kOsErrorPathNotFound = 3;
inline constexpr OsError kOsErrorTooManyOpenFiles = 4;
inline constexpr OsError kOsErrorAccessDenied = 5;
inline constexpr OsError kOsErrorInvalidHandle = 6;
inline constexpr OsError kOsErrorNotEnoughMemory = 8;
inline constexpr OsError kOsErrorGeneralFailure = 31;
inline constexpr OsError kOsErrorSharingViolation = 32;
inline constexpr OsError kOsErrorLockViolation = 33;
inline constexpr OsError kOsErrorFileExists = 80;
inline constexpr OsError kOsErrorDiskFull = 112;

// The error of the last failed OS routine on this thread.
OsError OsLastError();
void SetOsLastError(OsError error);

// The OS error that a C error number stands for.
OsError OsErrorFromErrno(int errnoValue);

// Sets the thread's OS error from errno (errno itself is kept).
void SetOsLastErrorFromErrno();

}  // namespace norvane
