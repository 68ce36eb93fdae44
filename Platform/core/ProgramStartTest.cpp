#include "Platform/core/ProgramStart.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

namespace norvane {
namespace {

TEST(ProgramStart, StartsWithoutAShellAndNoticesTheEnd) {
  const pid_t sleeper = StartProgram({"sleep", "30"});
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(IsProgramRunning(sleeper));
  ::kill(sleeper, SIGKILL);
  // Wait for the end here, then the next question reaps nothing and says so.
  siginfo_t info;
  ::waitid(P_PID, static_cast<id_t>(sleeper), &info, WEXITED | WNOWAIT);
  EXPECT_FALSE(IsProgramRunning(sleeper));
  // Words are arguments, never shell text.
  EXPECT_EQ(StartProgram({"no-such-program-here; true"}), 0);
  EXPECT_EQ(StartProgram({}), 0);
  EXPECT_FALSE(IsProgramRunning(0));
}

TEST(ProgramStart, AnEndedProgramGivesItsExitCodeOnce) {
  struct Case {
    std::vector<std::string> words;
    int code;
  };
  const Case cases[] = {{{"/bin/sh", "-c", "exit 7"}, 7},
                        {{"/bin/sh", "-c", "kill -9 $$"}, 128 + SIGKILL},
                        {{"true"}, 0}};
  for (const Case& c : cases) {
    const pid_t pid = StartProgram(c.words);
    ASSERT_GT(pid, 0);
    siginfo_t info;
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    int code = -5;
    EXPECT_TRUE(ProgramHasEnded(pid, &code));
    EXPECT_EQ(code, c.code) << c.words.back();
    EXPECT_TRUE(ProgramHasEnded(pid, &code)) << "reaped: nothing left to wait for";
    EXPECT_EQ(code, -1);
  }
}

}  // namespace
}  // namespace norvane
