/*
 * Keeps one error log per process and provides the DOS-mode opens it is built on. A line passes
 * through OpenErrorLog, whose first call finds the path, opens or creates the file, writes the
 * run's header and stores the descriptor; later calls only report that outcome. Both DOS-mode
 * opens go through openShared, which translates the access and share bits, opens the file and
 * marks its share mode. The state lies in plain statics without a lock, so callers must keep to
 * one thread.
 */
#include "Client/Program/Source/services/diagnostics/ErrorLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Engine/storage/shared/FileShare.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/KnownFolders.h"

namespace norvane {
namespace {

int errorLogFile = -1;
bool errorLogTried = false;
int recreateWorkspace = -1;  // -1 until read

// A write may take only part of the bytes, so the loop goes on with the rest. On an error the
// remainder is dropped silently.
void writeAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

int openFlags(int access) {
  switch (access & 3) {
    case 0:
      return O_RDONLY;
    default:
      return O_RDWR;  // the share marks need the file open for reading
  }
}

std::uint32_t osAccess(int access) {
  switch (access & 3) {
    case 0:
      return kOsAccessRead;
    case 1:
      return kOsAccessWrite;
    default:
      return kOsAccessReadWrite;
  }
}

std::uint32_t osSharing(int share) {
  switch (share & 0x70) {
    case 0x20:
      return kOsShareRead;
    case 0x30:
      return kOsShareWrite;
    case 0x40:
      return kOsShareReadWrite;
    default:
      return kOsShareNone;
  }
}

// Opens with the given creation flags and marks the share mode; -1 when
// either fails.
int openShared(const char* path, int access, int share, int creation) {
  if (path == nullptr || path[0] == '\0') return -1;
  // Mode 0600 counts only when O_CREAT really makes the file.
  const int fd = ::open(path, openFlags(access) | creation | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!AcquireShareMode(fd, osAccess(access), osSharing(share))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void setStatus(int* status, int value) {
  if (status != nullptr) *status = value;
}

}  // namespace

void GetErrorLogPath(char* buffer, std::uint32_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  ReadIniString("Files", "NORVANE.LOG", "", buffer, size, GetPrivateIniPath());
  if (buffer[0] != '\0') return;
  std::string folder = platform::ConfigurationFolder();
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  std::snprintf(buffer, size, "%sNORVANE.LOG", folder.c_str());
}

int OpenErrorLog() {
  if (errorLogFile >= 0) return 1;
  if (errorLogTried) return 0;
  // Set before the attempt, so that a failure is remembered as well.
  errorLogTried = true;
  char path[4096];
  GetErrorLogPath(path, sizeof path);
  int fd = OpenFileDosMode(path, 1, 0x20, nullptr);
  if (fd < 0) {
    // The created file is closed and opened again so that a new log is held on the same terms as
    // an existing one: write access, with others allowed only to read.
    const int created = CreateFileDosMode(path, 2, 0x40, nullptr);
    if (created < 0) return 0;
    ::close(created);
    fd = OpenFileDosMode(path, 1, 0x20, nullptr);
    if (fd < 0) return 0;
  }
  // The file is not opened for appending, so the position is moved to the end once and later
  // writes continue from there.
  errorLogFile = fd;
  ::lseek(fd, 0, SEEK_END);
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char header[200];
  // For 3 February 2031 at 09:05:07 the middle reads "3-2-2031   9:05:07": the hour is padded with
  // a blank, minutes and seconds with zeros.
  const int length = std::snprintf(
      header, sizeof header,
      "\r\n================= Norvane error log  %d-%d-%2d  %2d:%2.2d:%2.2d =================\r\n",
      local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
      local.tm_sec);
  writeAll(fd, header, static_cast<std::size_t>(length));
  return 1;
}

void WriteErrorLogLine(const char* text) {
  if (OpenErrorLog() != 1) return;
  if (text != nullptr) writeAll(errorLogFile, text, std::strlen(text));
  writeAll(errorLogFile, "\r\n", 2);
}

int OpenFileDosMode(const char* path, int access, int share, int* status) {
  const int fd = openShared(path, access, share, 0);
  setStatus(status, fd < 0 ? kDosOpenFailed : 0);
  return fd;
}

int CreateFileDosMode(const char* path, int access, int share, int* status) {
  if (recreateWorkspace < 0)
    recreateWorkspace = ReadIniInt("Testing", "Recreate Workspace", 1, GetPrivateIniPath());
  // The share mode is checked before anything is cut, so a file another
  // holder refuses to share stays whole. Created anew, it takes the mode
  // of a new file; otherwise it keeps its own.
  int fd = openShared(path, access, share, O_CREAT);
  // O_CREAT leaves the mode of an existing file alone, so fchmod gives it a new file's mode. Only
  // the value 1 does this.
  if (fd >= 0 && (::ftruncate(fd, 0) != 0 || (recreateWorkspace == 1 && ::fchmod(fd, 0600) != 0))) {
    ::close(fd);
    fd = -1;
  }
  setStatus(status, fd < 0 ? kDosCreateFailed : 0);
  return fd;
}

}  // namespace norvane
