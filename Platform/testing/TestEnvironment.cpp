/*
 * Builds a throwaway folder tree for the process, points the environment variables into it, and
 * runs shell commands for tests. setUp fills g_root and g_owner, which makeTempFolder and tearDown
 * then rely on, so it has to run before either. builtProgram and runCommand use neither.
 */
#include "Platform/testing/TestEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "Platform/core/RuntimeFolder.h"

namespace fs = std::filesystem;

namespace testing_env {
namespace {

std::string g_root;
// The process that ran setUp; a forked child inherits the value but has another pid, so tearDown
// leaves the tree to the parent.
pid_t g_owner = 0;

std::string makeFolder(const std::string& path) {
  fs::create_directories(path);
  ::chmod(path.c_str(), 0700);
  return path;
}

}  // namespace

const std::string& root() { return g_root; }

void setUp() {
  const char* base = std::getenv("NORVANE_TEST_TMP");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/norvane-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  g_root = pattern;
  g_owner = ::getpid();
  ::setenv("HOME", makeFolder(g_root + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", makeFolder(g_root + "/home/.config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", makeFolder(g_root + "/home/.local/share").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", makeFolder(g_root + "/runtime").c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", makeFolder(g_root + "/home/Documents").c_str(), 1);
  ::setenv("TMPDIR", makeFolder(g_root + "/tmp").c_str(), 1);
  norvane::ForgetRuntimeSetting();
}

void tearDown() {
  if (g_root.empty() || ::getpid() != g_owner) return;
  if (std::getenv("NORVANE_KEEP_TEST_DIRS") == nullptr) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing at the end of the run.
    fs::remove_all(g_root, ec);
  }
  // An empty root turns a second tearDown into a no-op.
  g_root.clear();
}

std::string makeTempFolder(const std::string& prefix) {
  std::string pattern = g_root + "/tmp/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string builtProgram(const std::string& relativePath) {
  const char* build = std::getenv("NORVANE_BUILD_DIR");
  if (build == nullptr) throw std::runtime_error("NORVANE_BUILD_DIR is not set");
  return std::string(build) + "/" + relativePath;
}

std::string runCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  // Appending by count keeps zero bytes in the output.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  *status = ::pclose(pipe);
  return output;
}

}  // namespace testing_env
