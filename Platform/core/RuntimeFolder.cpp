#include "Platform/core/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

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

std::mutex g_settingMutex;
std::optional<std::string> g_setting;

}  // namespace

std::string RuntimeSetting() {
  std::lock_guard<std::mutex> lock(g_settingMutex);
  if (!g_setting) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    g_setting = runtime != nullptr ? runtime : "";
  }
  return *g_setting;
}

void ForgetRuntimeSetting() {
  std::lock_guard<std::mutex> lock(g_settingMutex);
  g_setting.reset();
}

PlatformStatus RuntimeFolder(std::string* path) {
  const std::string runtime = RuntimeSetting();
  std::string folder = !runtime.empty() && runtime[0] == '/'
                           ? runtime + "/norvane"
                           : "/tmp/norvane-" + std::to_string(::getuid());
  if (!ensureOwnerOnlyFolder(folder)) return kPlatformNoRuntimeFolder;
  *path = folder;
  return kPlatformOk;
}

}  // namespace norvane
