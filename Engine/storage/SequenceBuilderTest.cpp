/*
 * Checks the order that the sequence builder gives to small sets of stored records. Each test
 * stores cards of field and text pairs, builds by some sort keys and compares the outcome with the
 * record numbers that store returned. The helper drives the builder to its end, then reads the
 * sequence back from the tree in the database's cache, so storing the result is tested along with
 * the sorting.
 */
#include "Engine/storage/SequenceBuilder.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/storage/OrderCache.h"
#include "Engine/storage/RecordOrdering.h"
#include "Engine/storage/RecordOrderingTestSupport.h"
#include "Engine/storage/SelectionTestSupport.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane {
namespace {

class SequenceBuild : public testing_support::OrderedRecordsFixture {
 protected:
  // Builds the order of every live record by the keys; the sequence as the
  // cache's tree holds it.
  std::vector<uint32_t> build(const std::vector<uint16_t>& keys, int* slices = nullptr) {
    SequenceBuilder builder(&owner_);
    EXPECT_EQ(builder.setSortFields(static_cast<uint32_t>(keys.size()), keys.data()), kStatusOk);
    Status status;
    // Counts only the calls that ran out of time; a build that finishes in its first call gives 0.
    int calls = 0;
    while ((status = builder.run()) == kStatusSliceUsedUp) ++calls;
    EXPECT_EQ(status, kStatusOk);
    if (slices != nullptr) *slices = calls;
    uint16_t state = 0;
    DiskAddress address;
    // Looking the tree up by the same keys shows that the builder filed its result under them.
    file_->orderCache_.lookup(static_cast<uint16_t>(keys.size()), keys.data(), &state, &address);
    EXPECT_EQ(static_cast<int16_t>(state), kOrderCurrent);
    EXPECT_EQ(address.offsetByte, builder.resultRoot().offsetByte);
    return treeOrder(address);
  }
  std::vector<uint32_t> treeOrder(DiskAddress tree) {
    // Starts empty and is filled with the live records, whose number then sizes the output at one
    // record number each.
    RecordBitmap* live = bitmaps_.of({});
    EXPECT_EQ(BasesetLoad(&file_->baseset_, live), kStatusOk);
    std::vector<uint8_t> out(size_t{RecordBitmap::countUpTo(live, RecordBitmap::kNoRecord)} *
                             width());
    uint32_t written = 0;
    EXPECT_EQ(TreeSequenceOrder(file_, out.data(), static_cast<uint32_t>(out.size()), live,
                                bitmaps_.of({}), nullptr, tree, &written),
              kStatusOk);
    return decode(out, written);
  }

  testing_support::OwnedBitmaps bitmaps_;
};

TEST_F(SequenceBuild, FieldsRefineInTurnWithNumbersFirstAndTiesByRecord) {
  const std::vector<uint32_t> r = store({
      {{1, "red car"}, {2, "b"}},  // 0
      {{1, "blue"}, {2, "a"}},     // 1
      {{2, "z"}},                  // 2: no term in field 1
      {{1, "red bus"}, {2, "b"}},  // 3: second word orders it before 0
      {{1, "7 red"}},              // 4: a number first
      {{1, "red car"}, {2, "a"}},  // 5: field 2 orders it before 0
      {{1, "red car"}, {2, "b"}},  // 6: equal to 0 in every field
      {{1, "red"}},                // 7: no second word comes first
  });
  // The first word of field 1 places 2, 4 and 1 and leaves 0, 3, 5, 6 and 7 tied on red. The
  // second word places 7, which has none, then 3 by bus. Field 2 puts 5 ahead of 0 and 6, which
  // stay in record order.
  EXPECT_EQ(build({1, 2}), (std::vector<uint32_t>{r[2], r[4], r[1], r[7], r[3], r[5], r[0], r[6]}));
}

TEST_F(SequenceBuild, ADescendingKeyReversesTheTermsButKeepsRecordsWithoutOneFirst) {
  const std::vector<uint32_t> r = store({
      {{1, "apple"}},  // 0
      {{1, "pear"}},   // 1
      {},              // 2
      {{1, "fig"}},    // 3
      {{1, "fig"}},    // 4
  });
  // With three terms the stamps are 4 minus the rank: pear 1, fig 2, apple 3. Record 2 keeps stamp
  // 0 and so stays in front.
  EXPECT_EQ(build({1 | kSortDescending}), (std::vector<uint32_t>{r[2], r[1], r[3], r[4], r[0]}));
}

TEST_F(SequenceBuild, KeysTakeTheirFieldFromTwelveBits) {
  const std::vector<uint32_t> r = store({{{40, "b"}}, {{40, "a"}}, {{8, "a"}}, {{8, "b"}}});
  EXPECT_EQ(build({40}), (std::vector<uint32_t>{r[2], r[3], r[1], r[0]}));
  // 0x408 is field 1032, which no record has; its low ten bits would read
  // as field 8.
  EXPECT_EQ(build({0x0408}), (std::vector<uint32_t>{r[0], r[1], r[2], r[3]}));
}

TEST_F(SequenceBuild, SlicesEndingAfterEveryTermGiveTheSameSequence) {
  std::vector<testing_support::Card> cards;
  // The remainders repeat every 12 cards, so each text occurs two or three times and ties are
  // covered as well.
  for (int i = 0; i < 30; ++i)
    cards.push_back({{1, "w" + std::to_string(i % 6) + " x" + std::to_string(i % 4)}});
  store(cards);
  const std::vector<uint32_t> whole = build({1});
  // Drops what the first build stored, so that the second must supply its own entry.
  file_->orderCache_.words_.clear();
  owner_.shortSlices = true;
  int slices = 0;
  EXPECT_EQ(build({1}, &slices), whole);
  // Shows that the build really was interrupted and resumed, without which the equal sequences
  // would prove little.
  EXPECT_GT(slices, 5);
}

TEST_F(SequenceBuild, OneRecordOrNoTermGivesAscendingRecords) {
  const std::vector<uint32_t> one = store({{{1, "only"}}});
  // A single record has nothing to be separated from, so the builder writes it out without walking
  // a field.
  EXPECT_EQ(build({1}), one);
  const std::vector<uint32_t> more = store({{{2, "c"}}, {{2, "a"}}});
  EXPECT_EQ(build({5}), (std::vector<uint32_t>{one[0], more[0], more[1]}));
}

}  // namespace
}  // namespace norvane
