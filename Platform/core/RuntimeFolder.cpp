/*
 * Chooses the per-user folder and makes sure it is private before handing out its path. The
 * environment value is cached behind an atomic pointer until it is forgotten, whereas the folder
 * itself is checked again on each RuntimeFolder call.
 */
#include "Platform/core/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace norvane {
namespace {

bool ensureOwnerOnlyFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // lstat does not follow a link, so a link placed at this path fails the directory test.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

// No lock: a process may fork while another thread reads the setting. A
// forgotten value stays allocated, as a reader may still hold it.
std::atomic<const std::string*> g_setting{nullptr};
// Has no lock of its own, hence the rule that one thread at a time forgets the setting.
std::vector<std::unique_ptr<const std::string>> g_forgotten;

}  // namespace

std::string RuntimeSetting() {
  const std::string* setting = g_setting.load(std::memory_order_acquire);
  if (setting == nullptr) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    auto read = std::make_unique<const std::string>(runtime != nullptr ? runtime : "");
    const std::string* expected = nullptr;
    // If another thread published first, expected receives its string and this thread's copy is
    // freed.
    if (g_setting.compare_exchange_strong(expected, read.get(), std::memory_order_acq_rel)) {
      setting = read.release();
    } else {
      setting = expected;
    }
  }
  return *setting;
}

void ForgetRuntimeSetting() {
  const std::string* was = g_setting.exchange(nullptr, std::memory_order_acq_rel);
  if (was != nullptr) g_forgotten.emplace_back(was);
}

PlatformStatus RuntimeFolder(std::string* path) {
  const std::string runtime = RuntimeSetting();
  // A relative value is treated like an unset one.
  std::string folder = !runtime.empty() && runtime[0] == '/'
                           ? runtime + "/norvane"
                           : "/tmp/norvane-" + std::to_string(::getuid());
  if (!ensureOwnerOnlyFolder(folder)) return kPlatformNoRuntimeFolder;
  *path = folder;
  return kPlatformOk;
}

}  // namespace norvane
