/*
 * Checks how a stored workspace is opened, how its items are fetched by id, and how built objects
 * are kept and released. Most tests start from the file SmallWorkspace writes through a Freezer,
 * and some then overwrite one slot with raw bytes so that the reader meets a directory or item the
 * writer did not produce. Slot 0 holds the directory, and the ids 1 to 3 in the expectations
 * follow from the order in which SmallWorkspace creates its items. The build and release counters
 * outlive a single test, so a test that counts resets what it checks first.
 */
#include "Client/Program/Source/frame/workspace/Thawer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/workspace/WorkspaceTestSupport.h"
#include "Client/Program/Source/seams/FormatServices.h"

namespace norvane::workspace {
namespace {

using testing_support::DirectoryBytes;
using testing_support::RewriteSlot;
using testing_support::WorkspacePath;

// A workspace of three items: 1 (type 13, "level data"), 2 (type 1003,
// empty) and 3 (type 1003, "viewer").
std::string SmallWorkspace() {
  const std::string path = WorkspacePath();
  Freezer freezer;
  EXPECT_TRUE(freezer.open(path.c_str(), nullptr));
  std::int32_t id = 0;
  EXPECT_EQ(freezer.newItem(13, &id), 0);
  EXPECT_EQ(freezer.writeItem(id, "level data", 10), 0);
  // The addresses of a and b serve only as two distinct keys, so that the two type 1003 requests
  // give two separate items; their values are not read.
  int a = 0, b = 0;
  EXPECT_EQ(freezer.itemFor(1003, reinterpret_cast<std::uintptr_t>(&a), &id), 0);
  EXPECT_EQ(freezer.writeItem(id, nullptr, 0), 0);
  EXPECT_EQ(freezer.itemFor(1003, reinterpret_cast<std::uintptr_t>(&b), &id), 0);
  EXPECT_EQ(freezer.writeItem(id, "viewer", 6), 0);
  EXPECT_TRUE(freezer.close());
  return path;
}

TEST(ThawerTest, ReadItemZeroFillsUpToTheSizeAsked) {
  const std::string path = SmallWorkspace();
  Thawer thawer;
  ASSERT_EQ(thawer.read(path.c_str()), kStatusOk);
  EXPECT_EQ(thawer.readItem(1, nullptr, 0), 10u);
  // The 0xEE fill tells bytes that were zeroed from bytes that were left alone: of the 16 asked
  // for, 10 are data and the last 6 must turn to 0.
  std::vector<std::uint8_t> large(16, 0xEE);
  EXPECT_EQ(thawer.readItem(1, large.data(), 16), 10u);
  EXPECT_EQ(std::string(large.begin(), large.begin() + 10), "level data");
  EXPECT_EQ(std::vector<std::uint8_t>(large.begin() + 10, large.end()),
            std::vector<std::uint8_t>(6, 0));
  // Only 3 of the 4 bytes are offered, so the last one stays zero and ends the string for the
  // comparison.
  char small[4] = {};
  EXPECT_EQ(thawer.readItem(1, small, 3), 3u);
  EXPECT_STREQ(small, "lev");
  EXPECT_EQ(thawer.readItem(9, large.data(), 16), 0u) << "no such item";
  std::vector<std::uint8_t> untouched(16, 0xEE);
  EXPECT_TRUE(thawer.readItemData(1, untouched.data(), 16));
  // Index 12 lies past the 10 stored bytes, so it still shows the fill.
  EXPECT_EQ(untouched[12], 0xEE) << "readItemData does not fill";
  EXPECT_FALSE(thawer.readItemData(9, untouched.data(), 16));
}

// File-wide because the build and release callbacks are plain functions with no context of their
// own.
int builds = 0;
int releases = 0;
// Copies the item into a heap string that the thawer's entry then holds until ReleaseCount frees
// it. The reader argument is unused, which lets the lambda below pass null.
void* BuildCount(WorkspaceItemReader*, const std::uint8_t* data, std::uint32_t length) {
  ++builds;
  return new std::string(reinterpret_cast<const char*>(data), length);
}
// Must delete through std::string, the type BuildCount allocated, since the entry keeps only a
// void pointer.
void ReleaseCount(void* object) {
  ++releases;
  delete static_cast<std::string*>(object);
}

TEST(ThawerTest, ObjectForBuildsOnceAndSharesTheKeptObject) {
  builds = releases = 0;
  const std::string path = SmallWorkspace();
  {
    // The inner block ends the thawer's life before the releases are counted.
    Thawer thawer;
    ASSERT_EQ(thawer.read(path.c_str()), kStatusOk);
    void* first = thawer.objectFor(13, ReleaseCount, 1, BuildCount);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*static_cast<std::string*>(first), "level data");
    EXPECT_EQ(thawer.objectFor(13, ReleaseCount, 1, BuildCount), first) << "the kept object";
    EXPECT_EQ(thawer.objectFor(7, ReleaseCount, 1, BuildCount), nullptr) << "another type";
    EXPECT_EQ(thawer.objectFor(13, ReleaseCount, 0, BuildCount), nullptr);
    EXPECT_EQ(thawer.objectFor(13, ReleaseCount, 42, BuildCount), nullptr);
    // The repeated request and the three refused ones (wrong type, id 0, unknown id 42) did not
    // run the factory.
    EXPECT_EQ(builds, 1);
    std::vector<std::string> order;
    thawer.forEachOfType(
        1003, ReleaseCount,
        [](WorkspaceItemReader* reader, const std::uint8_t* data, std::uint32_t length) -> void* {
          (void)reader;
          return BuildCount(nullptr, data, length);
        },
        -1);
    // The walk adds items 2 and 3 to the one already built, so the empty item is built as well.
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(*static_cast<std::string*>(thawer.findItem(3)->object), "viewer");
    EXPECT_EQ(releases, 0);
  }
  // One release for each of the three builds: neither a leak nor a double release.
  EXPECT_EQ(releases, 3) << "every kept object released at close";
}

// Records what is delivered to it. The test never hands it to the thawer, so it relies on being
// reachable through its StaticHandler base alone.
class ViewerItems : public StaticHandler {
 public:
  bool takesItem(std::uint32_t itemType) override { return itemType == 1003; }
  void receiveItem(std::uint32_t itemType, const std::uint8_t* data,
                   std::uint32_t length) override {
    // Type and bytes are joined into one text, so a single comparison covers both.
    received.push_back(std::to_string(itemType) + ":" +
                       std::string(reinterpret_cast<const char*>(data), length));
  }
  std::vector<std::string> received;
};

TEST(ThawerTest, DeliverToHandlersSkipsIdZeroUnknownIdsAndEmptyItems) {
  const std::string path = SmallWorkspace();
  // Id 0 and an id with no slot listed beside the real ones.
  RewriteSlot(path, 0, DirectoryBytes("QORV", 2, 5, {13, 1, 1003, 0, 1003, 2, 1003, 3, 1003, 300}));
  ViewerItems viewer;
  Thawer thawer;
  ASSERT_EQ(thawer.read(path.c_str()), kStatusOk);
  // Reading keeps all five pairs, the unusable ids included; they are passed over only at
  // delivery. Of the four type 1003 entries, ids 0, 2 and 300 drop out and only 3 arrives.
  ASSERT_EQ(thawer.items().size(), 5u);
  thawer.deliverToHandlers();
  EXPECT_EQ(viewer.received, std::vector<std::string>{"1003:viewer"});
  EXPECT_TRUE(thawer.findItem(1)->unread) << "no handler takes type 13";
  // Item 3 is no longer marked unread, so a second pass has nothing to hand over.
  thawer.deliverToHandlers();
  EXPECT_EQ(viewer.received.size(), 1u) << "an item is delivered once";
}

TEST(ThawerTest, AHostileDirectoryReadsAs18) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> directory;
    Status expected;
    std::size_t items;
  };
  // DirectoryBytes takes the magic, version, count and type and id pairs. The cases spelled out as
  // bytes begin with a little-endian length word: 8 covers the magic and version but leaves no
  // room for a count, 200 claims far more than the 12 bytes that follow, and two bytes cannot even
  // hold the length.
  const std::vector<Case> cases = {
      {"version 3", DirectoryBytes("QORV", 3, 1, {13, 1}), kStatusNotWorkspace, 0},
      {"wrong magic", DirectoryBytes("QORW", 2, 1, {13, 1}), kStatusNotWorkspace, 0},
      {"version 0", DirectoryBytes("QORV", 0, 1, {13, 1}), kStatusOk, 1},
      {"version 1", DirectoryBytes("QORV", 1, 1, {13, 1}), kStatusOk, 1},
      {"count beyond the pairs", DirectoryBytes("QORV", 2, 3, {13, 1, 1003, 2}),
       kStatusNotWorkspace, 0},
      {"huge count", DirectoryBytes("QORV", 2, 0x7FFFFFFF, {13, 1}), kStatusNotWorkspace, 0},
      {"negative count", DirectoryBytes("QORV", 2, -1, {13, 1}), kStatusNotWorkspace, 0},
      {"header cut short", {8, 0, 0, 0, 'Q', 'O', 'R', 'V', 2, 0, 0, 0}, kStatusNotWorkspace, 0},
      {"length beyond the object",
       {200, 0, 0, 0, 'Q', 'O', 'R', 'V', 2, 0, 0, 0, 0, 0, 0, 0},
       kStatusNotWorkspace,
       0},
      {"no length word", {1, 2}, kStatusNotWorkspace, 0},
  };
  for (const Case& c : cases) {
    // The workspace is written anew for each case, so no case sees the directory of the one
    // before.
    const std::string path = SmallWorkspace();
    RewriteSlot(path, 0, c.directory);
    Thawer thawer;
    EXPECT_EQ(thawer.read(path.c_str()), c.expected) << c.name;
    EXPECT_EQ(thawer.items().size(), c.items) << c.name;
  }
}

