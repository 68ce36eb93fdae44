#pragma once
// For tests: a forked child process that talks to its parent over two pipes
// and is always ended (SIGKILL) and reaped when the object goes, even when
// the test fails.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace norvane::platform::testing {

class ForkedChild {
 public:
  // The body runs in the child with the channel to the parent; the child
  // ends with _exit of its result, so no test machinery runs there.
  explicit ForkedChild(const std::function<int(ForkedChild& channel)>& body) {
    int toChild[2];
    int toParent[2];
    if (::pipe(toChild) != 0) return;
    if (::pipe(toParent) != 0) {
      ::close(toChild[0]);
      ::close(toChild[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      in_ = toChild[0];
      out_ = toParent[1];
      ::_exit(body(*this));
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    in_ = toParent[0];
    out_ = toChild[1];
  }
  ~ForkedChild() {
    kill();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  bool send(char c) { return ::write(out_, &c, 1) == 1; }
  // The next byte from the other side, or 0 when none came within
  // `timeoutMs` or the other side has gone.
  char receive(int timeoutMs = 10000) {
    pollfd ready{in_, POLLIN, 0};
    char c = 0;
    if (::poll(&ready, 1, timeoutMs) != 1 || ::read(in_, &c, 1) != 1) return 0;
    return c;
  }

  // Kills the child (SIGKILL) and reaps it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits for the child to end by itself; its exit status, or -1.
  int waitForExit() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// A name of a kernel object that no other test process uses.
inline std::string uniqueObjectName(const std::string& prefix) {
  static int counter = 0;
  return prefix + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

}  // namespace norvane::platform::testing
