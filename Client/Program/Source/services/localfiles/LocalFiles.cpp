/*
 * Opens, shares, flushes and closes the client's block files. OpenLocalDataFile settles the full
 * path, then openOnce either finds the file among the open control blocks or builds a new one. The
 * OS handle has a shorter life than its control block: acquireOsFile opens it on demand, so it can
 * be given up between accesses. Closing writes everything out first, then drops the cached blocks,
 * and forgets the name last, because the earlier steps may need it to reopen the file.
 */
#include "Client/Program/Source/services/localfiles/LocalFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/localfiles/LocalFileAlerts.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FileIdentity.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"
#include "Platform/core/IniFile.h"

namespace norvane {

namespace {

// As many tries as there are four-digit hex names, so a full round tests each name once before
// giving up.
constexpr uint32_t kTemporaryNameTries = 0x10000;
constexpr uint32_t kRequestBit1 = 0x2;
// What a new non-temporary file drops when it is opened again as an
// existing one.
constexpr uint32_t kCreationBits = kLocalOpenTemporary | kLocalOpenCreate | kLocalOpenLayoutMask;

// Makes a new empty file "qvxNNNN.tmp" in folder, exclusively and owner-only,
// and gives its name.
bool makeTemporaryIn(const std::string& folder, std::string* name) {
  if (folder.empty()) return false;
  // Starting from the process id makes it likely that two processes begin at different names. With
  // id 0x1A2B the first name tried is qvx1A2C.tmp, and later calls carry on from there.
  static uint32_t counter = static_cast<uint32_t>(getpid());
  for (uint32_t attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "%s%04X.tmp", kTemporaryPrefix, ++counter & 0xFFFF);
    std::string candidate = folder;
    if (candidate.back() != '/') candidate += '/';
    candidate += leaf;
    // O_EXCL makes the test for an existing file and the creation one step. The empty file stays
    // behind to hold the name until createFile opens it.
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      *name = candidate;
      return true;
    }
    // Only a name already in use is worth another try; a missing or unwritable folder would fail
    // for the other names too.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool makeTemporaryName(std::string* name) {
  char work[kPathBufferSize];
  ReadIniString("Files", "WorkDirectory", "", work, sizeof work, GetPrivateIniPath());
  if (makeTemporaryIn(work, name)) return true;
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && makeTemporaryIn(tmp, name)) return true;
  return makeTemporaryIn("/tmp", name);
}

std::string fullPath(const std::string& name) {
  // A name that does not fit with its terminating zero is returned as it came, without being made
  // a full path.
  if (name.size() >= kPathBufferSize) return name;
  char buffer[kPathBufferSize];
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  MakeFullPath(buffer);
  return buffer;
}

// Creates the file refusing everything to others, then reopens it for
// reading and writing refusing nothing; the reopen may fail (the handle is
// then opened on the next access).
Status createFile(LLFCB& file, uint32_t request) {
  // The name of a temporary file is this process's own (made exclusively),
  // so it may be deleted even when the creation fails.
  file.deleteOnClose_ = (request & kLocalOpenTemporary) != 0;
  // A temporary name already exists as an empty file at this point, so the creation mode has to
  // accept an existing file.
  OsFile* created = OpenOsFile(file.path_.c_str(), kOsAccessReadWrite, kOsShareNone,
                               OsCreation::kCreateAlways, 0);
  if (created == nullptr) return kStatusCreateFailedOtherwise;
  // This handle refuses all sharing, so it must be closed before the file can be opened again.
  OsFile::close(created);
  OsFile* os = nullptr;
  (void)file.acquireOsFile(&os);
  return kStatusOk;
}

void tellCreationFailed(const std::string& name) {
  std::string text = "Norvane cannot create " + name;
  AlertMessageBox(text.c_str(), "File Creation Error", kAlertTaskModal | kAlertStopIcon);
}

// Formats print as their "%0n.nX" forms would (zero flag and precision
// n give the same digits).
Status openOnce(LLFCB** out, const std::string& path, uint32_t request, bool* again) {
  *again = false;
  if (LLFCB* found = FindLocalDataFile(path.c_str())) {
    // A writer joins a file opened for reading only. The order matters: acquireOsFile returns an
    // open handle unchanged and picks the access from openFlags_, so the handle is released and
    // the flag cleared before it is called.
    if ((found->openFlags_ & kLocalOpenReadOnly) != 0 && (request & kLocalOpenReadOnly) == 0) {
      (void)found->releaseOsFile();
      found->openFlags_ &= ~kLocalOpenReadOnly;
      OsFile* os = nullptr;
      (void)found->acquireOsFile(&os);
    }
    TraceLog(1, 0, "OpenLocalDataFile: name=\"%s\", nReqType=%d: found as %.4X", path.c_str(),
             static_cast<int>(request), TraceAddress(found));
    ++found->useCount_;
    *out = found;
    return kStatusOk;
  }
  LLFCB* file = PrivateHeapNew<LLFCB>();
  if (file == nullptr) return kStatusOutOfMemory;
  CBDiscardFile(file);
  request &= ~kRequestBit1;
  file->role_ = kLocalFileRole;
  file->openFlags_ = request;
  Status status = kStatusOk;
  // The exception becomes a status, so that the shared failure path below frees the control block.
  try {
    file->path_ = path;
  } catch (const std::bad_alloc&) {
    status = kStatusOutOfMemory;
  }
  if (status == kStatusOk && (request & kLocalOpenCreate) != 0) {
    status = createFile(*file, request);
    // The layout is in bits 8 to 10: a request of 0x308 gives (0x308 & 0x700) >> 8 = 3.
    const uint8_t layout =
        static_cast<uint8_t>((request & kLocalOpenLayoutMask) >> kLocalOpenLayoutShift);
    if (status == kStatusOk) status = FormatNewFile(*file, layout, kLocalFileKind);
    // A temporary file skips the second opening, since closing it would delete it.
    if (status == kStatusOk && (request & kLocalOpenTemporary) == 0) {
      // A new file is written out and opened again like an existing one.
      DeleteLocalDataFile(file);
      *again = true;
      return kStatusOk;
    }
  } else if (status == kStatusOk) {
    OsFile* os = nullptr;
    // Here a failed open ends the call, unlike the reopen in createFile, whose result is ignored.
    status = file->acquireOsFile(&os);
    if (status == kStatusOk) status = ReadInUseAtOpen(*file);
  }
  if (status == kStatusOk) status = ReadFileHeader(*file);
  if (status != kStatusOk) {
    DeleteLocalDataFile(file);
    return status;
  }
  file->useCount_ = 1;
  *out = file;
  return kStatusOk;
}

}  // namespace

