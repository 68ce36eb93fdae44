#include "Platform/core/SystemError.h"

#include <cerrno>
#include <cstring>

namespace norvane::platform {

SystemError systemErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case ENOMEM:
    case ENOSPC:
      return kErrorNotEnoughMemory;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENAMETOOLONG:
      return kErrorInvalidName;
    case EEXIST:
      return kErrorAlreadyExists;
    default:
      return kErrorGeneric;
  }
}

int errnoFromSystemError(SystemError error) {
  struct Row {
    SystemError error;
    int errnoValue;
  };
  static constexpr Row kRows[] = {
      {2, ENOENT},          // file not found
      {3, ENOENT},          // path not found
      {4, EMFILE},          // too many open files
      {5, EACCES},          // access denied
      {6, EBADF},           // invalid handle
      {8, ENOMEM},          // not enough memory
      {14, ENOMEM},         // out of memory
      {15, ENODEV},         // invalid drive
      {17, EXDEV},          // not the same device
      {19, EROFS},          // write protected
      {23, EIO},            // data error
      {29, EIO},            // write fault
      {30, EIO},            // read fault
      {32, EBUSY},          // sharing violation
      {33, EBUSY},          // lock violation
      {39, ENOSPC},         // disk full (handle)
      {50, ENOTSUP},        // not supported
      {80, EEXIST},         // file exists
      {87, EINVAL},         // invalid parameter
      {109, EPIPE},         // broken pipe
      {112, ENOSPC},        // disk full
      {120, ENOSYS},        // call not implemented
      {123, EINVAL},        // invalid name
      {145, ENOTEMPTY},     // directory not empty
      {183, EEXIST},        // already exists
      {206, ENAMETOOLONG},  // file name too long
      {258, ETIMEDOUT},     // wait time-out
      {267, ENOTDIR},       // not a directory
      {995, ECANCELED},     // operation aborted
      {1223, ECANCELED},    // cancelled by the user
      {1460, ETIMEDOUT},    // time-out
  };
  for (const Row& row : kRows) {
    if (row.error == error) return row.errnoValue;
  }
  return 0;
}

size_t systemErrorText(SystemError error, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  const int errnoValue = errnoFromSystemError(error);
  if (errnoValue == 0) return 0;
  char work[256];
  // The GNU form: the result may be a static text rather than work.
  const char* text = strerror_r(errnoValue, work, sizeof work);
  size_t length = std::strlen(text);
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return length;
}

}  // namespace norvane::platform
