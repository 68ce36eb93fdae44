#include "Engine/storage/shared/FileOpening.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileIdentity.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/PathRoutines.h"

namespace norvane {

namespace {

// How a failed open is handled.
enum class OpenFailure { kNotFound, kAccessDenied, kTooManyFiles, kOther };

OpenFailure classify(OsError error) {
  switch (error) {
    case kOsErrorFileNotFound:
    case kOsErrorPathNotFound:
      return OpenFailure::kNotFound;
    case kOsErrorAccessDenied:
    case kOsErrorSharingViolation:
    case kOsErrorLockViolation:
      return OpenFailure::kAccessDenied;
    case kOsErrorTooManyOpenFiles:
      return OpenFailure::kTooManyFiles;
    default:
      return OpenFailure::kOther;
  }
}

// C error number of the access-denied class in the log lines.
constexpr int kErrnoAccessDenied = EACCES;

Status copyPath(PooledBlockFile& file, const std::string& path) {
  try {
    file.path_ = path;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

// Header byte 252 as it is on disk gives inUseAtOpen_. While this process
// has set the mark itself, the byte shows that mark and not the state the
// file was found in, so the value of the first opening stays.
void readInUseByte(PooledBlockFile& file) {
  if (file.inUseMark_ != 0) return;
  file.osFile_->position_ = kInUseByteFileOffset;
  uint8_t byte = 0;
  if (FileReadAt(file.osFile_, &byte, 1) == 1) {
    file.inUseAtOpen_ = (byte & kHeaderStatusInUse) != 0 ? 1 : 0;
  }
}

// Starts the file anew for an opening: no OS file, empty block state.
Status beginOpening(PooledBlockFile& file, const std::string& path) {
  (void)file.releaseOsFile();
  file.resetBlockState();
  return copyPath(file, path);
}

}  // namespace

Status OpenBlockFile(PooledBlockFile& file, const std::string& path, int32_t role,
                     uint32_t openFlags) {
  Status status = beginOpening(file, path);
  if (status != kStatusOk) return status;
  file.role_ = role;
  file.openFlags_ = openFlags;
  return CFixOpenP(file);
}

namespace {

// Creates the file with create(name), freeing a handle and trying again
// when too many files are open.
Status createWith(PooledBlockFile& file, const std::string& path, OsFile* (*create)(const char*)) {
  Status status = beginOpening(file, path);
  if (status != kStatusOk) return status;
  file.role_ = -1;
  file.openFlags_ = 0;
  // Marked only once created: closing a file that failed to open must not
  // delete somebody else's file of that name.
  file.deleteOnClose_ = false;
  const char* name = file.path_.c_str();
  for (;;) {
    file.lastUse_ = UseClockStamp();
    file.osFile_ = create(name);
    if (file.osFile_ != nullptr) return kStatusOk;
    switch (classify(OsLastError())) {
      case OpenFailure::kNotFound:
      case OpenFailure::kAccessDenied:
        return kStatusCannotCreate;
      case OpenFailure::kTooManyFiles:
        EngineLogPrintf(1, 0, "Cannot create \"%s\": too many handles", name);
        if (FreeOneHandle() == 0) return kStatusCannotOpen;
        EngineLogPrintf(1, 0, "Trying to create again.");
        break;
      case OpenFailure::kOther:
        return kStatusCreateFailedOtherwise;
    }
  }
}

// Databases and format files hold password digests and, unless enciphered,
// the records: only their owner may read them.
constexpr uint32_t kCreatedFileFlags = kOsFlagRandomAccess | kOsFlagOwnerOnly;

OsFile* openOrCreate(const char* name) {
  return OpenOsFile(name, kOsAccessReadWrite, kOsShareNone, OsCreation::kOpenAlways,
                    kCreatedFileFlags);
}

// Nameless where the file system allows it; by name where it does not.
OsFile* createUnnamed(const char* name) {
  OsFile* os = CreateUnnamedOsFile(name);
  if (os == nullptr && errno == EOPNOTSUPP) {
    return OpenOsFile(name, kOsAccessReadWrite, kOsShareNone, OsCreation::kCreateNew,
                      kCreatedFileFlags);
  }
  return os;
}

}  // namespace

Status CreateBlockFile(PooledBlockFile& file, const std::string& path, bool deleteOnClose) {
  Status status = createWith(file, path, openOrCreate);
  if (status != kStatusOk) return status;
  file.deleteOnClose_ = deleteOnClose;
  return copyPath(file, GetActualFileName(file.path_));
}

Status CreateUnnamedBlockFile(PooledBlockFile& file, const std::string& path) {
  Status status = createWith(file, path, createUnnamed);
  if (status != kStatusOk) return status;
  struct stat st;
  // Created by name after all: it is named already.
  file.nameless_ = OsStat(SkipUtf8Mark(file.path_.c_str()), &st) != 0 ||
                   !SameFile(IdentifyFile(file.osFile_, file.path_), IdentifyPath(file.path_));
  return kStatusOk;
}

Status NameCreatedBlockFile(PooledBlockFile& file, bool deleteOnClose) {
  if (file.nameless_) {
    if (file.osFile_ == nullptr) return kStatusCreateFailedOtherwise;
    if (NameOsFile(file.osFile_, file.path_.c_str()) != 0) {
      if (errno == EEXIST) return kStatusExistsExclusive;
      return classify(OsLastError()) == OpenFailure::kOther ? kStatusCreateFailedOtherwise
                                                            : kStatusCannotCreate;
    }
    file.nameless_ = false;
  }
  file.deleteOnClose_ = deleteOnClose;
  return copyPath(file, GetActualFileName(file.path_));
}

Status CFixOpenP(PooledBlockFile& file) {
  if (file.osFile_ != nullptr) return kStatusOk;
  // No name reopens a file that has none yet.
  if (file.nameless_) return kStatusCannotOpen;
  const char* name = file.path_.c_str();
  for (;;) {
    file.lastUse_ = UseClockStamp();
    file.osFile_ = file.readOnly() ? OpenOsFileReadOnly(name) : OpenOsFileExisting(name);
    if (file.osFile_ != nullptr) break;
    int errnoValue = errno;
    switch (classify(OsLastError())) {
      case OpenFailure::kNotFound:
        return kStatusFileNotFound;
      case OpenFailure::kAccessDenied:
        if (file.actuallyReadOnly_) {
          EngineLogPrintf(1, 0, "CFixOpenP(\"%s\"): errno=%d", name, kErrnoAccessDenied);
          return kStatusCannotOpen;
        }
        file.actuallyReadOnly_ = true;
        break;
      case OpenFailure::kTooManyFiles:
        EngineLogPrintf(1, 0, "Cannot open \"%s\": too many handles", name);
        if (FreeOneHandle() == 0) {
          EngineLogPrintf(1, 0, "CFixOpenP(\"%s\"): error EMFILE", name);
          return kStatusCannotOpen;
        }
        EngineLogPrintf(1, 0, "Trying to open again.");
        break;
      case OpenFailure::kOther:
        EngineLogPrintf(1, 0, "CFixOpenP(\"%s\"): errno=%d", name, errnoValue);
        return kStatusCannotOpen;
    }
  }
  readInUseByte(file);
  return kStatusOk;
}

Status GetOsFile(PooledBlockFile& file, OsFile** out) {
  Status status = CFixOpenP(file);
  *out = file.osFile_;
  return status;
}

Status FileLength(PooledBlockFile& file, uint64_t* length) {
  OsFile* os = nullptr;
  Status status = GetOsFile(file, &os);
  if (status != kStatusOk) return status;
  *length = os->logicalLength_;
  return *length == UINT64_MAX ? kStatusNoFileLength : kStatusOk;
}

Status ReleaseOsFile(PooledBlockFile& file) { return file.releaseOsFile(); }

void ResetBlockState(PooledBlockFile& file) { file.resetBlockState(); }

}  // namespace norvane
