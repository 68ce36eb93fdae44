#pragma once
// The positioned write that every file write of the OS routines goes
// through, and a fault that tests put in its place: fail the Nth write with
// a chosen error (ENOSPC by default), optionally after writing part of it,
// the way a disk fills up. The opens and the file-status reads of the OS
// routines (and of the file identities built on them) likewise go through
// OsOpen, OsStat and OsFileStat, which a test can make fail.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace norvane {

using OsWriteFunction = ssize_t (*)(int fd, const void* data, size_t count, off_t offset);

// Installs the write function (null: pwrite); answers the previous one.
OsWriteFunction SetOsWriteFunction(OsWriteFunction write);

// A write through the installed function.
ssize_t OsPositionedWrite(int fd, const void* data, size_t count, off_t offset);

// While it lives, the failAt-th write from now (1 the next one) and every
// later one fail with error; when shortBytes >= 0 the failAt-th write first
// writes that many bytes and answers them, as a filling disk does, and the
// writes after it fail. REQUIRES: one at a time; no other thread writes
// through the OS routines meanwhile.
class ScopedWriteFault {
 public:
  explicit ScopedWriteFault(int failAt, int error = ENOSPC, int64_t shortBytes = -1);
  ~ScopedWriteFault();
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;

  // Writes attempted since the fault was installed.
  int writesSeen() const;

 private:
  OsWriteFunction previous_;
};

// The calls a ScopedCallFault can fail.
enum class OsCall { kOpen, kStat, kFileStat };

// open(2), stat(2) and fstat(2), each through its fault when one is
// installed: -1 with errno on failure.
int OsOpen(const char* path, int flags, mode_t mode);
int OsStat(const char* path, struct stat* st);
int OsFileStat(int fd, struct stat* st);

// While it lives, calls of one kind fail with error: the failAt-th from now
// (1 the next one) and the failures - 1 after it (failures < 0: every later
// one); the others are made. REQUIRES: one per kind at a time; no other
// thread makes such calls meanwhile.
class ScopedCallFault {
 public:
  explicit ScopedCallFault(OsCall call, int failAt, int error = EIO, int failures = -1);
  ~ScopedCallFault();
  ScopedCallFault(const ScopedCallFault&) = delete;
  ScopedCallFault& operator=(const ScopedCallFault&) = delete;

  // Calls of the kind attempted since the fault was installed.
  int callsSeen() const;

 private:
  OsCall call_;
};

}  // namespace norvane
