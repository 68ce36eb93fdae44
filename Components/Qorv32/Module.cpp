#include "Components/Qorv32/Module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/core/IniFile.h"

namespace qorv32 {
namespace {

constexpr std::size_t kLogLine = 500;

std::atomic<std::int32_t> g_objects{0};
std::atomic<std::int32_t> g_locks{0};
// Filled by the load constructor, which runs before the library's C++
// objects are constructed; so a plain array, initialised by the loader.
char g_path[PATH_MAX];
ITypeLib* g_typeLibrary = nullptr;
std::mutex g_typeInfoMutex;
// The caches TypeInfoOf has filled, each holding a reference to information
// that holds the type library.
TypeInfoCache* g_filledCaches = nullptr;
int g_log = -1;

void openLog() {
  std::string ini = SiblingPath(ModulePath(), ".ini");
  if (ini.empty() || norvane::ReadIniInt("Norvane", "Log", 0, ini) == 0) return;
  // Appending makes each line's one write land whole at the end, whoever
  // else writes the file.
  g_log = ::open(SiblingPath(ModulePath(), ".log").c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC,
                 0600);
}

std::once_flag g_attached;

void loadTypeLibraryAndLog() {
  using namespace norvane::automation;
  if (FAILED(LoadRegTypeLib(LIBID_Norvane, kLibraryMajor, kLibraryMinor, 0, &g_typeLibrary))) {
    g_typeLibrary = nullptr;
  }
  openLog();
}

// The loader runs this before the C++ objects of the layers linked into the
// library are constructed (the registry's among them), so it only learns
// the path; AttachModule does the rest on the first call from outside.
__attribute__((constructor)) void attachModule() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&attachModule), &info) != 0 && info.dli_fname != nullptr) {
    std::snprintf(g_path, sizeof g_path, "%s", info.dli_fname);
  }
}

// The cached type information and the type library go with the module:
// what they hold would otherwise stay behind, unreachable, at every unload.
__attribute__((destructor)) void detachModule() {
  for (TypeInfoCache* cache = g_filledCaches; cache != nullptr; cache = cache->nextFilled) {
    cache->info->Release();
    cache->info = nullptr;
  }
  g_filledCaches = nullptr;
  if (g_typeLibrary != nullptr) g_typeLibrary->Release();
  g_typeLibrary = nullptr;
}

}  // namespace

void AttachModule() { std::call_once(g_attached, loadTypeLibraryAndLog); }

const std::string& ModulePath() {
  static const std::string path = g_path;
  return path;
}

void ObjectCreated() { ++g_objects; }
void ObjectDestroyed() { --g_objects; }
void LockModule() { ++g_locks; }
void UnlockModule() { --g_locks; }
bool ModuleInUse() { return g_objects.load() != 0 || g_locks.load() != 0; }

ITypeInfo* TypeInfoOf(TypeInfoCache* cache) {
  std::lock_guard<std::mutex> lock(g_typeInfoMutex);
  if (cache->info == nullptr && g_typeLibrary != nullptr) {
    if (FAILED(g_typeLibrary->GetTypeInfoOfGuid(cache->iid, &cache->info)) ||
        cache->info == nullptr) {
      cache->info = nullptr;
    } else {
      cache->nextFilled = g_filledCaches;
      g_filledCaches = cache;
    }
  }
  return cache->info;
}

void WriteLog(const char* format, ...) {
  if (g_log < 0) return;
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  ::localtime_r(&now.tv_sec, &local);
  char line[kLogLine + 2];
  int head = std::snprintf(line, kLogLine, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                           local.tm_sec, static_cast<int>(now.tv_nsec / 1'000'000));
  va_list args;
  va_start(args, format);
  int text = std::vsnprintf(line + head, kLogLine - head + 1, format, args);
  va_end(args);
  // A text cut short fills the line to its end.
  std::size_t length =
      head + static_cast<std::size_t>(
                 text < 0 ? 0 : std::min<int>(text, static_cast<int>(kLogLine) - head));
  line[length++] = '\r';
  line[length++] = '\n';
  ssize_t written = ::write(g_log, line, length);
  (void)written;
}

std::string SiblingPath(const std::string& libraryPath, const char* extension) {
  std::size_t slash = libraryPath.rfind('/');
  std::size_t dot = libraryPath.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return libraryPath.substr(0, dot) + extension;
}

}  // namespace qorv32
