#include "Engine/storage/shared/IndexCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/Items.h"
#include "Engine/storage/shared/TreeTestSupport.h"

namespace norvane {
namespace {

using testing_support::MemoryItemStore;
using testing_support::TempBlockFile;

// A new version-3 block file of disk-address width 4, its items as tree
// blocks.
class TreeFile {
 public:
  explicit TreeFile(uint8_t layout = 1) : items_(t_.file()) {
    EXPECT_EQ(FormatNewFile(t_.file(), layout, 2), kStatusOk);
  }
  BlockFileTreeItems& items() { return items_; }
  BlockFile& file() { return t_.file(); }

 private:
  TempBlockFile t_;
  BlockFileTreeItems items_;
};
using KeyBytes = std::string;

KeyBytes KeyNumber(uint32_t value, int width = 2) {
  uint8_t bytes[4];
  PutKeyNumber(width, bytes, value);
  return KeyBytes(reinterpret_cast<char*>(bytes), width);
}

const uint8_t* U(const KeyBytes& b) { return reinterpret_cast<const uint8_t*>(b.data()); }

// Walks every block of the tree: each is valid and at most 247 bytes, all
// leaves lie at one depth, and the keys come out in ascending order.
struct TreeFacts {
  std::vector<std::pair<KeyBytes, KeyBytes>> entries;
  std::vector<uint32_t> leafLengths;
  int leafDepth = -1;
  bool ok = true;
  std::string problem;
};

void Walk(TreeItemStore& store, const TreeShape& shape, TreeAddress address, int depth,
          TreeFacts* facts) {
  if (!facts->ok) return;
  uint8_t inlineLeaf[8];
  TreeBlockView block;
  Status st;
  if (IsInlineOffsetByte(address.offsetByte)) {
    st = ValidateTreeBlock(shape, inlineLeaf,
                           InlineTreeLeaf(shape.addressWidth, address, inlineLeaf), &block);
  } else {
    const uint8_t* data;
    uint32_t length;
    st = store.readItem(address, false, &data, &length);
    if (st == kStatusOk) st = ValidateTreeBlock(shape, data, length, &block);
  }
  if (st != kStatusOk || block.length > kTreeBlockMaxBytes || block.length == block.headerBytes) {
    facts->ok = false;
    facts->problem = "bad block at depth " + std::to_string(depth);
    return;
  }
  std::vector<uint8_t> copy(block.bytes, block.bytes + block.length);
  block.bytes = copy.data();
  if (!block.interior) {
    if (facts->leafDepth < 0) facts->leafDepth = depth;
    if (facts->leafDepth != depth) {
      facts->ok = false;
      facts->problem = "leaves at different depths";
    }
    facts->leafLengths.push_back(block.length);
  }
  if (block.interior)
    Walk(store, shape, TreeChildBefore(shape, block, block.headerBytes), depth + 1, facts);
  for (uint32_t pos = block.headerBytes; pos < block.length;) {
    const TreeEntry e = TreeEntryAt(shape, block, pos);
    facts->entries.emplace_back(KeyBytes(reinterpret_cast<const char*>(e.key), e.keyLength),
                                KeyBytes(reinterpret_cast<const char*>(e.data), shape.dataLength));
    if (block.interior) Walk(store, shape, TreeChildBefore(shape, block, e.end), depth + 1, facts);
    pos = e.end;
  }
}

TreeFacts Facts(IndexCursor& cursor) {
  TreeFacts facts;
  TreeShape shape;
  shape.keyLength = cursor.keyLength_;
  shape.dataLength = cursor.dataLength_;
  shape.addressWidth = cursor.file()->addressWidth();
  if (cursor.root_.offsetByte != kAddressNone) Walk(*cursor.file(), shape, cursor.root_, 0, &facts);
  return facts;
}

struct Found {
  Status status;
  KeyBytes key;
  KeyBytes data;
};

Found Step(IndexCursor& c, int n) {
  const uint8_t* key = nullptr;
  const uint8_t* data = nullptr;
  uint32_t keyLength = 0, dataLength = 0, run = 0;
  Found f{c.step(&key, &keyLength, &data, &dataLength, n, &run), {}, {}};
  if (f.status == kStatusOk) {
    f.key.assign(reinterpret_cast<const char*>(key), keyLength);
    f.data.assign(reinterpret_cast<const char*>(data), dataLength);
  }
  return f;
}

Status Seek(IndexCursor& c, const KeyBytes& key, TreeCompare compare = CompareBytes) {
  return c.seek(U(key), static_cast<uint32_t>(key.size()), compare, nullptr, nullptr, nullptr,
                nullptr);
}

// Seeks key and inserts it where the seek left the cursor.
Status Insert(IndexCursor& c, const KeyBytes& key, const KeyBytes& data = KeyBytes(),
              int mode = kUpdateInsertAfter) {
  const Status st = Seek(c, key);
  if (st != kStatusAbsent) return st == kStatusOk ? kStatusExists : st;
  return c.update(U(key), static_cast<uint32_t>(key.size()), data.empty() ? nullptr : U(data),
                  mode);
}

Status Remove(IndexCursor& c, const KeyBytes& key) {
  const Status st = Seek(c, key);
  if (st != kStatusOk) return st;
  return c.update(nullptr, 0, nullptr, kUpdateDelete);
}

// ---------------------------------------------------------------------------

struct ModelCase {
  const char* name;
  uint32_t keyLength;
  uint32_t dataLength;
  uint32_t seed;
  bool onBlockFile;
};

class IndexCursorModel : public ::testing::TestWithParam<ModelCase> {};

KeyBytes RandomKey(std::mt19937& rng, uint32_t keyLength) {
  if (keyLength != 0) return KeyNumber(rng() % 6000, static_cast<int>(keyLength));
  // Short keys over a small alphabet, so that seeks hit and miss.
  KeyBytes key(rng() % 12, '\0');
  for (char& ch : key) ch = static_cast<char>('a' + rng() % 4);
  return key;
}

// 100,000 random inserts, deletes, seeks and steps against std::map; the
// tree's order and limits are checked along the way and at the end.
TEST_P(IndexCursorModel, KeepsOrderAndLimitsAgainstAMap) {
  const ModelCase& mc = GetParam();
  MemoryItemStore memory;
  std::unique_ptr<TreeFile> file;
  TreeItemStore* store = &memory;
  if (mc.onBlockFile) {
    file = std::make_unique<TreeFile>();
    store = &file->items();
  }
  IndexCursor cursor(store, kCursorBorrowed);
  int deepest = 0;
  cursor.keyLength_ = mc.keyLength;
  cursor.dataLength_ = mc.dataLength;
  std::map<KeyBytes, KeyBytes> model;
  std::mt19937 rng(mc.seed);
  for (int op = 0; op < 100000; ++op) {
    const KeyBytes key = RandomKey(rng, mc.keyLength);
    const int what = static_cast<int>(rng() % 10);
    auto it = model.lower_bound(key);
    const bool present = it != model.end() && it->first == key;
    if (what < 4) {
      KeyBytes data(mc.dataLength, static_cast<char>(rng()));
      ASSERT_EQ(Insert(cursor, key, data), present ? kStatusExists : kStatusOk) << op;
      if (!present) {
        model[key] = data;
        // The new entry is current.
        Found f = Step(cursor, 0);
        ASSERT_EQ(f.key, key) << op;
      }
    } else if (what < 7) {
      ASSERT_EQ(Remove(cursor, key), present ? kStatusOk : kStatusAbsent) << op;
      if (present) {
        auto next = model.erase(it);
        // The entry after the deleted one follows.
        Found f = Step(cursor, 1);
        if (next == model.end()) {
          ASSERT_EQ(f.status, kStatusNoFurtherIndexEntry) << op;
        } else {
          ASSERT_EQ(f.status, kStatusOk) << op;
          ASSERT_EQ(f.key, next->first) << op;
        }
      }
    } else {
      ASSERT_EQ(Seek(cursor, key), present ? kStatusOk : kStatusAbsent) << op;
      const int n = static_cast<int>(rng() % 7) - 3;
      // Model position: the current entry (found key, or the one before
      // the insertion point).
      auto cur = present ? it : (it == model.begin() ? model.end() : std::prev(it));
      Found f = Step(cursor, n == 0 ? 1 : n);
      auto expect = cur;
      if (n >= 0) {
        expect = present ? std::next(it) : it;
        for (int i = 1; i < n && expect != model.end(); ++i) ++expect;
      } else if (cur == model.end()) {
        expect = model.end();
      } else {
        for (int i = 0; i < -n && expect != model.end(); ++i) {
          expect = expect == model.begin() ? model.end() : std::prev(expect);
        }
      }
      if (expect == model.end()) {
        ASSERT_EQ(f.status, kStatusNoFurtherIndexEntry) << op << " n=" << n;
      } else {
        ASSERT_EQ(f.status, kStatusOk) << op << " n=" << n;
        ASSERT_EQ(f.key, expect->first) << op << " n=" << n;
        ASSERT_EQ(f.data, expect->second) << op;
      }
    }
    if (op % 5000 == 0 || op == 99999) {
      TreeFacts facts = Facts(cursor);
      ASSERT_TRUE(facts.ok) << facts.problem << " at " << op;
      deepest = std::max(deepest, facts.leafDepth + 1);
      ASSERT_EQ(facts.entries.size(), model.size()) << op;
      size_t i = 0;
      for (const auto& [k, v] : model) {
        ASSERT_EQ(facts.entries[i].first, k);
        ASSERT_EQ(facts.entries[i].second, v);
        ++i;
      }
    }
  }
  // A full walk both ways from no position.
  cursor.level_ = -1;
  auto it = model.begin();
  for (Found f = Step(cursor, 1); f.status == kStatusOk; f = Step(cursor, 1), ++it) {
    ASSERT_NE(it, model.end());
    ASSERT_EQ(f.key, it->first);
  }
  EXPECT_EQ(it, model.end());
  cursor.level_ = -1;
  auto rit = model.rbegin();
  for (Found f = Step(cursor, -1); f.status == kStatusOk; f = Step(cursor, -1), ++rit) {
    ASSERT_NE(rit, model.rend());
    ASSERT_EQ(f.key, rit->first);
  }
  EXPECT_EQ(rit, model.rend());
  // Deleting everything leaves the empty address and no items.
  while (!model.empty()) {
    ASSERT_EQ(Remove(cursor, model.begin()->first), kStatusOk);
    model.erase(model.begin());
  }
  EXPECT_EQ(cursor.root_.offsetByte, kAddressNone);
  if (!mc.onBlockFile) {
    EXPECT_EQ(memory.itemCount(), 0u);
  }
  EXPECT_GE(deepest, 3);
}

INSTANTIATE_TEST_SUITE_P(Trees, IndexCursorModel,
                         ::testing::Values(ModelCase{"VariableKeysWithData", 0, 3, 11, false},
                                           ModelCase{"FixedKeysNoData", 2, 0, 12, false},
                                           ModelCase{"FixedKeysWithData", 3, 5, 13, false},
                                           ModelCase{"BlockFileVariableKeys", 0, 3, 21, true},
                                           ModelCase{"BlockFileFixedKeys", 3, 0, 22, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Leaf lengths of a tree of keys 1 to 1,000 (2-byte, no data) appended in
// ascending order.
std::vector<uint32_t> LeavesAfterAppending(int mode) {
  MemoryItemStore store;
  IndexCursor cursor(&store, kCursorBorrowed);
  cursor.keyLength_ = 2;
  for (uint32_t k = 1; k <= 1000; ++k) {
    const KeyBytes key = KeyNumber(k);
    EXPECT_EQ(cursor.update(U(key), 2, nullptr, mode), kStatusOk);
  }
  TreeFacts facts = Facts(cursor);
  EXPECT_TRUE(facts.ok) << facts.problem;
  EXPECT_EQ(facts.entries.size(), 1000u);
  for (uint32_t k = 1; k <= 1000 && k <= facts.entries.size(); ++k)
    EXPECT_EQ(facts.entries[k - 1].first, KeyNumber(k));
  return facts.leafLengths;
}

TEST(IndexCursor, AppendingInOrderFillsLeavesAndInsertingHalvesThem) {
  const std::vector<uint32_t> filled = LeavesAfterAppending(kUpdateAppendInOrder);
  for (size_t i = 0; i + 1 < filled.size(); ++i) EXPECT_GE(filled[i], 245u) << i;
  const std::vector<uint32_t> halved = LeavesAfterAppending(kUpdateInsertAfter);
  EXPECT_GT(halved.size(), filled.size() * 3 / 2);
  for (size_t i = 0; i + 1 < halved.size(); ++i) {
    EXPECT_GE(halved[i], 115u) << i;
    EXPECT_LE(halved[i], 135u) << i;
  }
}

// Variable keys of 1 to 40 bytes with 4 bytes of data, appended in order
// as runs of whole entries (as many as 208 bytes take) and, in a second
// tree, one at a time: both hold every key in order with its data, every
// block valid and the leaves at one depth, and the runs fill the leaves at
// least as well. A run above 208 bytes is refused and changes nothing.
TEST(IndexCursor, AppendingRunsOfEntriesKeepsOrderAndFillsLeaves) {
  TreeFile runsFile;
  TreeFile singlesFile;
  IndexCursor runs(&runsFile.items(), kCursorBorrowed);
  IndexCursor singles(&singlesFile.items(), kCursorBorrowed);
  for (IndexCursor* c : {&runs, &singles}) {
    c->keyLength_ = 0;
    c->dataLength_ = 4;
  }
  std::vector<std::pair<KeyBytes, KeyBytes>> expected;
  std::vector<uint8_t> run;
  auto appendRun = [&]() {
    ASSERT_EQ(runs.appendRun(run.data(), static_cast<uint32_t>(run.size())), kStatusOk);
    run.clear();
  };
  for (uint32_t k = 1; k <= 3000; ++k) {
    // The number first keeps the keys ascending; the filler varies their length.
    const KeyBytes key = KeyNumber(k, 3) + KeyBytes(k * 7 % 38, 'a' + k % 26);
    const KeyBytes data = KeyNumber(k * 13, 4);
    expected.emplace_back(key, data);
    if (run.size() + 1 + key.size() + data.size() > kTreeMaxAddedBytes) appendRun();
    run.push_back(static_cast<uint8_t>(key.size()));
    run.insert(run.end(), key.begin(), key.end());
    run.insert(run.end(), data.begin(), data.end());
    singles.level_ = -1;
    ASSERT_EQ(
        singles.update(U(key), static_cast<uint32_t>(key.size()), U(data), kUpdateAppendInOrder),
        kStatusOk);
  }
  appendRun();
  const TreeFacts fromRuns = Facts(runs);
  const TreeFacts fromSingles = Facts(singles);
  ASSERT_TRUE(fromRuns.ok) << fromRuns.problem;
  ASSERT_TRUE(fromSingles.ok) << fromSingles.problem;
  EXPECT_EQ(fromRuns.entries, expected);
  EXPECT_EQ(fromSingles.entries, expected);
  EXPECT_GE(fromRuns.leafDepth, 2);
  EXPECT_LE(fromRuns.leafLengths.size(), fromSingles.leafLengths.size());
  for (uint32_t k : {1u, 1234u, 3000u}) {
    EXPECT_EQ(Seek(runs, expected[k - 1].first), kStatusOk) << k;
    EXPECT_EQ(Step(runs, 0).data, expected[k - 1].second) << k;
  }

  const TreeAddress root = runs.root_;
  const std::vector<uint8_t> tooLong(kTreeMaxAddedBytes + 1, 1);
  EXPECT_EQ(runs.appendRun(tooLong.data(), static_cast<uint32_t>(tooLong.size())),
            kStatusItemTooLong);
  EXPECT_EQ(runs.root_.sector, root.sector);
  EXPECT_EQ(Facts(runs).entries, expected);
}

// A tree built from sorted entries holds every entry in order in valid,
// non-empty blocks with its leaves at one depth, for every count of keys
// around the ends of one and two levels (where the last entry would be a
// separator with nothing after it); its leaves are as full as those of
// appends in order, and it takes inserts and deletes afterwards.
TEST(IndexCursor, ATreeBuiltFromSortedKeysIsValidAtEveryCount) {
  auto keysOf = [](uint32_t count) {
    std::vector<uint8_t> keys;
    for (uint32_t k = 1; k <= count; ++k) {
      const KeyBytes key = KeyBytes(1, 1) + KeyNumber(3 * k, 4);
      keys.insert(keys.end(), key.begin(), key.end());
    }
    return keys;
  };
  std::vector<uint32_t> counts;
  for (uint32_t n = 1; n <= 1500; ++n) counts.push_back(n);
  counts.push_back(70000);  // three levels
  for (const uint32_t count : counts) {
    SCOPED_TRACE(count);
    MemoryItemStore store;
    IndexCursor built(&store, kCursorBorrowed);
    built.keyLength_ = 5;
    const std::vector<uint8_t> keys = keysOf(count);
    ASSERT_EQ(built.buildFromSorted(keys.data(), keys.size()), kStatusOk);
    EXPECT_EQ(built.level_, -1);
    const TreeFacts facts = Facts(built);
    ASSERT_TRUE(facts.ok) << facts.problem;
    ASSERT_EQ(facts.entries.size(), count);
    for (uint32_t k = 0; k < count; ++k)
      ASSERT_EQ(facts.entries[k].first, KeyBytes(reinterpret_cast<const char*>(&keys[5 * k]), 5));
    if (count != 1 && count != 50 && count != 1500 && count != 70000) continue;
    MemoryItemStore appendStore;
    IndexCursor appended(&appendStore, kCursorBorrowed);
    appended.keyLength_ = 5;
    for (uint32_t k = 0; k < count; ++k) {
      appended.level_ = -1;
      ASSERT_EQ(appended.update(&keys[5 * k], 5, nullptr, kUpdateAppendInOrder), kStatusOk);
    }
    const TreeFacts byAppends = Facts(appended);
    EXPECT_LE(facts.leafLengths.size(), byAppends.leafLengths.size());
    EXPECT_EQ(facts.leafDepth, byAppends.leafDepth);
    EXPECT_LE(store.itemCount(), appendStore.itemCount());
    // Keys between and past the built ones, and deletions of built ones.
    for (uint32_t k = 0; k <= count; k += 1 + count / 40) {
      const KeyBytes between = KeyBytes(1, 1) + KeyNumber(3 * k + 1, 4);
      ASSERT_EQ(Seek(built, between), kStatusAbsent);
      ASSERT_EQ(built.update(U(between), 5, nullptr, kUpdateInsertAfter), kStatusOk);
    }
    for (uint32_t k = 1; k <= count; k += 2 + count / 30) {
      ASSERT_EQ(Seek(built, KeyBytes(1, 1) + KeyNumber(3 * k, 4)), kStatusOk);
      ASSERT_EQ(built.update(nullptr, 0, nullptr, kUpdateDelete), kStatusOk);
    }
    const TreeFacts changed = Facts(built);
    ASSERT_TRUE(changed.ok) << changed.problem;
    EXPECT_TRUE(std::is_sorted(changed.entries.begin(), changed.entries.end()));
  }
}

// Variable keys with data (as the term tree holds them) build the same
// tree as appends in order hold; a tree that is not empty and an entry too
// long for the build are refused before anything is written, and a failed
// write is answered.
TEST(IndexCursor, BuildingFromSortedEntriesOfVariableKeysAndItsRefusals) {
  std::vector<uint8_t> entries;
  std::vector<std::pair<KeyBytes, KeyBytes>> expected;
  for (uint32_t k = 1; k <= 4000; ++k) {
    const KeyBytes key = KeyNumber(k, 3) + KeyBytes(k * 7 % 60, 'a' + k % 26);
    const KeyBytes data = KeyNumber(k * 13, 4);
    expected.emplace_back(key, data);
    entries.push_back(static_cast<uint8_t>(key.size()));
    entries.insert(entries.end(), key.begin(), key.end());
    entries.insert(entries.end(), data.begin(), data.end());
  }
  MemoryItemStore store;
  IndexCursor built(&store, kCursorBorrowed);
  built.keyLength_ = 0;
  built.dataLength_ = 4;
  ASSERT_EQ(built.buildFromSorted(entries.data(), entries.size()), kStatusOk);
  const TreeFacts facts = Facts(built);
  ASSERT_TRUE(facts.ok) << facts.problem;
  EXPECT_EQ(facts.entries, expected);
  for (uint32_t k : {1u, 2345u, 4000u}) {
    EXPECT_EQ(Seek(built, expected[k - 1].first), kStatusOk) << k;
    EXPECT_EQ(Step(built, 0).data, expected[k - 1].second) << k;
  }

  const size_t items = store.itemCount();
  const TreeAddress root = built.root_;
  EXPECT_EQ(built.buildFromSorted(entries.data(), entries.size()), kStatusExists);
  EXPECT_EQ(store.itemCount(), items);
  EXPECT_EQ(built.root_.sector, root.sector);

  MemoryItemStore other;
  IndexCursor refused(&other, kCursorBorrowed);
  refused.keyLength_ = 0;
  refused.dataLength_ = 4;
  std::vector<uint8_t> tooLong = entries;
  const uint8_t longKey[1 + 72 + 4] = {72};
  tooLong.insert(tooLong.end(), longKey, longKey + sizeof longKey);
  EXPECT_EQ(refused.buildFromSorted(tooLong.data(), tooLong.size()), kStatusItemTooLong);
  EXPECT_EQ(other.itemCount(), 0u);
  EXPECT_EQ(refused.root_.offsetByte, kAddressNone);

  other.failAtWrite(3);
  EXPECT_EQ(refused.buildFromSorted(entries.data(), entries.size()), kStatusDiskFull);
}

TEST(IndexCursor, EmptyTreeSeeksAbsentWithNoNextPlaceAndStepsToNothing) {
  MemoryItemStore store;
  IndexCursor cursor(&store, kCursorBorrowed);
  cursor.keyLength_ = 3;
  EXPECT_EQ(Seek(cursor, KeyNumber(5, 3)), kStatusAbsent);
  EXPECT_EQ(cursor.nextPlace_, kNextNone);
  EXPECT_EQ(cursor.level_, -1);
  EXPECT_EQ(Step(cursor, 1).status, kStatusNoFurtherIndexEntry);
  EXPECT_EQ(Step(cursor, -1).status, kStatusNoFurtherIndexEntry);
  EXPECT_EQ(cursor.update(nullptr, 0, nullptr, kUpdateDelete), kStatusAbsent);
}

// In a version-3 file of address width 4 a tree of one 3-byte key (or of
// one 4-byte key starting with 1 to 127) lives in its address; a second key
// makes it a one-sector item, and deleting back to one key inlines it
// again.
TEST(IndexCursor, AOneKeyTreeCostsNoItem) {
  struct Row {
    const char* name;
    uint32_t keyLength;
    KeyBytes key;
    uint8_t offsetByte;
  };
  const Row rows[] = {
      {"ThreeByteKey", 3, KeyBytes("\x01\x02\x03", 3), kInlineShortEntry},
      {"FourByteKeyFirstByte5", 4, KeyBytes("\x05\x02\x03\x04", 4), 0x85},
      {"FourByteKeyFirstByte127", 4, KeyBytes("\x7F\x02\x03\x04", 4), kInlineByte127},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TreeFile file;
    uint32_t sectors = 0;
    IndexCursor cursor(&file.items(), kCursorBorrowed);
    cursor.keyLength_ = row.keyLength;
    ASSERT_EQ(Insert(cursor, row.key), kStatusOk);
    EXPECT_EQ(cursor.root_.offsetByte, row.offsetByte);
    uint8_t packed[4];
    PackTreeAddress(4, packed, cursor.root_);
    EXPECT_EQ(KeyBytes(reinterpret_cast<char*>(packed) + 1, 3), row.key.substr(row.keyLength - 3));
    ASSERT_EQ(BlockSectorCount(file.file(), &sectors), kStatusOk);
    EXPECT_EQ(ClassifyAddress(file.file(), cursor.root_.offsetByte, cursor.root_.sector),
              kAddressNotItem);
    EXPECT_EQ(Seek(cursor, row.key), kStatusOk);

    KeyBytes second = row.key;
    second.back() = static_cast<char>(second.back() + 1);
    ASSERT_EQ(Insert(cursor, second), kStatusOk);
    EXPECT_EQ(ClassifyAddress(file.file(), cursor.root_.offsetByte, cursor.root_.sector),
              kAddressSharedItem);
    ASSERT_EQ(Remove(cursor, second), kStatusOk);
    EXPECT_EQ(cursor.root_.offsetByte, row.offsetByte);
    ASSERT_EQ(Remove(cursor, row.key), kStatusOk);
    EXPECT_EQ(cursor.root_.offsetByte, kAddressNone);
  }
}

TEST(IndexCursor, OlderFilesAndOtherKeysKeepARealItem) {
  MemoryItemStore older(4, false);
  MemoryItemStore newer(4, true);
  struct Row {
    TreeItemStore* store;
    uint32_t keyLength, dataLength;
    KeyBytes key;
  };
  const Row rows[] = {{&older, 3, 0, KeyBytes("abc")},
                      {&newer, 3, 1, KeyBytes("abc")},
                      {&newer, 4, 0,
                       KeyBytes("\x80"
                                "bcd",
                                4)},
                      {&newer, 2, 0, KeyBytes("ab")},
                      {&newer, 0, 0, KeyBytes("abc")}};
  for (const Row& row : rows) {
    IndexCursor cursor(row.store, kCursorBorrowed);
    cursor.keyLength_ = row.keyLength;
    cursor.dataLength_ = row.dataLength;
    ASSERT_EQ(Insert(cursor, row.key, KeyBytes(row.dataLength, 'd')), kStatusOk);
    EXPECT_TRUE(IsItemOffsetByte(cursor.root_.offsetByte)) << row.key;
    EXPECT_EQ(Seek(cursor, row.key), kStatusOk);
  }
}

TEST(IndexCursor, DeletingAnInteriorEntryKeepsTheRestInOrder) {
  MemoryItemStore store;
  IndexCursor cursor(&store, kCursorBorrowed);
  cursor.keyLength_ = 2;
  for (uint32_t k = 1; k <= 3000; ++k) ASSERT_EQ(Insert(cursor, KeyNumber(k)), kStatusOk);
  // Every key that a seek finds in an interior block.
  std::vector<uint32_t> interior;
  int depth = 0;
  ASSERT_EQ(cursor.depth(&depth), kStatusOk);
  for (uint32_t k = 1; k <= 3000; ++k) {
    ASSERT_EQ(Seek(cursor, KeyNumber(k)), kStatusOk);
    if (cursor.level_ < depth - 1) interior.push_back(k);
  }
  ASSERT_GT(interior.size(), 10u);
  std::map<KeyBytes, KeyBytes> model;
  for (uint32_t k = 1; k <= 3000; ++k) model[KeyNumber(k)] = KeyBytes();
  for (uint32_t k : interior) {
    ASSERT_EQ(Remove(cursor, KeyNumber(k)), kStatusOk);
    model.erase(KeyNumber(k));
    EXPECT_EQ(Step(cursor, 0).key, KeyNumber(k - 1));
    EXPECT_EQ(Step(cursor, 1).key, KeyNumber(k + 1));
  }
  TreeFacts facts = Facts(cursor);
  ASSERT_TRUE(facts.ok) << facts.problem;
  ASSERT_EQ(facts.entries.size(), model.size());
  EXPECT_TRUE(std::equal(facts.entries.begin(), facts.entries.end(), model.begin(),
                         [](const auto& a, const auto& b) { return a.first == b.first; }));
}

TEST(IndexCursor, RunsOfFixedKeysAndStepsInRuns) {
  MemoryItemStore store;
  IndexCursor cursor(&store, kCursorBorrowed);
  cursor.keyLength_ = 2;
  KeyBytes run;
  for (uint32_t k = 1; k <= 100; ++k) run += KeyNumber(k);
  ASSERT_EQ(cursor.update(U(run), 200, nullptr, kUpdateInsertAfter), kStatusOk);
  EXPECT_EQ(Step(cursor, 0).key, KeyNumber(100));
  cursor.level_ = -1;
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0, run1 = 0;
  ASSERT_EQ(cursor.step(&key, &keyLength, nullptr, nullptr, 1, &run1), kStatusOk);
  EXPECT_EQ(KeyNumberAt(2, key), 1u);
  ASSERT_EQ(cursor.step(&key, &keyLength, nullptr, nullptr, 5, &run1), kStatusOk);
  EXPECT_EQ(KeyNumberAt(2, key), 6u);
  // The run ends at the leaf's end: the keys after it are in other leaves.
  EXPECT_GE(run1, 1u);
  EXPECT_EQ(KeyNumberAt(2, key + 2 * (run1 - 1)) + 0u, 6 + run1 - 1);
  ASSERT_EQ(cursor.step(&key, &keyLength, nullptr, nullptr, 50, &run1), kStatusOk);
  EXPECT_EQ(KeyNumberAt(2, key), 56u);
  ASSERT_EQ(cursor.step(&key, &keyLength, nullptr, nullptr, -55, &run1), kStatusOk);
  EXPECT_EQ(KeyNumberAt(2, key), 1u);
  EXPECT_EQ(run1, 1u);
}

// Walking by runs answers exactly the entries that stepping one at a time
// answers, each once and in order, across leaves and the interior entries
// between them, from the start or from a sought key; a leaf of fixed keys
// comes as one run, and the walk ends with 14.
TEST(IndexCursor, StepRunAnswersEveryEntryOnceALeafAtATime) {
  struct Row {
    const char* name;
    uint32_t keyLength;
    uint32_t dataLength;
    uint32_t count;
    bool appendInOrder;
  };
  const Row rows[] = {
      {"EmptyTree", 2, 0, 0, false},
      {"OneInlineKey", 3, 0, 1, false},
      {"OneLeaf", 2, 0, 60, false},
      {"ManyLevelsHalvedLeaves", 2, 0, 4000, false},
      {"ManyLevelsFilledLeaves", 5, 0, 4000, true},
      {"FixedKeysWithData", 3, 4, 1500, false},
      {"VariableKeys", 0, 2, 700, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TreeFile file;
    IndexCursor cursor(&file.items(), kCursorBorrowed);
    cursor.keyLength_ = row.keyLength;
    cursor.dataLength_ = row.dataLength;
    // Keys of up to four bytes are record numbers; a fifth byte goes first,
    // as the ordinal byte of a term's record keys does.
    const uint32_t width = row.keyLength == 0 ? 3 : row.keyLength;
    for (uint32_t k = 1; k <= row.count; ++k) {
      const KeyBytes key = KeyBytes(width > 4 ? width - 4 : 0, '\x01') +
                           KeyNumber(k * 7, static_cast<int>(width > 4 ? 4 : width));
      const KeyBytes data =
          row.dataLength == 0 ? KeyBytes() : KeyNumber(k, 2) + KeyBytes(row.dataLength - 2, 'd');
      if (row.appendInOrder) {
        cursor.level_ = -1;
        ASSERT_EQ(cursor.update(U(key), row.keyLength, nullptr, kUpdateAppendInOrder), kStatusOk);
      } else {
        ASSERT_EQ(Insert(cursor, key, data), kStatusOk);
      }
    }
    std::vector<std::pair<KeyBytes, KeyBytes>> stepped;
    cursor.level_ = -1;
    for (Found f = Step(cursor, 1); f.status == kStatusOk; f = Step(cursor, 1))
      stepped.emplace_back(f.key, f.data);
    ASSERT_EQ(stepped.size(), row.count);

    // From the start, then from the middle key (the cursor on it).
    for (const uint32_t from : {0u, row.count / 2}) {
      SCOPED_TRACE(from);
      if (from == 0) {
        cursor.level_ = -1;
      } else {
        ASSERT_EQ(Seek(cursor, stepped[from - 1].first), kStatusOk);
      }
      std::vector<std::pair<KeyBytes, KeyBytes>> walked;
      std::vector<uint32_t> runCounts;
      uint32_t calls = 0;
      CursorRun run;
      Status st;
      while ((st = cursor.stepRun(&run)) == kStatusOk) {
        ++calls;
        runCounts.push_back(run.count);
        ASSERT_GE(run.count, 1u);
        ASSERT_EQ(run.keyLength, row.keyLength == 0 ? 3u : row.keyLength);
        ASSERT_EQ(run.entryBytes, run.keyLength + row.dataLength);
        for (uint32_t i = 0; i < run.count; ++i) {
          const char* entry = reinterpret_cast<const char*>(run.keys + i * run.entryBytes);
          walked.emplace_back(KeyBytes(entry, run.keyLength),
                              KeyBytes(entry + run.keyLength, row.dataLength));
        }
        ASSERT_LE(walked.size(), stepped.size());
      }
      EXPECT_EQ(st, kStatusNoFurtherIndexEntry);
      EXPECT_EQ(cursor.level_, -1);
      ASSERT_EQ(walked.size(), stepped.size() - from);
      EXPECT_TRUE(std::equal(walked.begin(), walked.end(), stepped.begin() + from));
      if (row.keyLength == 0) {
        EXPECT_EQ(calls, walked.size());
      } else if (walked.size() > 100) {
        // One run a leaf plus one call for each interior entry between.
        EXPECT_LT(calls, walked.size() / 5);
      }
      if (from != 0) continue;
      // The walk that reads each block once gives the same runs, and stops
      // at the run whose visit says so.
      struct Seen {
        std::vector<std::pair<KeyBytes, KeyBytes>> entries;
        std::vector<uint32_t> counts;
        size_t stopAfter = ~size_t{0};
      };
      const auto collect = [](void* context, const CursorRun& r) {
        auto* seen = static_cast<Seen*>(context);
        seen->counts.push_back(r.count);
        for (uint32_t i = 0; i < r.count; ++i) {
          const char* entry = reinterpret_cast<const char*>(r.keys + i * r.entryBytes);
          seen->entries.emplace_back(KeyBytes(entry, r.keyLength),
                                     KeyBytes(entry + r.keyLength, r.entryBytes - r.keyLength));
        }
        return seen->counts.size() < seen->stopAfter;
      };
      Seen all;
      ASSERT_EQ(cursor.walkRuns(collect, &all), kStatusOk);
      EXPECT_EQ(cursor.level_, -1);
      EXPECT_EQ(all.counts, runCounts);
      EXPECT_EQ(all.entries, walked);
      if (runCounts.size() < 3) continue;
      Seen some;
      some.stopAfter = runCounts.size() / 2;
      ASSERT_EQ(cursor.walkRuns(collect, &some), kStatusOk);
      EXPECT_EQ(some.counts.size(), some.stopAfter);
    }
  }
}

// The shape and size of a tree the seek tests fill, and a cursor on it.
struct SeekTreeRow {
  const char* name;
  uint32_t keyLength;
  uint32_t dataLength;
  uint32_t count;
};

std::unique_ptr<IndexCursor> CursorFor(TreeItemStore* store, const SeekTreeRow& row) {
  auto c = std::make_unique<IndexCursor>(store, kCursorBorrowed);
  c->keyLength_ = row.keyLength;
  c->dataLength_ = row.dataLength;
  return c;
}

// The row's keys 7, 14, 21, ... (3 bytes wide unless the row's keys are
// fixed), each with its number as data where the row has data.
void FillSeekTree(IndexCursor& writer, const SeekTreeRow& row) {
  const int width = row.keyLength == 0 ? 3 : static_cast<int>(row.keyLength);
  for (uint32_t k = 1; k <= row.count; ++k) {
    const KeyBytes data = row.dataLength == 0 ? KeyBytes() : KeyNumber(k, 2);
    ASSERT_EQ(Insert(writer, KeyNumber(k * 7, width), data), kStatusOk);
  }
}

// seekAndStep against seek and then step: the same status, the same first
// entry and the cursor left where the step leaves it (the steps after it
// agree), for keys found and absent, with the first step 0 and 1, on
// trees of one inline key, one leaf and many levels. Both the step taken
// from the seek's block and the one left to the caller occur.
TEST(IndexCursor, SeekAndStepEndsAsSeekAndItsFirstStep) {
  const SeekTreeRow rows[] = {
      {"EmptyTree", 2, 0, 0},
      {"OneInlineKey", 3, 0, 1},
      {"OneLeaf", 2, 0, 40},
      {"ManyLevelsFixedKeys", 3, 0, 3000},
      {"ManyLevelsVariableKeys", 0, 2, 900},
  };
  for (const SeekTreeRow& row : rows) {
    SCOPED_TRACE(row.name);
    TreeFile file;
    auto makeCursor = [&] { return CursorFor(&file.items(), row); };
    std::unique_ptr<IndexCursor> writer = makeCursor();
    const int width = row.keyLength == 0 ? 3 : static_cast<int>(row.keyLength);
    ASSERT_NO_FATAL_FAILURE(FillSeekTree(*writer, row));
    uint32_t taken = 0, left = 0;
    for (uint32_t probe = 0; probe <= row.count * 7 + 8; ++probe) {
      if (row.count > 100 && probe % 7 > 1 && probe % 97 != 0) continue;
      const KeyBytes key = KeyNumber(probe, width);
      for (const bool after : {false, true}) {
        SCOPED_TRACE(testing::Message() << probe << (after ? " after" : " at"));
        std::unique_ptr<IndexCursor> plain = makeCursor(), fused = makeCursor();
        plain->root_ = fused->root_ = writer->root_;
        const Status sought = Seek(*plain, key);
        const int firstStep = sought == kStatusOk && !after ? 0 : 1;
        const Found expected = Step(*plain, firstStep);

        bool stepped = false;
        const uint8_t* k = nullptr;
        const uint8_t* d = nullptr;
        uint32_t kLength = 0, dLength = 0;
        ASSERT_EQ(fused->seekAndStep(U(key), static_cast<uint32_t>(key.size()), CompareBytes, after,
                                     &stepped, &k, &kLength, &d, &dLength),
                  sought);
        Found got;
        if (stepped) {
          ++taken;
          got = Found{kStatusOk, KeyBytes(reinterpret_cast<const char*>(k), kLength),
                      KeyBytes(reinterpret_cast<const char*>(d), dLength)};
        } else {
          ++left;
          got = Step(*fused, firstStep);
        }
        ASSERT_EQ(got.status, expected.status);
        EXPECT_EQ(got.key, expected.key);
        EXPECT_EQ(got.data, expected.data);
        for (int more = 0; more < 3 && expected.status == kStatusOk; ++more) {
          const Found a = Step(*plain, 1), b = Step(*fused, 1);
          ASSERT_EQ(a.status, b.status);
          EXPECT_EQ(a.key, b.key);
        }
      }
    }
    if (row.count > 100) {
      EXPECT_GT(taken, 0u);
      EXPECT_GT(left, 0u);
    }
  }
}

// An item store that counts the blocks read.
class CountingItemStore : public MemoryItemStore {
 public:
  Status readItem(TreeAddress address, bool writeIntent, const uint8_t** data,
                  uint32_t* length) override {
    ++reads;
    return MemoryItemStore::readItem(address, writeIntent, data, length);
  }
  uint64_t reads = 0;
};

// A cursor that seeks with the bounds of its last descent ends every seek
// as a cursor that seeks from the root (status, first step, next place and
// the steps after), whatever came between: keys ahead in the same leaf, far
// ahead, behind, equal to an interior separator, before the first and past
// the last, and steps inside the leaf or out of it. Following keys of one
// range to the next it reads fewer blocks.
TEST(IndexCursor, SeeksWithBoundsEndAsSeeksFromTheRoot) {
  const SeekTreeRow rows[] = {
      {"OneLeaf", 3, 0, 30},
      {"ManyLevelsFixedKeys", 3, 0, 4000},
      {"ManyLevelsVariableKeys", 0, 2, 1500},
  };
  for (const SeekTreeRow& row : rows) {
    SCOPED_TRACE(row.name);
    CountingItemStore store;
    auto makeCursor = [&] { return CursorFor(&store, row); };
    std::unique_ptr<IndexCursor> writer = makeCursor();
    ASSERT_NO_FATAL_FAILURE(FillSeekTree(*writer, row));
    // Runs of near keys, each run some way ahead of the last, then keys
    // anywhere (a seeded shuffle), each probe with 0 to 3 steps after it.
    std::vector<uint32_t> probes = {0, 1, 7, 8};
    for (uint32_t start = 10; start < row.count * 7; start += row.count * 7 / 9 + 3) {
      for (uint32_t k = start; k < start + 40; k += 6) probes.push_back(k);
    }
    const size_t runsEnd = probes.size();
    // Every key of a stretch in order, each after the key just below it,
    // then backwards after the key just above: some are the separators
    // that bound the blocks the last seek passed.
    for (uint32_t k = row.count / 3; k < row.count / 3 + 120 && k <= row.count; ++k) {
      probes.push_back(k * 7 - 1);
      probes.push_back(k * 7);
    }
    for (uint32_t k = row.count / 2 + 120; k > row.count / 2 && k > 0; --k) {
      probes.push_back(k * 7 + 1);
      probes.push_back(k * 7);
    }
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) probes.push_back(random() % (row.count * 7 + 20));
    probes.push_back(row.count * 7);
    probes.push_back(row.count * 7 + 1);
    probes.push_back(3);

    auto bounds = std::make_unique<DescentBounds>();
    std::unique_ptr<IndexCursor> bounded = makeCursor();
    bounded->root_ = writer->root_;
    uint64_t boundedReads = 0, plainReads = 0;
    for (size_t i = 0; i < probes.size(); ++i) {
      const KeyBytes key = KeyNumber(probes[i], 3);
      const bool after = i % 3 == 1;
      SCOPED_TRACE(testing::Message() << "probe " << i << ": " << probes[i]);
      std::unique_ptr<IndexCursor> plain = makeCursor();
      plain->root_ = writer->root_;
      bool plainStepped = false, boundedStepped = false;
      const uint8_t *pk = nullptr, *bk = nullptr;
      uint32_t pkLength = 0, bkLength = 0;
      uint64_t before = store.reads;
      const Status expected = plain->seekAndStep(U(key), 3, CompareBytes, after, &plainStepped, &pk,
                                                 &pkLength, nullptr, nullptr);
      if (i < runsEnd) plainReads += store.reads - before;
      const int plainNext = plain->nextPlace_;
      before = store.reads;
      ASSERT_EQ(bounded->seekAndStep(U(key), 3, CompareBytes, after, &boundedStepped, &bk,
                                     &bkLength, nullptr, nullptr, bounds.get()),
                expected);
      if (i < runsEnd) boundedReads += store.reads - before;
      EXPECT_EQ(bounded->nextPlace_, plainNext);
      ASSERT_EQ(boundedStepped, plainStepped);
      if (plainStepped) {
        EXPECT_EQ(KeyBytes(reinterpret_cast<const char*>(bk), bkLength),
                  KeyBytes(reinterpret_cast<const char*>(pk), pkLength));
      }
      for (size_t more = 0; more < i % 5 % 4; ++more) {
        const Found a = Step(*plain, 1), b = Step(*bounded, 1);
        ASSERT_EQ(a.status, b.status);
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(a.data, b.data);
      }
    }
    if (row.count > 100) {
      EXPECT_LT(boundedReads * 3, plainReads * 2) << boundedReads << " against " << plainReads;
    }
  }
}

// ForEachCursorKey visits the keys in order, stops when asked, and
// refuses keys of another length than the caller expects.
TEST(IndexCursor, ForEachCursorKeyVisitsStopsAndChecksTheKeyLength) {
  TreeFile file;
  IndexCursor cursor(&file.items(), kCursorBorrowed);
  cursor.keyLength_ = 2;
  for (uint32_t k = 1; k <= 1000; ++k) ASSERT_EQ(Insert(cursor, KeyNumber(k)), kStatusOk);
  std::vector<uint32_t> seen;
  cursor.level_ = -1;
  ASSERT_EQ(ForEachCursorKey(cursor, 2,
                             [&](const uint8_t* key) {
                               seen.push_back(KeyNumberAt(2, key));
                               return true;
                             }),
            kStatusOk);
  ASSERT_EQ(seen.size(), 1000u);
  for (uint32_t k = 1; k <= 1000; ++k) EXPECT_EQ(seen[k - 1], k);
  seen.clear();
  cursor.level_ = -1;
  ASSERT_EQ(ForEachCursorKey(cursor, 2,
                             [&](const uint8_t* key) {
                               seen.push_back(KeyNumberAt(2, key));
                               return seen.size() < 333;
                             }),
            kStatusOk);
  EXPECT_EQ(seen.size(), 333u);
  cursor.level_ = -1;
  EXPECT_EQ(ForEachCursorKey(cursor, 3, [](const uint8_t*) { return true; }),
            kStatusDamagedTreeBlock);
}

TEST(IndexCursor, EntriesAboveTheWorkAreaAllowanceAreRefusedUntouched) {
  MemoryItemStore store;
  IndexCursor cursor(&store, kCursorBorrowed);
  cursor.dataLength_ = 10;
  ASSERT_EQ(Insert(cursor, "m", KeyBytes(10, 'x')), kStatusOk);
  const auto before = store.items();
  // Length byte + key + data + a 4-byte child pointer must stay within 208.
  EXPECT_EQ(Insert(cursor, KeyBytes(193, 'a'), KeyBytes(10, 'x')), kStatusOk);
  EXPECT_EQ(Insert(cursor, KeyBytes(194, 'b'), KeyBytes(10, 'x')), kStatusItemTooLong);
  EXPECT_EQ(Insert(cursor, KeyBytes(300, 'c'), KeyBytes(10, 'x')), kStatusItemTooLong);
  IndexCursor fixed(&store, kCursorBorrowed);
  fixed.keyLength_ = 2;
  KeyBytes run(210, 'r');
  EXPECT_EQ(fixed.update(U(run), 210, nullptr, kUpdateInsertAfter), kStatusItemTooLong);
  EXPECT_EQ(fixed.update(U(run), 3, nullptr, kUpdateInsertAfter), kStatusItemTooLong);
  EXPECT_EQ(fixed.root_.offsetByte, kAddressNone);
  EXPECT_EQ(fixed.update(U(run), 208, nullptr, kUpdateInsertAfter), kStatusOk);
  (void)before;
}

// Damaged blocks: wrong header, entries that run past the length or stop
// short of it, a child pointer that is not an item address.
TEST(IndexCursor, ADamagedBlockGives27) {
  struct Row {
    const char* name;
    uint32_t keyLength;
    std::vector<uint8_t> block;
  };
  const Row rows[] = {
      {"HeaderNeitherLeafNorInterior", 0, {3, 1, 'a'}},
      {"KeyRunsPastTheEnd", 0, {1, 1, 'a', 5, 'b'}},
      {"FixedEntriesStopShort", 2, {1, 0, 1, 0}},
      {"InteriorEntryRunsPast", 0, {5, 1, 2, 0, 0, 1, 'a', 1, 3}},
      {"ChildPointerInline", 0, {5, 1, 2, 0, 0, 1, 'a', 128, 3, 0, 0}},
      {"LeftmostPointerEmpty", 0, {5, 0, 0, 0, 0, 1, 'a', 1, 3, 0, 0}},
      {"EmptyItem", 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryItemStore store;
    IndexCursor cursor(&store, kCursorBorrowed);
    cursor.keyLength_ = row.keyLength;
    ASSERT_EQ(
        store.writeItem(&cursor.root_, row.block.data(), static_cast<uint32_t>(row.block.size())),
        kStatusOk);
    if (row.block.empty()) cursor.root_ = TreeAddress{1, 99};
    EXPECT_NE(Seek(cursor, "a"), kStatusOk);
    if (!row.block.empty()) {
      EXPECT_EQ(Seek(cursor, "a"), kStatusDamagedTreeBlock);
      EXPECT_EQ(Step(cursor, 1).status, kStatusDamagedTreeBlock);
      cursor.level_ = -1;
      CursorRun run;
      EXPECT_EQ(cursor.stepRun(&run), kStatusDamagedTreeBlock);
      cursor.level_ = -1;
      EXPECT_EQ(Step(cursor, -1).status, kStatusDamagedTreeBlock);
      cursor.level_ = -1;
      EXPECT_EQ(cursor.update(U(KeyBytes("zz")), 2, nullptr, kUpdateInsertAfter),
                kStatusDamagedTreeBlock);
    }
  }
}

TEST(IndexCursor, ADamagedSectorOnTheBlockFileGives27OrTheItemStatus) {
  TreeFile file;
  IndexCursor cursor(&file.items(), kCursorBorrowed);
  for (int k = 0; k < 300; ++k) ASSERT_EQ(Insert(cursor, "key" + std::to_string(k)), kStatusOk);
  ASSERT_GT(cursor.level_, 0);
  // Damage the leaf the cursor stands in: its first key's length byte.
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  const TreeAddress leaf = cursor.path_[cursor.level_].block;
  ASSERT_EQ(ReadAtAddress(file.file(), leaf.offsetByte, leaf.sector, true, &bytes, &length),
            kStatusOk);
  bytes[1] = 250;
  EndCacheWrite();
  EXPECT_EQ(Seek(cursor, "key299"), kStatusDamagedTreeBlock);
}

TEST(IndexCursor, ATemporaryCursorLeavesNoBlocks) {
  MemoryItemStore store;
  {
    IndexCursor* cursor = new IndexCursor(&store, kCursorBorrowed | kCursorTemporary);
    cursor->keyLength_ = 4;
    for (uint32_t k = 0; k < 2000; ++k) ASSERT_EQ(Insert(*cursor, KeyNumber(k * 7, 4)), kStatusOk);
    EXPECT_GT(store.itemCount(), 10u);
    cursor->addRef();
    cursor->release();
    EXPECT_GT(store.itemCount(), 10u);
    IndexCursor::releaseIfAny(cursor);
    IndexCursor::releaseIfAny(nullptr);
  }
  EXPECT_EQ(store.itemCount(), 0u);
}

TEST(IndexCursor, FailedWritesArePassedOn) {
  MemoryItemStore store;
  IndexCursor cursor(&store, kCursorBorrowed);
  cursor.keyLength_ = 2;
  for (uint32_t k = 0; k < 130; ++k) ASSERT_EQ(Insert(cursor, KeyNumber(k)), kStatusOk);
  store.failAtWrite(1);
  EXPECT_EQ(Insert(cursor, KeyNumber(500)), kStatusDiskFull);
}

TEST(IndexCursor, CaselessSeekFindsAnyCase) {
  MemoryItemStore store;
  IndexCursor cursor(&store, kCursorBorrowed);
  const KeyBytes words[] = {"Apfel", "birne", "\xC4rger", "Zebra"};
  for (const KeyBytes& w : words) {
    ASSERT_EQ(cursor.seek(U(w), static_cast<uint32_t>(w.size()), CompareCaseless, nullptr, nullptr,
                          nullptr, nullptr),
              kStatusAbsent);
    ASSERT_EQ(cursor.update(U(w), static_cast<uint32_t>(w.size()), nullptr, kUpdateInsertAfter),
              kStatusOk);
  }
  const KeyBytes probe = "\xE4RGER";
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  ASSERT_EQ(cursor.seek(U(probe), static_cast<uint32_t>(probe.size()), CompareCaseless, &key,
                        &keyLength, nullptr, nullptr),
            kStatusOk);
  EXPECT_EQ(KeyBytes(reinterpret_cast<const char*>(key), keyLength), "\xC4rger");
}

}  // namespace
}  // namespace norvane
