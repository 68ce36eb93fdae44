#pragma once
// Tests only: tools/tcp-front started as a child process for tests that
// reach the real engine over the remote link.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RemoteTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/testing/TestEnvironment.h"

extern char** environ;

namespace norvane::remotetest {

// tcp-front as a child process, in front of the engine on a loopback
// port it chooses; its stdout lines are collected by the test thread's
// loop.
class TcpFrontProcess {
 public:
  explicit TcpFrontProcess(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    const std::string program = testing_env::builtProgram("tools/tcp-front/tcp-front");
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
    const PlatformStatus watched = MessageLoop::watchFd(out_, [this](int fd, short revents) {
      char buffer[512];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0 || (revents & (POLLHUP | POLLERR)) != 0) {
        if (n > 0) text_.append(buffer, static_cast<std::size_t>(n));
        MessageLoop::unwatchFd(fd);
        ended_ = true;
        return;
      }
      text_.append(buffer, static_cast<std::size_t>(n));
      PostLocalMessage(0, kMsgNull, 0, 0);  // wakes a waiting GetMessage
    });
    EXPECT_EQ(watched, kPlatformOk);
    if (watched != kPlatformOk) return;
    pumpUntil([&] { return ended_ || text_.find('\n') != std::string::npos; });
    const std::string prefix = "listening on 127.0.0.1:";
    if (text_.rfind(prefix, 0) == 0) port_ = std::atoi(text_.c_str() + prefix.size());
  }
  ~TcpFrontProcess() {
    MessageLoop::unwatchFd(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  int port() const { return port_; }
  std::string address(const char* host = "127.0.0.1") const {
    return std::string(host) + ":" + std::to_string(port_);
  }
  // Runs the loop until the front has written a line holding text.
  bool waitForLine(const std::string& text) {
    pumpUntil([&] { return ended_ || text_.find(text) != std::string::npos; });
    return text_.find(text) != std::string::npos;
  }
  // The rest of the line that starts with text.
  std::string lineAfter(const std::string& text) const {
    const std::size_t at = text_.find(text);
    if (at == std::string::npos) return std::string();
    const std::size_t end = text_.find('\n', at);
    return text_.substr(at + text.size(), end - at - text.size());
  }
  std::size_t count(const std::string& text) const {
    std::size_t n = 0;
    for (std::size_t at = text_.find(text); at != std::string::npos; at = text_.find(text, at + 1))
      ++n;
    return n;
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  int port_ = 0;
  bool ended_ = false;
  std::string text_;
};

}  // namespace norvane::remotetest
