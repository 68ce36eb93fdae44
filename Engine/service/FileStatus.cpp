/*
 * Turns the result of removing or renaming a file into an engine status by way of errno, which
 * must be read before another call can change it.
 */
#include "Engine/service/FileStatus.h"

#include <unistd.h>

#include <cerrno>

#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsFile.h"

namespace norvane {

Status DeleteFileStatus(const char* path) {
  if (path == nullptr) return kStatusAbsent;
  if (OsRemoveFile(path) == 0) return kStatusOk;
  return errno == ENOENT ? kStatusAbsent : kStatusReadOnly;
}

Status RenameFileStatus(const char* oldPath, const char* newPath) {
  // A null path counts as a missing file and touches nothing.
  if (oldPath == nullptr || newPath == nullptr) return kStatusAbsent;
  if (RenameNoReplace(SkipUtf8Mark(oldPath), SkipUtf8Mark(newPath)) == 0) return kStatusOk;
  if (errno == ENOENT) return kStatusAbsent;
  if (errno == EEXIST || errno == EACCES) return kStatusExistsExclusive;
  return kStatusReadOnly;
}

}  // namespace norvane
