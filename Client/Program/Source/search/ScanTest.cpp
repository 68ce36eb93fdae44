/*
 * Checks positions, searches, copies and change notices of record sets, first on short literal
 * lists and at the end against a vector put through the same random changes. Several tests repeat
 * their steps for more than one kind of set through makeSet, and read the result back with
 * contents or at. The cost of a read is checked too, as the difference in walkedEntries before and
 * after it. What the fixture's vectors hold is released after each test.
 */
#include "Client/Program/Source/search/Scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Platform/core/Window.h"

namespace norvane::selection {
namespace {

using testing_support::MakeBitmap;
using testing_support::OpenDatabaseTest;
using testing_support::RecordsOf;

// The value also seeds the random test, so reordering the kinds changes the operations it runs.
enum class Kind { kUnordered, kOrdered, kTagList };

// Holds one use of whatever is in its three vectors and gives it back in TearDown. A test that
// releases such a set itself must first take it out of sets_.
class ScanTest : public OpenDatabaseTest {
 protected:
  void TearDown() override {
    // The countdown is global, so one left running would make a step fail in a later test.
    testing::FailScanStep(0);
    for (Scan* s : sets_) Scan::release(s);
    for (BMCB* b : bitmaps_) BMCB::release(b);
    for (IDESC* c : cursors_) IDESC::release(c);
    // The base class goes last, so the sets and cursors are given up before its teardown runs.
    OpenDatabaseTest::TearDown();
  }
  // A temporary order cursor of 3-byte keys listing the records in order.
  IDESC* order(const std::vector<uint32_t>& records) {
    IDESC* c = IDESC::createTemporary(file_);
    // The keys lie end to end, 3 bytes each: the records 9, 7 make 6 bytes, with 7 starting at
    // offset 3.
    std::vector<uint8_t> keys(records.size() * 3);
    for (size_t i = 0; i < records.size(); ++i) PutKeyNumber(3, &keys[i * 3], records[i]);
    c->setWidths(3, 0);
    if (!keys.empty()) {
      EXPECT_EQ(IDESC::appendFixedKeys(c, 3, keys.data(), keys.size()), kStatusOk);
    }
    cursors_.push_back(c);
    return c;
  }
  // A set of the kind showing the records; `sequence` is the order an
  // ordered set shows (a tag list and an unordered set show them sorted).
  Scan* makeSet(Kind kind, const std::vector<uint32_t>& sequence) {
    Scan* s = Scan::create();
    sets_.push_back(s);
    if (kind == Kind::kTagList) {
      LFCB* db = openDatabase();
      for (uint32_t r : sequence) EXPECT_EQ(tag(db, r, true), kStatusOk);
      Scan::attachTags(s, db);
      return s;
    }
    BMCB* b = MakeBitmap(sequence);
    bitmaps_.push_back(b);
    // attach takes uses of its own, so the bitmap and the order are held both by the set and by
    // the fixture's vectors.
    Scan::attach(s, kind == Kind::kOrdered ? order(sequence) : nullptr, b);
    return s;
  }
  static std::vector<uint32_t> contents(Scan* s) {
    // Sized by the set's count and read in one call from position 0, so this also covers reads
    // that go on over several runs.
    std::vector<uint32_t> out(Scan::count(s));
    if (!out.empty()) {
      EXPECT_EQ(Scan::getRecordNumbers(s, 0, out.size(), out.data()), kStatusOk);
    }
    return out;
  }
  static uint32_t at(Scan* s, int32_t position) {
    uint32_t r = 0;
    EXPECT_EQ(Scan::getRecordNumbers(s, position, 1, &r), kStatusOk);
    return r;
  }

