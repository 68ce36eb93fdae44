#pragma once
// The handle pool: every block file that stands for an open database-family
// file is a PooledBlockFile, kept in one process-wide list of open files
// (newest first). Such a file opens its OS file only when a sector is read
// or written (FileOpening.h); when the OS refuses a further open because
// too many files are open, FreeOneHandle closes the OS file of the least
// recently used one, which reopens on its next access.
//
// REQUIRES: the engine's window thread only; nothing here is locked.

#include <cstdint>
#include <string>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

struct ImageFile;

class PooledBlockFile : public BlockFile {
 public:
  // Puts the file at the head of the list of open files.
  PooledBlockFile();
  // Takes the file out of the list and closes its OS file when still open.
  // The image file's use is its owner's to give back.
  ~PooledBlockFile() override;

  // The OS file, reopened through the pool when closed (GetOsFile).
  Status acquireOsFile(OsFile** out) override;
  // Clears the block state for a new opening: the in-use state, the header
  // and map-depth copy, writtenSinceFlush_ and the known length. A derived
  // file clears its own state (information item, baseset) and calls this.
  virtual void resetBlockState();

  int32_t role_ = -1;                // 0 database, 1 format file, -1 probe
  ImageFile* imageFile_ = nullptr;   // the database's image file, one use held
  PooledBlockFile* next_ = nullptr;  // the next (older) open file
};

// The newest open file; follow next_ for the others.
PooledBlockFile* OpenFileListHead();

// The open file that is the file path names (same device and inode, or the
// same canonical path while neither exists), newest first; null when none.
// Names compare exactly: "a.fil" and "A.fil" are two files.
PooledBlockFile* FindOpenBlockFile(const std::string& path);

// Closes one OS file to make room for another open: of the open files
// whose OS file is open and which are not marked kFileFlags2NeverClose,
// the one unused for longest (use clock − lastUse_ as a signed 32-bit
// number, greatest and above 0; the first in the list on equal ages). When
// that file's image file is open, the image file is closed instead. 1 when
// an OS file was closed, 0 when none could be.
int FreeOneHandle();

}  // namespace norvane
