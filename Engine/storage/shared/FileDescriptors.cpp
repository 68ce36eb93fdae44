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

int RotateLogFile(const char* path) {
  if (path == nullptr) return 0;
  std::string backup = SkipUtf8Mark(path);
  size_t n = backup.size();
  if (n >= 4 && strcasecmp(backup.c_str() + n - 4, ".log") == 0) {
    backup.replace(n - 4, 4, ".bak");
  } else {
    backup += ".bak";
  }
  unlink(backup.c_str());
  return std::rename(SkipUtf8Mark(path), backup.c_str()) == 0 ? 1 : 0;
}

}  // namespace norvane
