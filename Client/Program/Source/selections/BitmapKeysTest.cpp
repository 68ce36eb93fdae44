/*
 * Tests the exchange of records between a bitmap and a tree of fixed-width keys, in both
 * directions. The fixture owns one tree cursor on the local test file; a test creates it with a
 * key width, fills the tree through writeKeys or appendFixedKeys, and checks the result by walking
 * the keys or by reading them into bitmaps. The reading tests also cover a source that limits what
 * moves, the unique mode and a stop check that can end the walk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/selections/BMCB.h"
#include "Client/Program/Source/selections/IDESC.h"
#include "Client/Program/Source/selections/SelectionTestSupport.h"
#include "Client/Program/Source/selections/StopCheck.h"

namespace norvane::selection {
namespace {

using testing_support::MakeBitmap;
using testing_support::RecordsOf;

class BitmapKeysTest : public testing_support::LocalFileTest {
 protected:
  void TearDown() override {
    // The cursor was created on the base class's file, so it is released before the base class
    // tears down.
    IDESC::release(cursor_);
    LocalFileTest::TearDown();
  }
  IDESC* cursor(uint32_t width) {
    // Replaces the member without releasing an earlier cursor, so a test that asks for a second
    // one has to release the first itself.
    cursor_ = IDESC::create(file_);
    cursor_->setWidths(width, 0);
    return cursor_;
  }
  std::vector<uint32_t> recordsInTree(uint32_t prefix = 0) {
    std::vector<uint32_t> out;
    // Starts the walk from the beginning, wherever earlier calls left the cursor.
    cursor_->clearPosition();
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    while (IDESC::step(cursor_, &key, &length, nullptr, nullptr, 1, nullptr) == kStatusOk)
      out.push_back(KeyNumberAt(static_cast<int>(length - prefix), key + prefix));
    return out;
  }
  IDESC* cursor_ = nullptr;
};

TEST_F(BitmapKeysTest, WritingKeysAppendsEveryRecordForwardsOrBackwards) {
  std::vector<uint32_t> records;
  // The squares run from 0 to 488601 with growing gaps, and the record added after the loop is the
  // highest that a 3-byte key can hold.
  for (uint32_t r = 0; r < 700; ++r) records.push_back(r * r);
  records.push_back((1u << 24) - 1);
  BMCB* bitmap = MakeBitmap(records);
  IDESC* c = cursor(3);
  ASSERT_EQ(BMCB::writeKeys(bitmap, c, false), kStatusOk);
  EXPECT_EQ(recordsInTree(), records);
  // The tree is emptied first because writeKeys appends to what is there.
  ASSERT_EQ(IDESC::freeTree(c), kStatusOk);
  ASSERT_EQ(BMCB::writeKeys(bitmap, c, true), kStatusOk);
  EXPECT_EQ(recordsInTree(), std::vector<uint32_t>(records.rbegin(), records.rend()));
  // Written after what the tree holds.
  BMCB* more = MakeBitmap({1, 2});
  ASSERT_EQ(BMCB::writeKeys(more, c, false), kStatusOk);
  const std::vector<uint32_t> all = recordsInTree();
  // The backward run ended with record 0, so the last three keys are 0 and then the new 1 and 2:
  // keys are kept in the order written, not sorted.
  EXPECT_EQ(std::vector<uint32_t>(all.end() - 3, all.end()), (std::vector<uint32_t>{0, 1, 2}));
  BMCB::release(more);
  BMCB::release(bitmap);
}

TEST_F(BitmapKeysTest, ARecordTheKeyWidthCannotHoldIsRefusedAndNothingIsWritten) {
  struct Case {
    uint32_t width;
    uint32_t record;
  };
  // Each last record is too large for its width: 2^24 needs a fourth byte and 2^16 a third.
  for (const Case& c : {Case{3, 1u << 24}, Case{2, 1u << 16}, Case{3, 0xFFFFFFFF}}) {
    BMCB* bitmap = MakeBitmap({1, 2, c.record});
    IDESC::release(cursor_);
    IDESC* tree = cursor(c.width);
    EXPECT_EQ(BMCB::writeKeys(bitmap, tree, false), kStatusRecordBeyondKeyWidth) << c.record;
    // Records 1 and 2 would fit, yet the tree has no root, so the width is checked before the
    // first key is written.
    EXPECT_EQ(tree->root().offsetByte, kAddressNone) << c.record;
    BMCB::release(bitmap);
  }
}

// A clock that moves 100 ms each time it is read, and a check that
// answers as told.
class MovingClockCheck : public StopCheck {
 public:
  explicit MovingClockCheck(bool stop) : stop_(stop) {}
  bool shouldStop() override {
    ++asked;
    return stop_;
  }
  uint32_t milliseconds() override { return now_ += 100; }
  int asked = 0;

 private:
  bool stop_;
  // The first 40 reads stay below the wrap, and the 41st returns 4.
  uint32_t now_ = 0xFFFFF000;  // the walk must not mind the clock's wrap
};

struct ReadCase {
  const char* name;
  // Since empty stands for a null source, a source that exists but holds no record cannot be
  // expressed as a case.
  std::vector<uint32_t> source;  // empty: no source
  bool unique;
  std::vector<uint32_t> moved;        // into the destination
  std::vector<uint32_t> sourceAfter;  // what the source keeps
};

class BitmapKeysRead : public BitmapKeysTest, public ::testing::WithParamInterface<ReadCase> {};

// The tree's keys: a one-byte prefix, then the record in 3 bytes.
TEST_P(BitmapKeysRead, ReadingKeysMovesTheRecordsTheCaseSays) {
  const std::vector<uint32_t> inTree = {4, 9, 40, 900, 70000};
  IDESC* c = cursor(4);
  std::vector<uint8_t> keys;
  for (uint32_t r : inTree) {
    // The prefix byte is not part of the record number; readKeys is told below to skip one byte
    // and read three.
    keys.push_back(0x80);
    const size_t at = keys.size();
    keys.resize(at + 3);
    PutKeyNumber(3, keys.data() + at, r);
  }
  ASSERT_EQ(IDESC::appendFixedKeys(c, 4, keys.data(), static_cast<uint32_t>(keys.size())),
            kStatusOk);
  const ReadCase& rc = GetParam();
  BMCB* destination = BMCB::create();
  BMCB* source = rc.source.empty() ? nullptr : MakeBitmap(rc.source);
  ASSERT_EQ(BMCB::readKeys(destination, source, file_, c->root(), 3, 1, nullptr, rc.unique),
            kStatusOk);
  EXPECT_EQ(RecordsOf(destination), rc.moved);
  // Without a source nothing can be taken from one, so sourceAfter is not looked at.
  if (source != nullptr) {
    EXPECT_EQ(RecordsOf(source), rc.sourceAfter);
  }
  BMCB::release(source);
  BMCB::release(destination);
}

// In the unique mode the tree's keys are matched with the source first. Of 3, 40 and 41 only 40 is
// in the tree, so it moves; 4 and 40 are both there, so neither does.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapKeysRead,
    ::testing::Values(ReadCase{"EveryRecordWithoutASource", {}, false, {4, 9, 40, 900, 70000}, {}},
                      ReadCase{"OnlyTheSourcesRecordsMove", {9, 10, 900}, false, {9, 900}, {10}},
                      ReadCase{
                          "UniqueMovesTheOneRecordOfTheSource", {3, 40, 41}, true, {40}, {3, 41}},
                      ReadCase{"UniqueMovesNothingForTwo", {4, 40}, true, {}, {4, 40}},
                      ReadCase{"UniqueMovesNothingWithoutASourceForManyKeys", {}, true, {}, {}},
                      ReadCase{"UniqueMovesNothingWhenNoneIsInTheSource", {5}, true, {}, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BitmapKeysTest, ReadingKeysAsksTheCheckOnlyAfterItsTimeAndStopsWith249) {
  BMCB* all = BMCB::create();
  for (uint32_t r = 0; r < 60; ++r) {
    // Declared inside the loop because setBit writes the old state back into it, and a reused 0
    // would clear the next record.
    int state = 1;
    ASSERT_EQ(BMCB::setBit(all, r, &state), kStatusOk);
  }
  IDESC* c = cursor(3);
  ASSERT_EQ(BMCB::writeKeys(all, c, false), kStatusOk);
  BMCB* destination = BMCB::create();
  // Without a yes the walk ends: the check was asked first once 1,000 ms
  // had passed, then 200 ms apart (every third key on this clock).
  MovingClockCheck patient(false);
  ASSERT_EQ(BMCB::readKeys(destination, nullptr, file_, c->root(), 3, 0, &patient, false),
            kStatusOk);
  EXPECT_EQ(BMCB::countUpTo(destination, BMCB::kNoRecord), 60u);
  // The checks come after keys 10, 13, 16 and so on up to 58, which makes 17 for 60 keys.
  EXPECT_EQ(patient.asked, 17);
  MovingClockCheck stopping(true);
  BMCB::clear(destination, true);
  EXPECT_EQ(BMCB::readKeys(destination, nullptr, file_, c->root(), 3, 0, &stopping, false),
            kStatusCancelled);
  EXPECT_EQ(stopping.asked, 1);
  // Stopping does not undo the walk: the records read so far stay in the destination.
  EXPECT_EQ(BMCB::countUpTo(destination, BMCB::kNoRecord), 10u);  // the keys before the check
  // Nothing to do at all.
  EXPECT_EQ(BMCB::readKeys(nullptr, nullptr, file_, c->root(), 3, 0, &stopping, false), kStatusOk);
  BMCB::release(destination);
  BMCB::release(all);
}

}  // namespace
}  // namespace norvane::selection
