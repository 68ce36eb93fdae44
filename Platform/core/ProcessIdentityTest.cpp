#include "Platform/core/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace norvane
