/*
 * Appends record numbers to an in-memory tree at each key width and reads them back through the
 * tree walk. It then offers a record one too large for the width and expects the tree to be
 * unchanged.
 */
#include "Engine/storage/shared/RecordKeyRuns.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/storage/shared/TreeTestSupport.h"

namespace norvane {
namespace {

using testing_support::MemoryItemStore;

std::vector<uint32_t> RecordsInTree(MemoryItemStore* store, TreeAddress root, uint32_t width) {
  std::vector<uint32_t> out;
  EXPECT_EQ(WalkTreeKeys(store, root, width,
                         [&](const uint8_t* key) {
                           out.push_back(KeyNumberAt(static_cast<int>(width), key));
                           return true;
                         }),
            kStatusOk);
  return out;
}

TEST(RecordKeyRuns, RecordsThatTheKeyWidthCannotHoldAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    uint32_t width;
    uint32_t largestFitting;
  };
  for (const Case& c : {Case{2, 0xFFFF}, Case{3, 0xFFFFFF}, Case{4, 0xFFFFFFFF}}) {
    MemoryItemStore store;
    TreeAddress root;
    std::vector<uint32_t> records;
    // With the largest number added there are 301 keys, which take 4 runs at width 2 (100 keys
    // each), 5 at width 3 (67) and 7 at width 4 (50).
    for (uint32_t r = 0; r < 300; ++r) records.push_back(r);
    records.push_back(c.largestFitting);
    ASSERT_EQ(AppendRecordRuns(&store, &root, c.width, records.data(),
                               static_cast<uint32_t>(records.size())),
              kStatusOk)
        << c.width;
    EXPECT_EQ(RecordsInTree(&store, root, c.width), records) << c.width;
    // At width 4 the largest number plus one would wrap to 0, which fits.
    if (c.width == 4) continue;
    const size_t items = store.itemCount();
    const TreeAddress before = root;
    // The fitting 7 comes first, so a check made only while writing would already have added it.
    const uint32_t tooLarge[] = {7, c.largestFitting + 1};
    EXPECT_EQ(AppendRecordRuns(&store, &root, c.width, tooLarge, 2), kStatusRecordBeyondKeyWidth)
        << c.width;
    EXPECT_EQ(store.itemCount(), items) << c.width;
    EXPECT_EQ(root.sector, before.sector) << c.width;
    EXPECT_EQ(RecordsInTree(&store, root, c.width), records) << c.width;
  }
}

}  // namespace
}  // namespace norvane
