#include "Platform/core/SystemError.h"

#include <cerrno>

namespace norvane::platform {

SystemError systemErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENOMEM:
    case ENOSPC: return kErrorNotEnoughMemory;
    case EINVAL: return kErrorInvalidParameter;
    case ENAMETOOLONG: return kErrorInvalidName;
    case EEXIST: return kErrorAlreadyExists;
    default: return kErrorGeneric;
  }
}

}  // namespace norvane::platform
