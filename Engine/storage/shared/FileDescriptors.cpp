#include "Engine/storage/shared/FileDescriptors.h"

#include <strings.h>
#include <unistd.h>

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

off_t SeekDescriptor(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

int CloseDescriptor(int fd) { return close(fd); }

std::string LogBackupPath(const std::string& path) {
  std::string base = path;
  if (base.size() >= 4 && strcasecmp(base.c_str() + base.size() - 4, ".log") == 0)
    base.resize(base.size() - 4);
  return base + ".bak";
}

int RotateLogFile(const char* path) {
  if (path == nullptr) return 0;
  const std::string backup = LogBackupPath(SkipUtf8Mark(path));
  (void)OsRemoveFile(backup.c_str());
  return OsRenameFile(path, backup.c_str()) == 0 ? 1 : 0;
}

}  // namespace norvane
