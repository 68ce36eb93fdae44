/*
 * Runs a poll loop per thread over the descriptors that thread has watched. The watches are
 * thread-local and need no lock, as watchReadable, unwatch and runLoop touch only the caller's
 * own. Another thread ends a loop through its LoopHandle, whose atomics and eventfd reach a
 * blocked poll.
 */
#include "Platform/com/ComLoop.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace com_internal {

struct LoopHandle {
  int wakeFd = -1;
  std::atomic<bool> quit{false};
  std::atomic<int> code{0};
};

namespace {

struct Watch {
  WatchId id;
  int fd;
  std::shared_ptr<std::function<void()>> callback;
};

struct ThreadLoop {
  LoopHandle handle;
  std::vector<Watch> watches;
  WatchId nextId = 1;
  ThreadLoop() { handle.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
  ~ThreadLoop() {
    if (handle.wakeFd >= 0) ::close(handle.wakeFd);
  }
};

ThreadLoop& threadLoop() {
  static thread_local ThreadLoop loop;
  return loop;
}

}  // namespace

WatchId watchReadable(int fd, std::function<void()> onReadable) {
  ThreadLoop& loop = threadLoop();
  // Ids are not reused, so a new watch on a recycled descriptor number is not mistaken for an
  // erased one.
  WatchId id = loop.nextId++;
  loop.watches.push_back(
      {id, fd, std::make_shared<std::function<void()>>(std::move(onReadable))});
  return id;
}

void unwatch(WatchId id) {
  auto& watches = threadLoop().watches;
  for (auto it = watches.begin(); it != watches.end(); ++it) {
    if (it->id == id) {
      watches.erase(it);
      return;
    }
  }
}

LoopHandle* currentLoop() { return &threadLoop().handle; }

int runLoop() {
  ThreadLoop& loop = threadLoop();
  // A quit asked before the loop started ends it at once.
  while (!loop.handle.quit) {
    std::vector<pollfd> fds{{loop.handle.wakeFd, POLLIN, 0}};
    std::vector<Watch> polled = loop.watches;
    // Slot 0 is the wake descriptor, so polled[i] matches fds[i + 1]; watches added by a callback
    // join the next round.
    for (const Watch& w : polled) fds.push_back({w.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Left unread, the eventfd would make later polls return at once.
    if (fds[0].revents != 0) {
      std::uint64_t count;
      (void)!::read(loop.handle.wakeFd, &count, sizeof count);
    }
    for (std::size_t i = 0; i < polled.size() && !loop.handle.quit; ++i) {
      if (fds[i + 1].revents == 0) continue;
      // A callback may unwatch itself or others; skip those already gone.
      bool live = false;
      for (const Watch& w : loop.watches) live = live || w.id == polled[i].id;
      // The copy in `polled` keeps the callback alive while it runs.
      if (live) (*polled[i].callback)();
    }
  }
  // Cleared so that the thread can run its loop again.
  loop.handle.quit = false;
  return loop.handle.code;
}

void quitLoop(LoopHandle* loop, int code) {
  loop->code = code;
  // Set after the code, so a loop that sees quit also reads its code; the write then wakes poll.
  loop->quit = true;
  std::uint64_t one = 1;
  (void)!::write(loop->wakeFd, &one, sizeof one);
}

}  // namespace com_internal