  std::vector<Scan*> sets_;
  std::vector<BMCB*> bitmaps_;
  std::vector<IDESC*> cursors_;
};

// The n multiples of step from 0 on: Range(10000, 3) ends at 9999 * 3 = 29997.
std::vector<uint32_t> Range(uint32_t n, uint32_t step = 1) {
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = i * step;
  return v;
}

TEST_F(ScanTest, APositionOutsideTheSetFillsNoRecordWithoutMovingTheWalker) {
  for (Kind kind : {Kind::kUnordered, Kind::kOrdered, Kind::kTagList}) {
    Scan* s = makeSet(kind, {4, 8, 15});
    // Puts the walker inside the set first, so that forgetting its position can be seen below.
    ASSERT_EQ(at(s, 1), 8u);
    const uint64_t walked = s->walkedEntries();
    for (int32_t position : {3, -1}) {
      // Starts with values other than kNoRecord, so the checks show that both slots were written.
      uint32_t out[2] = {1, 2};
      EXPECT_EQ(Scan::getRecordNumbers(s, position, 2, out), kStatusOk);
      EXPECT_EQ(out[0], Scan::kNoRecord);
      EXPECT_EQ(out[1], Scan::kNoRecord);
      EXPECT_EQ(s->cachedPosition(), -1);
    }
    // Positions outside the set are turned away before a step is taken.
    EXPECT_EQ(s->walkedEntries(), walked);
    uint32_t tail[3];
    EXPECT_EQ(Scan::getRecordNumbers(s, 2, 3, tail), kStatusOk);  // beyond the end: none
    EXPECT_EQ(tail[0], 15u);
    EXPECT_EQ(tail[1], Scan::kNoRecord);
  }
}

TEST_F(ScanTest, TheLastPositionAfterTheFirstIsReachedFromTheEnd) {
  for (Kind kind : {Kind::kUnordered, Kind::kOrdered}) {
    Scan* s = makeSet(kind, Range(10000, 3));
    // The walker now stands at 0, so going on forward to 9999 would take 9999 steps, against 1
    // back from the end.
    EXPECT_EQ(at(s, 0), 0u);
    const uint64_t walked = s->walkedEntries();
    EXPECT_EQ(at(s, 9999), 29997u);
    EXPECT_LE(s->walkedEntries() - walked, 1u);
    EXPECT_EQ(at(s, 9990), 29970u);  // nearer the walker than either end
    // Both reads together: 1 step from the end to 9999, then 9 back to 9990.
    EXPECT_LE(s->walkedEntries() - walked, 10u);
  }
}

TEST_F(ScanTest, ASetWhoseSharedCursorMovedRepositionsFromAnEnd) {
  std::vector<uint32_t> records = Range(1000);
  std::reverse(records.begin(), records.end());
  BMCB* b = MakeBitmap(records);
  bitmaps_.push_back(b);
  IDESC* shared = order(records);
  // Made empty only so that the fixture owns them; attach then replaces their source with the
  // shared bitmap and order.
  Scan* first = makeSet(Kind::kUnordered, {});
  Scan* second = makeSet(Kind::kUnordered, {});
  Scan::attach(first, shared, b);
  Scan::attach(second, shared, b);
  // The order runs from 999 down to 0, so position p holds 999 - p.
  EXPECT_EQ(at(first, 600), 399u);
  // This read makes the second set the owner of the cursor's position, and the first set's cached
  // 600 stops counting.
  EXPECT_EQ(at(second, 10), 989u);
  const uint64_t walked = first->walkedEntries();
  EXPECT_EQ(at(first, 601), 398u);  // not one step from 600: from the end
  // Position 601 of 1000 is 399 from the end, nearer than the 602 steps from the start.
  EXPECT_EQ(first->walkedEntries() - walked, 399u);
  EXPECT_EQ(at(first, 602), 397u);
  // The first set owns the cursor's position again, so the next position costs a single step.
  EXPECT_EQ(first->walkedEntries() - walked, 400u);
  EXPECT_EQ(Scan::invalidateSharers(first), shared);
  EXPECT_EQ(second->cachedPosition(), -1);
}

TEST_F(ScanTest, ChangeNoticesFollowRemovalsRestorationsAndAdditions) {
  // An ordered set: delete then undelete the record at position 5.
  const std::vector<uint32_t> sequence = {50, 40, 30, 20, 10, 77, 5, 1};
  Scan* ordered = makeSet(Kind::kOrdered, sequence);
  Scan* unordered = makeSet(Kind::kUnordered, sequence);
  // Window 0 means that no message is sent; only the sets follow the change.
  std::vector<ChangeTarget> targets = {{0, ordered}, {0, unordered}};
  NoticeRecordChange(Scan::kRemoved, 77, targets);
  // The position found for the removal stays in the set afterwards, and the restoration below puts
  // 77 back by it.
  EXPECT_EQ(ordered->pendingPosition(), 5);
  EXPECT_EQ(contents(ordered), (std::vector<uint32_t>{50, 40, 30, 20, 10, 5, 1}));
  EXPECT_EQ(contents(unordered), (std::vector<uint32_t>{1, 5, 10, 20, 30, 40, 50}));
  NoticeRecordChange(Scan::kRestored, 77, targets);
  EXPECT_EQ(contents(ordered), sequence);
  // The unordered set needs no position to take the record back, so its count is enough here.
  EXPECT_EQ(Scan::count(unordered), 8u);
  // A record that is not in the sets: nothing changes.
  NoticeRecordChange(Scan::kRemoved, 99, targets);
  EXPECT_EQ(ordered->pendingPosition(), -1);
  EXPECT_EQ(contents(ordered), sequence);
  EXPECT_EQ(Scan::count(unordered), 8u);
  // An added record goes after the last entry of an order.
  NoticeRecordChange(Scan::kAdded, 3, targets);
  EXPECT_EQ(contents(ordered).back(), 3u);
  EXPECT_EQ(Scan::find(unordered, 3, nullptr), 1);
  // Applying the change takes the located bit off again, which leaves the set ready for the next
  // notice.
  EXPECT_EQ(ordered->noticeFlags() & Scan::kNoticeLocated, 0u);
}

TEST_F(ScanTest, AddingAMemberGivesMinusOneAndRangesCoverTheSet) {
  for (Kind kind : {Kind::kUnordered, Kind::kOrdered, Kind::kTagList}) {
    Scan* s = makeSet(kind, {2, 6, 9});
    EXPECT_EQ(Scan::addRecord(s, 6), -1);
    EXPECT_EQ(Scan::count(s), 3u);
    // An unordered set goes by record number, so 4 lands between 2 and 6 at position 1. An order
    // takes it after its last entry, at 3.
    EXPECT_EQ(Scan::addRecord(s, 4), kind == Kind::kUnordered ? 1 : 3);
    EXPECT_EQ(Scan::count(s), 4u);
    BMCB* moved = BMCB::create();
    bitmaps_.push_back(moved);
    // Neither bound is a valid position and both are cut to the set. The result is a bitmap, so it
    // reads back by number whatever order the set had.
    EXPECT_EQ(Scan::moveRange(moved, nullptr, s, 0, 100), kStatusOk);
    EXPECT_EQ(RecordsOf(moved), (std::vector<uint32_t>{2, 4, 6, 9}));
  }
}

TEST_F(ScanTest, PositionsAndBitmapWalksAgreeAcrossKinds) {
  const std::vector<uint32_t> sequence = {30, 10, 20, 50, 40};
  // 60 is in neither set, so the search for positions cannot stop early and has to run to the end.
  BMCB* wanted = MakeBitmap({20, 40, 60});
  bitmaps_.push_back(wanted);
  for (Kind kind : {Kind::kUnordered, Kind::kOrdered}) {
    Scan* s = makeSet(kind, sequence);
    std::vector<uint32_t> shown = contents(s);
    BMCB* positions = nullptr;
    ASSERT_EQ(Scan::positionsOf(s, wanted, &positions), 1);
    // The ordered set shows 20 and 40 at positions 2 and 4; the unordered one, sorted, at 1 and 3.
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == 20 || shown[i] == 40) expected.push_back(i);
    }
    EXPECT_EQ(RecordsOf(positions), expected);
    BMCB::release(positions);
    // Reading position -1 makes the set forget its walker, so that the search starts before the
    // first record.
    int32_t position = -1;
    (void)Scan::getRecordNumbers(s, -1, 0, nullptr);
    std::vector<uint32_t> walked;
    while (Scan::nextInBitmap(s, wanted, &position, true) == kStatusOk) {
      // The read of 0 records after this brings the walker to the match. In an ordered set the
      // search may leave it on an earlier entry of the same run, and the next search would start
      // from there.
      walked.push_back(static_cast<uint32_t>(position));
      (void)Scan::getRecordNumbers(s, position, 0, nullptr);
    }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(Scan::positionInBitmap(s, wanted, static_cast<int32_t>(expected[0])), 1);
    EXPECT_EQ(Scan::positionInBitmap(s, wanted, 0), shown[0] == 20 || shown[0] == 40 ? 1 : 0);
  }
}

