#pragma once
// Deleting and renaming files with engine status codes.

#include "Engine/storage/shared/Status.h"

namespace norvane {

// 0; 17 when there is no such file; 4 otherwise.
Status DeleteFileStatus(const char* path);

// Moves the file or folder to newPath, never replacing what is there:
// 0; 17 when there is no such file; 39 when the target exists or access is
// refused; 4 otherwise.
Status RenameFileStatus(const char* oldPath, const char* newPath);

}  // namespace norvane
