#pragma once
// The error log: an older log beside the trace log that receives reports of
// block buffers altered where they must not be. Its path is [Files]
// "NORVANE.LOG" of the private ini file, else NORVANE.LOG in the user's
// configuration folder. It is opened on its first line, which the header of
// the run precedes, and stays open until the process ends; when it can be
// neither opened nor created every later line is dropped without another
// attempt.
//
// The DOS-mode opens take the open modes of old file calls: access bits
// 0-1 (0 read, 1 write, 2 or 3 read and write) and share bits 4-6 (0x20
// others may read, 0x30 others may write, 0x40 both, anything else
// neither), enforced with the shared share modes (FileShare.h).
//
// REQUIRES: the UI thread.

#include <cstdint>

namespace norvane {

inline constexpr int kDosOpenFailed = 10;
inline constexpr int kDosCreateFailed = 13;

// The error log's path into buffer (cut to size - 1 bytes).
void GetErrorLogPath(char* buffer, std::uint32_t size);
// 1 when the log is open (opening it on the first call), else 0.
int OpenErrorLog();
// The text and CR LF, when the log is open.
void WriteErrorLogLine(const char* text);

// An existing file; -1 and *status 10 on failure, else *status 0 (status
// may be null).
int OpenFileDosMode(const char* path, int access, int share, int* status);
// A new or emptied file: with [Testing] "Recreate Workspace" (read once,
// default 1) at 1 the file is created anew, at 0 an existing one is opened
// and cut to length 0. -1 and *status 13 on failure, else *status 0.
int CreateFileDosMode(const char* path, int access, int share, int* status);

}  // namespace norvane
