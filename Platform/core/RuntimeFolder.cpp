#include "Platform/core/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace norvane {
namespace {

bool ensureOwnerOnlyFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

PlatformStatus RuntimeFolder(std::string* path) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime != nullptr && runtime[0] == '/'
                           ? std::string(runtime) + "/norvane"
                           : "/tmp/norvane-" + std::to_string(::getuid());
  if (!ensureOwnerOnlyFolder(folder)) return kPlatformNoRuntimeFolder;
  *path = folder;
  return kPlatformOk;
}

}  // namespace norvane