Status LLFCB::acquireOsFile(OsFile** out) {
  *out = osFile_;
  if (osFile_ != nullptr) return kStatusOk;
  // Once closed, a control block cannot get an OS file again. CloseLocalDataFile therefore sets
  // the flag and clears the name only after its last access.
  if ((fileFlags2_ & kLocalFileClosed) != 0 || path_.empty()) return kStatusCannotOpen;
  lastUse_ = UseClockStamp();
  const bool readOnlyRequest = (openFlags_ & kLocalOpenReadOnly) != 0;
  // Opens existing files only, so a file that vanished while its handle was closed gives an error
  // instead of coming back empty.
  osFile_ = OpenOsFile(path_.c_str(), readOnlyRequest ? kOsAccessRead : kOsAccessReadWrite,
                       readOnlyRequest ? kOsShareRead : kOsShareReadWrite,
                       OsCreation::kOpenExisting, kOsFlagRandomAccess);
  *out = osFile_;
  return osFile_ != nullptr ? kStatusOk : kStatusCannotOpen;
}

Status OpenLocalDataFile(LLFCB** out, const char* name, uint32_t request) {
  *out = nullptr;
  std::string path;
  if (name == nullptr || name[0] == '\0') {
    if ((request & kLocalOpenCreate) == 0) return kStatusNoNameNoCreate;
    // Only the name is made up here. The request is not changed, so the file is deleted on close
    // only if the caller asked for a temporary one.
    if (!makeTemporaryName(&path)) return kStatusCreateFailedOtherwise;
  } else {
    path = name;
  }
  path = fullPath(path);
  // Runs twice at most, because the second pass has no create bit and cannot ask for another. A
  // request of 0x218 becomes 0x10: layout and creation go, the wish for a message box stays.
  for (;;) {
    bool again = false;
    Status status = openOnce(out, path, request, &again);
    if (again) {
      request &= ~kCreationBits;
      continue;
    }
    if (status != kStatusOk && (request & kLocalOpenTellUser) != 0) tellCreationFailed(path);
    return status;
  }
}

void CloseLocalDataFile(LLFCB* file) {
  if (file == nullptr || (file->fileFlags2_ & kLocalFileClosed) != 0) return;
  (void)FlushLocalDataFile(file, true);
  // Must follow the flush, or changed blocks that exist only in the cache would be lost.
  CBDiscardFile(file);
  // Clears the in-use mark (reopening the OS file if need be), then closes.
  (void)CloseBlockFile(*file);
  file->fileFlags2_ |= kLocalFileClosed;
  file->path_.clear();
  file->path_.shrink_to_fit();
}

void DeleteLocalDataFile(LLFCB* file) {
  if (file == nullptr) return;
  CloseLocalDataFile(file);
  PrivateHeapDelete(file);
}

Status FlushLocalDataFile(LLFCB* file, bool keepOpen) {
  if (file == nullptr) return kStatusObjectMissing;
  Status first = kStatusOk;
  // The braced list makes all three calls, from left to right, before the loop looks at a status.
  // A failed header write therefore does not keep the cached blocks from being written, and the
  // loop merely picks the first failure.
  for (Status status : {WriteFileHeader(file), WriteMapDepth(file), CBFlush(file)}) {
    if (!succeeded(status) && first == kStatusOk) first = status;
  }
  if (!keepOpen && file->writtenSinceFlush_ && file->osFile_ != nullptr) {
    FlushIdle(*file);
    (void)file->releaseOsFile();
  }
  return first;
}

LLFCB* FindLocalDataFile(const char* name) {
  if (name == nullptr) return nullptr;
  const FileIdentity wanted = IdentifyPath(fullPath(name));
  for (PooledBlockFile* file = OpenFileListHead(); file != nullptr; file = file->next_) {
    // The role test is what makes the cast below valid, since the pool's list can hold block files
    // of other roles. Closed blocks are passed over because their name is gone.
    if (file->role_ != kLocalFileRole || (file->fileFlags2_ & kLocalFileClosed) != 0) continue;
    if (SameFile(IdentifyFile(file->osFile_, file->path_), wanted))
      return static_cast<LLFCB*>(file);
  }
  return nullptr;
}

bool LocalFileReadOnlyFallback(const LLFCB* file) {
  return file != nullptr && file->actuallyReadOnly_;
}

// Gives up the OS handle alone; the control block, its name and its cached blocks stay as they
// are.
Status CloseLocalFileHandle(LLFCB* file) {
  if (file == nullptr || file->osFile_ == nullptr) return kStatusOk;
  (void)OsFile::flush(file->osFile_);
  return file->releaseOsFile();
}

// The pointer leads into the control block's own string, so it must not be used after the file is
// closed or the block freed.
const char* LocalFileName(const LLFCB* file) { return file != nullptr ? file->path_.c_str() : ""; }

}  // namespace norvane
