#include "Platform/core/NamedSegment.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace norvane::platform {
namespace {

constexpr uint32_t kSegmentMagic = 0x4D474553;  // "SEGM"

// The first bytes of the header page. `magic` is stored last, with release
// order, once everything else (and the payload) is in place.
struct SegmentHeader {
  uint32_t magic;
  uint32_t kind;
  uint64_t payloadSize;
  int32_t creatorPid;
  uint32_t reserved;
  uint64_t creatorStartTime;  // the creator's start time, to tell a reused pid
};

// The start time of a process in clock ticks since boot (field 22 of its
// stat file), or 0 when the process does not exist.
uint64_t processStartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The command name (field 2) may hold spaces and parentheses; the fields
  // after it start behind the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return 0;
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

bool creatorAlive(const SegmentHeader& header) {
  if (header.creatorPid <= 0) return false;
  // Our own pid on an object we did not make is a dead process's whose pid
  // came round again: the start time tells them apart.
  if (header.creatorPid == ::getpid() && header.creatorStartTime == 0) return true;
  if (header.creatorStartTime == 0) {
    // The creator could not read its start time: the pid alone must do.
    return ::kill(header.creatorPid, 0) == 0 || errno == EPERM;
  }
  const uint64_t start = processStartTime(header.creatorPid);
  return start != 0 && start == header.creatorStartTime;
}

// Reads the header through the descriptor; false when the object is not
// (yet) published.
bool readHeader(int fd, SegmentHeader* header) {
  if (::pread(fd, header, sizeof *header, 0) != static_cast<ssize_t>(sizeof *header)) return false;
  return header->magic == kSegmentMagic;
}

// True when `fd` is the object the name refers to now.
bool nameRefersTo(const std::string& objectName, int fd) {
  struct stat held {};
  struct stat current {};
  const int again = ::shm_open(objectName.c_str(), O_RDONLY, 0);
  if (again < 0) return false;
  const bool same = ::fstat(fd, &held) == 0 && ::fstat(again, &current) == 0 &&
                    current.st_dev == held.st_dev && current.st_ino == held.st_ino;
  ::close(again);
  return same;
}

// Takers of one object take turns through a lock of their own, an open
// file description lock of its first byte, apart from the lock its creator
// holds while it makes the object (a whole-file lock): so a taker tells a
// creator at work from another taker, which would otherwise look alike. A
// taker holds its lock only while it reads the header and removes the name,
// but under load that may take a while: the next waits for it, up to a
// bound (a taker stopped while it holds the lock must not block the name for
// ever).
constexpr int kTakerWaitSlices = 2000;
constexpr long kTakerWaitSliceNs = 1000000;

void pauseForTaker() {
  const timespec pause{0, kTakerWaitSliceNs};
  ::nanosleep(&pause, nullptr);
}

bool setTakerLock(int fd, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

bool takeTakerLock(int fd) {
  for (int slice = 0;; ++slice) {
    if (setTakerLock(fd, F_WRLCK)) return true;
    if ((errno != EAGAIN && errno != EACCES) || slice == kTakerWaitSlices) return false;
    pauseForTaker();
  }
}

// Shares the whole-file lock, which its creator holds while it makes the
// object: false while a creator is at work. A published object whose
// creator has ended has none at work; its whole-file lock is then held by a
// taker that locks the whole file (as takers of earlier versions do), and
// is waited for as another taker is.
bool shareCreatorLock(int fd) {
  for (int slice = 0;; ++slice) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
    SegmentHeader header{};
    if (errno != EWOULDBLOCK || slice == kTakerWaitSlices || !readHeader(fd, &header) ||
        creatorAlive(header)) {
      return false;
    }
    pauseForTaker();
  }
}

// What a taker found under a name.
enum class NameTaking {
  kStays,    // live, being made, or not this user's: the name stays
  kRemoved,  // stale, and removed by this taker
  kGone,     // no object under the name, or another one than looked at
};

// A name whose creator ended without removing it is removed, so that it can
// be created again. The creator holds an exclusive whole-file lock of the
// object from just after its creation until it is published, so an
// unpublished object whose whole-file lock can be shared was left half-made
// by a creator that is gone (or by one that has not taken its lock yet,
// which then finds its name gone and starts again); one whose lock is held
// has a creator at work and stays. Takers remove the name only while it
// still refers to the object they looked at, and one at a time, so two
// takers never remove each other's fresh object.
NameTaking removeIfStale(const std::string& objectName) {
  const int fd = ::shm_open(objectName.c_str(), O_RDWR, 0);
  if (fd < 0) return errno == ENOENT ? NameTaking::kGone : NameTaking::kStays;
  NameTaking taken = NameTaking::kStays;
  struct stat status {};
  SegmentHeader header{};
  if (::fstat(fd, &status) == 0 && NamedSegment::checkOwner(status, ::geteuid()) == kErrorSuccess &&
      takeTakerLock(fd)) {
    if (shareCreatorLock(fd)) {
      if (!nameRefersTo(objectName, fd)) {
        taken = NameTaking::kGone;
      } else if (!readHeader(fd, &header) || !creatorAlive(header)) {
        if (::shm_unlink(objectName.c_str()) == 0) taken = NameTaking::kRemoved;
      }
      ::flock(fd, LOCK_UN);
    }
    setTakerLock(fd, F_UNLCK);
  }
  ::close(fd);
  return taken;
}

// The folder of shm_open's names.
constexpr const char* kShmFolder = "/dev/shm";

// A new object without a name yet, owner-only and held under its creator's
// lock; -1 where the folder cannot hold unnamed files.
int makeUnnamedLocked() {
  const int fd = ::open(kShmFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads the header of an object that may still be being created: a creator
// at work is waited for (it holds the lock until it publishes).
bool readHeaderOnceMade(int fd, SegmentHeader* header) {
  if (readHeader(fd, header)) return true;
  if (::flock(fd, LOCK_SH) != 0) return false;
  const bool published = readHeader(fd, header);
  ::flock(fd, LOCK_UN);
  return published;
}

}  // namespace

size_t NamedSegment::headerSize() {
  static const size_t pageSize = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return pageSize;
}

std::string NamedSegment::objectNameFor(std::string_view name, uid_t uid) {
  if (name.empty()) return {};
  std::string result = "/norvane-" + std::to_string(uid) + "-";
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (plain) {
      result += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      result += escaped;
    }
  }
  // The name without its leading '/' is a file name in the shm folder.
  if (result.size() - 1 > NAME_MAX) return {};
  return result;
}

size_t NamedSegment::removeStale(std::string_view namePrefix) {
  const std::string prefix = objectNameFor(namePrefix, ::geteuid());
  if (prefix.empty()) return 0;
  DIR* folder = ::opendir(kShmFolder);
  if (folder == nullptr) return 0;
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string objectName = std::string("/") + entry->d_name;
    if (objectName.compare(0, prefix.size(), prefix) == 0) candidates.push_back(objectName);
  }
  ::closedir(folder);
  size_t removed = 0;
  for (const std::string& objectName : candidates) {
    if (removeIfStale(objectName) == NameTaking::kRemoved) ++removed;
  }
  return removed;
}

