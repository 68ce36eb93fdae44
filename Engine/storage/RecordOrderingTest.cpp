/*
 * Checks that a set of records comes out in the same order whichever strategy produces it, and
 * that the record writers, tree orders and tree copies below those strategies place each record
 * where expected. The fixture's order() runs a complete request against the indexed test database:
 * it repeats the step until the request is finished and then decodes the output area. Ordering
 * tests store cards first and compare against the slot numbers they got back. Tree tests build a
 * list of record numbers directly and read it through a set, so records the list lacks appear at
 * the end.
 */
#include "Engine/storage/RecordOrdering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/RecordOrderingTestSupport.h"
#include "Engine/storage/SelectionTestSupport.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane {
namespace {

using testing_support::Card;
using testing_support::OwnedBitmaps;

// The cases lie on both sides of each limit. The last one isolates the limit of 200: 200 x 200 =
// 40,000 is far below 1,000,000 live records, so only the count of records refuses the text sort.
TEST(RecordOrderingChoice, SmallSetsSortByTextLargeOnesWalkTheIndex) {
  struct Case {
    uint32_t n;
    uint32_t live;
    bool text;
  } const cases[] = {
      {5, 1000, true},                             // below 10
      {9, 0, true},                                // below 10 whatever the database
      {150, 10000, false},                         // 22,500 is not below 10,000
      {150, 30000, true},                          // 22,500 is below 30,000
      {10, 100, false},                            // 100 is not below 100
      {10, 101, true},     {200, 1000000, false},  // 200 is not below 200
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrefersTextSort(c.n, c.live), c.text) << c.n << " of " << c.live;
  }
}

class RecordOrdering : public testing_support::OrderedRecordsFixture {
 protected:
  // Orders the set by the field; textSort false forces the index order.
  std::vector<uint32_t> order(RecordBitmap* set, uint16_t field, bool descending, bool textSort,
                              bool* textChosen = nullptr, int* slices = nullptr) {
    // Sized for exactly the records of the set, so an ordering has no spare room to hide an extra
    // record in.
    std::vector<uint8_t> out(size_t{RecordBitmap::countUpTo(set, RecordBitmap::kNoRecord)} *
                             width());
    // The same request goes into every call of the loop below, because it carries the ordering's
    // progress from slice to slice.
    SequenceRequest request;
    request.file = file_;
    request.owner = &owner_;
    request.records = set;
    // A bitmap of its own: the ordering may overwrite scratch but must leave the set as it is.
    request.scratch = bitmaps_.of({});
    request.formatFile = &format_;
    request.allowTextSort = textSort;
    request.field = field;
    request.descending = descending;
    request.output = out.data();
    request.outputBytes = static_cast<uint32_t>(out.size());
    Status status;
    // Counts only the calls that ended with the slice used up, so an ordering that finishes in its
    // first call reports 0.
    int calls = 0;
    while ((status = BuildSequenceStep(&request)) == kStatusSliceUsedUp) ++calls;
    EXPECT_EQ(status, kStatusOk);
    if (textChosen != nullptr) *textChosen = request.textSortChosen;
    if (slices != nullptr) *slices = calls;
    return decode(out, request.written);
  }
  // The pointer stays owned by bitmaps_, so tests never free a set.
  RecordBitmap* setOf(const std::vector<uint32_t>& records) {
    RecordBitmap* set = bitmaps_.of({});
    for (const uint32_t r : records) {
      int state = 1;
      EXPECT_EQ(RecordBitmap::set(set, r, &state), kStatusOk);
    }
    return set;
  }
  static std::vector<uint32_t> reversed(std::vector<uint32_t> v) {
    std::reverse(v.begin(), v.end());
    return v;
  }

  OwnedBitmaps bitmaps_;
};

