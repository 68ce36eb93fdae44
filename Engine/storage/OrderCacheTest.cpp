/*
 * Tests the table of sort orders kept per key sequence, where each entry holds its keys, a state
 * and the address of its tree. Most tests build a cache in memory with setTree, act on it, then
 * read the result back through entries() or lookup. The position of an entry matters throughout:
 * the first one is the custom sequence, and new orders join at the end. The flags dirty_ and
 * customChanged_ are reset by hand before a step whose effect on them is checked. The last test
 * stores the table in a real file and loads it back.
 */
#include "Engine/storage/OrderCache.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/ItemFileTestSupport.h"
#include "Engine/storage/shared/MemHandle.h"

namespace norvane {
namespace {

using testing_support::EngineLogCapture;
using Keys = std::vector<uint16_t>;

// The offset byte is 1 because an address with offset byte 0 counts as no tree; the sector alone
// tells the trees of a test apart.
DiskAddress Tree(uint32_t sector) { return DiskAddress{1, sector}; }

// Stands in for the owner of the trees: the cache calls take with the context given to
// setTreeFreer, and the sectors collect in the order the trees were freed.
struct Freed {
  std::vector<uint32_t> sectors;
  static Status take(void* context, DiskAddress tree) {
    static_cast<Freed*>(context)->sectors.push_back(tree.sector);
    return kStatusOk;
  }
};

uint16_t N(const Keys& k) { return static_cast<uint16_t>(k.size()); }

// Copies the keys out of the views, so the result can be compared after the cache has changed.
std::vector<Keys> KeysOf(const OrderCache& cache) {
  std::vector<Keys> out;
  for (const OrderEntryView& e : cache.entries()) out.emplace_back(e.keys, e.keys + e.n);
  return out;
}

TEST(OrderCache, SettingTheCustomSequenceToKnownKeysMovesThatEntryToTheFront) {
  OrderCache cache;
  const Keys a{1}, b{2, 3}, c{4};
  const DiskAddress treeB = Tree(20);
  cache.setTree(N(a), a.data(), nullptr);
  cache.setTree(N(b), b.data(), &treeB);
  cache.setTree(N(c), c.data(), nullptr);
  // Cleared after the setTree calls so that the check below sees what setCustom alone does to the
  // flag.
  cache.customChanged_ = false;
  // The table goes from a, b, c to b, a, c. The entry keeps state 1 and sector 20 from setTree,
  // although this call passes -2 and no address.
  ASSERT_EQ(cache.setCustom(N(b), b.data(), -2, nullptr), 1);
  EXPECT_EQ(KeysOf(cache), (std::vector<Keys>{b, a, c}));
  uint16_t state = 0;
  DiskAddress address;
  cache.lookup(N(b), b.data(), &state, &address);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(address.sector, 20u);
  EXPECT_FALSE(cache.customChanged_);  // state unchanged: only the address was written
  EXPECT_TRUE(cache.dirty_);
  EXPECT_EQ(cache.customAddress().sector, 20u);
  EXPECT_EQ(cache.customKeys(), b);

  // New keys make room at the front with state -1.
  const Keys d{9, 0x8000 | 7};
  ASSERT_EQ(cache.setCustom(N(d), d.data(), -5, nullptr), 1);
  EXPECT_EQ(KeysOf(cache).front(), d);
  cache.lookup(N(d), d.data(), &state, &address);
  // The state comes back through a uint16_t, so -1 reads as 0xFFFF.
  EXPECT_EQ(state, 0xFFFF);
  EXPECT_TRUE(cache.customChanged_);
  const Keys absent{5};
  cache.lookup(N(absent), absent.data(), &state, &address);
  EXPECT_EQ(state, kOrderAbsentState);
  EXPECT_EQ(address.offsetByte, 0);
}

TEST(OrderCache, PromotingAnEleventhOrderFreesTheTreeThatFallsOff) {
  OrderCache cache;
  Freed freed;
  cache.setTreeFreer(&Freed::take, &freed);
  // Key f gets sector 100 + f, so a freed sector names its order: 110 belongs to key 10. All
  // eleven entries stay, since setTree does not trim the table.
  for (uint16_t f = 1; f <= 11; ++f) {
    const Keys k{f};
    const DiskAddress t = Tree(100 + f);
    cache.setTree(1, k.data(), &t);
  }
  ASSERT_EQ(cache.entries().size(), 11u);
  const Keys eleventh{11};
  // With false the target is the second place, and the answer is the entry's index there. The
  // table becomes 1, 11, 2, 3 and so on to 9: ten entries, with key 10 pushed off the end and its
  // tree freed.
  EXPECT_EQ(cache.promote(1, eleventh.data(), false), 1);
  const std::vector<Keys> kept = KeysOf(cache);
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(kept[0], Keys{1});
  EXPECT_EQ(kept[1], Keys{11});
  EXPECT_EQ(kept[9], Keys{9});
  EXPECT_EQ(freed.sectors, std::vector<uint32_t>{110});
  // Already at or before its target: nothing moves.
  cache.dirty_ = false;
  EXPECT_EQ(cache.promote(1, eleventh.data(), false), 1);
  EXPECT_FALSE(cache.dirty_);
  // With true the target is the front, index 0. Keys that are not in the table answer -1.
  EXPECT_EQ(cache.promote(1, eleventh.data(), true), 0);
  EXPECT_EQ(KeysOf(cache)[0], Keys{11});
  const Keys absent{42};
  EXPECT_EQ(cache.promote(1, absent.data(), true), -1);

  // Building an order again frees the tree it replaces.
  const DiskAddress again = Tree(500);
  // Key 11 still had sector 111 from the loop; that tree is freed when 500 takes its place.
  cache.setTree(1, eleventh.data(), &again);
  EXPECT_EQ(freed.sectors.back(), 111u);
}

TEST(OrderCache, AChangedFieldMakesCurrentOrdersOverItStale) {
  OrderCache cache;
  // The high bit is set apart from the field number, so a mark on field 7 must reach both 7 and
  // 0x8000 | 7. The entry without a tree also names field 7, to show that state -1 is left alone.
  const Keys up{7}, down{0x8000 | 7, 2}, other{3}, high{4095}, none{7, 9};
  for (const Keys* k : {&up, &down, &other, &high}) {
    const DiskAddress t = Tree(5);
    cache.setTree(N(*k), k->data(), &t);
  }
  cache.setTree(N(none), none.data(), nullptr);
  cache.invalidateChanged();  // nothing marked: nothing happens
  // The setTree calls touched these flags; cleared, they can be set again below only by the marked
  // fields.
  cache.dirty_ = cache.customChanged_ = false;
  cache.markFieldChanged(7);
  cache.markFieldChanged(4095);
  cache.invalidateChanged();
  std::vector<int16_t> states;
  for (const OrderEntryView& e : cache.entries()) states.push_back(e.state);
  // In table order: up, down and high go from 1 to 0, other names no marked field and stays 1, and
  // none stays -1.
  EXPECT_EQ(states, (std::vector<int16_t>{0, 0, 1, 0, -1}));
  EXPECT_TRUE(cache.dirty_);
  EXPECT_TRUE(cache.customChanged_);
  // The marks are used up by the call, so an order built afterwards is not made stale by an old
  // change.
  EXPECT_FALSE(cache.changedPending_);
  for (uint8_t b : cache.changedFields_) EXPECT_EQ(b, 0);
}

TEST(OrderCache, BestForTakesAnExactOrderElseTheLongestLeadingRun) {
  OrderCache cache;
  const Keys threeFiveDown{3, 0x8000 | 5}, three{3}, four{4}, noOrder{3, 5};
  const DiskAddress t1 = Tree(31), t2 = Tree(32), t3 = Tree(33);
  cache.setTree(N(three), three.data(), &t1);
  cache.setTree(N(threeFiveDown), threeFiveDown.data(), &t2);
  cache.setTree(N(four), four.data(), &t3);
  cache.setTree(N(noOrder), noOrder.data(), nullptr);  // exact, but without an order
  const Keys asked{3, 5};
  // The entry {3, 5} matches exactly but has no tree, so it is passed over. {3, 0x8000 | 5} shares
  // a run of two keys, the high bit being ignored, and beats {3}, which shares one.
  EXPECT_EQ(cache.bestFor(N(asked), asked.data()).sector, 32u);
  const Keys exact{4};
  EXPECT_EQ(cache.bestFor(1, exact.data()).sector, 33u);
  const Keys threeNine{3, 9};
  // {3} and {3, 0x8000 | 5} both share just the leading 3, so the earlier entry wins.
  EXPECT_EQ(cache.bestFor(2, threeNine.data()).sector, 31u);  // first of the ties
  const Keys unrelated{8};
  EXPECT_EQ(cache.bestFor(1, unrelated.data()).offsetByte, 0);
}

TEST(OrderCache, TheFormatFilesDefaultSequenceBecomesTheFirstEntryWithoutAWrite) {
  const Keys keys{2, 4};
  struct Case {
    DiskAddress slotZero;
    bool used;
    int16_t state;
  };
  // Without an address the state is -1 whatever else is passed; with one, the used flag decides
  // between 1 and 0.
  for (const Case& c :
       {Case{DiskAddress{}, false, -1}, Case{Tree(9), true, 1}, Case{Tree(9), false, 0}}) {
    OrderCache cache;
    cache.customFromFormatFile(N(keys), keys.data(), c.slotZero, c.used);
    ASSERT_EQ(cache.entries().size(), 1u);
    EXPECT_EQ(cache.entries()[0].state, c.state);
    EXPECT_EQ(cache.customAddress().sector, c.slotZero.sector);
    EXPECT_FALSE(cache.dirty_);
  }
  // A stored cache cleared slot 0: the entry read back keeps its tree.
  OrderCache stored;
  const Keys other{4};
  const DiskAddress tree = Tree(12);
  stored.setTree(N(other), other.data(), nullptr);
  stored.setTree(N(keys), keys.data(), &tree);
  stored.dirty_ = false;
  // The keys are already the second entry, so they move to the front with their state and sector
  // 12, and the empty address passed here does not replace them.
  stored.customFromFormatFile(N(keys), keys.data(), DiskAddress{}, false);
  EXPECT_EQ(stored.customKeys(), keys);
  EXPECT_EQ(stored.entries()[0].state, kOrderCurrent);
  EXPECT_EQ(stored.customAddress().sector, tree.sector);
  EXPECT_FALSE(stored.dirty_);
  OrderCache none;
  // No keys means no entry, even when an address is given.
  none.customFromFormatFile(0, nullptr, Tree(9), true);
  EXPECT_TRUE(none.entries().empty());
}

TEST(OrderCache, ListDumpAndBrokenTables) {
  OrderCache cache;
  const Keys a{3, 0x8000 | 5}, b{6};
  const DiskAddress t = Tree(1);
  cache.setTree(N(a), a.data(), &t);
  cache.setTree(N(b), b.data(), &t);
  cache.invalidateChanged();
  cache.markFieldChanged(6);
  cache.invalidateChanged();
  // Called with null, list answers the size alone, so the caller can allocate before the second
  // call. Each entry takes 2 bytes for its key count, 2 per key and 2 for its state: 8 for a and 6
  // for b make 14.
  const uint32_t size = cache.list(nullptr);
  ASSERT_EQ(size, 14u);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(cache.list(bytes.data()), size);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 0, 3, 0, 5, 0x80, 1, 0, 1, 0, 6, 0, 0, 0}));
  EngineLogCapture log;
  cache.dump();
  // Keys are printed as signed 16-bit numbers, so 0x8005 appears as -32763.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"OrderCache(3,-32763)=current", "OrderCache(6)=old"}));

  // An entry reaching past the length ends the table.
  cache.words_.push_back(40);
  // The 40 is read as a key count with a single word behind it, so the walk stops there and the
  // two good entries remain. The next setTree drops this tail before it appends c.
  cache.words_.push_back(1);
  EXPECT_EQ(cache.entries().size(), 2u);
  const Keys c{8};
  cache.setTree(1, c.data(), nullptr);
  EXPECT_EQ(KeysOf(cache), (std::vector<Keys>{a, b, c}));
}

