/*
 * Swaps a finished copy into a file's place in a fixed order: sync the copy, check the main name,
 * clear the old backup name, link, rename. A failing step leaves through failed(), which turns the
 * current errno into the OS error and logs it, so cleanup in between has to preserve errno. The
 * folder syncs are best effort and their results are ignored.
 */
#include "Engine/storage/shared/FileExchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/OsFile.h"

namespace norvane {
namespace {

constexpr uint32_t kExchangeLogMask = 1;

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".", so there is a folder to sync for each form.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// fsync of a file or folder opened for reading; false with errno.
bool syncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // close can overwrite errno, which ExchangeFiles reads to tell a missing copy from a write
  // failure.
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

Status failed(const char* step, const std::string& a, const std::string& b, Status status) {
  // Comes before the log call, which could change errno.
  SetOsLastErrorFromErrno();
  EngineLogPrintf(kExchangeLogMask, 0, "**ERROR**: exchange of \"%s\": %s \"%s\" failed (%u)",
                  a.c_str(), step, b.c_str(), OsLastError());
  return status;
}

}  // namespace

Status ExchangeFiles(const std::string& pathName, const std::string& replacementName,
                     const std::string& backupName) {
  const std::string path = SkipUtf8Mark(pathName.c_str());
  const std::string replacement = SkipUtf8Mark(replacementName.c_str());
  const std::string backup = SkipUtf8Mark(backupName.c_str());
  const std::string folder = folderOf(path);
  // The copy's contents are on disk before any name points at them.
  if (!syncPath(replacement, 0)) {
    return failed("sync of", path, replacement,
                  errno == ENOENT ? kStatusRenameFailed : kStatusWriteFailure);
  }
  (void)syncPath(folder, O_DIRECTORY);
  if (!exists(path)) {
    // Set by hand, so the reported error is ENOENT whatever made lstat fail.
    errno = ENOENT;
    return failed("main name missing; backup", path, backup, kStatusRenameFailed);
  }
  // link(2) fails on a name that exists, so an older backup has to go first.
  if (exists(backup) && OsRemoveFile(backup.c_str()) != 0)
    return failed("removal of", path, backup, kStatusRenameFailed);
  if (::link(path.c_str(), backup.c_str()) != 0)
    return failed("link to", path, backup, kStatusRenameFailed);
  // Until this rename both names lead to the old file; afterwards only the backup name does.
  if (OsRenameFile(replacement.c_str(), path.c_str()) != 0) {
    const int error = errno;
    // The main name still holds the old file: the backup link goes again.
    (void)OsRemoveFile(backup.c_str());
    errno = error;
    return failed("rename of", path, replacement, kStatusRenameFailed);
  }
  (void)syncPath(folder, O_DIRECTORY);
  return kStatusOk;
}

}  // namespace norvane
