#pragma once
// Local block files: the client's own block files on the local disk (the
// workspace file, the record windows' temporary work files). They have the
// sector format of the engine's database-family files and are read and
// written by the same shared block-file routines (items, free-space map,
// header, record slots, large objects); only the page cache is the
// client's (LocalPageCache.h).
//
// An open local file is an LLFCB in the shared pool of open block files
// (HandlePool.h), so FreeOneHandle closes the least recently used one's OS
// file (unless it is marked kFileFlags2NeverClose) and the next access
// reopens it. Two names are one local file when they lead to the same file
// (device and inode); names that differ only in case are two files.
//
// Share modes: a read-only request opens for reading and refuses other
// writers; any other opens for reading and writing and refuses nothing. A
// new file is created refusing everything, then reopened like that.
//
// REQUIRES: the UI thread; nothing is locked.

#include <cstdint>

#include "Engine/storage/shared/HandlePool.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

// Open request flags.
inline constexpr uint32_t kLocalOpenReadOnly = 0x1;
inline constexpr uint32_t kLocalOpenTemporary = 0x4;  // deleted on close
inline constexpr uint32_t kLocalOpenCreate = 0x8;     // required without a name
inline constexpr uint32_t kLocalOpenTellUser = 0x10;  // message box when the open fails
inline constexpr uint32_t kLocalOpenLayoutShift = 8;  // bits 8 to 10: layout of a new file
inline constexpr uint32_t kLocalOpenLayoutMask = 0x700;

// State flags (BlockFile::fileFlags2_) beside kFileFlags2NeverClose and
// kFileFlags2DiskFull.
inline constexpr uint32_t kLocalFileClosed = 0x100;

// The pool role of local files.
inline constexpr int32_t kLocalFileRole = 2;
// The stored file kind of a new local file (header byte 197).
inline constexpr uint8_t kLocalFileKind = 3;
// Statuses of this layer beside the block layer's.
inline constexpr Status kStatusNoNameNoCreate{25};

// Prefix and folders of temporary local files: [Files] "WorkDirectory" of
// the private ini file, else $TMPDIR, else /tmp. Made exclusively, mode
// 0600, named "qvx" + four hex digits + ".tmp".
inline constexpr const char* kTemporaryPrefix = "qvx";

class LLFCB : public PooledBlockFile {
 public:
  // Opens the OS file when it is closed, in the share mode of the request;
  // 11 when that fails. Stamps the file with the use clock first.
  [[nodiscard]] Status acquireOsFile(OsFile** out) override;

  uint32_t useCount_ = 0;  // openers sharing this block (informational)
};

// Opens (or creates) a local file: see the file comment. 25 for no name
// without kLocalOpenCreate, 15 when no temporary name or file can be made,
// 255 out of memory, 11 the file cannot be opened, 18 not a block file;
// after a failure nothing is left open. A name already open returns that
// control block with its use count raised (upgraded to read-write when the
// new request is not read-only).
[[nodiscard]] Status OpenLocalDataFile(LLFCB** out, const char* name, uint32_t request);
// Nothing for null or a closed block; else marks it closed, flushes it,
// drops its cached blocks, closes the OS file, deletes a temporary file
// and forgets the name. The block stays allocated: free it with
// DeleteLocalDataFile.
void CloseLocalDataFile(LLFCB* file);
// Closes (when still open) and frees the control block.
void DeleteLocalDataFile(LLFCB* file);
// Writes the header, the map depth and every dirty cached block of the
// file; unless keepOpen, closes the OS file when anything was written
// since it was opened. 600 counts as success; the first failure is
// returned.
[[nodiscard]] Status FlushLocalDataFile(LLFCB* file, bool keepOpen);
// The open local file that the name leads to, or null.
LLFCB* FindLocalDataFile(const char* name);
// True while writes are refused because the file was found read-only.
bool LocalFileReadOnlyFallback(const LLFCB* file);
// Flushes and closes the OS file of the block when it is open (the next
// access reopens it through the pool); 0, or 12 when the close fails. The
// handle counts as closed either way.
[[nodiscard]] Status CloseLocalFileHandle(LLFCB* file);
// The file's name; empty for null or a closed block.
const char* LocalFileName(const LLFCB* file);

}  // namespace norvane
