/*
 * Drives IDESC trees in real local files and checks them through what the cursor returns. Tests
 * position a cursor with clearPosition, step or seek, and update then inserts or deletes at that
 * position, so the order of calls is part of what is tested. The fixture keeps the cursors it must
 * release, and the helpers build 3-byte record keys and read a whole tree back. Later tests
 * compare random updates with a std::map, copy trees within and between files, and check the use
 * counts of IndexCursorRef.
 */
#include "Client/Program/Source/search/IDESC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Client/Program/Source/search/SelectionTestSupport.h"

namespace norvane::selection {
namespace {

using Key = std::vector<uint8_t>;

// The number goes in high byte first, so byte order is also number order: 0x123456 becomes 12 34
// 56.
Key RecordKey(uint32_t record) {
  Key key(3);
  PutKeyNumber(3, key.data(), record);
  return key;
}

class IDESCTest : public testing_support::LocalFileTest {
 protected:
  // Cursors go before the base class tears down, because they were created on files that the
  // fixture opened.
  void TearDown() override {
    for (IDESC* c : cursors_) IDESC::release(c);
    LocalFileTest::TearDown();
  }
  // A key width of 0 gives a tree whose keys may differ in length; without a file the cursor works
  // on file_. TearDown releases the result, so a test must not do so itself.
  IDESC* make(uint32_t keyWidth, uint32_t dataWidth = 0, LLFCB* file = nullptr) {
    IDESC* c = IDESC::create(file != nullptr ? file : file_);
    c->setWidths(keyWidth, dataWidth);
    cursors_.push_back(c);
    return c;
  }
  // Appends records first..last as 3-byte keys, one update each.
  void appendRecords(IDESC* c, uint32_t first, uint32_t last, int mode) {
    // No seek comes between the updates: each one inserts after the entry that the last one left
    // the cursor on. A failed ASSERT leaves this helper only, and the calling test goes on. last
    // must be below the largest uint32_t, or r would wrap and the loop would not end.
    for (uint32_t r = first; r <= last; ++r) {
      const Key key = RecordKey(r);
      ASSERT_EQ(IDESC::update(c, key.data(), 3, nullptr, mode), kStatusOk) << r;
    }
  }
  // Every key from the start, in order.
  static std::vector<Key> keysOf(IDESC* c) {
    std::vector<Key> keys;
    // Without this the walk would go on from wherever the test left the cursor. Any status other
    // than kStatusOk ends the list, so a failed read shows up as missing keys.
    c->clearPosition();
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    while (IDESC::step(c, &key, &length, nullptr, nullptr, 1, nullptr) == kStatusOk)
      keys.emplace_back(key, key + length);
    return keys;
  }
  // What TearDown releases. A cursor that comes from copyTree instead of make has to be added by
  // the test.
  std::vector<IDESC*> cursors_;
};

TEST_F(IDESCTest, StepsStartFromEitherEndAndRestartAfterRunningOff) {
  IDESC* c = make(3);
  appendRecords(c, 1, 5, kUpdateInsertAfter);
  const uint8_t* key = nullptr;
  c->clearPosition();
  ASSERT_EQ(IDESC::step(c, &key, nullptr, nullptr, nullptr, 1, nullptr), kStatusOk);
  EXPECT_EQ(KeyNumberAt(3, key), 1u);
  // With no position, the sign of the step picks the end: 1 gives the first entry, -1 the last.
  c->clearPosition();
  ASSERT_EQ(IDESC::step(c, &key, nullptr, nullptr, nullptr, -1, nullptr), kStatusOk);
  EXPECT_EQ(KeyNumberAt(3, key), 5u);
  EXPECT_EQ(IDESC::step(c, &key, nullptr, nullptr, nullptr, 1, nullptr),
            kStatusNoFurtherIndexEntry);
  // Running off the end drops the position altogether, which is why the next step of 1 finds
  // record 1 again.
  EXPECT_EQ(c->level(), -1);
  ASSERT_EQ(IDESC::step(c, &key, nullptr, nullptr, nullptr, 1, nullptr), kStatusOk);
  EXPECT_EQ(KeyNumberAt(3, key), 1u);
  // Moving clears the owner that last positioned the cursor.
  c->setPositionOwner(reinterpret_cast<Scan*>(c));
  // A step of 2 from record 1 lands on record 3.
  ASSERT_EQ(IDESC::step(c, &key, nullptr, nullptr, nullptr, 2, nullptr), kStatusOk);
  EXPECT_EQ(KeyNumberAt(3, key), 3u);
  EXPECT_EQ(c->positionOwner(), nullptr);
}

TEST_F(IDESCTest, AOneEntryTreeOfThreeByteKeysLivesInTheRootAddress) {
  // The expected root address below holds for this version and address width, so both are asserted
  // before anything is inserted.
  ASSERT_EQ(file_->header_.version, 3);
  ASSERT_EQ(file_->header_.values.diskAddressWidth, 4);
  IDESC* c = make(3);
  const Key key = RecordKey(0x123456);
  // In an empty tree seek finds nothing and leaves no level, yet the insert that follows needs no
  // other preparation.
  EXPECT_EQ(IDESC::seek(c, key.data(), 3, CompareBytes, nullptr, nullptr, nullptr, nullptr),
            kStatusAbsent);
  EXPECT_EQ(c->level(), -1);
  ASSERT_EQ(IDESC::update(c, key.data(), 3, nullptr, kUpdateInsertAfter), kStatusOk);
  // The root address itself carries the entry: offsetByte marks it as inline, and sector holds the
  // bytes 12 34 56 read low byte first.
  EXPECT_EQ(c->root().offsetByte, kInlineShortEntry);
  EXPECT_EQ(c->root().sector, 0x563412u);  // the key's bytes, low byte first
  const uint8_t* found = nullptr;
  ASSERT_EQ(IDESC::seek(c, key.data(), 3, CompareBytes, &found, nullptr, nullptr, nullptr),
            kStatusOk);
  EXPECT_EQ(Key(found, found + 3), key);
  int levels = 0;
  // The inline entry counts as one level, while an empty tree has height 0.
  ASSERT_EQ(IDESC::height(c, &levels), kStatusOk);
  EXPECT_EQ(levels, 1);
}

// An update mode with the range of entries it should leave in a leaf.
struct FillCase {
  const char* name;
  int mode;
  uint32_t fewestInLeaf;  // every leaf but the last
  uint32_t mostInLeaf;
};

class IDESCFill : public IDESCTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(IDESCFill, TenThousandKeysInOrderStayInOrderAndFillLeavesAsTheModeSays) {
  IDESC* c = make(3);
  appendRecords(c, 1, 10000, GetParam().mode);
  const std::vector<Key> keys = keysOf(c);
  ASSERT_EQ(keys.size(), 10000u);
  // The keys were inserted as 1 to 10000, so index i must hold i + 1. This also shows that no leaf
  // split lost or doubled a key.
  for (uint32_t i = 0; i < keys.size(); ++i) ASSERT_EQ(KeyNumberAt(3, keys[i].data()), i + 1);
  // A leaf's first entry reports the whole leaf as its run; the entries of
  // inner blocks come one at a time between the leaves.
  std::vector<uint32_t> leaves;
  c->clearPosition();
  uint32_t run = 0;
  while (IDESC::step(c, nullptr, nullptr, nullptr, nullptr, 1, &run) == kStatusOk) {
    // A run of 1 or less is an entry of an inner block, or a leaf with a single entry, and is not
    // counted as a leaf.
    if (run <= 1) continue;
    leaves.push_back(run);
    // Moves from the first entry of the leaf to its last, so that the next step of 1 leaves the
    // leaf. With a run of 82 that is a step of 81.
    if (IDESC::step(c, nullptr, nullptr, nullptr, nullptr, static_cast<int>(run) - 1, nullptr) !=
        kStatusOk)
      break;
  }
  ASSERT_GT(leaves.size(), 2u);
  // The last leaf holds whatever was left over, so neither bound applies to it.
  for (size_t i = 0; i + 1 < leaves.size(); ++i) {
    EXPECT_GE(leaves[i], GetParam().fewestInLeaf) << i;
    EXPECT_LE(leaves[i], GetParam().mostInLeaf) << i;
  }
}

// A leaf of 3-byte keys holds at most (247 - 1) / 3 = 82 of them.
INSTANTIATE_TEST_SUITE_P(Modes, IDESCFill,
                         ::testing::Values(FillCase{"SplitAtHalf", kUpdateInsertAfter, 38, 44},
                                           FillCase{"FillingLeaves", kUpdateAppendInOrder, 80, 82}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IDESCTest, DeletingEveryEntryLeavesAnEmptyTree) {
  IDESC* c = make(3);
  appendRecords(c, 1, 3000, kUpdateInsertAfter);
  // Has no bound of its own: it ends when step finds no entry. Clearing the position each time
  // makes the step return the first remaining entry, which after n deletions must be record n + 1.
  for (uint32_t deleted = 0;; ++deleted) {
    c->clearPosition();
    const uint8_t* key = nullptr;
    const Status st = IDESC::step(c, &key, nullptr, nullptr, nullptr, 1, nullptr);
    if (st != kStatusOk) {
      EXPECT_EQ(st, kStatusNoFurtherIndexEntry);
      EXPECT_EQ(deleted, 3000u);
      break;
    }
    ASSERT_EQ(KeyNumberAt(3, key), deleted + 1);
    // Deletion takes the entry under the cursor, so neither key nor length is given.
    ASSERT_EQ(IDESC::update(c, nullptr, 0, nullptr, kUpdateDelete), kStatusOk) << deleted;
  }
  EXPECT_EQ(c->root().offsetByte, kAddressNone);
  // Starts at -1 so that the 0 expected below must have been written by height.
  int levels = -1;
  ASSERT_EQ(IDESC::height(c, &levels), kStatusOk);
  EXPECT_EQ(levels, 0);
}

// Inserts a variable-length key at its place (seek, then insert at the
// insertion point) unless present; answers whether it was inserted.
bool InsertAtPlace(IDESC* c, const Key& key, const uint8_t* data) {
  // The seek matters even when the key is absent, since it leaves the cursor where the insert
  // below has to go.
  const Status st = IDESC::seek(c, key.data(), static_cast<uint32_t>(key.size()), CompareBytes,
                                nullptr, nullptr, nullptr, nullptr);
  if (st == kStatusOk) return false;
  // EXPECT is used because ASSERT needs a function that returns void.
  EXPECT_EQ(st, kStatusAbsent);
  EXPECT_EQ(
      IDESC::update(c, key.data(), static_cast<uint32_t>(key.size()), data, kUpdateInsertAfter),
      kStatusOk);
  return true;
}

// The keys go in unsorted. A key that is the beginning of another comes first, so the order is
// empty, 00, 61, 61 62, 62.
TEST_F(IDESCTest, AnEmptyKeySortsBeforeEveryOther) {
  IDESC* c = make(0);
  for (const Key& key : {Key{'b'}, Key{}, Key{0x00}, Key{'a', 'b'}, Key{'a'}})
    ASSERT_TRUE(InsertAtPlace(c, key, nullptr));
  EXPECT_EQ(keysOf(c), (std::vector<Key>{Key{}, Key{0x00}, Key{'a'}, Key{'a', 'b'}, Key{'b'}}));
}

TEST_F(IDESCTest, RandomUpdatesAgreeWithAMapModel) {
  // The fixed seed gives the same sequence of keys on every run, so a failing round can be
  // repeated.
  std::mt19937 random(105);
  IDESC* c = make(0, 2);
  std::map<Key, uint16_t> model;
  for (int round = 0; round < 6000; ++round) {
    // Lengths run from 0 to 11, and with five possible bytes the short keys come up again and
    // again, so deletions get tested too. 0x80 and 0xff show whether bytes are compared as
    // unsigned, as the map does.
    Key key(random() % 12);
    for (uint8_t& b : key) b = static_cast<uint8_t>("abz\x80\xff"[random() % 5]);
    const Status st = IDESC::seek(c, key.data(), static_cast<uint32_t>(key.size()), CompareBytes,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(st == kStatusOk, model.count(key) != 0) << round;
    // Each round toggles its key: present ones are deleted, absent ones inserted at the place seek
    // found.
    if (st == kStatusOk) {
      ASSERT_EQ(IDESC::update(c, nullptr, 0, nullptr, kUpdateDelete), kStatusOk) << round;
      model.erase(key);
    } else {
      // The round is stored low byte first: 300 becomes 2C 01, and the check at the end reads 0x2C
      // | 1 << 8 = 300. All 6000 rounds fit in two bytes.
      const uint8_t data[2] = {static_cast<uint8_t>(round), static_cast<uint8_t>(round >> 8)};
      ASSERT_EQ(
          IDESC::update(c, key.data(), static_cast<uint32_t>(key.size()), data, kUpdateInsertAfter),
          kStatusOk)
          << round;
      model[key] = static_cast<uint16_t>(round);
    }
  }
  std::vector<Key> expected;
  for (const auto& [key, value] : model) expected.push_back(key);
  EXPECT_EQ(keysOf(c), expected);
  // The data travel with their keys.
  c->clearPosition();
  const uint8_t* key = nullptr;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  while (IDESC::step(c, &key, &length, &data, nullptr, 1, nullptr) == kStatusOk)
    EXPECT_EQ(data[0] | data[1] << 8, model[Key(key, key + length)]);
}

TEST_F(IDESCTest, TreeCopiesHoldTheSameEntriesAndTemporaryCursorsHoldNoUseOfTheFile) {
  const uint32_t usesBefore = file_->useCount_;
  IDESC* source = make(3);
  EXPECT_EQ(file_->useCount_, usesBefore + 1);
  appendRecords(source, 10, 900, kUpdateInsertAfter);
  IDESC* copy = nullptr;
  ASSERT_EQ(IDESC::copyTree(&copy, source, file_), kStatusOk);
  cursors_.push_back(copy);
  EXPECT_TRUE(copy->ownsTree());
  // The count stays where the source cursor put it, so the cursor made by copyTree adds no use.
  EXPECT_EQ(file_->useCount_, usesBefore + 1);
  EXPECT_EQ(copy->keyWidth(), 3u);
  EXPECT_EQ(keysOf(copy), keysOf(source));
  // Different root sectors show that the copy has blocks of its own.
  EXPECT_NE(copy->root().sector, source->root().sector);

  // Into a second file: a copy made there, its tree its own.
  LLFCB* other = openFile(3);
  IDESC* elsewhere = make(0, 0, other);
  ASSERT_EQ(IDESC::copyFrom(elsewhere, copy), kStatusOk);
  EXPECT_EQ(keysOf(elsewhere), keysOf(source));
  IDESC* empty = nullptr;
  // A null source is allowed and gives a usable cursor on an empty tree.
  ASSERT_EQ(IDESC::copyTree(&empty, nullptr, file_), kStatusOk);
  cursors_.push_back(empty);
  EXPECT_TRUE(keysOf(empty).empty());
}

TEST_F(IDESCTest, FixedKeysAndSequenceDataAppendAfterTheLastEntry) {
  IDESC* c = make(0);
  Key keys;
  // The keys are packed without gaps, 500 times 3 bytes, with values falling from 3500 to 7. The
  // length passed below is in bytes, not keys.
  for (uint32_t r = 500; r > 0; --r) {
    const Key k = RecordKey(r * 7);
    keys.insert(keys.end(), k.begin(), k.end());
  }
  ASSERT_EQ(IDESC::appendFixedKeys(c, 3, keys.data(), static_cast<uint32_t>(keys.size())),
            kStatusOk);
  EXPECT_EQ(c->keyWidth(), 3u);
  // The server link's sequence data go the same way, after what is there.
  const Key more = RecordKey(1);
  norvane::IDESC* asReceiver = c;
  EXPECT_EQ(asReceiver->loadSequence(3, more.data(), 3), kStatusOk);
  // Width 5 does not match the tree's width of 3. The call must fail and add nothing, which the
  // count of 501 confirms.
  EXPECT_NE(asReceiver->loadSequence(5, more.data(), 3), kStatusOk);
  const std::vector<Key> read = keysOf(c);
  ASSERT_EQ(read.size(), 501u);
  EXPECT_EQ(KeyNumberAt(3, read[0].data()), 3500u);  // in the order given, not sorted
  EXPECT_EQ(KeyNumberAt(3, read[499].data()), 7u);
  EXPECT_EQ(KeyNumberAt(3, read[500].data()), 1u);
}

TEST_F(IDESCTest, CursorRefCopiesShareTheCursorAndFindInPlainByteOrder) {
  // Not made with make(), because held takes charge of this cursor and TearDown must not release
  // it as well.
  IDESC* raw = IDESC::create(file_);
  raw->setWidths(0, 0);
  // Byte order puts upper case before lower case: "Zeta" before "alpha".
  for (const char* text : {"Zeta", "alpha"}) {
    ASSERT_EQ(IDESC::update(raw, reinterpret_cast<const uint8_t*>(text),
                            static_cast<uint32_t>(std::strlen(text)), nullptr, kUpdateInsertAfter),
              kStatusOk);
  }
  IndexCursorRef held(raw);
  ASSERT_EQ(raw->useCount(), 1u);
  {
    IndexCursorRef copy(held);
    IndexCursorRef assigned;
    assigned = copy;
    EXPECT_EQ(copy.get(), raw);
    EXPECT_EQ(raw->useCount(), 3u);
    // The alias makes source and target one object. An assignment that dropped the old use before
    // taking the new one could lose the cursor here.
    IndexCursorRef& same = assigned;
    assigned = same;  // a self-assignment keeps its use
    EXPECT_EQ(raw->useCount(), 3u);
    assigned.close();
    EXPECT_FALSE(assigned.isOpen());
    EXPECT_EQ(raw->useCount(), 2u);
  }
  // Leaving the block drops the use of copy; assigned was closed already and must not count down
  // twice.
  EXPECT_EQ(raw->useCount(), 1u);

  const auto find = [&](const char* text) {
    return held.find(reinterpret_cast<const uint8_t*>(text),
                     static_cast<uint32_t>(std::strlen(text)));
  };
  EXPECT_TRUE(find("Zeta"));
  EXPECT_TRUE(find("alpha"));
  EXPECT_FALSE(find("zeta"));
  EXPECT_FALSE(find("ALPHA"));

  // The searches above moved the shared cursor, so it is put back before the first entry.
  held.reset();
  const uint8_t* key = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(held.step(&key, &length, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), length), "Zeta");
  ASSERT_EQ(held.step(&key, &length, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), length), "alpha");
  EXPECT_EQ(held.step(&key, &length, nullptr, nullptr), kStatusNoFurtherIndexEntry);

  held.release();
  EXPECT_FALSE(held.isOpen());
  // A released reference answers calls instead of reaching for a cursor: find says no and step
  // reports a missing object.
  EXPECT_FALSE(held.find(reinterpret_cast<const uint8_t*>("alpha"), 5));
  EXPECT_EQ(held.step(&key, &length, nullptr, nullptr), kStatusObjectMissing);
}

}  // namespace
}  // namespace norvane::selection