SystemError NamedSegment::checkOwner(const struct stat& status, uid_t euid) {
  if (status.st_uid != euid) return kErrorAccessDenied;
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return kErrorAccessDenied;
  return kErrorSuccess;
}

NamedSegment::NamedSegment(NamedSegment&& other) noexcept { *this = std::move(other); }

NamedSegment& NamedSegment::operator=(NamedSegment&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    base_ = std::exchange(other.base_, nullptr);
    mappedSize_ = std::exchange(other.mappedSize_, 0);
    payloadSize_ = std::exchange(other.payloadSize_, 0);
    objectName_ = std::move(other.objectName_);
    createdBy_ = std::exchange(other.createdBy_, 0);
  }
  return *this;
}

SystemError NamedSegment::create(std::string_view name, SegmentKind kind, size_t payloadSize,
                                 const std::function<void(uint8_t*)>& initialise) {
  close();
  const std::string objectName = objectNameFor(name, ::geteuid());
  if (objectName.empty()) return kErrorInvalidName;
  if (payloadSize == 0 || payloadSize > SIZE_MAX - headerSize() ||
      headerSize() + payloadSize > static_cast<uint64_t>(INT64_MAX)) {
    return kErrorInvalidParameter;
  }
  int fd = makeUnnamedLocked();
  if (fd >= 0) {
    // Made unnamed and locked, the object gets its name only now: no taker
    // ever meets it under its name without its creator's lock. An existing
    // name is tried again once the stale object under it has gone, removed
    // here or by another taker.
    const std::string path = std::string(kShmFolder) + objectName;
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
    bool named = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
      named = ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (named) break;
      const int error = errno;
      if (error != EEXIST || removeIfStale(objectName) == NameTaking::kStays) {
        ::close(fd);
        return error == EEXIST ? kErrorAlreadyExists : systemErrorFromErrno(error);
      }
    }
    if (!named) {
      ::close(fd);
      fd = -1;
    }
  } else {
    // Where the folder cannot hold unnamed files: a taker of stale names may
    // remove a name just made, before its lock is taken, and the creation
    // then starts again.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
      fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      if (fd < 0) {
        if (errno != EEXIST) return systemErrorFromErrno(errno);
        if (removeIfStale(objectName) == NameTaking::kStays) return kErrorAlreadyExists;
        continue;
      }
      if (::flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        ::close(fd);
        return systemErrorFromErrno(error);
      }
      if (!nameRefersTo(objectName, fd)) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  if (fd < 0) return kErrorAlreadyExists;
  // From here on the name is ours (while the lock is held no taker removes
  // it): any failure removes it again, before the lock goes with the
  // descriptor.
  const size_t total = headerSize() + payloadSize;
  auto fail = [&](int error) {
    ::shm_unlink(objectName.c_str());
    ::close(fd);
    return systemErrorFromErrno(error);
  };
  // The umask may have narrowed the mode; it must be exactly owner read-write.
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  if (::ftruncate(fd, static_cast<off_t>(total)) != 0) return fail(errno);
  void* base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return fail(errno);

  fd_ = fd;
  base_ = static_cast<uint8_t*>(base);
  mappedSize_ = total;
  payloadSize_ = payloadSize;
  objectName_ = objectName;
  createdBy_ = ::getpid();
  if (initialise) initialise(payload());

  auto* header = reinterpret_cast<SegmentHeader*>(base_);
  header->kind = static_cast<uint32_t>(kind);
  header->payloadSize = payloadSize;
  header->creatorPid = createdBy_;
  header->creatorStartTime = processStartTime(createdBy_);
  std::atomic_ref<uint32_t>(header->magic).store(kSegmentMagic, std::memory_order_release);
  ::flock(fd_, LOCK_UN);
  return kErrorSuccess;
}

