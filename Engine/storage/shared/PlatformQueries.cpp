/*
 * Answers questions about the system and the running program from uname, /proc/self/exe and file
 * status, and provides a sleep. The Samples check joins two of them: IsInSamplesFolder takes the
 * program's file name from GetModulePath and hands it to IsInSamplesFolderOf. Where something
 * cannot be read, the answer falls back to zeros, an empty text or 0.
 */
#include "Engine/storage/shared/PlatformQueries.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"

namespace norvane {

std::string FormatWindowsVersion(const char* extra) {
  struct utsname name = {};
  int major = 0, minor = 0, build = 0;
  std::string release;
  if (uname(&name) == 0) {
    release = name.release;
    // A release "6.8.0-45-generic" gives 6, 8 and 0; numbers that are not found stay 0.
    std::sscanf(name.release, "%d.%d.%d", &major, &minor, &build);
  }
  char text[512];
  std::snprintf(text, sizeof text, "Windows %s %d.%d (%d) %s%s", "??", major, minor, build,
                ("Linux " + release).c_str(), extra != nullptr ? extra : "");
  return text;
}

int IsRunningOnWine() { return 0; }

const std::string& GetModulePath() {
  static const std::string path = [] {
    char buffer[PATH_MAX];
    // A link that fills the buffer may have been cut: no path then.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 && static_cast<size_t>(n) < sizeof buffer
               ? std::string(buffer, static_cast<size_t>(n))
               : std::string();
  }();
  return path;
}

int IsFileOffline(const char*) { return 0; }

int IsInSamplesFolderOf(const char* path, const std::string& programName) {
  if (path == nullptr || programName.empty()) return 0;
  std::string text = SkipUtf8Mark(path);
  size_t file = text.find_last_of("\\/");
  // A separator at 0 has no folder before it, and file - 1 would wrap around in the next search.
  if (file == std::string::npos || file == 0) return 0;
  size_t folder = text.find_last_of("\\/", file - 1);
  if (folder == std::string::npos) return 0;
  std::string folderName = text.substr(folder + 1, file - folder - 1);
  if (strcasecmp(folderName.c_str(), "Samples") != 0) return 0;
  // For "/p/Samples/demo.fil" and program "x" this is "/p/x".
  std::string sibling = text.substr(0, folder + 1) + programName;
  struct stat st;
  return OsStat(sibling.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int IsInSamplesFolder(const char* path) {
  const std::string& module = GetModulePath();
  // An empty module path gives npos + 1 = 0 and so an empty name, which the callee answers with 0.
  return IsInSamplesFolderOf(path, module.substr(module.rfind('/') + 1));
}

void SleepMs(uint32_t milliseconds) {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal ends the sleep early; the time remaining is written back to left, so the loop sleeps
  // only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace norvane
