#pragma once
// Tests only: the client program (norvane3) started offscreen for one
// test, and the waits of the tests that drive it.
//
// A started client is always ended and reaped: when the object goes (a
// failed assertion returns early), and when the test process ends without
// unwinding (a timeout's kill, a sanitizer's report), through the parent's
// death signal. It runs in a process group of its own, which goes whole,
// so the engine it started for itself does not outlive it either: a
// process left behind would keep the test runner waiting on the output it
// shares, and hold the workspace and the window table of the tests after
// it.
//
// The waits wait for a condition, never for a time: their bound only ends
// a wait whose condition never comes, and is generous, for a client built
// with the sanitizers takes several times longer for each step. A wait
// that gives up says what it waited for.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/testing/TestEnvironment.h"

extern char** environ;

namespace norvane::program_test {

// How long a wait goes on before its condition counts as never coming.
constexpr std::chrono::seconds kWaitBound{90};

// Checks the condition every 20 ms until it holds or the bound has passed.
inline ::testing::AssertionResult WaitFor(const std::string& what,
                                          const std::function<bool()>& condition,
                                          std::chrono::seconds bound = kWaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "waited " << bound.count() << " s for " << what << ", in vain";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ::testing::AssertionSuccess();
}

// The text of a wait status, for the messages.
inline std::string StatusText(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

class ClientProcess {
 public:
  struct Options {
    std::string folder;  // its current folder; empty: the test's
  };

  ClientProcess(const std::vector<std::string>& arguments, const Options& options) {
    const std::string program = testing_env::builtProgram("Client/Program/Source/program/norvane3");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The environment is made before the fork: the child of a process with
    // threads may only make calls that take no lock (no setenv, no malloc).
    std::vector<std::string> variables{"QT_QPA_PLATFORM=offscreen"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (std::string(*variable).rfind("QT_QPA_PLATFORM=", 0) != 0)
        variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Ends with the test; the test may have ended before this was set.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
      ::setpgid(0, 0);
      if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) ::_exit(126);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    // Both sides set the group, so that it exists before either goes on.
    if (pid_ > 0) (void)::setpgid(pid_, pid_);
  }
  explicit ClientProcess(const std::vector<std::string>& arguments)
      : ClientProcess(arguments, Options{}) {}
  ~ClientProcess() { stop(); }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Whether the client still runs (one that has ended is reaped here and
  // its status kept).
  bool running() {
    if (!reaped_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return pid_ > 0 && !reaped_;
  }

  // Waits until the condition holds; fails when the client ends first or
  // the bound passes.
  ::testing::AssertionResult waitFor(const std::string& what,
                                     const std::function<bool()>& condition,
                                     std::chrono::seconds bound = kWaitBound) {
    bool ended = false;
    ::testing::AssertionResult result = WaitFor(
        what,
        [&] {
          if (condition()) return true;
          ended = !running();
          return ended;
        },
        bound);
    if (ended && !condition()) {
      return ::testing::AssertionFailure()
             << "the client ended (" << StatusText(status_) << ") before " << what;
    }
    return result;
  }

  // Waits for the client to end by itself; its wait status, or -1 when it
  // was still running at the bound (it is then killed).
  int waitForEnd(std::chrono::seconds bound = kWaitBound) {
    const ::testing::AssertionResult ended = WaitFor(
        "the client to end", [this] { return !running(); }, bound);
    if (!ended) {
      ADD_FAILURE() << ended.message();
      stop();
      return -1;
    }
    return status_;
  }

  // Kills the client's process group and reaps the client.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    if (!reaped_) ::waitpid(pid_, &status_, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a function when it goes: the test's changes to the process's
// settings and files are undone however the test ends.
class AtEnd {
 public:
  explicit AtEnd(std::function<void()> undo) : undo_(std::move(undo)) {}
  ~AtEnd() { undo_(); }
  AtEnd(const AtEnd&) = delete;
  AtEnd& operator=(const AtEnd&) = delete;

 private:
  std::function<void()> undo_;
};

// Whether a wait status is that of a client that ended by itself with 0.
inline ::testing::AssertionResult EndedWithZero(int status) {
  if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return ::testing::AssertionSuccess();
  if (status < 0) return ::testing::AssertionFailure() << "the client did not end";
  return ::testing::AssertionFailure() << "the client ended with " << StatusText(status);
}

}  // namespace norvane::program_test
