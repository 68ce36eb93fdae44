/*
 * Starts child programs with posix_spawn and learns of their end through waitpid. StartProgram
 * does the launch for both RunProgram functions, which keep the pid until waitForEnd has reaped
 * it. A caller that starts a program itself polls with IsProgramRunning or ProgramHasEnded, or
 * hands the pid to LetProgramRun. A child can be reaped just once, so whichever call sees the end
 * first takes the exit status with it.
 */
#include "Platform/core/ProgramStart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace norvane {

pid_t StartProgram(const std::vector<std::string>& words, const ProgramStartOptions& options) {
  if (words.empty() || words[0].empty()) return 0;
  std::vector<char*> argv;
  // The pointers borrow from words, which must stay unchanged until the spawn call returns.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this list a parent that ignores
  // SIGPIPE would pass that on.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownProcessGroup) {
    // Group 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 loses close-on-exec, so the pipe end from RunProgramForOutput survives
  // as descriptor 1 while the original closes at exec.
  if (options.outputFd >= 0) posix_spawn_file_actions_adddup2(&files, options.outputFd, 1);
  if (options.discardErrors) posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = options.searchPath
                     ? ::posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), environ)
                     : ::posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error instead of setting errno; it is stored last so that the cleanup
  // calls cannot overwrite it.
  if (rc != 0) errno = rc;
  return rc == 0 ? pid : 0;
}

bool IsProgramRunning(pid_t pid) {
  if (pid <= 0) return false;
  int status = 0;
  // Zero means a child that has not ended. A pid just reaped and an error such as "no such child"
  // both count as not running.
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

namespace {

// Waits at most timeoutMs for a started program's end (then kills it).
int waitForEnd(pid_t pid, int timeoutMs) {
  constexpr int kPollMs = 10;
  int status = 0;
  // Counts sleeps, not clock time: with timeoutMs 25 the checks fall at 0, 10, 20 and 30, and the
  // kill at 30. A limit of 0 still checks once.
  for (int waited = 0;; waited += kPollMs) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0) return -1;
    if (waited >= timeoutMs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(kPollMs * 1000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunProgramToEnd(const std::vector<std::string>& words, int timeoutMs,
                    const ProgramStartOptions& options) {
  const pid_t pid = StartProgram(words, options);
  if (pid == 0) return -1;
  return waitForEnd(pid, timeoutMs);
}

int RunProgramForOutput(const std::vector<std::string>& words, int timeoutMs, std::string* output,
                        ProgramStartOptions options) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  options.outputFd = pipeFds[1];
  // The parent's write end must close right after the spawn, since read reports the end of output
  // only when no write end is open.
  const pid_t pid = StartProgram(words, options);
  ::close(pipeFds[1]);
  if (pid == 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  using Clock = std::chrono::steady_clock;
  // One deadline covers both the reading and the final wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto left = [&] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
  };
  char buffer[4096];
  while (left() > 0) {
    pollfd ready{pipeFds[0], POLLIN, 0};
    const int n = ::poll(&ready, 1, left());
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the program closed its output
    if (output != nullptr) output->append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeFds[0]);
  // Closed output does not prove that the program has ended, so it gets the time that remains.
  return waitForEnd(pid, left());
}

namespace {
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}
}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* path = ::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry means the current folder: "/usr/bin:" gives "/usr/bin", then ".". The loop's
    // <= is what reaches that last empty entry.
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

bool EnvironmentValue(const std::string& name, std::string* value) {
  const char* found = ::getenv(name.c_str());
  if (found == nullptr) return false;
  if (value != nullptr) *value = found;
  return true;
}

bool ProgramHasEnded(pid_t pid, int* exitCode) {
  if (pid <= 0) return true;
  int status = 0;
  const pid_t ended = ::waitpid(pid, &status, WNOHANG);
  if (ended == 0) return false;
  if (exitCode != nullptr) {
    if (ended < 0) {
      *exitCode = -1;
    } else {
      *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return true;
}

void LetProgramRun(pid_t pid) {
  if (pid <= 0) return;
  // The thread may reap the pid at any moment, after which the number can be reused, so the caller
  // must not wait on it again.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace norvane