TEST_F(ScanTest, ADuplicatedTagListSetAndItsSourceReleaseInEitherOrder) {
  for (bool copyFirst : {true, false}) {
    Scan* s = makeSet(Kind::kTagList, {3, 1, 2});
    Scan* copy = Scan::duplicate(s);
    // A failed copy would answer the set itself, and the releases below would then prove nothing
    // about two sets.
    ASSERT_NE(copy, s);
    EXPECT_EQ(contents(copy), (std::vector<uint32_t>{1, 2, 3}));
    // The test releases this set itself; left in the vector it would be released again in
    // TearDown.
    sets_.erase(std::find(sets_.begin(), sets_.end(), s));
    Scan::release(copyFirst ? copy : s);
    // The survivor still reads its list because each of the two holds its own uses of the database
    // and the cursor.
    EXPECT_EQ(contents(copyFirst ? s : copy), (std::vector<uint32_t>{1, 2, 3}));
    Scan::release(copyFirst ? s : copy);
  }
}

TEST_F(ScanTest, FailedCopiesAndRebuildsLeaveTheSetAsItWas) {
  const std::vector<uint32_t> sequence = {9, 7, 5, 3, 1};
  // Duplicating an ordered set has three steps that can fail: the set, its bitmap and its order.
  // Each round fails the next one.
  for (int failAt = 1; failAt <= 3; ++failAt) {
    Scan* s = makeSet(Kind::kOrdered, sequence);
    testing::FailScanStep(failAt);
    Scan* copy = Scan::duplicate(s);
    EXPECT_EQ(copy, s) << failAt;  // the set itself, one use more
    Scan::release(copy);
    EXPECT_EQ(contents(s), sequence);
    // These are positions, not records: 1 and 3 stand for the records 7 and 3.
    BMCB* drop = MakeBitmap({1, 3});
    bitmaps_.push_back(drop);
    // The rebuild has only two such steps, so the third round turns the failure off and checks a
    // removal that works.
    testing::FailScanStep(failAt <= 2 ? failAt : 0);
    const Status st = Scan::removePositions(s, drop);
    testing::FailScanStep(0);
    if (failAt <= 2) {
      EXPECT_NE(st, kStatusOk);
      EXPECT_EQ(contents(s), sequence);
    } else {
      EXPECT_EQ(st, kStatusOk);
      EXPECT_EQ(contents(s), (std::vector<uint32_t>{9, 5, 1}));
    }
  }
}

