#include "Platform/core/ProcessIdentity.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace norvane {
namespace {

// 0 until first asked. A forked child starts with its parent's value, so the
// child handler reads it again; registered while the program starts, before
// any thread can fork.
std::atomic<pid_t> g_ownId{0};
[[maybe_unused]] const int g_forkHandler =
    ::pthread_atfork(nullptr, nullptr, RefreshCurrentProcessId);

}  // namespace

void RefreshCurrentProcessId() { g_ownId.store(::getpid(), std::memory_order_relaxed); }

pid_t CurrentProcessId() {
  pid_t id = g_ownId.load(std::memory_order_relaxed);
  if (id == 0) {
    id = ::getpid();
    g_ownId.store(id, std::memory_order_relaxed);
  }
  return id;
}

namespace {

// A /proc stat file's state letter and start time. False when it cannot be
// read: the process or thread has gone (a read of a task that ended while
// it was read fails with ESRCH) or the text is not a stat line.
bool ReadProcStat(const char* path, char* state, unsigned long long* start) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // The command name in parentheses may hold anything; the fields start
  // after its last ')'. Then: state, and 18 fields later the start time.
  const char* p = std::strrchr(text, ')');
  if (p == nullptr) return false;
  return std::sscanf(
             p + 1,
             " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
             state, start) == 2;
}

bool StatSaysEnded(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

}  // namespace

uint64_t ProcessStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  char state = 0;
  unsigned long long start = 0;
  if (!ReadProcStat(path, &state, &start) || StatSaysEnded(state)) return 0;
  return start == 0 ? 1 : start;
}

bool ThreadsLeft(pid_t pid) {
  if (pid <= 0) return false;
  char tasks[64];
  std::snprintf(tasks, sizeof tasks, "/proc/%d/task", static_cast<int>(pid));
  DIR* dir = ::opendir(tasks);
  if (dir == nullptr) return false;
  bool left = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char path[sizeof tasks + sizeof(dirent::d_name) + 8];
    std::snprintf(path, sizeof path, "%s/%s/stat", tasks, entry->d_name);
    char state = 0;
    unsigned long long start = 0;
    if (ReadProcStat(path, &state, &start) && !StatSaysEnded(state)) left = true;
  }
  ::closedir(dir);
  return left;
}

bool IsProcessAlive(pid_t pid, uint64_t startTime) {
  uint64_t now = ProcessStartTime(pid);
  return now != 0 && now == startTime;
}

}  // namespace norvane