// Records without a term come first in both strategies, numbers before
// words, ties by record number; descending is the exact reverse.
TEST_F(RecordOrdering, TextSortAndIndexOrderGiveTheSameOrderBothWays) {
  const std::vector<uint32_t> r = store({
      {{1, "zebra"}},         // 0
      {{1, "abc"}},           // 1
      {{2, "only field 2"}},  // 2: no term in field 1
      {{1, "12 apples"}},     // 3
      {{1, "abc again"}},     // 4: ties with 1 on the first term
      {{1, "5"}},             // 5
      {},                     // 6: no term in field 1
      {{1, "abcd"}},          // 7
  });
  // Records 2 and 6 have no term in field 1 and lead by number. The terms 5 and 12 follow as
  // numbers, where a comparison as text would put 12 first. Then come abc (records 1 and 4, tied),
  // abcd and zebra.
  const std::vector<uint32_t> ascending = {r[2], r[6], r[5], r[3], r[1], r[4], r[7], r[0]};
  RecordBitmap* all = setOf(r);
  EXPECT_EQ(order(all, 1, false, true), ascending);
  EXPECT_EQ(order(all, 1, false, false), ascending);
  EXPECT_EQ(order(all, 1, true, true), reversed(ascending));
  EXPECT_EQ(order(all, 1, true, false), reversed(ascending));
}

TEST_F(RecordOrdering, TheChoiceFollowsTheSetAndDatabaseSizesAndBothAgree) {
  std::vector<Card> cards;
  // 37 and 101 have no common factor, so i * 37 % 101 takes each value from 0 to 100 once: no two
  // records tie, and the order of terms differs from the order of record numbers (w0, w37, w74,
  // w10, ...).
  for (int i = 0; i < 101; ++i) cards.push_back({{1, "w" + std::to_string((i * 37) % 101)}});
  const std::vector<uint32_t> r = store(cards);
  const std::vector<uint32_t> ten(r.begin(), r.begin() + 10);     // 100 < 101: text
  const std::vector<uint32_t> eleven(r.begin(), r.begin() + 11);  // 121: index
  for (const auto* records : {&ten, &eleven}) {
    RecordBitmap* set = setOf(*records);
    bool text = false;
    const std::vector<uint32_t> chosen = order(set, 1, false, true, &text);
    EXPECT_EQ(text, records == &ten);
    EXPECT_EQ(chosen, order(set, 1, false, records != &ten));
  }
}

TEST_F(RecordOrdering, ADescendingIndexOrderResumedAfterEveryTermEqualsAnUninterruptedOne) {
  std::vector<Card> cards;
  // Eight records have a number of their own and the other 32 share the seven words t0 to t6, so
  // the walk meets both kinds of term and terms with several records.
  for (int i = 0; i < 40; ++i)
    cards.push_back({{1, i % 5 == 0 ? std::to_string(i) : "t" + std::to_string(i % 7)}});
  cards.push_back({});
  const std::vector<uint32_t> r = store(cards);
  RecordBitmap* set = setOf(r);
  const std::vector<uint32_t> whole = order(set, 1, true, false);
  // Switched on only after the uninterrupted order has been taken, which is the reference for the
  // resumed one.
  owner_.shortSlices = true;
  int slices = 0;
  EXPECT_EQ(order(set, 1, true, false, nullptr, &slices), whole);
  EXPECT_GT(slices, 5);
  // Two equal orders could both lack a record; the size shows that none was lost, the card without
  // text included.
  EXPECT_EQ(whole.size(), r.size());
}

TEST_F(RecordOrdering, OneRecordIsWrittenWithoutReadingAnything) {
  // Record 500 does not exist: neither record nor index is read for it.
  EXPECT_EQ(order(setOf({500}), 1, false, true), std::vector<uint32_t>{500});
  EXPECT_EQ(order(setOf({}), 1, false, true), std::vector<uint32_t>{});
  // Neither set needed a walk, so the owner was never asked about its time slice.
  EXPECT_EQ(owner_.asked, 0);
}

TEST_F(RecordOrdering, ATreeOrderPutsTheRecordsItLacksAfterItsOwnAscending) {
  DataFileWordIndex bound(file_);
  ASSERT_EQ(bound.attach(), kStatusOk);
  TreeAddress root;
  // 40 is in the tree but not in the set and must not appear; 5 and 25 are in the set but not in
  // the tree and must come last.
  const uint32_t tree[] = {30, 10, 20, 40};
  ASSERT_EQ(AppendRecordRuns(bound.index().items, &root, width(), tree, 4), kStatusOk);
  RecordBitmap* set = setOf({5, 10, 20, 25, 30});
  std::vector<uint8_t> out(5 * width());
  uint32_t written = 0;
  ASSERT_EQ(TreeSequenceOrder(file_, out.data(), static_cast<uint32_t>(out.size()), set,
                              bitmaps_.of({}), &owner_, root, &written),
            kStatusOk);
  EXPECT_EQ(decode(out, written), (std::vector<uint32_t>{30, 10, 20, 5, 25}));
  // With no custom sequence the set comes in ascending order.
  ASSERT_EQ(CustomSequenceOrder(file_, out.data(), static_cast<uint32_t>(out.size()), set,
                                bitmaps_.of({}), &owner_, &written),
            kStatusOk);
  EXPECT_EQ(decode(out, written), (std::vector<uint32_t>{5, 10, 20, 25, 30}));
}

