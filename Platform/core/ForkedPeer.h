#pragma once
// For tests: a peer process made by fork, that runs a function and reports
// to the test through a pipe. The peer is killed and reaped when the object
// goes, so a failing test leaves no process behind; it is killed as well
// when the test process ends without unwinding (a sanitizer's report, an
// abort), which would otherwise leave it holding the test's output open.

#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>

namespace norvane::testing_peer {

// Reads one 32-bit value; false on end of file or after timeoutMs.
inline bool ReadValue(int fd, uint32_t* value, int timeoutMs = 20000) {
  size_t have = 0;
  auto* bytes = reinterpret_cast<char*>(value);
  while (have < sizeof *value) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = ::read(fd, bytes + have, sizeof *value - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

inline bool WriteValue(int fd, uint32_t value) {
  return ::write(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

class ForkedPeer {
 public:
  // body runs in the child with the write end of the report pipe and the
  // read end of the command pipe; its result is the child's exit code.
  explicit ForkedPeer(const std::function<int(int reportFd, int commandFd)>& body) {
    int report[2];
    int command[2];
    if (::pipe(report) != 0 || ::pipe(command) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Ends with the test; the test may have ended before this was set.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
      ::close(report[0]);
      ::close(command[1]);
      ::_exit(body(report[1], command[0]));
    }
    ::close(report[1]);
    ::close(command[0]);
    reportFd_ = report[0];
    commandFd_ = command[1];
  }
  ~ForkedPeer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (reportFd_ >= 0) ::close(reportFd_);
    if (commandFd_ >= 0) ::close(commandFd_);
  }
  ForkedPeer(const ForkedPeer&) = delete;
  ForkedPeer& operator=(const ForkedPeer&) = delete;

  pid_t pid() const { return pid_; }
  int reportFd() const { return reportFd_; }
  bool read(uint32_t* value) { return ReadValue(reportFd_, value); }
  bool command(uint32_t value) { return WriteValue(commandFd_, value); }

  // Reaps the child: its exit code, or 128 + the signal that ended it.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int reportFd_ = -1;
  int commandFd_ = -1;
};

}  // namespace norvane::testing_peer
