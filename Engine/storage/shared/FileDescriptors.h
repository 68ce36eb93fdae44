#pragma once
// Numbered file descriptors as the engine log uses them, with the share
// modes of their opens (FileShare.h), and the rotation of a log file.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace norvane {

// Folders of the path created first; writing, created and emptied; others
// may read but not write; permission to read and write. -1 with errno.
int OpenLogFileNew(const char* path);
// Folders of the path created first; writing, created when missing, kept;
// others may read but not write.
int OpenLogFileExisting(const char* path);
// Reading only; others may read and write. The file must exist.
int OpenFileShared(const char* path);
// Reading and writing, created when missing; others may read but not write.
int OpenFileForUpdate(const char* path);

// The engine log's file: the folders of the path created first; writing,
// created when missing and emptied unless keep; others may read but not
// write; owner-only, also when an older run left it readable by others. It
// opens through OpenSharedDescriptor, which logs nothing: OpenOsFile logs
// its failures into the engine log, which would then write into itself
// while it is between files. -1 with errno.
int OpenEngineLogFile(const char* path, bool keep);
// A log's descriptor made owner-only (mode 0600), also when an older run
// left the file readable by others; a file another user owns is refused:
// the descriptor is closed and -1 returned with errno EACCES. -1 stays -1.
int RestrictLogDescriptor(int fd);

off_t SeekDescriptor(int fd, off_t offset, int whence);
int CloseDescriptor(int fd);
// All length bytes at the descriptor's position, which they move (the crash
// report writes to the log's descriptor after its lines); the bytes
// written, fewer with errno when a write fails.
size_t WriteDescriptor(int fd, const void* data, size_t length);
// Pushes the descriptor's written data to disk; 0, or -1 with errno.
int SyncDescriptor(int fd);
// The whole file from offset 0 into *bytes (macro files, read under their
// lock); false with errno when a read fails or the file is over 2 GiB.
bool ReadWholeDescriptor(int fd, std::string* bytes);
// Cuts or extends the file to size bytes; 0, or -1 with errno.
int TruncateDescriptor(int fd, std::uint64_t size);
// Removes an empty folder; 0, or -1 with errno.
int RemoveFolderRaw(const char* path);

// A log's backup name: the path with a final ".log" (any letter case)
// replaced by ".bak", else with ".bak" appended.
std::string LogBackupPath(const std::string& path);
// Renames the log file to its backup name; an existing backup is deleted
// first. 1 when the rename succeeded.
int RotateLogFile(const char* path);

}  // namespace norvane
