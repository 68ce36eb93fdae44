/*
 * Starts a separate program that faults on purpose, then checks the signal that ended it, the
 * report in its log and the access modes of the log file and folder. The fault needs its own
 * process because it kills the one it happens in. Each case first writes the log path to the
 * registry, so that the program logs into a fresh folder the test can read.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Engine/service/EngineSettings.h"
#include "Platform/core/Registry.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

// Runs the faulting program and gives its wait status; the program is
// killed when it has not ended within 20 s.
int RunCrashProgram(const std::string& mode) {
  const std::string program = testing_env::builtProgram("Engine/service/crash_report_test_program");
  const pid_t pid = ::fork();
  // The child returns from execl only when the program could not be started. It then leaves by
  // _exit, which skips the exit handlers and buffers copied from the test, and the normal exit
  // status fails the signal check.
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), mode.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // 20000 pauses of 1,000,000 ns, or 1 ms, make up the 20 s. WNOHANG lets waitpid return at once
  // while the program still runs.
  for (int tick = 0; tick < 20000; ++tick) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // After a timeout the status names SIGKILL, which no case expects, so a hanging program shows up
  // as a failed test.
  return status;
}

// A file that cannot be opened gives an empty string, so the searches in it fail instead of the
// reading.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct CrashCase {
  const char* mode;
  int signal;
  const char* exceptionLine;
  // Four covers Fault, Inner, Outer and their caller. With 0 both frame checks hold whatever the
  // report contains.
  int programFrames;  // return addresses inside the program, at least
};

// GoogleTest finds this by its name and prints the mode instead of the bytes of the struct.
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.mode; }

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, FaultWritesReportIntoOwnerOnlyLogAndEndsBySignal) {
  const CrashCase& c = GetParam();
  // The logs folder is not made here, so the mode checked at the end is the one it got when the
  // log was created.
  const std::string folder = testing_env::makeTempFolder("crash") + "/logs";
  const std::string logPath = folder + "/engine.log";
  ASSERT_EQ(
      registry::WriteString(registry::kCurrentUser, std::string(kEngineSettingsKey) + "\\Files",
                            "engine.log", logPath),
      registry::kSuccess);

  const int status = RunCrashProgram(c.mode);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);

  const std::string log = ReadFile(logPath);
  SCOPED_TRACE(log);
  EXPECT_NE(log.find(std::string("faulting: ") + c.mode), std::string::npos);
  const size_t start = log.find("//-  Start of Exception Report ------------------------\n");
  const size_t end = log.find("//= End of Exception Report ===========================\n");
  // These two must stop the test: substr throws when its start is npos.
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(start, end);
  const std::string report = log.substr(start, end - start);
  EXPECT_NE(report.find(c.exceptionLine), std::string::npos);
  // Checks both ways: the thread case must have the line, and the others must not.
  EXPECT_EQ(report.find("THREAD ID") != std::string::npos, std::string(c.mode) == "thread");
  EXPECT_NE(report.find("CS:RIP="), std::string::npos);
  EXPECT_NE(report.find("Fault address:  "), std::string::npos);
  // The fault and the frames of the program's nested calls, each return
  // address inside the program. The walk follows frame pointers, so it ends
  // early in a library built without them (abort runs in the C library).
  EXPECT_GE(CountOf(report, "Address           Frame"), c.programFrames);
  EXPECT_GE(CountOf(report, "crash_report_test_program\n"), c.programFrames);
  // The program logs this line after the faulting call returns, so finding it would mean the
  // program ran on past its fault.
  EXPECT_EQ(log.find("This program has now shut down."), std::string::npos);
  // Every report line carries the log's time stamp.
  EXPECT_EQ(log[start - 1], ' ');
  EXPECT_EQ(log[start - 13], '-');

  // The struct keyword is needed because stat is also the name of a function.
  struct stat file {};
  struct stat dir {};
  ASSERT_EQ(::stat(logPath.c_str(), &file), 0);
  ASSERT_EQ(::stat(folder.c_str(), &dir), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone, and for the folder search as well.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

// The last argument names each case after its mode, so the modes must be unique and made of
// characters GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashReport,
    ::testing::Values(CrashCase{"segv", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\n", 4},
                      CrashCase{"fpe", SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO\n", 4},
                      CrashCase{"abort", SIGABRT, "Exception code: 00000006 Aborted\n", 0},
                      CrashCase{"thread", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\n",
                                4}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.mode); });

}  // namespace
}  // namespace norvane
