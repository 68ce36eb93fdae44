/*
 * Reads, enumerates and replaces macro files. Reading opens a descriptor that shares with readers
 * and writers, takes the gate lock, maps the file and hands its bytes to SplitMacroText, which
 * fills the two out texts. Enumeration walks a search pattern and calls itself for subfolders. A
 * target keeps one descriptor from open on, whose share mode holds other writers off; writeAll
 * needs that descriptor and the stored path, and swaps the descriptor for the new file's on
 * success.
 */
#include "Engine/storage/shared/MacroFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/MacroText.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/PathRoutines.h"

namespace norvane {

namespace {

// Packs the low 16 bits of the last OS error, so it must run before another call changes that
// error; file not found, 2, gives 0x80070002.
int32_t hresultFromOsError() {
  return static_cast<int32_t>(0x80070000u | (OsLastError() & 0xFFFFu));
}

int32_t readLocked(int fd, char** descOut, char** bodyOut) {
  struct stat st;
  if (OsFileStat(fd, &st) != 0) {
    SetOsLastErrorFromErrno();
    return hresultFromOsError();
  }
  // mmap rejects a length of zero, so an empty file ends here with success and untouched out
  // texts.
  if (st.st_size == 0) return 0;
  if (st.st_size > INT32_MAX) {
    SetOsLastError(kOsErrorNotEnoughMemory);
    return hresultFromOsError();
  }
  void* view = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) {
    SetOsLastErrorFromErrno();
    return hresultFromOsError();
  }
  SplitMacroText(static_cast<const char*>(view), static_cast<int32_t>(st.st_size), descOut,
                 bodyOut);
  munmap(view, static_cast<size_t>(st.st_size));
  return 0;
}

// A folder named like a database's own macro folder: "cards.fil.qvs".
bool isDatabaseMacroFolder(const std::string& stem) {
  return stem.size() >= 4 && strcasecmp(stem.c_str() + stem.size() - 4, ".fil") == 0;
}

Status statusFromOpenError(OsError error) {
  switch (error) {
    case kOsErrorAccessDenied:
      return kStatusReadOnly;
    case kOsErrorSharingViolation:
    case kOsErrorLockViolation:
      return kStatusInUse;
    case kOsErrorFileExists:
      return kStatusExistsExclusive;
    default:
      return kStatusAbsent;
  }
}

}  // namespace

int32_t ReadMacroFileRaw(const char* path, char** descOut, char** bodyOut) {
  if (descOut != nullptr) *descOut = nullptr;
  if (bodyOut != nullptr) *bodyOut = nullptr;
  if (path == nullptr) {
    SetOsLastError(kOsErrorFileNotFound);
    return hresultFromOsError();
  }
  int fd = OpenSharedDescriptor(SkipUtf8Mark(path), kOsAccessRead, kOsShareReadWrite,
                                OsCreation::kOpenExisting);
  if (fd < 0) return hresultFromOsError();
  LockFileGate(fd);
  int32_t result = readLocked(fd, descOut, bodyOut);
  UnlockFileGate(fd);
  close(fd);
  return result;
}

Status ReadMacroFile(const char* path, char** descOut, char** bodyOut) {
  int32_t result = ReadMacroFileRaw(path, descOut, bodyOut);
  if (result == 0) return kStatusOk;
  // Undoes the packing of hresultFromOsError to get the OS error back: 0x80070002 gives 2.
  uint32_t error = static_cast<uint32_t>(result) & 0xFFFFu;
  if (error == kOsErrorAccessDenied || error == kOsErrorSharingViolation ||
      error == kOsErrorLockViolation) {
    return kStatusInUse;
  }
  return kStatusAbsent;
}

int EnumerateMacroFiles(const char* pattern, bool listFolders, bool recurse,
                        MacroFileCallback callback, void* context) {
  if (pattern == nullptr || callback == nullptr) return 1;
  std::string text = SkipUtf8Mark(pattern);
  std::vector<FolderEntry> entries;
  if (!SearchFolder(text, entries)) return 1;
  size_t slash = text.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  for (const FolderEntry& entry : entries) {
    size_t dot = entry.name.rfind('.');
    if (dot == std::string::npos) continue;
    std::string stem = entry.name.substr(0, dot);
    if (!entry.isFolder) {
      if (callback(context, stem.c_str()) == 0) return 0;
      continue;
    }
    if (!(listFolders || recurse) || isDatabaseMacroFolder(stem)) continue;
    if (callback(context, (stem + "/").c_str()) == 0) return 0;
    if (!recurse) continue;
    // The length bound also ends a descent through a looping link.
    std::string inner = folder + entry.name + "/" + last;
    if (inner.size() >= PATH_MAX) continue;
    // Only a stop by the callback gives 0; a folder that cannot be searched gives 1, so its
    // closing "/" is still reported.
    if (EnumerateMacroFiles(inner.c_str(), listFolders, recurse, callback, context) == 0) return 0;
    if (callback(context, "/") == 0) return 0;
  }
  return 1;
}

MacroFileTarget::~MacroFileTarget() {
  if (handle_ >= 0) close(handle_);
}

Status MacroFileTarget::open(const char* name, bool mustExist, bool createNew) {
  // A target can be opened again; the earlier file is released even if the new open then fails.
  if (handle_ >= 0) {
    close(handle_);
    handle_ = -1;
  }
  if (name == nullptr) return kStatusAbsent;
  // mustExist wins when both flags are set.
  OsCreation creation = mustExist   ? OsCreation::kOpenExisting
                        : createNew ? OsCreation::kCreateNew
                                    : OsCreation::kOpenAlways;
  const char* path = SkipUtf8Mark(name);
  int fd = OpenSharedDescriptor(path, kOsAccessReadWrite, kOsShareRead, creation);
  if (fd < 0) return statusFromOpenError(OsLastError());
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat st;
  empty_ = OsFileStat(fd, &st) == 0 && st.st_size == 0;
  handle_ = fd;
  path_ = path;
  return kStatusOk;
}

Status MacroFileTarget::writeAll(const void* bytes, uint64_t count) {
  if (handle_ < 0 || (bytes == nullptr && count != 0)) return kStatusDiskFull;
  LockFileGate(handle_);
  size_t slash = path_.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // No wildcard of a macro search ("*.qvs") matches this name.
  std::string temp = folder + "." + base + ".XXXXXX";
  // mkostemp overwrites the X's in place, so temp then holds the real name for the rename or the
  // removal.
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  bool written = false;
  if (fd >= 0) {
    struct stat old;
    // The order matters: the share mark is taken before the rename so that no other writer can get
    // in between, the old permission bits replace mkostemp's 0600, and the data is flushed before
    // the path leads to it. A failing step skips the rest, so the old file keeps its name.
    written = AcquireShareMode(fd, kOsAccessReadWrite, kOsShareRead) &&
              (OsFileStat(handle_, &old) != 0 || fchmod(fd, old.st_mode & 07777) == 0) &&
              WriteAllAt(fd, bytes, count, 0) == static_cast<int64_t>(count) &&
              fdatasync(fd) == 0 && OsRenameFile(temp.c_str(), path_.c_str()) == 0;
    if (!written) {
      (void)OsRemoveFile(temp.c_str());
      close(fd);
    }
  }
  // Unlocks the old descriptor before it is closed below; after a failure it stays held and a
  // further write can be tried.
  UnlockFileGate(handle_);
  if (!written) return kStatusDiskFull;
  // The new file, already marked against other writers, is the one held now.
  close(handle_);
  handle_ = fd;
  return kStatusOk;
}

}  // namespace norvane
