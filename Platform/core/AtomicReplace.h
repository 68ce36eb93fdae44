#pragma once
// Whole-file replacement that several processes can share: a writer takes
// the exclusive lock on "<file>.lock", re-reads the file, writes its new
// content to a temporary file beside it, flushes it and renames it over the
// old one. Readers need no lock: a rename is atomic, so they always see one
// whole version. Results are errno values (0 for success).

#include <sys/types.h>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace norvane {

// Tells whether the file at a path is still the version a reader has seen.
struct FileVersion {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;

  bool operator==(const FileVersion&) const = default;
};

// The exclusive update lock of one file, held from construction until
// destruction. Each object has its own open file description, so threads of
// one process exclude each other as processes do.
class FileUpdateLock {
 public:
  explicit FileUpdateLock(const std::string& path);
  ~FileUpdateLock();
  FileUpdateLock(const FileUpdateLock&) = delete;
  FileUpdateLock& operator=(const FileUpdateLock&) = delete;

  // 0 when the lock is held, else the errno of the failure.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// The identity of the file now at path; a missing file gives exists = false
// and result 0.
[[nodiscard]] int StatFileIdentity(const std::string& path, FileVersion* identity);

// Reads a whole file of at most maxBytes (EFBIG when longer). A missing file
// gives ENOENT. The identity is that of the file actually read. With
// heldFd the descriptor stays open and is handed to the caller: while it is
// held the inode cannot be reused by a later version, so an equal identity
// really means the same version.
[[nodiscard]] int ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string* bytes,
                                FileVersion* identity, int* heldFd = nullptr);

// Opens the file at path and hands its descriptor and identity to the caller
// (see ReadWholeFile for why a reader holds it).
[[nodiscard]] int HoldFile(const std::string& path, FileVersion* identity, int* heldFd);

// Replaces the file at path by one holding bytes, with the given mode, and
// flushes file and folder. On failure the old file is unchanged.
[[nodiscard]] int ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                        mode_t mode);

// Makes a folder and its missing parents with the given mode.
[[nodiscard]] int MakeFolders(const std::string& path, mode_t mode);

// Creates the file at path afresh (an existing one is emptied) for writing,
// readable and writable by its owner only (0600, also when it was there with
// a wider mode). A link in the last place, or anything but a regular file
// of this user there, is refused. The descriptor, or -1 with errno set.
int CreateOwnerOnlyFile(const std::string& path);

// A new empty file of the owner's only (0600) in $TMPDIR (else /tmp), its
// name starting with prefix; its path, or "" with errno set.
std::string MakeOwnerOnlyTempFile(const char* prefix);

}  // namespace norvane
