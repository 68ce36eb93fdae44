/*
 * Wraps POSIX descriptors and edits paths in place for the client's file code. The handle
 * functions report failure through their result or status and leave the cause in the OS last
 * error. The path functions write into the caller's buffer and check a longer result against
 * kPathBufferSize before storing it. Several of them rest on fileNameStart, which finds where the
 * last path component begins, so that dots in folder names are not taken for extensions.
 */
#include "Client/Program/Source/services/files/FileUtilities.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/PackedDate.h"

namespace norvane {

namespace {

constexpr const char* kVirtualFolderPrefix = "NORVANE:";
// Must stay the length of the prefix above, without its terminator.
constexpr std::size_t kVirtualFolderPrefixLength = 8;
// The order is that of the kDatabaseExtension constants 0 to 2, which index this table.
// HasDatabaseExtension compares the last three characters, so each entry must have three letters.
constexpr const char* kDatabaseExtensions[] = {"fil", "fmt", "frm"};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Position behind the last '/' or '\' (and ':' when colon counts).
std::size_t fileNameStart(const char* path, bool colonCounts) {
  // Stays 0 when there is no separator, so the whole path is the name. "C:\a.b\c.txt" gives 7;
  // "x:y" gives 2 when the colon counts, else 0.
  std::size_t start = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (isSeparator(path[i]) || (colonCounts && path[i] == ':')) start = i + 1;
  }
  return start;
}

}  // namespace

int CreateDiskFile(const char* name, std::uint32_t access, std::uint32_t sharing,
                   OsCreation creation, std::uint32_t flags) {
  if (name == nullptr) {
    SetOsLastError(kOsErrorFileNotFound);
    return kInvalidFileHandle;
  }
  // The shared open refuses everything but a regular file with access
  // denied and never waits on a FIFO or adopts a terminal.
  const int fd = OpenSharedDescriptor(SkipUtf8Mark(name), access, sharing, creation);
  if (fd < 0) return kInvalidFileHandle;
  // A length of 0 extends the advice to the end of the file. It is only a hint, so its result is
  // not checked.
  if (flags & kOsFlagSequentialScan) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (flags & kOsFlagRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  return fd;
}

// Makes a single read, so fewer bytes than asked for is still kFileStatusOk. Zero bytes mean end
// of file only when count was not zero.
std::uint32_t ReadFileBytes(int handle, void* buffer, std::uint32_t count, int* status) {
  const ssize_t got = ::read(handle, buffer, count);
  if (got < 0) {
    SetOsLastErrorFromErrno();
    *status = kFileStatusReadError;
    return 0;
  }
  *status = got == 0 && count != 0 ? kFileStatusEndOfFile : kFileStatusOk;
  return static_cast<std::uint32_t>(got);
}

std::uint32_t WriteFileBytes(int handle, const void* buffer, std::uint32_t count, int* status) {
  std::uint32_t done = 0;
  // A short write is continued from where it stopped. If 60 of 100 bytes go out and the next write
  // fails, the result is 60 with the error status.
  while (done < count) {
    const ssize_t put = ::write(handle, static_cast<const char*>(buffer) + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      SetOsLastErrorFromErrno();
      *status = kFileStatusWriteError;
      return done;
    }
    done += static_cast<std::uint32_t>(put);
  }
  *status = kFileStatusOk;
  return done;
}

bool SetFileLength(int handle, std::uint64_t length) {
  // The seek leaves the position at the new end, so a following write appends there.
  if (::lseek(handle, static_cast<off_t>(length), SEEK_SET) < 0 ||
      ::ftruncate(handle, static_cast<off_t>(length)) != 0) {
    SetOsLastErrorFromErrno();
    return false;
  }
  return true;
}

// Measures by seeking to the end and then back to 0, so a caller in the middle of a file loses its
// place.
std::int64_t GetFileLength(int handle) {
  const off_t end = ::lseek(handle, 0, SEEK_END);
  if (end < 0 || ::lseek(handle, 0, SEEK_SET) < 0) {
    SetOsLastErrorFromErrno();
    return -1;
  }
  return static_cast<std::int64_t>(end);
}

bool SetFilePosition(int handle, std::uint64_t position) {
  if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) {
    SetOsLastErrorFromErrno();
    return false;
  }
  return true;
}

