#include "Engine/storage/shared/OsFileFaults.h"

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

}  // namespace norvane
