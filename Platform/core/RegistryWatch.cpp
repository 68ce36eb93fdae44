#include "Platform/core/RegistryWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>

#include "Platform/core/AtomicReplace.h"
#include "Platform/core/RegistryStore.h"

namespace norvane::registry {
namespace {

// Digests that no key's state gives (a digest is FNV-1a of a non-empty form
// or of the empty one, never these by intent; a clash only costs a wakeup).
constexpr std::uint64_t kKeyMissing = 1;
constexpr std::uint64_t kHiveUnreadable = 2;

void Drain(int fd) {
  alignas(struct inotify_event) char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

ChangeWatch::~ChangeWatch() {
  if (inotify_ >= 0) ::close(inotify_);
}

Result ChangeWatch::start(Key key, bool watchSubtree) {
  store::Location location;
  const Result resolved = store::Resolve(key, "", &location);
  if (resolved != kSuccess) return resolved;
  const std::string path = store::HiveFilePath(location.hive);
  if (path.empty()) return kCantRead;
  const std::string folder = path.substr(0, path.rfind('/'));
  const int error = MakeFolders(folder, 0700);
  if (error != 0) return error == EACCES ? kAccessDenied : kCantRead;
  if (inotify_ >= 0) ::close(inotify_);
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) return kOutOfMemory;
  // Every version of a hive arrives by a rename into the folder; watching the
  // folder sees each of them. The watch is set before the state is taken,
  // so a change in between still wakes the first wait.
  if (::inotify_add_watch(inotify_, folder.c_str(),
                          IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_CREATE) < 0) {
    ::close(inotify_);
    inotify_ = -1;
    return kCantRead;
  }
  hive_ = location.hive;
  names_ = location.names;
  watchSubtree_ = watchSubtree;
  digest_ = currentDigest();
  return kSuccess;
}

std::uint64_t ChangeWatch::currentDigest() const {
  store::Location location{hive_, names_, 0};
  std::uint64_t digest = kKeyMissing;
  const Result read = store::Read(hive_, [&](Hive& hive) {
    Result missing = kSuccess;
    if (const KeyNode* node = store::Find(hive, location, &missing)) {
      digest = DigestKey(*node, watchSubtree_);
    }
    return kSuccess;
  });
  return read == kSuccess ? digest : kHiveUnreadable;
}

Result ChangeWatch::wait(int timeoutMs) {
  if (inotify_ < 0) return kInvalidHandle;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    Drain(inotify_);
    const std::uint64_t now = currentDigest();
    if (now != digest_) {
      digest_ = now;
      return kSuccess;
    }
    int remaining = -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return kWaitTimeout;
      remaining = static_cast<int>(left.count());
    }
    struct pollfd entry {
      inotify_, POLLIN, 0
    };
    const int ready = ::poll(&entry, 1, remaining);
    if (ready < 0 && errno != EINTR) return kCantRead;
  }
}

}  // namespace norvane::registry
