/*
 * Exercises the two tag colours of an open database and the lookups over the list of databases.
 * The tag tests change tags through the conversation and then compare three views of the result:
 * the records read back, the stored count and the mask per record. The last test works on the list
 * itself, with two databases whose names differ in case and one of them superseded by a server
 * reply.
 */
#include "Client/Program/Source/search/LFCB.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Engine/service/shared/OpeningMessages.h"

namespace norvane::selection {
namespace {

using testing_support::MakeBitmap;
using testing_support::OpenDatabaseTest;
using testing_support::RecordsOf;

using LFCBTest = OpenDatabaseTest;
constexpr int kBlack = ROpenDataFile::kTagBlack;
constexpr int kRed = ROpenDataFile::kTagRed;

TEST_F(LFCBTest, TagsReadBackInKeyOrderWithTheirCountAndMask) {
  LFCB* db = openDatabase();
  // Tagged out of order, so the sorted result below has to come from the key order of the tree.
  for (uint32_t r : {5u, 3u, 9u}) EXPECT_EQ(tag(db, r, true), kStatusOk);
  EXPECT_EQ(tag(db, 3, true, kRed), kStatusOk);
  EXPECT_EQ(tagsOf(db, kBlack), (std::vector<uint32_t>{3, 5, 9}));
  EXPECT_EQ(ROpenDataFile::countTagged(db->conversation, kBlack), 3u);
  // Black is bit 1 and red is bit 2 of the mask: record 3 carries both and gives 3, record 5 is
  // black alone and gives 1.
  EXPECT_EQ(db->conversation->tagMask(3), 3);
  EXPECT_EQ(db->conversation->tagMask(5), 1);
  EXPECT_EQ(db->conversation->tagMask(4), 0);
  EXPECT_EQ(db->conversation->isTagged(0xFFFFFFFFu, kBlack), 0);
}

TEST_F(LFCBTest, AChangeThatChangesNothingGives600AndKeepsTheCount) {
  LFCB* db = openDatabase();
  ASSERT_EQ(tag(db, 7, true), kStatusOk);
  // Record 7 is tagged already and is asked to be tagged; record 8 is untagged and is asked to be
  // cleared.
  const struct {
    uint32_t record;
    bool add;
  } cases[] = {{7, true}, {8, false}};
  for (const auto& c : cases) {
    // Starts at a value that is neither answer, so a state left unwritten would show.
    int state = -1;
    ROpenDataFile::TagChange change;
    change.record = c.record;
    change.addWhenAbsent = c.add;
    change.keepWhenPresent = c.add;
    change.state = &state;
    EXPECT_EQ(ROpenDataFile::setTag(db->conversation, change), kStatusNothingToDo) << c.record;
    EXPECT_EQ(state, c.add ? 1 : 0);
    EXPECT_EQ(ROpenDataFile::countTagged(db->conversation, kBlack), 1u);
  }
  EXPECT_EQ(ROpenDataFile::setTag(nullptr, {}), kStatusObjectMissing);
  ROpenDataFile::TagChange green;
  // Only 0 and 1 bits of colour exist in the mask tests; a third colour is answered as nothing to
  // do, not as an error.
  green.colour = 2;
  EXPECT_EQ(ROpenDataFile::setTag(db->conversation, green), kStatusNothingToDo);
}

TEST_F(LFCBTest, NothingIsTaggedWhileTheCountIsZeroOrForARecordAKeyCannotHold) {
  LFCB* db = openDatabase();
  ASSERT_EQ(tag(db, 4, true), kStatusOk);
  // The count alone is changed and the tag of record 4 stays stored, which is why putting the
  // count back to 1 makes it visible again.
  db->conversation->tags[kBlack].count = 0;  // a cursor whose count says empty
  EXPECT_EQ(db->conversation->isTagged(4, kBlack), 0);
  db->conversation->tags[kBlack].count = 1;
  EXPECT_EQ(db->conversation->isTagged(4, kBlack), 1);
  EXPECT_EQ(db->conversation->clearTags(kBlack), kStatusOk);
  EXPECT_EQ(db->conversation->isTagged(4, kBlack), 0);
  EXPECT_TRUE(tagsOf(db, kBlack).empty());

  // 1 << 24 is refused with a status of its own, and the refusal must leave both the count and the
  // tree as they were.
  EXPECT_EQ(tag(db, 1u << 24, true), kStatusRecordBeyondKeyWidth);
  EXPECT_EQ(ROpenDataFile::countTagged(db->conversation, kBlack), 0u);
  EXPECT_TRUE(tagsOf(db, kBlack).empty());
}

TEST_F(LFCBTest, KeepingTagsInABitmapAndTaggingFromBitmaps) {
  LFCB* db = openDatabase();
  for (uint32_t r = 1; r <= 10; ++r) ASSERT_EQ(tag(db, r, true), kStatusOk);
  // Record 11 has no tag: keeping is an intersection, so it must not gain one.
  BMCB* keep = MakeBitmap({2, 4, 11});
  EXPECT_EQ(db->conversation->keepTagsIn(keep, kBlack), kStatusOk);
  EXPECT_EQ(tagsOf(db, kBlack), (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(ROpenDataFile::countTagged(db->conversation, kBlack), 2u);

  BMCB* records = MakeBitmap({10, 20, 30, 40});
  BMCB* positions = MakeBitmap({1, 3});  // ordinals of 20 and 40
  // Red receives the whole record bitmap, and black the records whose 0-based positions are not in
  // the second one: positions 1 and 3 drop 20 and 40, leaving 10 and 30. The earlier black tags 2
  // and 4 are replaced, not added to.
  EXPECT_EQ(db->conversation->setTagsFromBitmaps(records, positions), kStatusOk);
  EXPECT_EQ(tagsOf(db, kRed), (std::vector<uint32_t>{10, 20, 30, 40}));
  EXPECT_EQ(tagsOf(db, kBlack), (std::vector<uint32_t>{10, 30}));
  EXPECT_EQ(ROpenDataFile::countTagged(db->conversation, kBlack), 2u);

  // With both flags false the first record of the bitmap, 10, loses its red tag and the others
  // keep theirs.
  EXPECT_EQ(ROpenDataFile::setTagOfFirst(db->conversation, records, false, false, kRed), kStatusOk);
  EXPECT_EQ(tagsOf(db, kRed), (std::vector<uint32_t>{20, 30, 40}));
  for (BMCB* b : {keep, records, positions}) BMCB::release(b);
}

TEST_F(LFCBTest, RestoringATagMaskSetsAndClearsBothColours) {
  LFCB* db = openDatabase();
  ROpenDataFile* file = db->conversation;
  // The order covers the transitions: 3 sets both colours, 1 clears red, 2 swaps them, 0 clears
  // both and the last 3 sets both again.
  for (int mask : {3, 1, 2, 0, 3}) {
    // A colour already as asked is no failure.
    EXPECT_EQ(file->restoreTagMask(12, mask), kStatusOk);
    EXPECT_EQ(file->tagMask(12), mask);
    EXPECT_EQ(ROpenDataFile::countTagged(file, kBlack), (mask & 1) != 0 ? 1u : 0u);
    EXPECT_EQ(ROpenDataFile::countTagged(file, kRed), (mask & 2) != 0 ? 1u : 0u);
  }
}

TEST_F(LFCBTest, RandomTagChangesAgreeWithASet) {
  LFCB* db = openDatabase();
  std::set<uint32_t> model;
  // A fixed seed makes a failing step repeatable; the step index is printed with the failure.
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    // 3000 steps over 700 records hit the same record repeatedly, and adding is chosen two times
    // in three, so changes without effect occur in both directions.
    const uint32_t r = random() % 700;
    const bool add = random() % 3 != 0;
    const bool changes = add ? model.count(r) == 0 : model.count(r) != 0;
    ASSERT_EQ(tag(db, r, add), changes ? kStatusOk : kStatusNothingToDo) << i;
    if (add)
      model.insert(r);
    else
      model.erase(r);
  }
  // std::set iterates in ascending order, which is the order the tags are read back in.
  EXPECT_EQ(tagsOf(db, kBlack), std::vector<uint32_t>(model.begin(), model.end()));
  EXPECT_EQ(ROpenDataFile::countTagged(db->conversation, kBlack), model.size());
}

TEST_F(LFCBTest, LookupsSkipSupersededDatabasesAndCompareNamesAsFiles) {
  LFCB* cards = openDatabase("/data/cards.fil");
  LFCB* other = openDatabase("/data/Cards.fil");
  EXPECT_EQ(LFCB::countOpen(), 2u);
  EXPECT_EQ(LFCB::findByName("/data/cards.fil"), cards);
  EXPECT_EQ(LFCB::findByName("/data/./Cards.fil"), other);  // case counts, '.' folds
  EXPECT_EQ(LFCB::findByName("/data/none.fil"), nullptr);
  EXPECT_EQ(LFCB::nth(0), other);  // newest first
  EXPECT_EQ(LFCB::nth(1), cards);
  EXPECT_EQ(LFCB::nth(2), nullptr);

  wire::Digest20 stamp{};
  // The reply marks the conversation of other as superseded. The object itself stays in the list
  // and keeps its uses; the lookups merely pass over it, so cards moves from index 1 to 0.
  server_->dispatch(wire::BuildRebuiltReply(other->conversation->convId(), 2, stamp));
  ASSERT_NE(other->conversation->flags() & LFCB::kUnlistedFlag, 0u);
  EXPECT_EQ(LFCB::findByName("/data/Cards.fil"), nullptr);
  EXPECT_EQ(LFCB::countOpen(), 1u);
  EXPECT_EQ(LFCB::nth(0), cards);
  EXPECT_STREQ(LFCB::getName(nullptr), "");
  EXPECT_EQ(LFCB::featureLevel(cards), 1);
}

}  // namespace
}  // namespace norvane::selection
