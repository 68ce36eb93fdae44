/*
 * Exercises the workspace writer on real files, mostly by saving with a Freezer and reading back
 * with a Thawer. The tests cover the directory's bytes, ids and their written state, large items,
 * the password check, and what is left on disk when a save is dropped or cannot finish. The inner
 * blocks matter: they end a Freezer's life, and so run its destructor, before the file is
 * examined. The restore and password tests also change state that outlives a single object, and
 * they put it back before they end.
 */
#include "Client/Program/Source/frame/workspace/Freezer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Client/Program/Source/frame/workspace/WorkspaceTestSupport.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"

namespace norvane::workspace {
namespace {

using testing_support::WorkspacePath;

bool Exists(const std::string& path) {
  // True for folders as well as files; any failure of stat counts as absent.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

TEST(FreezerTest, TheDirectoryListsEveryAllocatedIdInAllocationOrder) {
  const std::string path = WorkspacePath();
  int a = 0, b = 0;
  {
    Freezer freezer;
    ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
    std::int32_t frame = 0, window = 0, level = 0;
    // Ids follow the order of asking, whichever of the two calls is used, and start at 1 because
    // open has already taken slot 0.
    EXPECT_EQ(freezer.newItem(1001, &frame), 0);
    EXPECT_EQ(freezer.itemFor(1000, reinterpret_cast<std::uintptr_t>(&a), &window), 0);
    EXPECT_EQ(freezer.itemFor(13, reinterpret_cast<std::uintptr_t>(&b), &level), 0);
    EXPECT_EQ(frame, 1);
    EXPECT_EQ(window, 2);
    EXPECT_EQ(level, 3);
    // Only the first byte is 28 and the rest are zero; the lengths 28 and 5 are what the reader is
    // checked for.
    const std::uint8_t bytes[28] = {28};
    EXPECT_EQ(freezer.writeItem(frame, bytes, sizeof bytes), 0);
    EXPECT_EQ(freezer.writeItem(level, bytes, 5), 0);
    // The window went away before it was written.
    EXPECT_TRUE(freezer.close());
  }
  EXPECT_FALSE(Exists(path + ".new"));

  // The directory's own bytes.
  LLFCB* file = nullptr;
  // Slot 0 is read directly here, so the layout is checked without relying on the Thawer to
  // interpret it.
  ASSERT_EQ(OpenLocalDataFile(&file, path.c_str(), kLocalOpenReadOnly), kStatusOk);
  std::vector<std::uint8_t> stored;
  ASSERT_TRUE(ReadSlotObject(file, 0, &stored));
  DeleteLocalDataFile(file);
  // Magic, version 2, three entries, then the type and id pairs. The pair 1000, 2 is the window's,
  // listed although nothing was written for it.
  const std::vector<std::uint8_t> expected =
      testing_support::DirectoryBytes("QORV", 2, 3, {1001, 1, 1000, 2, 13, 3});
  EXPECT_EQ(stored, expected);

  Thawer thawer;
  ASSERT_EQ(thawer.read(path.c_str()), kStatusOk);
  EXPECT_EQ(thawer.version(), 2u);
  ASSERT_EQ(thawer.items().size(), 3u);
  EXPECT_EQ(thawer.readItemLength(1), 28);
  EXPECT_EQ(thawer.readItemLength(3), 5);
  EXPECT_EQ(thawer.readItemLength(2), -1) << "allocated, never written: missing";
  EXPECT_NE(thawer.findItem(2), nullptr) << "but listed";
  // A listed but missing item must give null without its factory being called.
  EXPECT_EQ(thawer.objectFor(1000, nullptr, 2,
                             [](WorkspaceItemReader*, const std::uint8_t*, std::uint32_t) -> void* {
                               ADD_FAILURE() << "no factory for a missing item";
                               return nullptr;
                             }),
            nullptr);
}

TEST(FreezerTest, AnItemOfManySectorsReadsBackWhole) {
  const std::string path = WorkspacePath();
  std::vector<std::uint8_t> large(5000);
  // The cast keeps the low 8 bits, so index 37 gives 259 and is stored as 3. Neighbouring bytes
  // differ, so a byte dropped where two sectors meet would show.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  {
    Freezer freezer;
    ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
    std::int32_t id = 0;
    ASSERT_EQ(freezer.newItem(1004, &id), 0);
    ASSERT_EQ(freezer.writeItem(id, large.data(), 5000), 0);
    ASSERT_TRUE(freezer.close());
  }
  Thawer thawer;
  ASSERT_EQ(thawer.read(path.c_str()), kStatusOk);
  std::vector<std::uint8_t> back;
  // The item has id 1, since without a digest open allocates no password check ahead of it.
  ASSERT_TRUE(thawer.readWholeItem(1, &back));
  EXPECT_EQ(back, large);
}

TEST(FreezerTest, ItemForAnswersByIdentityAndWrittenState) {
  const std::string path = WorkspacePath();
  Freezer freezer;
  ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
  int a = 0;
  const auto identity = reinterpret_cast<std::uintptr_t>(&a);
  // A value itemFor does not give here, so the 0 expected below proves that it was set.
  std::int32_t id = 77;
  EXPECT_EQ(freezer.itemFor(9, 0, &id), 1);
  EXPECT_EQ(id, 0) << "a null identity is no item";
  EXPECT_EQ(freezer.itemFor(9, identity, &id), 0);
  EXPECT_EQ(id, 1);
  std::int32_t again = 0;
  EXPECT_EQ(freezer.itemFor(9, identity, &again), 0) << "allocated, not written yet";
  EXPECT_EQ(again, 1);
  // Writing turns the answer for this pair from 0 to 1, while its id stays the same.
  EXPECT_EQ(freezer.writeItem(id, "x", 1), 0);
  EXPECT_EQ(freezer.itemFor(9, identity, &again), 1) << "written";
  EXPECT_EQ(again, 1);
  EXPECT_EQ(freezer.itemFor(13, identity, &again), 0) << "another type is another item";
  EXPECT_EQ(again, 2);
  EXPECT_TRUE(freezer.close());
}

TEST(FreezerTest, AFailedSaveLeavesThePreviousWorkspace) {
  const std::string path = WorkspacePath();
  {
    Freezer freezer;
    ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
    std::int32_t id = 0;
    ASSERT_EQ(freezer.newItem(998, &id), 0);
    ASSERT_EQ(freezer.writeItem(id, "old", 3), 0);
    ASSERT_TRUE(freezer.close());
  }
  {
    // A save that ends before its directory is written.
    Freezer freezer;
    // Only the temporary name is touched while this save runs, so the first workspace is still
    // whole. The end of the block runs the destructor, which removes the temporary file.
    ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
    std::int32_t id = 0;
    ASSERT_EQ(freezer.newItem(1001, &id), 0);
    ASSERT_EQ(freezer.writeItem(id, "new item", 8), 0);
  }
  EXPECT_FALSE(Exists(path + ".new"));
  Thawer thawer;
  ASSERT_EQ(thawer.read(path.c_str()), kStatusOk);
  ASSERT_EQ(thawer.items().size(), 1u);
  EXPECT_EQ(thawer.items()[0].type, 998u);
  // Four zeroed bytes, so the three that are read already end in a terminator.
  char title[4] = {};
  EXPECT_EQ(thawer.readItem(1, title, 3), 3u);
  EXPECT_STREQ(title, "old");
}

TEST(FreezerTest, ASaveThatCannotTakeTheTargetsPlaceIsRemoved) {
  const std::string folder = testing_env::makeTempFolder("ws");
  // The target is a folder that is not empty: nothing can be renamed over it.
  const std::string path = folder + "/taken.qvw";
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  std::ofstream(path + "/keep") << "x";
  Freezer freezer;
  // The temporary file is taken.qvw.new, beside the folder rather than in it, so open and the
  // directory write succeed and only the rename fails.
  ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
  EXPECT_FALSE(freezer.close());
  EXPECT_FALSE(Exists(path + ".new"));
  EXPECT_TRUE(Exists(path + "/keep"));
}

TEST(FreezerTest, AFileThatCannotBeMadeIsTracedAndNothingIsSaved) {
  norvane::testing_support::TraceCapture trace;
  const std::string folder = testing_env::makeTempFolder("ws");
  std::ofstream(folder + "/plain") << "a file, not a folder";
  // The path runs through a plain file, so its folder cannot be made. open ignores that and fails
  // when it creates the file, which is the failure that gets traced.
  const std::string path = folder + "/plain/w.qvw";
  Freezer freezer;
  EXPECT_FALSE(freezer.open(path.c_str(), nullptr));
  EXPECT_NE(freezer.openStatus(), kStatusOk);
  std::int32_t id = 0;
  EXPECT_EQ(freezer.newItem(1001, &id), 1);
  EXPECT_EQ(id, -1) << "no item without a file";
  // Without a file close returns before it traces anything, which is why a single line is expected
  // below.
  EXPECT_FALSE(freezer.close());
  const std::string expected = "Could not save workspace (error " +
                               std::to_string(StatusCode(freezer.openStatus())) + "): filename " +
                               path;
  EXPECT_EQ(trace.linesStarting("Could not save workspace"), std::vector<std::string>{expected});
}

TEST(FreezerTest, OpenRefusesAnEmptyNameAndASaveDuringARestore) {
  Freezer freezer;
  // A refused open leaves the Freezer without a file, so the same object can be opened again
  // further down.
  EXPECT_FALSE(freezer.open("", nullptr));
  EXPECT_FALSE(freezer.open(nullptr, nullptr));
  const std::string path = WorkspacePath();
  {
    Freezer first;
    ASSERT_TRUE(first.open(path.c_str(), nullptr));
    ASSERT_TRUE(first.close());
  }
  Thawer thawer;
  // The restore lasts from here until thawer.close(), and a save asked for in between is refused
  // even under another name.
  ASSERT_EQ(thawer.open(path.c_str(), nullptr), kStatusOk);
  EXPECT_TRUE(WorkspaceThawing());
  EXPECT_FALSE(freezer.open(WorkspacePath("other.qvw").c_str(), nullptr));
  thawer.close();
  EXPECT_FALSE(WorkspaceThawing());
  // Its folder is made when missing.
  const std::string nested = testing_env::makeTempFolder("ws") + "/a/b/w.qvw";
  EXPECT_TRUE(freezer.open(nested.c_str(), nullptr));
  EXPECT_TRUE(freezer.close());
  EXPECT_TRUE(Exists(nested));
}

TEST(FreezerTest, ThePasswordCheckIsTheDigestsLastEightBytes) {
  const std::string path = WorkspacePath();
  const char* password = "correct horse";
  std::uint8_t digest[20];
  Sha1Digest(digest, password, std::strlen(password));
  {
    Freezer freezer;
    ASSERT_TRUE(freezer.open(path.c_str(), digest));
    ASSERT_TRUE(freezer.close());
  }
  std::vector<std::uint8_t> seen;
  // This hook receives the stored check and accepts it by returning true, so the read goes
  // through.
  SetWorkspacePasswordHooks({nullptr, [&](const std::uint8_t check[8], bool readOnly) {
                               seen.assign(check, check + 8);
                               EXPECT_FALSE(readOnly);
                               return true;
                             }});
  {
    Thawer thawer;
    ASSERT_EQ(thawer.read(path.c_str()), kStatusOk);
    // One item although the test added none: open wrote the check itself.
    ASSERT_EQ(thawer.items().size(), 1u);
    EXPECT_EQ(thawer.items()[0].type, kItemPasswordCheck);
  }
  EXPECT_EQ(seen, std::vector<std::uint8_t>(digest + 12, digest + 20));

  // With the hooks cleared nothing accepts the check, so the read is refused and the lock is set.
  // The lock outlives the objects of this test, hence the unlock at its end.
  SetWorkspacePasswordHooks({});
  Thawer refused;
  EXPECT_EQ(refused.read(path.c_str()), kStatusWorkspacePasswordRefused);
  EXPECT_TRUE(refused.items().empty());
  EXPECT_TRUE(WorkspaceLocked());
  testing::UnlockWorkspace();
}

}  // namespace
}  // namespace norvane::workspace
