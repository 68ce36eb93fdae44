/*
 * Routes writes, opens and status reads through replaceable faults. Writes go through one
 * swappable function pointer, where null stands for pwrite; a ScopedWriteFault fills the shared
 * fault state and then installs faultyWrite, which counts attempts against it. Opens and status
 * reads ask failsNow first, which looks up the CallFault of that kind and lets the call through
 * when none is installed.
 */
#include "Engine/storage/shared/OsFileFaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace norvane {

namespace {

std::atomic<OsWriteFunction> writeFunction{nullptr};

struct FaultState {
  int failAt = 0;
  int error = 0;
  int64_t shortBytes = -1;
  std::atomic<int> seen{0};
};
FaultState fault;

// With failAt 2 and shortBytes 3, three writes of 10 bytes answer 10, 3 and -1. When the failAt-th
// write asks for no more than shortBytes, it fails outright with error.
ssize_t faultyWrite(int fd, const void* data, size_t count, off_t offset) {
  int n = ++fault.seen;
  if (n < fault.failAt) return pwrite(fd, data, count, offset);
  if (n == fault.failAt && fault.shortBytes >= 0 &&
      static_cast<uint64_t>(fault.shortBytes) < count) {
    return pwrite(fd, data, static_cast<size_t>(fault.shortBytes), offset);
  }
  errno = fault.error;
  return -1;
}

}  // namespace

OsWriteFunction SetOsWriteFunction(OsWriteFunction write) { return writeFunction.exchange(write); }

ssize_t OsPositionedWrite(int fd, const void* data, size_t count, off_t offset) {
  OsWriteFunction write = writeFunction.load();
  if (write == nullptr) return pwrite(fd, data, count, offset);
  return write(fd, data, count, offset);
}

ScopedWriteFault::ScopedWriteFault(int failAt, int error, int64_t shortBytes) {
  fault.failAt = failAt;
  fault.error = error;
  fault.shortBytes = shortBytes;
  fault.seen = 0;
  previous_ = SetOsWriteFunction(faultyWrite);
}

ScopedWriteFault::~ScopedWriteFault() { SetOsWriteFunction(previous_); }

int ScopedWriteFault::writesSeen() const { return fault.seen.load(); }

namespace {

struct CallFault {
  std::atomic<bool> installed{false};
  int failAt = 0;
  int failures = 0;
  int error = 0;
  std::atomic<int> seen{0};
};
// Indexed by the value of OsCall, so a new kind needs a further element here.
CallFault callFaults[3];

CallFault& faultOf(OsCall call) { return callFaults[static_cast<int>(call)]; }

// True when the call is one the installed fault fails (errno set).
bool failsNow(OsCall call) {
  CallFault& f = faultOf(call);
  if (!f.installed.load()) return false;
  const int n = ++f.seen;
  // failAt 2 with failures 1 fails call 2 only: call 1 is below 2, and call 3 reaches 2 + 1.
  if (n < f.failAt || (f.failures >= 0 && n >= f.failAt + f.failures)) return false;
  errno = f.error;
  return true;
}

}  // namespace

int OsOpen(const char* path, int flags, mode_t mode) {
  if (failsNow(OsCall::kOpen)) return -1;
  return ::open(path, flags, mode);
}

int OsStat(const char* path, struct stat* st) {
  if (failsNow(OsCall::kStat)) return -1;
  return ::stat(path, st);
}

int OsFileStat(int fd, struct stat* st) {
  if (failsNow(OsCall::kFileStat)) return -1;
  return ::fstat(fd, st);
}

ScopedCallFault::ScopedCallFault(OsCall call, int failAt, int error, int failures) : call_(call) {
  CallFault& f = faultOf(call);
  f.failAt = failAt;
  f.failures = failures;
  f.error = error;
  f.seen = 0;
  // Set last, so that a call which finds the fault installed also finds its settings filled in.
  f.installed = true;
}

ScopedCallFault::~ScopedCallFault() { faultOf(call_).installed = false; }

int ScopedCallFault::callsSeen() const { return faultOf(call_).seen.load(); }

}  // namespace norvane
