#pragma once
// Share modes, the gate lock and renames that must not replace, over POSIX.
//
// A share mode says what an opener does (read, write) and what it lets later
// openers do. Each open file description marks its access and its refusals
// with shared OFD locks on bytes far beyond any file data; an opener whose
// access another holder refuses, or who refuses an access another holder
// has, is turned away with the sharing-violation error (C error EACCES, the
// access-denied class). OFD locks conflict between open file descriptions,
// so a second open in the same process is refused like another process.
// The marks go away when the last descriptor of the description closes.

#include <cstdint>

namespace norvane {

// What an opener does.
inline constexpr uint32_t kOsAccessRead = 1;
inline constexpr uint32_t kOsAccessWrite = 2;
inline constexpr uint32_t kOsAccessReadWrite = kOsAccessRead | kOsAccessWrite;

// What an opener lets others do while it has the file open.
inline constexpr uint32_t kOsShareNone = 0;
inline constexpr uint32_t kOsShareRead = 1;
inline constexpr uint32_t kOsShareWrite = 2;
inline constexpr uint32_t kOsShareReadWrite = kOsShareRead | kOsShareWrite;

// Marks fd's access and refusals; false (OS error 32, errno EACCES) when
// another open of the file conflicts, or with the lock call's error.
// fd must be open for reading.
bool AcquireShareMode(int fd, uint32_t access, uint32_t sharing);

// The exclusive gate lock that serialises cooperating readers and writers
// of a file (macro files); waits until granted. Works on read-only
// descriptors. 0, or -1 with errno.
int LockFileGate(int fd);
int UnlockFileGate(int fd);

// The lock of the one byte at offset 0x7FFFFFFF that serialises the
// clients' readers and writers of a macro file, an open file description
// lock, so two descriptors in one process exclude each other as two
// processes do: exclusive on a descriptor open for writing, shared on a
// read-only one (which cannot hold an exclusive one), so a reader still
// waits for any writer. Waits until granted. 0, or -1 with errno.
int LockMacroByte(int fd);
int UnlockMacroByte(int fd);

// rename() that fails with EEXIST instead of replacing an existing target.
// 0, or -1 with errno.
int RenameNoReplace(const char* oldPath, const char* newPath);

}  // namespace norvane
