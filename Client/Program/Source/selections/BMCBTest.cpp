/*
 * Tests the set operations of BMCB at their edges, against a model, and through packing and
 * loading. The small tests use hand-picked records around word and growth boundaries. The random
 * test applies the same operations to two bitmaps and two std::set models and requires them to
 * agree. The last tests write packed bodies and read them back, or build bodies by hand that
 * loading has to refuse.
 */
#include "Client/Program/Source/selections/BMCB.h"
#include "Client/Program/Source/selections/SelectionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::selection {
namespace {

using testing_support::MakeBitmap;
using testing_support::RecordsOf;

// Bitmaps released at the end of the test.
struct Bitmaps {
  ~Bitmaps() {
    // A null entry is harmless, because release ignores null.
    for (BMCB* b : made) BMCB::release(b);
  }
  BMCB* make(const std::vector<uint32_t>& records = {}) {
    made.push_back(MakeBitmap(records));
    return made.back();
  }
  std::vector<BMCB*> made;
};

TEST(BMCB, ANewBitmapIsEmptyAndHasNoWords) {
  Bitmaps b;
  BMCB* bitmap = b.make();
  EXPECT_EQ(bitmap->wordCount(), 0u);
  EXPECT_EQ(BMCB::countUpTo(bitmap, BMCB::kNoRecord), 0u);
  EXPECT_EQ(BMCB::test(bitmap, 0), 0);
  EXPECT_TRUE(BMCB::isEmpty(bitmap));
  // kNoRecord as the position starts a search before the first record going forwards, and after
  // the last one going backwards.
  uint32_t position = BMCB::kNoRecord;
  EXPECT_EQ(BMCB::nextInMask(bitmap, bitmap, &position), kStatusNoFurtherRecord);
  EXPECT_EQ(bitmap->useCount(), 1u);
  EXPECT_EQ(bitmap->serverCopy(), nullptr);
}

TEST(BMCB, SettingGrowsByTheSeriesAndClearingBeyondTheWordsGrowsNothing) {
  struct Step {
    uint32_t record;
    int wanted;
    uint32_t words;
  };
  Bitmaps b;
  BMCB* bitmap = b.make();
  // A clear before any word: nothing grows and the old state is 0.
  int state = 0;
  ASSERT_EQ(BMCB::setBit(bitmap, 5000, &state), kStatusOk);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(bitmap->wordCount(), 0u);
  // Words hold 16 bits, so 8 words reach record 127 and record 128 forces growth to 12. Those
  // reach record 191, the last that fits, and 192 forces growth to 18. Clearing record 100000
  // leaves the size at 18.
  for (const Step& s :
       {Step{0, 1, 8}, Step{128, 1, 12}, Step{191, 1, 12}, Step{192, 1, 18}, Step{100000, 0, 18}}) {
    // The variable carries the wanted state in and the previous state out, so it is set again for
    // each step.
    state = s.wanted;
    ASSERT_EQ(BMCB::setBit(bitmap, s.record, &state), kStatusOk) << s.record;
    EXPECT_EQ(state, 0) << s.record;
    EXPECT_EQ(bitmap->wordCount(), s.words) << s.record;
  }
  state = 1;
  ASSERT_EQ(BMCB::setBit(bitmap, 128, &state), kStatusOk);
  EXPECT_EQ(state, 1);  // already set
  EXPECT_EQ(RecordsOf(bitmap), (std::vector<uint32_t>{0, 128, 191, 192}));
}

TEST(BMCB, CountsAndBackwardSearchesMeetTheirEdges) {
  Bitmaps b;
  BMCB* bitmap = b.make({0, 3, 7, 8, 200});
  BMCB* mask = b.make({3, 8, 150});
  EXPECT_EQ(BMCB::countUpTo(bitmap, 7), 3u);  // bits 0 to 7 inclusive
  EXPECT_EQ(BMCB::countUpTo(bitmap, 6), 2u);
  // A limit far beyond the last word counts every record and is not an error.
  EXPECT_EQ(BMCB::countUpTo(bitmap, 1u << 30), 5u);
  uint32_t position = 0;
  // No record lies below 0, so a backward search from there ends at once.
  EXPECT_EQ(BMCB::prevInMask(bitmap, bitmap, &position), kStatusNoFurtherRecord);
  position = BMCB::kNoRecord;
  ASSERT_EQ(BMCB::prevInMask(bitmap, mask, &position), kStatusOk);
  // Record 200 is higher but is not in the mask, and 150 is only in the mask.
  EXPECT_EQ(position, 8u);  // the highest record in both
  position = BMCB::kNoRecord;
  uint32_t passed = 0;
  ASSERT_EQ(BMCB::nextInMask(bitmap, mask, &position, &passed), kStatusOk);
  EXPECT_EQ(position, 3u);
  // The count covers the records of the bitmap up to and including the hit, whether or not the
  // mask holds them.
  EXPECT_EQ(passed, 2u);  // records 0 and 3 of the bitmap
}

TEST(BMCB, CopyingMaskingAndUnionMeetTheirEmptyCases) {
  Bitmaps b;
  // A source with words but no record copies nothing and grows nothing.
  BMCB* wordsOnly = b.make({1000});
  int state = 0;
  // Clearing record 1000 again leaves the words allocated, which gives a bitmap that has words but
  // no record.
  ASSERT_EQ(BMCB::setBit(wordsOnly, 1000, &state), kStatusOk);
  BMCB* destination = b.make();
  ASSERT_EQ(BMCB::copyFrom(destination, wordsOnly), kStatusOk);
  EXPECT_EQ(destination->wordCount(), 0u);

  BMCB* set = b.make({1, 2, 300});
  BMCB* none = b.make();
  // Subtracting an empty mask removes nothing, while the intersection below keeps nothing.
  ASSERT_EQ(BMCB::maskWith(set, none, true), kStatusOk);
  EXPECT_EQ(RecordsOf(set), (std::vector<uint32_t>{1, 2, 300}));
  ASSERT_EQ(BMCB::maskWith(set, none, false), kStatusOk);
  EXPECT_TRUE(BMCB::isEmpty(set));

  BMCB* copy = BMCB::duplicate(b.make({4, 40, 4000}));
  // Added to the list before the null check, so the copy is released even if a later assertion
  // ends the test early.
  b.made.push_back(copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(RecordsOf(copy), (std::vector<uint32_t>{4, 40, 4000}));
  ASSERT_EQ(BMCB::unionWith(set, copy), kStatusOk);
  EXPECT_EQ(RecordsOf(set), (std::vector<uint32_t>{4, 40, 4000}));
}

TEST(BMCB, RandomOperationsAgreeWithASetModel) {
  // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
  std::mt19937 random(73);
  std::uniform_int_distribution<uint32_t> record(0, 3000);
  Bitmaps b;
  BMCB* bitmaps[2] = {b.make(), b.make()};
  std::set<uint32_t> models[2];
  for (int round = 0; round < 4000; ++round) {
    const int which = static_cast<int>(random() % 2);
    BMCB* bitmap = bitmaps[which];
    std::set<uint32_t>& model = models[which];
    BMCB* other = bitmaps[1 - which];
    const std::set<uint32_t>& otherModel = models[1 - which];
    const uint32_t r = record(random);
    // Of ten equally likely draws, three set a record, two clear one, and one each goes to moving,
    // masking, union, counting and searching. Union then runs in only a quarter of its draws,
    // about one round in 40.
    switch (random() % 10) {
      case 0:
      case 1:
      case 2: {
        int state = 1;
        ASSERT_EQ(BMCB::setBit(bitmap, r, &state), kStatusOk);
        // The returned state is the one before the call, so it is compared before the model is
        // updated.
        EXPECT_EQ(state, model.count(r) ? 1 : 0);
        model.insert(r);
        break;
      }
      case 3:
      case 4: {
        int state = 0;
        ASSERT_EQ(BMCB::setBit(bitmap, r, &state), kStatusOk);
        EXPECT_EQ(state, model.count(r) ? 1 : 0);
        model.erase(r);
        break;
      }
      case 5: {
        ASSERT_EQ(BMCB::moveBit(bitmap, other, r), kStatusOk);
        // otherModel refers to the same set the next line erases from, so membership has to be
        // read first. A record the source lacks leaves the destination as it was.
        if (otherModel.count(r)) model.insert(r);
        models[1 - which].erase(r);
        break;
      }
      case 6: {
        const bool subtract = random() % 2 == 0;
        ASSERT_EQ(BMCB::maskWith(bitmap, other, subtract), kStatusOk);
        // The survivors go into a separate set because erasing from the model would invalidate the
        // loop's iterator. A record stays when it is in the mask and subtract is false, or when it
        // is outside the mask and subtract is true.
        std::set<uint32_t> kept;
        for (uint32_t x : model)
          if ((otherModel.count(x) != 0) != subtract) kept.insert(x);
        model = kept;
        break;
      }
      case 7: {
        if (random() % 4 == 0) {
          ASSERT_EQ(BMCB::unionWith(bitmap, other), kStatusOk);
          model.insert(otherModel.begin(), otherModel.end());
        }
        break;
      }
      case 8: {
        uint32_t count = 0;
        // The limit itself is included, as in countUpTo.
        for (uint32_t x : model) count += x <= r ? 1 : 0;
        EXPECT_EQ(BMCB::countUpTo(bitmap, r), count);
        break;
      }
      default: {
        // The next and previous records in both, with the passed counts.
        uint32_t position = r;
        uint32_t passed = 0;
        // The search is strictly after r, so a record at r is neither a hit nor counted.
        auto after = model.upper_bound(r);
        uint32_t counted = 0;
        auto hit = after;
        for (; hit != model.end() && !otherModel.count(*hit); ++hit) ++counted;
        const Status next = BMCB::nextInMask(bitmap, other, &position, &passed);
        if (hit != model.end()) {
          ASSERT_EQ(next, kStatusOk);
          EXPECT_EQ(position, *hit);
          // The extra one is the hit itself, which the loop above does not count.
          EXPECT_EQ(passed, counted + 1);
        } else {
          EXPECT_EQ(next, kStatusNoFurtherRecord);
        }
        // The forward search may have moved the position, so it is put back to r before searching
        // backwards.
        position = r;
        std::set<uint32_t> both;
        for (uint32_t x : model)
          if (x < r && otherModel.count(x)) both.insert(x);
        const Status prev = BMCB::prevInMask(bitmap, other, &position);
        if (!both.empty()) {
          ASSERT_EQ(prev, kStatusOk);
          EXPECT_EQ(position, *both.rbegin());
        } else {
          EXPECT_EQ(prev, kStatusNoFurtherRecord);
        }
      }
    }
    // The full count is compared after every round, so a wrong size stops the test in the round
    // that caused it; the exact records are compared once at the end.
    ASSERT_EQ(BMCB::countUpTo(bitmap, BMCB::kNoRecord), model.size()) << round;
  }
  EXPECT_EQ(RecordsOf(bitmaps[0]), std::vector<uint32_t>(models[0].begin(), models[0].end()));
  EXPECT_EQ(RecordsOf(bitmaps[1]), std::vector<uint32_t>(models[1].begin(), models[1].end()));
}

// A packed body: the head, then the words as literals.
std::vector<uint8_t> Body(uint32_t sizeWords, std::vector<uint16_t> literals) {
  // The head is a 4-byte size in words and a 2-byte count of literals, both little-endian, and
  // each literal is one 16-bit word. Body(8, {1, 2}) therefore has 10 bytes. The size and the
  // literals are not checked against each other, which lets the tests build bodies that contradict
  // themselves.
  std::vector<uint8_t> body(6 + 2 * literals.size());
  putLe32(body.data(), sizeWords);
  putLe16(body.data() + 4, static_cast<uint16_t>(literals.size()));
  for (size_t i = 0; i < literals.size(); ++i) putLe16(body.data() + 6 + 2 * i, literals[i]);
  return body;
}

TEST(BMCB, LoadingPackedDataReadsWhatPackingWrote) {
  Bitmaps b;
  BMCB* source = b.make({0, 17, 5000, 70000});
  BitmapBodyHeader header;
  const uint32_t length = BMCB::packInto(nullptr, &header, source);
  std::vector<uint8_t> body(length);
  // With a destination the call returns 0, unlike the measuring call above, which returned the
  // length.
  ASSERT_EQ(BMCB::packInto(body.data(), &header, source), 0u);
  // Starts with a record that is not in the body, to show that loading replaces the old contents
  // and does not add to them.
  BMCB* loaded = b.make({3});
  ASSERT_EQ(BMCB::loadPacked(loaded, body.data(), body.size(), 4), kStatusOk);
  EXPECT_EQ(RecordsOf(loaded), (std::vector<uint32_t>{0, 17, 5000, 70000}));

  // Five bytes are one short of a head, so the load succeeds and leaves the set empty.
  ASSERT_EQ(BMCB::loadPacked(loaded, body.data(), 5, 4), kStatusOk);
  EXPECT_TRUE(BMCB::isEmpty(loaded));
}

TEST(BMCB, LoadingRefusesBodiesThatDoNotHoldTogetherAndAllocatesNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    int width;
  };
  // Records of a 2-byte database need at most 4,096 words (the series
  // rounds that up); a body asking for far more is refused, as are
  // literals that reach past the body or describe more words than S.
  std::vector<uint8_t> pastBody = Body(8, {1, 2});
  // Overwrites the literal count with 9 while only two literals follow, so reading them would need
  // 18 bytes where there are 4.
  putLe16(pastBody.data() + 4, 9);
  const std::vector<Case> cases = {
      {"MoreWordsThanTheRecordWidthAllows", Body(1u << 20, {1}), 2},
      {"WordsBeyondEveryLimit", Body(0xFFFFFFF0u, {1}), 4},
      {"LiteralsPastTheBody", pastBody, 4},
      {"MoreWordsDescribedThanTheSize", Body(1, {1, 2, 3}), 4},
  };
  for (const Case& c : cases) {
    Bitmaps b;
    BMCB* bitmap = b.make();
    EXPECT_EQ(BMCB::loadPacked(bitmap, c.body.data(), c.body.size(), c.width), kStatusOutOfMemory)
        << c.name;
    // No words at all shows that the body was refused before its claimed size was allocated.
    EXPECT_EQ(bitmap->wordCount(), 0u) << c.name;
    EXPECT_TRUE(BMCB::isEmpty(bitmap)) << c.name;
  }
  // The same size within a 3-byte database's limit is read.
  Bitmaps b;
  BMCB* bitmap = b.make();
  // 2^20 words of 16 bits are 2^24 records, exactly as many as 3-byte record numbers can name. The
  // one literal has bit 0 set, which is record 0.
  const std::vector<uint8_t> body = Body(1u << 20, {1});
  ASSERT_EQ(BMCB::loadPacked(bitmap, body.data(), body.size(), 3), kStatusOk);
  EXPECT_EQ(RecordsOf(bitmap), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace norvane::selection