TEST_F(RecordOrdering, RecordWritersFillFromEitherEndInEitherOrder) {
  // 700 does not fit in one byte, so a wrong byte order in the output would show.
  RecordBitmap* set = setOf({3, 9, 700});
  // From the end, the first record taken lands in the last place: order 0 takes 3, 9, 700 and the
  // output reads 700, 9, 3 behind the unused place.
  struct Case {
    bool fromEnd;
    int order;
    std::vector<uint32_t> expected;  // the output as it reads, 0 where nothing was written
  } const cases[] = {
      {false, 0, {3, 9, 700, 0}},
      {false, 1, {700, 9, 3, 0}},
      {true, 0, {0, 700, 9, 3}},
      {true, 1, {0, 3, 9, 700}},
  };
  for (const Case& c : cases) {
    // Four places for three records, zeroed, so the place a writer leaves alone decodes to 0.
    std::vector<uint8_t> out(4 * width(), 0);
    const uint32_t n = c.fromEnd
                           ? WriteRecordsDescending(out.data(), 4 * width(), width(), set, c.order)
                           : WriteRecordsAscending(out.data(), 4 * width(), width(), set, c.order);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(decode(out, 4), c.expected) << c.fromEnd << " " << c.order;
  }
  // Records that do not fit are left out.
  std::vector<uint8_t> small(2 * width());
  EXPECT_EQ(WriteRecordsAscending(small.data(), 2 * width(), width(), set, 0), 2u);
}

TEST_F(RecordOrdering, ATreeCopyKeepsOrRenumbersItsRecordsInOrder) {
  DataFileWordIndex bound(file_);
  ASSERT_EQ(bound.attach(), kStatusOk);
  std::vector<uint32_t> records;
  // The numbers run down from 200 to 81. Records missing from a tree are added in ascending order,
  // so a lost tree could not pass for this one.
  for (uint32_t i = 0; i < 120; ++i) records.push_back(200 - i);  // more than one run
  TreeAddress root;
  ASSERT_EQ(AppendRecordRuns(bound.index().items, &root, width(), records.data(), 120), kStatusOk);
  // The tree's order over a set: the tree's records of the set, then the rest.
  auto read = [&](DiskAddress tree, RecordBitmap* set) {
    std::vector<uint8_t> out(size_t{RecordBitmap::countUpTo(set, RecordBitmap::kNoRecord)} *
                             width());
    uint32_t written = 0;
    EXPECT_EQ(TreeSequenceOrder(file_, out.data(), static_cast<uint32_t>(out.size()), set,
                                bitmaps_.of({}), &owner_, tree, &written),
              kStatusOk);
    return decode(out, written);
  };
  EXPECT_EQ(read(root, setOf(records)), records);

  DiskAddress kept;
  ASSERT_EQ(CopyRecordTree(file_, file_, root, &kept, setOf({81, 150, 199}), nullptr, 0),
            kStatusOk);
  // Record 1 is not in the copied tree and therefore follows the three that were kept.
  EXPECT_EQ(read(kept, setOf({1, 81, 150, 199})), (std::vector<uint32_t>{199, 150, 81, 1}));

  // The map has 201 entries but is passed with a count of 200, so its last entry must go unused.
  // Were 200 mapped, 3 would come first, as 200 heads the tree; instead the copy holds 2 and 1,
  // and 3 and 4 follow as records it lacks.
  std::vector<uint32_t> map(201, 0);
  map[199] = 2;
  map[150] = 1;
  map[200] = 3;  // 200 lies at the map's count: dropped
  DiskAddress mapped;
  ASSERT_EQ(CopyRecordTree(file_, file_, root, &mapped, nullptr, map.data(), 200), kStatusOk);
  EXPECT_EQ(read(mapped, setOf({1, 2, 3, 4})), (std::vector<uint32_t>{2, 1, 3, 4}));
}

}  // namespace
}  // namespace norvane
