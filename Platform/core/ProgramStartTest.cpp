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

TEST(ProgramStart, AProgramsOutputIsReadUntilItEnds) {
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string output;
  };
  // More than one pipe's worth, an exit code with output, error text
  // kept out, and a program that does not exist.
  const std::string many(100000, 'x');
  const Case cases[] = {
      {{"/bin/sh", "-c", "printf '%s' \"$0\"", many}, 0, many},
      {{"/bin/sh", "-c", "echo text; echo noise >&2; exit 3"}, 3, "text\n"},
      {{"no-such-program-here"}, -1, ""},
  };
  for (const Case& c : cases) {
    std::string output;
    ProgramStartOptions options;
    options.discardErrors = true;
    EXPECT_EQ(RunProgramForOutput(c.words, 20000, &output, options), c.code) << c.words.back();
    EXPECT_EQ(output, c.output) << c.words.back();
  }
}

TEST(ProgramStart, AProgramThatOutlivesItsTimeIsKilled) {
  std::string output;
  // The program holds its output open while it sleeps.
  EXPECT_EQ(RunProgramForOutput({"/bin/sh", "-c", "echo early; exec sleep 30"}, 300, &output), -1);
  EXPECT_EQ(output, "early\n");
}

}  // namespace
}  // namespace norvane
