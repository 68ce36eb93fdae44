/*
 * Runs the built engine program as a child process and checks its exit code, its printed text and
 * the registry entries it leaves behind. The child and the test process use the same classes-root
 * registry, so a test can prepare or damage it before a run and read it afterwards. That registry
 * outlives each child, which is why the registration tests first bring the class key to a known
 * state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Engine/service/EngineProcess.h"
#include "Engine/service/EngineRegistration.h"
#include "Platform/core/Registry.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::engine {
namespace {

struct ProgramRun {
  int exitCode;
  std::string output;  // stdout and stderr
};

// Runs the program with arguments (each given to the shell in single
// quotes) and waits for it.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // The single quotes let a path or argument with blanks reach the program as one word. An
  // argument that itself holds a single quote would end the quoting early.
  std::string command = "'" + program + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  // The pipe carries only stdout, so stderr is joined to it. That is where the engine prints its
  // notice.
  command += " 2>&1 </dev/null";
  ProgramRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // Exit codes are never negative, so -1 stands apart from them: the pipe could not be opened, or
  // the command did not exit normally.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string engine() { return testing_env::builtProgram("Engine/service/qorv3eng"); }

bool localServer(std::string* value) {
  return registry::ReadString(registry::kClassesRoot, kEngineLocalServerKey, "", value) ==
         registry::kSuccess;
}

struct SwitchRun {
  const char* name;
  std::vector<std::string> arguments;
  bool registeredAfter;  // starting from a registered engine
};

class EngineRegistrationSwitches : public ::testing::TestWithParam<SwitchRun> {};

TEST_P(EngineRegistrationSwitches, ChangeTheRegistryAsTheFirstSwitchSays) {
  registry::DeleteTree(registry::kClassesRoot, kEngineClassKey);
  // Starting from a complete registration gives an unregister case something to delete.
  ASSERT_EQ(runProgram(engine(), {"/RegServer"}).exitCode, 0);
  // A subkey below the class key must not stop the unregistration.
  ASSERT_EQ(registry::WriteString(registry::kClassesRoot, std::string(kEngineClassKey) + "\\Extra",
                                  "", "x"),
            registry::kSuccess);
  const ProgramRun run = runProgram(engine(), GetParam().arguments);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::string value;
  EXPECT_EQ(localServer(&value), GetParam().registeredAfter);
  if (GetParam().registeredAfter) {
    EXPECT_EQ(value, "\"" + engine() + "\"");
  }
  // A missing LocalServer value alone would not show that the class key went too, with its Extra
  // subkey, so the class key itself is opened.
  registry::Key key;
  EXPECT_EQ(registry::OpenKey(registry::kClassesRoot, kEngineClassKey, &key) == registry::kSuccess,
            GetParam().registeredAfter);
}

// Only the first switch is performed: with -regserver before -unregserver the engine registers and
// exits, and the entry stays. An argument with a blank in it, "-unregserver x", is not taken for a
// switch, so the -regserver after it counts as the first.
INSTANTIATE_TEST_SUITE_P(
    Lines, EngineRegistrationSwitches,
    ::testing::Values(SwitchRun{"UnregisterWithSlashInCapitals", {"/UNREGSERVER"}, false},
                      SwitchRun{"UnregisterWithDash", {"-unRegServer"}, false},
                      SwitchRun{"UnregisterTwiceIsFine", {"-unregserver", "-unregserver"}, false},
                      SwitchRun{"FirstOfTwoWinsUnregister", {"-unregserver", "-regserver"}, false},
                      SwitchRun{"FirstOfTwoWinsRegister", {"-regserver", "-unregserver"}, true},
                      SwitchRun{"QuotedWordIsNoSwitch", {"-unregserver x", "-regserver"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineRegistration, RefusesAPathLongerThanTheLimit) {
  // The folder grows by 61 characters at a time until it has at least 258, and "/qorv3eng" adds 9
  // more. The copy's path is thus at least 267 long, while each added folder name stays short.
  std::string folder = testing_env::makeTempFolder("long");
  while (folder.size() < kMaxProgramPath) folder += "/" + std::string(60, 'd');
  std::filesystem::create_directories(folder);
  const std::string copy = folder + "/qorv3eng";
  std::filesystem::copy_file(engine(), copy);
  ::chmod(copy.c_str(), 0700);
  // With the key gone beforehand, a LocalServer value found afterwards could only come from this
  // run.
  registry::DeleteTree(registry::kClassesRoot, kEngineClassKey);
  EXPECT_NE(runProgram(copy, {"-regserver"}).exitCode, 0);
  std::string value;
  EXPECT_FALSE(localServer(&value));
}

TEST(EngineRegistration, FailedDeletionExitsNonZero) {
  ASSERT_EQ(runProgram(engine(), {"-regserver"}).exitCode, 0);
  // A damaged hive: the registry refuses to change it.
  const std::string hive = registry::HivePath(registry::kClassesRoot);
  FILE* file = std::fopen(hive.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("not a hive", file);
  std::fclose(file);
  const ProgramRun run = runProgram(engine(), {"-unregserver"});
  EXPECT_NE(run.exitCode, 0) << run.output;
  // The damaged hive must not stay behind, or later registry tests would fail on it.
  std::filesystem::remove(hive);
}

// Without arguments the engine takes one server reference, prints the notice and gives the
// reference back. The count reaches zero, the quit message is posted with 0, and the main loop
// ends with that exit code.
TEST(EngineProcess, StartedByHandSaysItIsUsedInternallyAndEnds) {
  const ProgramRun run = runProgram(engine(), {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find(kUsedInternallyText), std::string::npos) << run.output;
}

}  // namespace
}  // namespace norvane::engine
