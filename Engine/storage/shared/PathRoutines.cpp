/*
 * Turns path texts into system calls that list, test, create and delete files and folders.
 * Searching rests on SearchFolder, whose result FileExists reduces to found or not found.
 * MakeFolderPath and MakeParentFolders call each other with one component less each time, until a
 * folder can be made or no parent is left to try. The folder makers report through errno,
 * searching and deleting through the OS last error, so a caller must read either before another
 * call replaces it.
 */
#include "Engine/storage/shared/PathRoutines.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/OsFile.h"

namespace norvane {

bool SearchFolder(const std::string& pattern, std::vector<FolderEntry>& entries) {
  entries.clear();
  size_t slash = pattern.rfind('/');
  std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
  // A pattern such as "/a*" has its only slash at 0, which leaves an empty folder text that means
  // the root.
  if (folder.empty()) folder = "/";
  std::string wanted = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    SetOsLastErrorFromErrno();
    return false;
  }
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // With flags 0 a '*' also matches names that begin with a dot.
    if (fnmatch(wanted.c_str(), name, 0) != 0) continue;
    struct stat st;
    // Flag 0 follows links, so a link to a folder counts as a folder; a dangling link is still
    // listed, but not as a folder.
    bool isFolder = fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({name, isFolder});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  // No match still returns true; the error set here is the code that FileExists then logs.
  if (entries.empty()) SetOsLastError(kOsErrorFileNotFound);
  return true;
}

int FileExists(const char* pattern, bool log) {
  if (pattern == nullptr) return 0;
  std::vector<FolderEntry> entries;
  if (SearchFolder(SkipUtf8Mark(pattern), entries) && !entries.empty()) return 1;
  if (log) EngineLogPrintf(1, 0, "FindFirstFile(%s)=%08X", pattern, OsLastError());
  return 0;
}

std::string GetActualFileName(const std::string& path) { return path; }

void NormalisePath(std::string& path) {
  const char* given = SkipUtf8Mark(path.c_str());
  struct stat st;
  if (*given == '\0' || stat(given, &st) != 0) return;
  std::string full;
  if (*given != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return;
    full = cwd;
  }
  // Rebuild component by component, dropping "." and stepping back for "..".
  std::string rest = given;
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(at, end - at);
    // For "/a/../b" the result grows to "/a", shrinks to "" and ends as "/b"; a ".." at the root
    // erases nothing and stays there.
    if (part == "..") {
      size_t last = full.rfind('/');
      full.erase(last == std::string::npos ? 0 : last);
    } else if (!part.empty() && part != ".") {
      full += '/';
      full += part;
    }
    at = end + 1;
  }
  path = full.empty() ? "/" : full;
}

int MakeFolderRaw(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Folders the storage makes hold databases and logs: owner only.
  return mkdir(SkipUtf8Mark(path), 0700) == 0 ? 0 : -1;
}

Status MakeFolder(const char* path) {
  if (MakeFolderRaw(path) == 0) return kStatusOk;
  if (errno == ENOENT) return kStatusAbsent;
  if (errno == EEXIST) return kStatusExistsExclusive;
  return kStatusReadOnly;
}

int MakeFolderPath(const char* path) {
  if (MakeFolderRaw(path) == 0) return 0;
  // Only a missing parent is worth a second try. For "/t/a/b" with just "/t" present, the parent
  // call makes "/t/a" and the retry makes "/t/a/b".
  if (errno != ENOENT) return -1;
  MakeParentFolders(path);
  return MakeFolderRaw(path);
}

void MakeParentFolders(const char* path) {
  if (path == nullptr) return;
  std::string prefix = path;
  size_t cut = prefix.find_last_of("\\/");
  // Stop at the root and at a doubled separator (a network share's name).
  if (cut == std::string::npos || cut == 0) return;
  char before = prefix[cut - 1];
  if (before == '/' || before == '\\') return;
  prefix.erase(cut);
  MakeFolderPath(prefix.c_str());
}

Status DeleteIfUnused(const char* path) {
  // Sharing nothing makes this open fail while somebody else holds the file; the deletion itself
  // comes with the close below.
  OsFile* file = OpenOsFile(path, kOsAccessReadWrite, kOsShareNone, OsCreation::kOpenExisting,
                            kOsFlagDeleteOnClose);
  if (file == nullptr) {
    if (OsLastError() == kOsErrorAccessDenied) return kStatusReadOnly;
    if (OsLastError() == kOsErrorSharingViolation || OsLastError() == kOsErrorLockViolation) {
      return kStatusInUse;
    }
    return kStatusOk;
  }
  OsFile::close(file);
  return kStatusOk;
}

}  // namespace norvane
