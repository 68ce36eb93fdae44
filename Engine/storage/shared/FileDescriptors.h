#pragma once
// Numbered file descriptors as the engine log uses them, with the share
// modes of their opens (FileShare.h), and the rotation of a log file.

#include <sys/types.h>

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

off_t SeekDescriptor(int fd, off_t offset, int whence);
int CloseDescriptor(int fd);

// A log's backup name: the path with a final ".log" (any letter case)
// replaced by ".bak", else with ".bak" appended.
std::string LogBackupPath(const std::string& path);
// Renames the log file to its backup name; an existing backup is deleted
// first. 1 when the rename succeeded.
int RotateLogFile(const char* path);

}  // namespace norvane
