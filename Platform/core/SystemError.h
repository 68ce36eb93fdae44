#pragma once
// Error numbers of the kernel-object layer (named mappings, mutexes, events,
// threads). They keep the values of the system interface the callers were
// written against, because callers log them and turn them into HRESULTs.

#include <cstddef>
#include <cstdint>

namespace norvane::platform {

using SystemError = uint32_t;

inline constexpr SystemError kErrorSuccess = 0;
inline constexpr SystemError kErrorFileNotFound = 2;  // no object of that name
inline constexpr SystemError kErrorTooManyOpenFiles = 4;
inline constexpr SystemError kErrorAccessDenied = 5;  // object of another user, or too open
inline constexpr SystemError kErrorInvalidHandle =
    6;  // the name belongs to an object of another kind
inline constexpr SystemError kErrorNotEnoughMemory = 8;
inline constexpr SystemError kErrorInvalidParameter = 87;
inline constexpr SystemError kErrorInvalidName = 123;    // a name that gives no object name
inline constexpr SystemError kErrorAlreadyExists = 183;  // exclusive creation of a taken name
inline constexpr SystemError kErrorNotOwner = 288;  // release of a mutex the thread does not hold
inline constexpr SystemError kErrorGeneric = 31;    // any other failure of the system

// The error number for an errno value of a failed system call.
SystemError systemErrorFromErrno(int errnoValue);

// The errno value behind an error number of the system interface (file,
// sharing, memory, disk, pipe, time-out and cancel errors among them); 0
// when it has none.
int errnoFromSystemError(SystemError error);

// The system's message for an error number: the text of the errno behind
// it, cut to size - 1 bytes and terminated. Returns its length, 0 (and an
// empty buffer) when the number has no errno behind it.
size_t systemErrorText(SystemError error, char* buffer, size_t size);

}  // namespace norvane::platform
