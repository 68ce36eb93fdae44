/*
 * Checks that a ChangeWatch wakes for a change made by another process and stays quiet for changes
 * outside its scope. The fixture opens one key, and each test starts a watch on it, makes its
 * change in a child process and only then waits. A wait that should succeed gets ten seconds as an
 * upper bound, while a wait that should find nothing passes 0 and does not block.
 */
#include "Platform/core/RegistryWatch.h"

#include <gtest/gtest.h>

#include "Platform/core/Registry.h"
#include "Platform/core/RegistryTestSupport.h"

namespace norvane::registry {
namespace {

using testing_support::RunInChildren;

class RegistryWatchTest : public testing_support::PrivateConfigTest {
 protected:
  void SetUp() override {
    PrivateConfigTest::SetUp();
    ASSERT_EQ(CreateKey(kCurrentUser, "Software\\Watched", &key_), kSuccess);
    // Child exists before a watch starts, so a later write into it changes something below the key
    // and leaves the key's own list of subkeys alone.
    for (const char* path : {"Software\\Other", "Software\\Watched\\Child"}) {
      Key other = 0;
      ASSERT_EQ(CreateKey(kCurrentUser, path, &other), kSuccess);
      CloseKey(other);
    }
  }
  void TearDown() override { CloseKey(key_); }

  // Makes a change from another process.
  static void ChangeElsewhere(const std::string& path, const std::string& name) {
    // A failed ASSERT returns from this helper only; the calling test still goes on to its wait.
    ASSERT_EQ(
        RunInChildren(1, [&](int) { return WriteDword(kCurrentUser, path, name, 7) == kSuccess; }),
        0);
  }

  Key key_ = 0;
};

TEST_F(RegistryWatchTest, AChangeByAnotherProcessWakesTheWait) {
  ChangeWatch watch;
  ASSERT_EQ(watch.start(key_, false), kSuccess);
  EXPECT_EQ(watch.wait(0), kWaitTimeout);
  ChangeElsewhere("Software\\Watched", "v");
  EXPECT_EQ(watch.wait(10000), kSuccess);
  // The change was reported once; the next wait sees the key unchanged.
  EXPECT_EQ(watch.wait(0), kWaitTimeout);
}

TEST_F(RegistryWatchTest, ChangesElsewhereDoNotWakeTheWait) {
  ChangeWatch watch;
  ASSERT_EQ(watch.start(key_, false), kSuccess);
  ChangeElsewhere("Software\\Other", "v");
  // A value of a subkey is below the key: only a subtree watch sees it.
  ChangeElsewhere("Software\\Watched\\Child", "v");
  EXPECT_EQ(watch.wait(0), kWaitTimeout);

  ChangeWatch subtree;
  ASSERT_EQ(subtree.start(key_, true), kSuccess);
  // A new name is needed here: v already holds 7 in Child, so writing it again would leave the
  // state as it was.
  ChangeElsewhere("Software\\Watched\\Child", "w");
  EXPECT_EQ(subtree.wait(10000), kSuccess);
}

TEST_F(RegistryWatchTest, ANewSubkeyIsAChangeOfTheKey) {
  ChangeWatch watch;
  ASSERT_EQ(watch.start(key_, false), kSuccess);
  // The write has to create New first, and that new subkey is what the non-subtree watch reports;
  // the value v alone would lie below the key.
  ChangeElsewhere("Software\\Watched\\New", "v");
  EXPECT_EQ(watch.wait(10000), kSuccess);
}

TEST_F(RegistryWatchTest, DeletingTheKeyWakesTheWait) {
  ChangeWatch watch;
  ASSERT_EQ(watch.start(key_, false), kSuccess);
  ASSERT_EQ(RunInChildren(
                1, [](int) { return DeleteTree(kCurrentUser, "Software\\Watched") == kSuccess; }),
            0);
  EXPECT_EQ(watch.wait(10000), kSuccess);
}

}  // namespace
}  // namespace norvane::registry
