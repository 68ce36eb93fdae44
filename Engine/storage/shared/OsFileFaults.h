#pragma once
// The positioned write that every file write of the OS routines goes
// through, and a fault that tests put in its place: fail the Nth write with
// a chosen error (ENOSPC by default), optionally after writing part of it,
// the way a disk fills up.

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

}  // namespace norvane