TEST(ThawerTest, AnItemLongerThanItsStoredBytesIsMissing) {
  const std::string path = SmallWorkspace();
  // The length word reads 0x7FFFFFFF, or 2147483647, while only two data bytes follow it.
  RewriteSlot(path, 1, {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'});
  builds = 0;
  Thawer thawer;
  // The directory is intact, so the open succeeds and the damage shows only when item 1 is asked
  // for.
  ASSERT_EQ(thawer.read(path.c_str()), kStatusOk);
  EXPECT_EQ(thawer.readItemLength(1), -1);
  std::uint8_t buffer[8];
  EXPECT_EQ(thawer.readItem(1, buffer, sizeof buffer), 0u);
  EXPECT_EQ(thawer.objectFor(13, ReleaseCount, 1, BuildCount), nullptr);
  // The factory must not run on an item whose data cannot be fetched.
  EXPECT_EQ(builds, 0);
  EXPECT_EQ(thawer.readItemLength(3), 6) << "the other items still read";
}

TEST(ThawerTest, AFileThatIsNotABlockFileDoesNotRead) {
  const std::string path = WorkspacePath();
  std::ofstream(path, std::ios::binary) << std::string(600, 'Q');
  Thawer thawer;
  // Any failure will do here, so the test does not fix which status is returned.
  EXPECT_NE(thawer.read(path.c_str()), kStatusOk);
  EXPECT_NE(thawer.read(WorkspacePath("missing.qvw").c_str()), kStatusOk);
  // Neither failed read, made on the same thawer, may leave entries behind.
  EXPECT_TRUE(thawer.items().empty());
}

TEST(ThawerTest, APasswordCheckOfAnotherLengthIsIgnored) {
  const std::string path = WorkspacePath();
  {
    Freezer freezer;
    ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
    std::int32_t id = 0;
    ASSERT_EQ(freezer.newItem(kItemPasswordCheck, &id), 0);
    // Five bytes, where a password check has eight.
    ASSERT_EQ(freezer.writeItem(id, "12345", 5), 0);
    ASSERT_TRUE(freezer.close());
  }
  // With no prover set, a check that was honoured could not be proved and the read would fail, so
  // success shows that the item was passed over.
  SetWorkspacePasswordHooks({});
  // The lock state lives outside the thawer, so it is cleared first to make the last expectation
  // speak for this read alone.
  testing::UnlockWorkspace();
  Thawer thawer;
  EXPECT_EQ(thawer.read(path.c_str()), kStatusOk);
  EXPECT_FALSE(WorkspaceLocked());
}

}  // namespace
}  // namespace norvane::workspace
