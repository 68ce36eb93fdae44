#pragma once
// Shared by the registry tests: a private configuration folder per test and
// forked helper processes that always end.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Platform/testing/TestEnvironment.h"

namespace norvane::registry::testing_support {

// Points XDG_CONFIG_HOME at a fresh folder, so every test starts with empty
// hives.
class PrivateConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configFolder_ = testing_env::makeTempFolder("config");
    ::setenv("XDG_CONFIG_HOME", configFolder_.c_str(), 1);
  }
  std::string configFolder_;
};

// Runs body in count forked processes and waits for all of them; returns how
// many did not end with exit code 0. The children end with _exit, so no
// test-framework code runs in them after the body.
inline int RunInChildren(int count, const std::function<bool(int)>& body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body(i) ? 0 : 1);
    if (pid > 0) children.push_back(pid);
  }
  int failures = count - static_cast<int>(children.size());
  for (pid_t pid : children) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failures;
    }
  }
  return failures;
}

}  // namespace norvane::registry::testing_support