// What the record windows of the notice test were told.
std::vector<std::pair<uint32_t, LParam>> g_told;

// Notes each record notice with its position in g_told and leaves other messages to the default
// handling.
LResult NoticeWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgRecordAddedAt || message == kMsgRecordRemovedAt) {
    EXPECT_EQ(wParam, kRecordChangeOne);
    g_told.emplace_back(message, lParam);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A record window's data showing one set.
class SetWindow : public TestPerWindow {
 public:
  Scan* getScan() override { return set; }
  Scan* set = nullptr;
};

TEST_F(ScanTest, TheRecordWindowsOnTheDatabaseAreToldWhereTheRecordWent) {
  RegisterClassOnce(WindowClass{"ScanNoticeWindow", NoticeWindowProc, 1});
  LFCB* db = openDatabase();
  LFCB* other = openDatabase("/data/other.fil");
  const std::vector<uint32_t> records = {10, 20, 30};
  SetWindow windows[3];
  for (int i = 0; i < 3; ++i) {
    windows[i].window = CreateWindow("ScanNoticeWindow", "set", nullptr);
    // The first two windows show the database that changes, one unordered and one ordered; the
    // third shows another and must hear nothing.
    windows[i].database = i < 2 ? db : other;
    windows[i].set = makeSet(i == 0 ? Kind::kUnordered : Kind::kOrdered, records);
    PerWindow::link(&windows[i]);
  }
  g_told.clear();
  NoticeDatabaseChange(db, Scan::kRemoved, 20);
  NoticeDatabaseChange(db, Scan::kAddedHere, 40);
  // Record 20 leaves position 1 in both sets. That leaves two records, so 40 is announced at
  // position 2.
  const std::vector<std::pair<uint32_t, LParam>> expected = {{kMsgRecordRemovedAt, 1},
                                                             {kMsgRecordRemovedAt, 1},
                                                             {kMsgRecordAddedAt, 2},
                                                             {kMsgRecordAddedAt, 2}};
  std::vector<std::pair<uint32_t, LParam>> told = g_told;
  // Sorted before comparing, so the test does not depend on the order in which the ring visits the
  // windows.
  std::sort(told.begin(), told.end());
  std::vector<std::pair<uint32_t, LParam>> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(told, sorted);
  EXPECT_EQ(contents(windows[0].set), (std::vector<uint32_t>{10, 30, 40}));
  EXPECT_EQ(contents(windows[1].set), (std::vector<uint32_t>{10, 30, 40}));
  EXPECT_EQ(contents(windows[2].set), records);  // another database's window
  for (SetWindow& w : windows) {
    // The windows' data lives on this function's stack, so it must leave the ring before the
    // function ends.
    PerWindow::unlink(&w, 0);
    DestroyWindow(w.getWindow());
  }
}

// Random reads, finds and change notices against a vector model.
TEST_F(ScanTest, RandomPositionsFindsAndNoticesAgreeWithAVector) {
  for (Kind kind : {Kind::kUnordered, Kind::kOrdered, Kind::kTagList}) {
    // A fixed seed for each kind, so a failing step comes back on the next run.
    std::mt19937 random(static_cast<unsigned>(kind) + 11);
    std::vector<uint32_t> model = Range(400, 2);
    if (kind == Kind::kOrdered) std::shuffle(model.begin(), model.end(), random);
    Scan* s = makeSet(kind, model);
    // A tag list shows its records by number whatever order they were tagged in, so the model is
    // sorted to match.
    if (kind == Kind::kTagList) std::sort(model.begin(), model.end());
    std::vector<ChangeTarget> targets = {{0, s}};
    for (int step = 0; step < 1500; ++step) {
      SCOPED_TRACE(step);
      const int op = static_cast<int>(random() % 10);
      if (op < 5) {
        // Runs from -1 up to the model's size, which takes in one position outside the set at each
        // end.
        const int32_t position = static_cast<int32_t>(random() % (model.size() + 2)) - 1;
        const uint32_t n = 1 + random() % 25;
        std::vector<uint32_t> out(n);
        ASSERT_EQ(Scan::getRecordNumbers(s, position, n, out.data()), kStatusOk);
        for (uint32_t i = 0; i < n; ++i) {
          const int64_t p = static_cast<int64_t>(position) + i;
          // A start before the set gives kNoRecord throughout: from -1 the second slot would be
          // position 0, yet nothing is read.
          const uint32_t expected =
              position >= 0 && p < static_cast<int64_t>(model.size()) ? model[p] : Scan::kNoRecord;
          ASSERT_EQ(out[i], expected) << position << "+" << i;
        }
      } else if (op < 7) {
        // The model starts with the even numbers up to 798, so many of these are not in the set
        // and the answer 0 is tested as well.
        const uint32_t r = random() % 900;
        int32_t position = -1;
        const auto it = std::find(model.begin(), model.end(), r);
        ASSERT_EQ(Scan::find(s, r, &position), it != model.end() ? 1 : 0);
        if (it != model.end()) {
          ASSERT_EQ(position, it - model.begin());
        }
      } else if (op < 9 && !model.empty()) {
        const uint32_t r = model[random() % model.size()];
        NoticeRecordChange(Scan::kRemoved, r, targets);
        model.erase(std::find(model.begin(), model.end(), r));
      } else {
        // Larger than every number used so far, so it comes last in a sorted set as well as in an
        // order, and push_back is right for all three kinds.
        const uint32_t r = 900 + static_cast<uint32_t>(step);
        NoticeRecordChange(Scan::kAdded, r, targets);
        model.push_back(r);
      }
      ASSERT_EQ(Scan::count(s), model.size());
    }
  }
}

}  // namespace
}  // namespace norvane::selection