SystemError NamedSegment::open(std::string_view name, SegmentKind kind, bool writable) {
  return open(name, kind, writable, SIZE_MAX, 0);
}

SystemError NamedSegment::open(std::string_view name, SegmentKind kind, bool writable,
                               size_t maxPayload, pid_t creator) {
  close();
  const std::string objectName = objectNameFor(name, ::geteuid());
  if (objectName.empty()) return kErrorInvalidName;
  const int fd = ::shm_open(objectName.c_str(), writable ? O_RDWR : O_RDONLY, 0);
  if (fd < 0) return systemErrorFromErrno(errno);
  auto fail = [&](SystemError error) {
    ::close(fd);
    return error;
  };
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail(systemErrorFromErrno(errno));
  if (const SystemError refused = checkOwner(status, ::geteuid()); refused != kErrorSuccess) {
    return fail(refused);
  }
  SegmentHeader header{};
  if (!readHeaderOnceMade(fd, &header) || !creatorAlive(header)) {
    // Left behind by a crash, published or half-made: removed when found,
    // so leftovers do not pile up.
    ::close(fd);
    removeIfStale(objectName);
    return kErrorFileNotFound;
  }
  if (header.kind != static_cast<uint32_t>(kind)) return fail(kErrorInvalidHandle);
  const uint64_t objectSize = static_cast<uint64_t>(status.st_size);
  if (header.payloadSize == 0 || objectSize < headerSize() ||
      header.payloadSize > objectSize - headerSize()) {
    return fail(kErrorInvalidHandle);
  }
  if (creator != 0 && header.creatorPid != creator) return fail(kErrorAccessDenied);
  if (header.payloadSize > maxPayload) return fail(kErrorNotEnoughMemory);
  const size_t total = headerSize() + static_cast<size_t>(header.payloadSize);
  void* base =
      ::mmap(nullptr, total, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return fail(systemErrorFromErrno(errno));
  fd_ = fd;
  base_ = static_cast<uint8_t*>(base);
  mappedSize_ = total;
  payloadSize_ = static_cast<size_t>(header.payloadSize);
  objectName_ = objectName;
  createdBy_ = 0;
  return kErrorSuccess;
}

void NamedSegment::close() { release(true); }

void NamedSegment::closeKeepingMemory() { release(false); }

void NamedSegment::release(bool unmap) {
  // Only the creating process removes the name: a forked child that
  // inherited the object must not take it from its parent.
  if (createdBy_ != 0 && createdBy_ == ::getpid()) ::shm_unlink(objectName_.c_str());
  if (base_ != nullptr && unmap) ::munmap(base_, mappedSize_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  base_ = nullptr;
  mappedSize_ = 0;
  payloadSize_ = 0;
  objectName_.clear();
  createdBy_ = 0;
}

}  // namespace norvane::platform
