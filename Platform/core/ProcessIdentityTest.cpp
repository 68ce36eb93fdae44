#include "Platform/core/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace norvane {
namespace {

TEST(ProcessIdentity, OwnIdIsKeptAndAForkedChildReadsItsOwn) {
  const pid_t parent = CurrentProcessId();
  EXPECT_EQ(parent, ::getpid());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(CurrentProcessId() == ::getpid() && CurrentProcessId() != parent ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child kept its parent's id";
  EXPECT_EQ(CurrentProcessId(), parent);
}

// The threads of a process killed while they run end one by one; each is
// looked at while it goes, some of them as their stat files vanish under
// the read. The look says threads are left until the last has ended and
// none afterwards, and never fails in between.
TEST(ProcessIdentity, ThreadsLeftFollowsAKilledProcessUntilItsLastThreadEnds) {
  EXPECT_TRUE(ThreadsLeft(CurrentProcessId()));
  EXPECT_FALSE(ThreadsLeft(0));
  for (int round = 0; round < 20; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<std::thread> spinners;
      for (int i = 0; i < 4; ++i)
        spinners.emplace_back([] {
          for (;;) ::sched_yield();
        });
      const char go = 1;
      if (::write(ready[1], &go, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    EXPECT_TRUE(ThreadsLeft(child));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    while (ThreadsLeft(child)) {
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(ThreadsLeft(child));
  }
}

}  // namespace
}  // namespace norvane
