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
using Bytes = std::string;

Bytes KeyNumber(uint32_t value, int width = 2) {
  uint8_t bytes[4];
  PutKeyNumber(width, bytes, value);
  return Bytes(reinterpret_cast<char*>(bytes), width);
}

const uint8_t* U(const Bytes& b) { return reinterpret_cast<const uint8_t*>(b.data()); }

// Walks every block of the tree: each is valid and at most 247 bytes, all
// leaves lie at one depth, and the keys come out in ascending order.
struct TreeFacts {
  std::vector<std::pair<Bytes, Bytes>> entries;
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
    st = ValidateTreeBlock(shape, inlineLeaf, InlineTreeLeaf(shape.addressWidth, address, inlineLeaf),
                           &block);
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
  if (block.interior) Walk(store, shape, TreeChildBefore(shape, block, block.headerBytes), depth + 1, facts);
  for (uint32_t pos = block.headerBytes; pos < block.length;) {
    const TreeEntry e = TreeEntryAt(shape, block, pos);
    facts->entries.emplace_back(Bytes(reinterpret_cast<const char*>(e.key), e.keyLength),
                                Bytes(reinterpret_cast<const char*>(e.data), shape.dataLength));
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
  Bytes key;
  Bytes data;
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

Status Seek(IndexCursor& c, const Bytes& key, TreeCompare compare = CompareBytes) {
  return c.seek(U(key), static_cast<uint32_t>(key.size()), compare, nullptr, nullptr, nullptr, nullptr);
}

// Seeks key and inserts it where the seek left the cursor.
Status Insert(IndexCursor& c, const Bytes& key, const Bytes& data = Bytes(), int mode = kUpdateInsertAfter) {
  const Status st = Seek(c, key);
  if (st != kStatusAbsent) return st == kStatusOk ? kStatusExists : st;
  return c.update(U(key), static_cast<uint32_t>(key.size()), data.empty() ? nullptr : U(data), mode);
}

Status Remove(IndexCursor& c, const Bytes& key) {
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

Bytes RandomKey(std::mt19937& rng, uint32_t keyLength) {
  if (keyLength != 0) return KeyNumber(rng() % 6000, static_cast<int>(keyLength));
  // Short keys over a small alphabet, so that seeks hit and miss.
  Bytes key(rng() % 12, '\0');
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
  std::map<Bytes, Bytes> model;
  std::mt19937 rng(mc.seed);
  for (int op = 0; op < 100000; ++op) {
    const Bytes key = RandomKey(rng, mc.keyLength);
    const int what = static_cast<int>(rng() % 10);
    auto it = model.lower_bound(key);
    const bool present = it != model.end() && it->first == key;
    if (what < 4) {
      Bytes data(mc.dataLength, static_cast<char>(rng()));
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

}  // namespace
}  // namespace norvane
