/*
 * Checks fault handling, the memory dump, the exception names, the error log and the DOS-mode
 * opens. A fault ends its process, so the crash cases go through RunCrashProgram, which starts a
 * separate program, collects the notifier's message from a pipe and hands back the exit status;
 * the test then reads the log files left in its folder. The dump tests work in this process on a
 * trace log that their fixture opens and closes. Code that remembers an ini setting for the life
 * of a process is tried in forked children, after the parent has written the key.
 */
#include "Client/Program/Source/services/diagnostics/CrashHandler.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Client/Program/Source/services/diagnostics/ErrorLog.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/core/IniFile.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

// Binary mode keeps CR LF as written, which the exact comparisons below depend on. A file that
// cannot be opened reads as an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Writes a key of the private ini file, whose folder may not exist yet.
bool SetIniKey(const char* section, const char* key, const char* value) {
  const std::string path = GetPrivateIniPath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return WriteIniString(section, key, value, path);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

struct ChildRun {
  int status = 0;
  std::string notice;  // what the notifier it started received
};

// Runs the crash test program with its log in folder and its clock at
// 14:07 on 3 February 2031. The notifier inherits the write end of a pipe,
// so the pipe ends when both the program and its notifier have ended; the
// program is killed when that takes more than 20 s.
ChildRun RunCrashProgram(const std::string& mode, const std::string& folder) {
  const std::string program = testing_env::builtProgram(
      "Client/Program/Source/services/diagnostics/client_crash_test_program");
  int pipeFds[2];
  ChildRun run;
  if (::pipe(pipeFds) != 0) return run;
  const pid_t pid = ::fork();
  // The child keeps the write end open across the exec and passes its number in the environment,
  // where the notifier looks for it. Exit code 127 marks a failed exec; the test program itself
  // does not return that value.
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::setenv("NORVANE_TEST_NOTICE_FD", std::to_string(pipeFds[1]).c_str(), 1);
    ::setenv("NORVANE_TEST_LOG", (folder + "/trace.log").c_str(), 1);
    ::setenv("NORVANE_TEST_CLOCK", "2031-02-03 14:07", 1);
    ::execl(program.c_str(), program.c_str(), mode.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent's own write end is closed by now, otherwise the read would never report the end of
  // the pipe. Each poll waits up to 20 s anew; a read of 0 bytes is the normal way out, and the
  // message may arrive in several pieces.
  for (;;) {
    pollfd ready{pipeFds[0], POLLIN, 0};
    if (::poll(&ready, 1, 20000) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    char bytes[1024];
    const ssize_t n = ::read(pipeFds[0], bytes, sizeof bytes);
    if (n <= 0) break;
    run.notice.append(bytes, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  ::waitpid(pid, &run.status, 0);
  return run;
}

struct CrashCase {
  const char* mode;
  bool logged;  // the log was started before the fault
  bool otherThread;
};

// Found by GoogleTest through the namespace of CrashCase, so it must stay in that namespace.
// Without it a failing case would be printed as raw bytes, pointer included.
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.mode; }

class CrashHalt : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashHalt, ReportRenamesTheLogStartsTheNotifierAndExitsWithThree) {
  const CrashCase& c = GetParam();
  // The logs folder is not created here, so the logged cases also need the program to make it.
  const std::string folder = testing_env::makeTempFolder("crash") + "/logs";
  const ChildRun run = RunCrashProgram(c.mode, folder);
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
  // The test program returns 2 when the handler cannot be installed and 5 or 6 when it survives
  // the fault, so 3 can only come from the halt.
  EXPECT_EQ(WEXITSTATUS(run.status), 3);

  const std::string crashFile = folder + "/C2031-02-03-1407.log";
  // With no log started there is no file to rename, and the notice is the bare sentence without a
  // path. The checks below all need a log.
  if (!c.logged) {
    EXPECT_EQ(run.notice, "Norvane has encountered a fatal error and has to close.");
    EXPECT_FALSE(Exists(crashFile));
    return;
  }
  EXPECT_FALSE(Exists(folder + "/trace.log"));
  ASSERT_TRUE(Exists(crashFile));
  const std::string log = ReadWhole(crashFile);
  SCOPED_TRACE(log);
  const size_t start = log.find("//-  Start of Exception Report ------------------------\n");
  const size_t end = log.find("//= End of Exception Report ===========================\n");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // Cutting the report out between its two marks makes the searches below fail for text that
  // stands elsewhere in the log. Both positions must be checked first, as substr throws when the
  // start is npos.
  const std::string report = log.substr(start, end - start);
  EXPECT_NE(report.find("Exception code: C0000005 ACCESS_VIOLATION\n"), std::string::npos);
  EXPECT_NE(report.find("CS:RIP="), std::string::npos);
  EXPECT_EQ(report.find("// -- THREAD ID = ") != std::string::npos, c.otherThread);
  // The crash-context frame's object, dumped before the end line.
  const size_t perWindow = report.find("PerWindow\n");
  ASSERT_NE(perWindow, std::string::npos);
  // The object is the text "window object bytes" with its zero, 20 bytes shown as little-endian
  // words: "wind" is 77 69 6E 64 in memory and prints as 646E6977. The fifth word, "tes" and the
  // zero, prints as 00736574 on the second line, where blanks hold the place of three missing
  // words. Searching from perWindow ties the match to this dump.
  EXPECT_NE(report.find(": 646E6977 6F20776F 63656A62 79622074\n", perWindow), std::string::npos);
  EXPECT_NE(report.find("+0010: 00736574                           \n", perWindow),
            std::string::npos);
  EXPECT_NE(report.find("========\n", perWindow), std::string::npos);
  EXPECT_GT(log.find("Norvane will now halt."), end);

  // The comparison covers the entire pipe content, so a second notifier or stray output would fail
  // it too. The path must be the renamed one.
  EXPECT_EQ(
      run.notice,
      "Norvane has encountered a fatal error and has to close. The file\r\n\r\n   " + crashFile +
          "\r\n\r\ncontains valuable information about this error which will help us to identify "
          "it and "
          "make sure it does not happen again. Please ask your system administrator to email it to "
          "\r\n\r\n            support@norvane.com");
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashHalt,
                         ::testing::Values(CrashCase{"segv", true, false},
                                           CrashCase{"thread", true, true},
                                           CrashCase{"nolog", false, false}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           // The mode becomes part of the test name, so it must be unique in the
                           // list and hold only letters, digits and underscores.
                           return std::string(info.param.mode);
                         });

// The crash name goes down to the minute only, so two crashes within one minute ask for the same
// file. The fixed clock provokes that here: the earlier file must keep its content, and the notice
// must name trace.log instead.
TEST(CrashHalt, AnExistingCrashFileLeavesTheLogUnderItsOwnName) {
  const std::string folder = testing_env::makeTempFolder("crash") + "/logs";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::ofstream(folder + "/C2031-02-03-1407.log") << "earlier crash\n";
  const ChildRun run = RunCrashProgram("segv", folder);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
  EXPECT_EQ(ReadWhole(folder + "/C2031-02-03-1407.log"), "earlier crash\n");
  EXPECT_NE(ReadWhole(folder + "/trace.log").find("End of Exception Report"), std::string::npos);
  EXPECT_NE(run.notice.find("\r\n   " + folder + "/trace.log\r\n"), std::string::npos);
}

TEST(ConsistencyBreak, WithoutADebuggerTheProgramGoesOnAndReportsNothing) {
  const std::string folder = testing_env::makeTempFolder("crash") + "/logs";
  const ChildRun run = RunCrashProgram("check", folder);
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // An empty notice shows that no notifier wrote to the pipe, and "carried on" is logged only
  // after the failed check has returned.
  EXPECT_EQ(run.notice, "");
  const std::string log = ReadWhole(folder + "/trace.log");
  EXPECT_NE(log.find("carried on"), std::string::npos);
  EXPECT_EQ(log.find("Exception Report"), std::string::npos);
}

// The trace log of this process in a fresh file for one test.
class DumpMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing_env::makeTempFolder("dump") + "/trace.log";
    StartTraceLog(path_.c_str(), 0);
  }
  void TearDown() override { StopTraceLog(); }
  // Reads the log while it is still open, so a test can look at it between dumps. The text is
  // everything since SetUp, not just the latest dump.
  std::string written() {
    TraceLog(1, 0, nullptr);
    return ReadWhole(path_);
  }
  std::string path_;
};

std::string Hex16(const void* address) {
  // Sixteen digits and the closing zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

TEST_F(DumpMemory, WordsFourToALineBlanksPastTheEndAndNothingForBadCounts) {
  // The alignment puts words[1] at an address ending in 4, which shows that lines count from the
  // given address and not from a multiple of 16. The 20 bytes dumped are words 1 to 5; the zero
  // words after them would appear as 00000000 if the dump ran past its count.
  alignas(16) static const uint32_t words[8] = {0,          0x11111111, 0x22222222,
                                                0x33333333, 0x44444444, 0x55555555};
  const auto* start = reinterpret_cast<const char*>(&words[1]);  // an address ending in 4
  // 4097 is the first count above the limit. All three refused calls must leave out even the
  // title.
  DumpMemoryToLog("Title", start, 4097);
  DumpMemoryToLog("Title", start, 0);
  DumpMemoryToLog("Title", nullptr, 20);
  EXPECT_EQ(written().find("Title"), std::string::npos);
  DumpMemoryToLog("Title", start, 20);
  const std::string base = "  " + Hex16(start);
  EXPECT_NE(written().find("Title\r\n" + base + "+0000: 11111111 22222222 33333333 44444444\r\n" +
                           base + "+0010: 55555555                           \r\n========\r\n"),
            std::string::npos)
      << written();
}

TEST_F(DumpMemory, AnUnreadableWordEndsTheDumpAfterItsLine) {
  const long page = ::sysconf(_SC_PAGESIZE);
  auto* pages = static_cast<char*>(
      ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(::mprotect(pages + page, page, PROT_NONE), 0);
  // Only 8 bytes lie before the protected page, so two words are readable (zero, as fresh
  // anonymous memory is) and the third is not. The 40 bytes asked for would fill three lines, but
  // the dump must stop after the first.
  const char* start = pages + page - 8;
  DumpMemoryToLog(nullptr, start, 40);
  const std::string base = "  " + Hex16(start);
  EXPECT_NE(written().find(base + "+0000: 00000000 00000000 ???????? ????????\r\n========\r\n"),
            std::string::npos)
      << written();
  EXPECT_EQ(written().find("+0010"), std::string::npos);
  ::munmap(pages, 2 * page);
}

TEST(ExceptionCodeName, FixedNamesAndNothingForOthers) {
  EXPECT_STREQ(ExceptionCodeName(0x80000003), "BREAKPOINT");
  EXPECT_STREQ(ExceptionCodeName(0xC00000FD), "STACK_OVERFLOW");
  EXPECT_STREQ(ExceptionCodeName(0xC0000001), "");
}

// The error log and the workspace switch are read once per process, so
// each test runs in a child of its own.
TEST(ErrorLog, TheFirstLineOfARunFollowsTheHeader) {
  const std::string log = testing_env::makeTempFolder("errlog") + "/NORVANE.LOG";
  std::ofstream(log, std::ios::binary) << "old line\r\n";
  // The key must be in place before the child writes its first line and must stay until the child
  // has ended, because the path is looked up in the child and not at the fork.
  ASSERT_TRUE(SetIniKey("Files", "NORVANE.LOG", log.c_str()));
  platform::testing::ForkedChild child([](platform::testing::ForkedChild&) {
    WriteErrorLogLine("BUFFER ALTERED one");
    WriteErrorLogLine("BUFFER ALTERED two");
    return 0;
  });
  EXPECT_EQ(child.waitForExit(), 0);
  SetIniKey("Files", "NORVANE.LOG", nullptr);
  const std::string text = ReadWhole(log);
  // Searching backwards from position 0 is a prefix test: the old content must still be there,
  // followed by the header with its own leading CR LF.
  ASSERT_EQ(text.rfind("old line\r\n\r\n================= Norvane error log  ", 0), 0u) << text;
  const size_t headerEnd = text.find(" =================\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  // The header's tail is 20 characters: a space, 17 equals signs and CR LF. What follows must be
  // just the two lines, so the second one brought no new header.
  EXPECT_EQ(text.substr(headerEnd + 20), "BUFFER ALTERED one\r\nBUFFER ALTERED two\r\n");
}

TEST(ErrorLog, AnUncreatableLogDropsEveryLine) {
  const std::string folder = testing_env::makeTempFolder("errlog");
  const std::string log = folder + "/missing/NORVANE.LOG";
  ASSERT_TRUE(SetIniKey("Files", "NORVANE.LOG", log.c_str()));
  platform::testing::ForkedChild child([](platform::testing::ForkedChild&) {
    WriteErrorLogLine("dropped");
    // The write has already failed, so this call must answer 0 from the remembered attempt.
    return OpenErrorLog() == 0 ? 0 : 1;
  });
  EXPECT_EQ(child.waitForExit(), 0);
  SetIniKey("Files", "NORVANE.LOG", nullptr);
  EXPECT_FALSE(Exists(log));
}

TEST(DosModeOpens, RecreateWorkspaceZeroEmptiesAnExistingFileAndKeepsItsMode) {
  const std::string file = testing_env::makeTempFolder("dos") + "/workspace";
  std::ofstream(file, std::ios::binary) << "contents";
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(SetIniKey("Testing", "Recreate Workspace", "0"));
  platform::testing::ForkedChild child([&file](platform::testing::ForkedChild&) {
    int status = -1;
    // Status starts at -1, so a 0 proves that the call set it.
    const int fd = CreateFileDosMode(file.c_str(), 2, 0x40, &status);
    return fd >= 0 && status == 0 ? 0 : 1;
  });
  EXPECT_EQ(child.waitForExit(), 0);
  SetIniKey("Testing", "Recreate Workspace", nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // A new file would have mode 0600; 0640 shows that the old file was cut and not replaced.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(DosModeOpens, ShareModesRefuseWhatAHolderDenies) {
  const std::string file = testing_env::makeTempFolder("dos") + "/shared";
  std::ofstream(file, std::ios::binary) << "x";
  int status = -1;
  EXPECT_EQ(OpenFileDosMode((file + ".none").c_str(), 0, 0x40, &status), -1);
  EXPECT_EQ(status, kDosOpenFailed);
  const int writer = OpenFileDosMode(file.c_str(), 1, 0x20, &status);  // others may only read
  ASSERT_GE(writer, 0);
  EXPECT_EQ(status, 0);
  // Asking to read while sharing both ways agrees with the writer, which lets others read. The
  // next open asks to write, which the writer denies. The 0 stored in between keeps the last check
  // from passing on an old failure code.
  const int reader = OpenFileDosMode(file.c_str(), 0, 0x40, &status);
  EXPECT_GE(reader, 0);
  EXPECT_EQ(OpenFileDosMode(file.c_str(), 1, 0x40, &status), -1);
  EXPECT_EQ(status, kDosOpenFailed);
  ::close(reader);
  ::close(writer);
}

}  // namespace
}  // namespace norvane
