#pragma once
// The OS file object through which every block file is read and written:
// 64-bit positioned transfers, a logical length that callers raise as they
// extend the file, the physical length on disk, and the cut-back to the
// logical length on close. Every open OsFile is in one process-wide list,
// newest first, which the flush round walks.
//
// REQUIRES: one thread uses a given OsFile at a time; the list is walked on
// the thread that opens and closes files.

#include <cstdint>
#include <string>

namespace norvane {

// How an open treats a file that exists or does not (numbered as the log
// line of a failed open prints them).
enum class OsCreation : uint32_t {
  kCreateNew = 1,         // fails when the file exists
  kCreateAlways = 2,      // creates, or empties an existing file
  kOpenExisting = 3,      // fails when the file does not exist
  kOpenAlways = 4,        // opens, or creates
  kTruncateExisting = 5,  // must exist; emptied
};

// Open flags.
inline constexpr uint32_t kOsFlagRandomAccess = 0x1;
inline constexpr uint32_t kOsFlagSequentialScan = 0x2;
inline constexpr uint32_t kOsFlagTemporary = 0x4;
inline constexpr uint32_t kOsFlagDeleteOnClose = 0x8;
// A file this open creates is readable and writable by its owner only.
inline constexpr uint32_t kOsFlagOwnerOnly = 0x10;

class OsFile {
 public:
  int handle_ = -1;
  bool writable_ = false;
  uint64_t position_ = 0;        // where the next transfer starts
  uint64_t logicalLength_ = 0;   // the length the file is meant to have
  uint64_t physicalLength_ = 0;  // the length on disk
  OsFile* next_ = nullptr;       // the next open file of the process
  bool used_ = false;            // a transfer happened since the flush round
  bool dirty_ = false;           // written since the flush round

  // Sets the end of the file at length without moving position; growth
  // reserves the space, so a full disk fails here rather than in a later
  // write. Both lengths become length. 1, or 0 with errno.
  static int setLength(OsFile* file, uint64_t length);

  // Cuts the file back to its logical length when the physical one is
  // longer, closes it and frees the object (also when the close fails).
  // 0, or -1 with errno (EBADF for null).
  static int close(OsFile* file);

  // 0 for an object, -1 with errno EBADF for null.
  static int check(const OsFile* file);

  // Pushes the file's written data to disk, logging "Flushing"/"Flushed".
  // 0, or -1 with errno.
  static int flush(OsFile* file);
  // The same without the log lines: the ordering barrier of the in-use
  // mark, which is no flush of the file's content.
  static int syncData(OsFile* file);

  // Last-write time in seconds since 1970 (UTC); 0 when it cannot be read.
  static int64_t modifiedTime(const OsFile* file);

  // Sets the access and last-write times (Linux keeps no settable creation
  // time). 0, or -1 with errno.
  static int setTimes(OsFile* file, int64_t seconds);

  // Overwrites the file up to its logical length with 'w' bytes in pieces
  // of bufferSize (buffer is the caller's scratch space), marking the file
  // used and dirty before each piece; write failures do not stop it. Then
  // closes the file; the answer is that of close().
  static int wipe(OsFile* file, void* buffer, uint32_t bufferSize);

  // The newest open file; follow next_ for the others.
  static OsFile* listHead();

 private:
  friend OsFile* OpenOsFile(const char*, uint32_t, uint32_t, OsCreation, uint32_t);
  std::string deleteOnClose_;  // path to remove on close, when asked
};

// Opens the file with access and sharing (FileShare.h) and creates its
// object; null on failure with errno and the OS error set (a share-mode
// refusal: EACCES, OS error 32). A name that begins with the UTF-8 mark
// EF BB BF names the file spelled by the rest.
OsFile* OpenOsFile(const char* name, uint32_t access, uint32_t sharing, OsCreation creation,
                   uint32_t flags);

// The descriptor behind OpenOsFile, for callers that keep a bare
// descriptor (log files, macro files): opened, a regular file, its share
// mode granted, and only then emptied when creation asks for it. -1 with
// errno and the OS error set. A file it creates gets mode 0600 when
// ownerOnly, else 0666 less the umask.
int OpenSharedDescriptor(const char* name, uint32_t access, uint32_t sharing, OsCreation creation,
                         bool ownerOnly = false);

// Reading and writing, no sharing; a new file when createNew, else opened
// or created.
OsFile* OpenOsFileReadWrite(const char* name, bool createNew);
// Reading and writing, no sharing; the file must exist.
OsFile* OpenOsFileExisting(const char* name);
// Reading only, shared for reading; the file must exist.
OsFile* OpenOsFileReadOnly(const char* name);
// A new nameless file in the temporary folder (TMPDIR), reading and
// writing; it is gone when closed.
OsFile* CreateTempOsFile();

// A new file without a name yet in the folder that name lies in, for
// reading and writing, no sharing: a file that is being created gets its
// name only once its contents are on disk (NameOsFile), so that no crash
// leaves a name on a file that holds less. Null with errno and the OS
// error set; errno EOPNOTSUPP when the folder's file system cannot make
// such a file (the caller then creates the file by name). Mode 0600: only
// databases and format files are created this way.
OsFile* CreateUnnamedOsFile(const char* name);
// Pushes the unnamed file's data to disk, then gives it the name and makes
// the name itself durable. Never replaces: EEXIST when the name exists.
// 0, or -1 with errno and the OS error set.
int NameOsFile(OsFile* file, const char* name);
// Gives a file a new name, replacing a file of that name; 0, or -1 with
// errno and the OS error set.
int OsRenameFile(const char* from, const char* to);
// Removes a file's name; 0, or -1 with errno and the OS error set.
int OsRemoveFile(const char* path);

// Transfer count bytes at the file's position and advance it by the bytes
// transferred; the answer is that number (a read stops early at the end of
// the file), or -1 with errno. A write answers count or -1: a write that
// stops short (a full disk: ENOSPC) is a failure and moves nothing.
int64_t FileReadAt(OsFile* file, void* buffer, uint32_t count);
int64_t FileWriteAt(OsFile* file, const void* buffer, uint32_t count);

// Writes all count bytes at offset through the installed write function
// (OsFileFaults.h). The bytes written, which is count unless errno says why.
int64_t WriteAllAt(int fd, const void* data, uint64_t count, uint64_t offset);

// The name without a leading UTF-8 mark.
const char* SkipUtf8Mark(const char* name);

// Last-write time of a named file in seconds since 1970; 0 when missing.
int64_t FileTimeOfPath(const char* path);
// Sets the access and modification times of a named file; 0 or -1.
int SetFileTimesByPath(const char* path, int64_t seconds);

}  // namespace norvane
