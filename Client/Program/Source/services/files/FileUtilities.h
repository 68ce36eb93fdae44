#pragma once
// File handles, paths and extensions that the local files, the trace log and
// the client's file commands share. A file handle is a descriptor (-1 when
// invalid). Path helpers work in place on the caller's buffer of
// kPathBufferSize characters; '/' and '\' both count as separators.

#include <cstddef>
#include <cstdint>

#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsFile.h"

namespace norvane {

inline constexpr std::size_t kPathBufferSize = 260;
inline constexpr int kInvalidFileHandle = -1;

// Statuses of the file helpers.
inline constexpr int kFileStatusOk = 0;
inline constexpr int kFileStatusReadError = 2;
inline constexpr int kFileStatusWriteError = 5;
inline constexpr int kFileStatusEndOfFile = 14;

// Opens a file that must be a disk file. Anything else (a FIFO, a terminal,
// a device) is closed again and -1 returned with the OS error
// kOsErrorAccessDenied; a failed open passes its error through. access and
// sharing as FileShare.h, flags as OsFile.h (sequential and random-access
// advice).
int CreateDiskFile(const char* name, std::uint32_t access, std::uint32_t sharing,
                   OsCreation creation, std::uint32_t flags);

// Reads up to count bytes; returns the count read. status: 0, 14 when
// nothing was read (end of file), 2 on error.
std::uint32_t ReadFileBytes(int handle, void* buffer, std::uint32_t count, int* status);
// Writes count bytes; returns the count written. status: 0, or 5 on error.
std::uint32_t WriteFileBytes(int handle, const void* buffer, std::uint32_t count, int* status);
// Moves to length from the start and ends the file there; false on error.
bool SetFileLength(int handle, std::uint64_t length);
// The file's length, with the file position left at the start; -1 on error.
std::int64_t GetFileLength(int handle);
// Moves the file position to position from the start; false on error.
bool SetFilePosition(int handle, std::uint64_t position);

// True when the path is at least 8 characters long and starts with
// "NORVANE:" in any case: a database named through the program's moniker.
bool IsVirtualFolderPath(const char* path);
// Unless virtual, replaces the path by its full path (absolute, "." and ".."
// resolved); unchanged when the result would not fit the buffer.
void MakeFullPath(char* path);
// Replaces what follows the last '/', ':' or '\' (one at the very start
// does not count) by name, within the buffer; unchanged when there is none.
void ReplaceFileName(char* path, const char* name);
// Cuts a three-letter extension off (when the fourth character from the end
// is '.'); returns the file name behind the last '/' or '\'.
char* FileTitleOf(char* path);

// The database extensions by index.
inline constexpr int kDatabaseExtensionData = 0;    // "fil"
inline constexpr int kDatabaseExtensionFormat = 1;  // "fmt"
inline constexpr int kDatabaseExtensionFamily = 2;  // "frm"

// Trims blanks at both ends, removes the extension (from the last '.'
// behind the last separator) and appends '.' and the extension. Returns 1,
// or 0 (appending nothing) when nothing is left before the extension.
int SetDatabaseExtension(char* path, int which);
int SetDatabaseExtension(char* path, const char* extension);
// True when the path is longer than 3 characters and ends in "fil", "fmt"
// or "frm" in any case (the dot is not tested).
bool HasDatabaseExtension(const char* path);
// The text after the last '.' behind the last '/', ':' or '\', or the
// terminator when there is none.
const char* ExtensionOf(const char* path);

// The packed local date and time (PackedDate.h) of the first call of each,
// kept for the process.
std::uint32_t GetCachedDate();
std::uint32_t GetCachedTime();

}  // namespace norvane
