/*
 * Links pooled block files into one process-wide list and gives up an OS file when descriptors run
 * short. Construction adds a file and destruction removes it, while lookup by path and the choice
 * of a file to close walk the same next_ chain. A file whose OS file was closed stays in the list.
 */
#include "Engine/storage/shared/HandlePool.h"

#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileIdentity.h"
#include "Engine/storage/shared/FileOpening.h"
#include "Engine/storage/shared/ImageFile.h"

namespace norvane {

namespace {

PooledBlockFile* listHead = nullptr;

PooledBlockFile* leastRecentlyUsedOpenFile() {
  uint32_t now = UseClockStamp();
  PooledBlockFile* oldest = nullptr;
  int32_t oldestAge = 0;
  for (PooledBlockFile* file = listHead; file != nullptr; file = file->next_) {
    if (file->osFile_ == nullptr || file->nameless_) continue;
    if ((file->fileFlags2_ & kFileFlags2NeverClose) != 0) continue;
    // The subtraction wraps as unsigned, so ages survive the clock passing zero: now 3 and
    // lastUse_ 0xFFFFFFFE give 5. A stamp ahead of the clock turns negative and cannot beat the
    // starting oldestAge of 0.
    int32_t age = static_cast<int32_t>(now - file->lastUse_);
    if (age > oldestAge) {
      oldest = file;
      oldestAge = age;
    }
  }
  return oldest;
}

}  // namespace

PooledBlockFile::PooledBlockFile() {
  next_ = listHead;
  listHead = this;
}

PooledBlockFile::~PooledBlockFile() {
  // link addresses the pointer that leads to each file, so the head is unlinked like later
  // entries.
  for (PooledBlockFile** link = &listHead; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  (void)releaseOsFile();
}

Status PooledBlockFile::acquireOsFile(OsFile** out) { return GetOsFile(*this, out); }

void PooledBlockFile::resetBlockState() {
  inUseAtOpen_ = 0;
  inUseMark_ = 0;
  header_ = FileHeaderCopy{};
  dropFitFloors();
  writtenSinceFlush_ = false;
  sectorCount_ = 0;
  sectorCountValid_ = false;
  nameless_ = false;
}

PooledBlockFile* OpenFileListHead() { return listHead; }

PooledBlockFile* FindOpenBlockFile(const std::string& path) {
  FileIdentity wanted = IdentifyPath(path);
  for (PooledBlockFile* file = listHead; file != nullptr; file = file->next_) {
    if (SameFile(IdentifyFile(file->osFile_, file->path_), wanted)) return file;
  }
  return nullptr;
}

int FreeOneHandle() {
  PooledBlockFile* file = leastRecentlyUsedOpenFile();
  if (file == nullptr) return 0;
  // A database's image file goes first: the database itself stays open.
  if (file->imageFile_ != nullptr && CloseImageOs(file->imageFile_) == 1) {
    EngineLogPrintf(1, 0, "FreeOneHandle: closing FIM of \"%s\"", file->path_.c_str());
    return 1;
  }
  // Also reached when CloseImageOs closed nothing, as with an image file whose OS file is already
  // closed.
  EngineLogPrintf(1, 0, "FreeOneHandle: closing \"%s\"", file->path_.c_str());
  (void)ReleaseOsFile(*file);
  return 1;
}

}  // namespace norvane