class OrderCacheStoreTest : public testing_support::FormattedFileTest {};

TEST_F(OrderCacheStoreTest, ATableLongerThanAnItemIsStoredAndLoadedAsALargeObject) {
  Format(1);
  OrderCache cache;
  // Ten entries of 20 keys need 400 bytes for the keys alone, well over 255. The keys e * 100 + k
  // differ between entries, so no call replaces an earlier one.
  for (uint16_t e = 0; e < 10; ++e) {
    Keys keys;
    for (uint16_t k = 0; k < 20; ++k) keys.push_back(static_cast<uint16_t>(e * 100 + k));
    const DiskAddress t = Tree(1000 + e);
    cache.setTree(N(keys), keys.data(), &t);
  }
  ASSERT_GT(cache.words_.size() * 2, 255u);
  DiskAddress stored;
  ASSERT_EQ(cache.store(&file(), &stored), kStatusOk);
  EXPECT_NE(stored.offsetByte, 0);
  EXPECT_FALSE(cache.dirty_);

  OrderCache loaded;
  ASSERT_EQ(loaded.load(&file(), stored), kStatusOk);
  EXPECT_EQ(loaded.words_, cache.words_);

  // Storing again replaces the object; an empty table stores nothing.
  DiskAddress again = stored;
  // The address is both input and output: it names the object to replace and then receives the new
  // one.
  ASSERT_EQ(cache.store(&file(), &again), kStatusOk);
  // The old address may still verify only if the new object was placed at that same address;
  // otherwise the old object must be gone.
  EXPECT_EQ(MemHandleVerify(&file(), stored.offsetByte, stored.sector) == kVerifyValid &&
                (stored.offsetByte != again.offsetByte || stored.sector != again.sector),
            false);
  OrderCache empty;
  ASSERT_EQ(empty.store(&file(), &again), kStatusOk);
  EXPECT_EQ(again.offsetByte, 0);

  // What cannot be read leaves the cache empty.
  OrderCache broken;
  // Filled beforehand so that the check shows load emptying the table on failure.
  broken.words_ = {1, 2, 3};
  EXPECT_NE(broken.load(&file(), DiskAddress{1, 999999}), kStatusOk);
  EXPECT_TRUE(broken.words_.empty());
}

}  // namespace
}  // namespace norvane