bool IsVirtualFolderPath(const char* path) {
  return path != nullptr && std::strlen(path) >= kVirtualFolderPrefixLength &&
         strncasecmp(path, kVirtualFolderPrefix, kVirtualFolderPrefixLength) == 0;
}

void MakeFullPath(char* path) {
  if (path == nullptr || path[0] == '\0' || IsVirtualFolderPath(path)) return;
  std::error_code error;
  // The error_code overload reports failure without throwing. The normalizing works on the text
  // alone, so the file need not exist: in /work, "sub/../name.fil" becomes "/work/name.fil".
  const std::filesystem::path full = std::filesystem::absolute(path, error).lexically_normal();
  if (error) return;
  const std::string text = full.string();
  if (text.size() + 1 > kPathBufferSize) return;
  std::memcpy(path, text.c_str(), text.size() + 1);
}

void ReplaceFileName(char* path, const char* name) {
  if (path == nullptr || name == nullptr) return;
  std::size_t start = 0;
  for (std::size_t i = 1; path[i] != '\0'; ++i) {
    if (isSeparator(path[i]) || path[i] == ':') start = i + 1;
  }
  // 0 stands both for a path without a separator and for one like "/old", whose only separator is
  // at the very start.
  if (start == 0) return;
  const std::size_t room = kPathBufferSize - start;
  const std::size_t length = std::strlen(name);
  if (length + 1 > room) return;  // the result would overrun the buffer
  std::memcpy(path + start, name, length + 1);
}

char* FileTitleOf(char* path) {
  const std::size_t length = std::strlen(path);
  // Only an extension of exactly three letters goes: "Cards.fil" becomes "Cards", while "notes.md"
  // stays. The cut is made in the caller's buffer, and the result points into it.
  if (length >= 4 && path[length - 4] == '.') path[length - 4] = '\0';
  return path + fileNameStart(path, false);
}

int SetDatabaseExtension(char* path, int which) {
  if (which < 0 || which > 2) return 0;
  return SetDatabaseExtension(path, kDatabaseExtensions[which]);
}

int SetDatabaseExtension(char* path, const char* extension) {
  if (path == nullptr || extension == nullptr) return 0;
  std::size_t length = std::strlen(path);
  std::size_t start = 0;
  while (start < length && path[start] == ' ') ++start;
  while (length > start && path[length - 1] == ' ') --length;
  // Source and target overlap when leading blanks are dropped, hence memmove.
  std::memmove(path, path + start, length - start);
  length -= start;
  path[length] = '\0';
  // The search for the dot begins at the file name, so "C:\dir.v2\Cards" keeps its folder whole.
  const std::size_t nameStart = fileNameStart(path, false);
  const char* dot = std::strrchr(path + nameStart, '.');
  if (dot != nullptr) {
    length = static_cast<std::size_t>(dot - path);
    path[length] = '\0';
  }
  // ".fil" ends here: the path is already empty and nothing is appended.
  if (length == 0) return 0;
  const std::size_t extensionLength = std::strlen(extension);
  // Counts the dot and the terminator. When this refuses, the path has already lost its outer
  // blanks and old extension.
  if (length + 1 + extensionLength + 1 > kPathBufferSize) return 0;
  path[length] = '.';
  std::memcpy(path + length + 1, extension, extensionLength + 1);
  return 1;
}

bool HasDatabaseExtension(const char* path) {
  if (path == nullptr) return false;
  const std::size_t length = std::strlen(path);
  if (length <= 3) return false;
  for (const char* extension : kDatabaseExtensions) {
    if (strcasecmp(path + length - 3, extension) == 0) return true;
  }
  return false;
}

const char* ExtensionOf(const char* path) {
  const char* name = path + fileNameStart(path, true);
  const char* dot = std::strrchr(name, '.');
  // Never null: without a dot the result is the empty string at the end of the path.
  return dot != nullptr ? dot + 1 : name + std::strlen(name);
}

std::uint32_t GetCachedDate() {
  // Set on the first call and not renewed, even after midnight. The time is kept separately, so
  // the two need not come from the same moment.
  static const std::uint32_t date = GetPackedDate();
  return date;
}

std::uint32_t GetCachedTime() {
  static const std::uint32_t time = GetPackedTime();
  return time;
}

}  // namespace norvane
