/*
 * Checks the bitmap's operations against std::set models and written-out cases. The helpers carry
 * records in and out through set and test, one record at a time, so the operations on whole words
 * are judged by the simplest ones. Set operations and scans run over random sets from generators
 * with fixed seeds, while capacity, null and empty input, moves, listing and the use count have
 * fixed cases. orTaking is compared with orWith on equal input, down to the word count.
 */
#include "Engine/storage/shared/RecordBitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace norvane {
namespace {

using Records = std::set<uint32_t>;

// A std::set gives the records in ascending order, so the bitmap may grow several times on the
// way. A failed ASSERT_EQ leaves only this helper; the calling test goes on.
void fill(RecordBitmap* b, const Records& records) {
  for (uint32_t r : records) {
    int state = 1;
    ASSERT_EQ(RecordBitmap::set(b, r, &state), kStatusOk);
  }
}

// Tests every bit the words have, so a stray record above the expected ones shows up too. The
// bitmap must not be null.
Records contents(const RecordBitmap* b) {
  Records out;
  for (uint32_t i = 0; i < b->wordCount() * 16; ++i)
    if (RecordBitmap::test(b, i)) out.insert(i);
  return out;
}

// The outcome of one scan: the status, and the record found when expected >= 0.
void expectScan(Status s, uint32_t position, int64_t expected) {
  if (expected < 0) {
    EXPECT_EQ(s, kStatusNoFurtherRecord);
  } else {
    EXPECT_EQ(s, kStatusOk);
    EXPECT_EQ(position, expected);
  }
}

// Draws from the caller's generator by reference, so each call goes on where the last one stopped.
// Records lie in 0..limit - 1.
Records randomRecords(std::mt19937& rng, uint32_t limit, double density) {
  Records out;
  std::bernoulli_distribution take(density);
  for (uint32_t r = 0; r < limit; ++r)
    if (take(rng)) out.insert(r);
  return out;
}

TEST(RecordBitmap, CapacityFollowsTheGrowthSeries) {
  // A need that equals a value of the series gives the next one (8 gives 12, 26 gives 38), while
  // kMaxWords gives itself because of the cap.
  const std::vector<std::pair<uint64_t, uint32_t>> cases = {
      {0, 8},     {1, 8},     {7, 8},      {8, 12},
      {11, 12},   {12, 18},   {25, 26},    {26, 38},
      {187, 188}, {188, 282}, {948, 1422}, {RecordBitmap::kMaxWords, RecordBitmap::kMaxWords}};
  for (auto [need, capacity] : cases) EXPECT_EQ(RecordBitmap::capacityFor(need), capacity) << need;

  RecordBitmap b;
  int state = 1;
  ASSERT_EQ(RecordBitmap::set(&b, 0, &state), kStatusOk);
  EXPECT_EQ(b.wordCount(), 8u);
  state = 1;
  // Record 128 is bit 0 of word 8, so 9 words are needed and 12 result. Record 191 below is the
  // last bit of word 11 and still fits.
  ASSERT_EQ(RecordBitmap::set(&b, 128, &state), kStatusOk);
  EXPECT_EQ(b.wordCount(), 12u);
  state = 1;
  ASSERT_EQ(RecordBitmap::set(&b, 191, &state), kStatusOk);
  EXPECT_EQ(b.wordCount(), 12u);
  EXPECT_EQ(contents(&b), (Records{0, 128, 191}));
}

TEST(RecordBitmap, GrowBeyondTheRecordSpaceFailsAndKeepsTheBitmap) {
  RecordBitmap b;
  fill(&b, {5, 70});
  // 2^32 + 1 bits round up to 2^28 + 1 words, one above kMaxWords, which is refused before
  // anything is allocated.
  EXPECT_EQ(RecordBitmap::grow(&b, (uint64_t{1} << 32) + 1), kStatusOutOfMemory);
  EXPECT_EQ(b.wordCount(), 8u);
  EXPECT_EQ(contents(&b), (Records{5, 70}));
  EXPECT_EQ(RecordBitmap::grow(nullptr, 16), kStatusOutOfMemory);
}

TEST(RecordBitmap, SetReportsThePreviousStateAndClearingNeverGrows) {
  RecordBitmap b;
  int state = 0;
  // A record beyond the words is already clear, so a request with state 0 allocates nothing.
  EXPECT_EQ(RecordBitmap::set(&b, 100000, &state), kStatusOk);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(b.words(), nullptr);

  state = 1;
  ASSERT_EQ(RecordBitmap::set(&b, 9, &state), kStatusOk);
  EXPECT_EQ(state, 0);
  state = 1;
  ASSERT_EQ(RecordBitmap::set(&b, 9, &state), kStatusOk);
  EXPECT_EQ(state, 1);
  state = 0;
  ASSERT_EQ(RecordBitmap::set(&b, 9, &state), kStatusOk);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(RecordBitmap::test(&b, 9), 0);

  state = 1;
  EXPECT_EQ(RecordBitmap::set(nullptr, 3, &state), kStatusOutOfMemory);
  state = 0;
  EXPECT_EQ(RecordBitmap::set(nullptr, 3, &state), kStatusOk);
  EXPECT_EQ(RecordBitmap::test(nullptr, 3), 0);
  EXPECT_EQ(RecordBitmap::test(&b, 0xFFFFFFFF), 0);
}

// The highest record of a bitmap grown far beyond it (so that its search
// passes many empty words) and of records on every side of the searched
// blocks' edges; with a record set and cleared again the one below counts.
TEST(RecordBitmap, HighestRecordIsFoundBelowAnyRunOfEmptyWords) {
  for (const uint32_t grownTo : {0u, 64u, 511u, 512u, 513u, 40000u}) {
    for (const uint32_t highest : {0u, 1u, 15u, 16u, 63u, 64u, 511u, 512u, 1023u, 20000u}) {
      RecordBitmap b;
      if (grownTo != 0) {
        // The capacity becomes the next value of the series above grownTo, so 512 gives 632 words
        // and the empty run is longer than asked.
        ASSERT_EQ(RecordBitmap::grow(&b, grownTo * 16ull), kStatusOk);
      }
      EXPECT_EQ(RecordBitmap::highestRecord(&b), RecordBitmap::kNoRecord);
      int state = 1;
      // A second, lower record shows that the highest one is returned: with 511 set, 170 is set as
      // well.
      ASSERT_EQ(RecordBitmap::set(&b, highest / 3, &state), kStatusOk);
      state = 1;
      ASSERT_EQ(RecordBitmap::set(&b, highest, &state), kStatusOk);
      EXPECT_EQ(RecordBitmap::highestRecord(&b), highest) << grownTo << " " << highest;
      state = 1;
      // 700 records further is at least 43 words up, so setting and clearing it leaves a run of
      // empty words above the highest record that is longer than one block of 32.
      ASSERT_EQ(RecordBitmap::set(&b, highest + 700, &state), kStatusOk);
      state = 0;
      ASSERT_EQ(RecordBitmap::set(&b, highest + 700, &state), kStatusOk);
      EXPECT_EQ(RecordBitmap::highestRecord(&b), highest) << grownTo << " " << highest;
    }
  }
  EXPECT_EQ(RecordBitmap::highestRecord(nullptr), RecordBitmap::kNoRecord);
}

TEST(RecordBitmap, CountUpToIncludesTheRecordItself) {
  RecordBitmap b;
  fill(&b, {0, 3, 7, 8, 15, 16, 200});
  // Records 199 and 200 are bits 7 and 8 of word 12, so those two cases check the mask within one
  // word. 100000 lies beyond the words and counts all.
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {
      {0, 1},     {6, 2},   {7, 3},
      {8, 4},     {15, 5},  {16, 6},
      {199, 6},   {200, 7}, {RecordBitmap::kNoRecord, 7},
      {100000, 7}};
  for (auto [n, count] : cases) EXPECT_EQ(RecordBitmap::countUpTo(&b, n), count) << n;
  EXPECT_EQ(RecordBitmap::countUpTo(nullptr, 5), 0u);
  RecordBitmap empty;
  EXPECT_TRUE(RecordBitmap::isEmpty(&empty));
  EXPECT_FALSE(RecordBitmap::isEmpty(&b));
}

// AND, AND NOT, OR and copy against std::set over bitmaps of different
// lengths and densities, each order of the shorter and the longer.
TEST(RecordBitmap, SetOperationsMatchAModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    // The densities run from 0.05 to 0.85 here and to 0.65 for the other set, with periods of 5
    // and 3 rounds, so that sparse and dense sets meet in different pairs.
    const Records a = randomRecords(rng, 1 + rng() % 3000, 0.05 + (round % 5) * 0.2);
    const Records c = randomRecords(rng, 1 + rng() % 3000, 0.05 + (round % 3) * 0.3);
    Records both, either = a, aNotC;
    for (uint32_t r : a) (c.count(r) ? both : aNotC).insert(r);
    either.insert(c.begin(), c.end());

    RecordBitmap x, y;
    fill(&x, a);
    fill(&y, c);
    RecordBitmap andResult, notResult, orResult;
    // Each operation changes its destination, so each gets its own copy of x.
    ASSERT_EQ(RecordBitmap::copyFrom(&andResult, &x), kStatusOk);
    ASSERT_EQ(RecordBitmap::copyFrom(&notResult, &x), kStatusOk);
    ASSERT_EQ(RecordBitmap::copyFrom(&orResult, &x), kStatusOk);
    EXPECT_EQ(contents(&andResult), a);
    ASSERT_EQ(RecordBitmap::andWith(&andResult, &y, false), kStatusOk);
    ASSERT_EQ(RecordBitmap::andWith(&notResult, &y, true), kStatusOk);
    ASSERT_EQ(RecordBitmap::orWith(&orResult, &y), kStatusOk);
    EXPECT_EQ(contents(&andResult), both);
    EXPECT_EQ(contents(&notResult), aNotC);
    EXPECT_EQ(contents(&orResult), either);
    EXPECT_EQ(RecordBitmap::countUpTo(&orResult, RecordBitmap::kNoRecord), either.size());
  }
}

// orTaking against orWith on the same two sets: the same words and word
// count in the destination (the word count is sent with a set), and the
// source's words taken only where nothing else can read them.
TEST(RecordBitmap, OrTakingEndsAsOrWithAndTakesOnlyAnUnsharedSource) {
  struct Row {
    const char* name;
    uint32_t destinationWords;  // words the destination has before its records are set
    Records destination;
    Records source;
    uint32_t sourceExactWords;  // 0: the source grows as records are set
    bool sourceShared;
    bool taken;
  };
  // Taking depends on the word count the destination must end with. Record 10 from 948 words needs
  // only 8, so the words are taken. A destination of 5000 words asks for more than its source has,
  // and record 300 needs 26 words where its source has 20, so both are merged. Record 187 * 16 +
  // 15 needs 188 words and gives 282 on both sides.
  const std::vector<Row> rows = {
      {"DestinationWithoutWordsTakesTheWords", 0, {}, {3, 700, 5000}, 0, false, true},
      {"EmptyDestinationWithWordsTakesTheWords", 8, {}, {3, 700, 5000}, 0, false, true},
      {"OneRecordAtTheGrowthEdge", 0, {}, {187 * 16 + 15}, 0, false, true},
      {"SourceWiderThanItsHighestRecordNeeds", 0, {}, {10}, 948, false, true},
      {"EmptyDestinationKeepsItsWiderWordCount", 948, {}, {10, 4000}, 1422, false, true},
      {"EmptyDestinationWiderThanTheSourceMerges", 5000, {}, {10}, 0, false, false},
      {"DestinationWithARecordMerges", 0, {1, 9000}, {3, 700}, 0, false, false},
      {"SharedSourceIsCopied", 0, {}, {3, 700}, 0, true, false},
      {"SourceNarrowerThanTheGrowthIsCopied", 0, {}, {300}, 20, false, false},
      {"EmptySourceLeavesTheDestination", 8, {}, {}, 948, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordBitmap expected, destination;
    if (row.destinationWords != 0) {
      ASSERT_EQ(RecordBitmap::growTo(&expected, row.destinationWords), kStatusOk);
      ASSERT_EQ(RecordBitmap::growTo(&destination, row.destinationWords), kStatusOk);
    }
    fill(&expected, row.destination);
    fill(&destination, row.destination);
    RecordBitmap* source = RecordBitmap::create();
    ASSERT_NE(source, nullptr);
    if (row.sourceExactWords != 0) {
      ASSERT_EQ(RecordBitmap::growTo(source, row.sourceExactWords), kStatusOk);
    }
    fill(source, row.source);
    if (row.sourceShared) RecordBitmap::addRef(source);
    // Runs first because orWith leaves the source as it is, whereas orTaking may empty it.
    ASSERT_EQ(RecordBitmap::orWith(&expected, source), kStatusOk);

    // An equal address afterwards means the words were taken and not copied. It has to be read
    // before the call, which can leave the source without words.
    const uint16_t* sourceWords = source->words();
    ASSERT_EQ(RecordBitmap::orTaking(&destination, source), kStatusOk);
    EXPECT_EQ(destination.wordCount(), expected.wordCount());
    ASSERT_EQ(contents(&destination), contents(&expected));
    for (uint32_t i = 0; i < destination.wordCount(); ++i)
      ASSERT_EQ(destination.words()[i], expected.words()[i]) << i;
    EXPECT_EQ(destination.words() == sourceWords && sourceWords != nullptr, row.taken);
    if (row.taken) {
      EXPECT_EQ(source->wordCount(), 0u);
      EXPECT_TRUE(RecordBitmap::isEmpty(source));
    } else {
      EXPECT_EQ(contents(source), row.source);
    }
    // The destination goes on as any set: it grows and merges.
    fill(&destination, {70000});
    fill(&expected, {70000});
    EXPECT_EQ(destination.wordCount(), expected.wordCount());
    EXPECT_EQ(contents(&destination), contents(&expected));
    // A shared source holds two uses, so this gives back the extra one and the next release
    // destroys the bitmap.
    if (row.sourceShared) RecordBitmap::release(source);
    RecordBitmap::release(source);
  }
}

TEST(RecordBitmap, OperationsOnEmptyAndNullBitmaps) {
  RecordBitmap d, noWords;
  fill(&d, {1, 50});
  // A source without words is the empty set, so AND NOT with it removes nothing. A null source
  // makes even the plain AND below do nothing; only the plain AND with the wordless set empties d.
  ASSERT_EQ(RecordBitmap::andWith(&d, &noWords, true), kStatusOk);
  EXPECT_EQ(contents(&d), (Records{1, 50}));
  ASSERT_EQ(RecordBitmap::orWith(&d, &noWords), kStatusOk);
  ASSERT_EQ(RecordBitmap::orWith(&d, &d), kStatusOk);
  ASSERT_EQ(RecordBitmap::andWith(&d, nullptr, false), kStatusOk);
  EXPECT_EQ(contents(&d), (Records{1, 50}));
  ASSERT_EQ(RecordBitmap::andWith(&d, &noWords, false), kStatusOk);
  EXPECT_TRUE(RecordBitmap::isEmpty(&d));
  EXPECT_EQ(d.wordCount(), 8u);  // never shrinks

  // A source with words but no record copies zero words and does not grow.
  RecordBitmap wide, target;
  ASSERT_EQ(RecordBitmap::grow(&wide, 5000), kStatusOk);
  ASSERT_EQ(RecordBitmap::copyFrom(&target, &wide), kStatusOk);
  EXPECT_EQ(target.words(), nullptr);
  fill(&target, {3});
  ASSERT_EQ(RecordBitmap::copyFrom(&target, nullptr), kStatusOk);
  EXPECT_TRUE(RecordBitmap::isEmpty(&target));
}

// The scans against a brute-force walk: the record found and the number of
// the bitmap's records passed, from every start, with masks shorter and
// longer than the bitmap.
TEST(RecordBitmap, ScansInBothDirectionsMatchABruteForceWalk) {
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    const uint32_t bitmapLimit = 1 + rng() % 700, maskLimit = 1 + rng() % 700;
    const Records a = randomRecords(rng, bitmapLimit, 0.1 + (round % 4) * 0.25);
    const Records m = randomRecords(rng, maskLimit, 0.3 + (round % 3) * 0.3);
    RecordBitmap bitmap, mask;
    fill(&bitmap, a);
    fill(&mask, m);
    const uint64_t bitmapBits = uint64_t{bitmap.wordCount()} * 16;
    const uint64_t commonBits = std::min(bitmap.wordCount(), mask.wordCount()) * uint64_t{16};
    auto inBoth = [&](uint64_t r) { return a.count(r) && m.count(r) && r < commonBits; };

    std::vector<uint32_t> starts = {RecordBitmap::kNoRecord, 0};
    // Random steps keep the number of starts low, and the range runs up to 39 records past the
    // bitmap's words to cover starts beyond its end.
    for (uint32_t p = 1; p < bitmapBits + 40; p += 1 + rng() % 9) starts.push_back(p);
    for (uint32_t start : starts) {
      // Forward.
      uint64_t first = start == RecordBitmap::kNoRecord ? 0 : uint64_t{start} + 1;
      uint32_t expectedPassed = 0;
      int64_t expected = -1;
      for (uint64_t r = first; r < commonBits; ++r) {
        // Counted before the test for a hit, because the record found belongs to the passed ones.
        // Only the common words are walked, as nextInMask stops there.
        expectedPassed += a.count(r) ? 1 : 0;
        if (inBoth(r)) {
          expected = static_cast<int64_t>(r);
          break;
        }
      }
      if (first >= commonBits) expectedPassed = 0;
      SCOPED_TRACE(start);
      uint32_t position = start, passed = 99;
      const Status s = RecordBitmap::nextInMask(&bitmap, &mask, &position, &passed);
      expectScan(s, position, expected);
      EXPECT_EQ(passed, expectedPassed) << "next from " << start;

      // Backward.
      expected = -1;
      expectedPassed = 0;
      if (start != 0) {
        // Unlike the forward walk, this one covers the whole bitmap, since prevInMask with a
        // counter also counts records beyond the mask's words. If the bitmap has no words,
        // bitmapBits - 1 wraps and becomes -1 in the signed loop variable, so a start at kNoRecord
        // walks nothing.
        const uint64_t last = start == RecordBitmap::kNoRecord
                                  ? bitmapBits - 1
                                  : std::min<uint64_t>(start - 1, bitmapBits - 1);
        for (int64_t r = static_cast<int64_t>(last); r >= 0; --r) {
          expectedPassed += a.count(static_cast<uint32_t>(r)) ? 1 : 0;
          if (inBoth(static_cast<uint64_t>(r))) {
            expected = r;
            break;
          }
        }
      }
      position = start;
      passed = 99;
      const Status back = RecordBitmap::prevInMask(&bitmap, &mask, &position, &passed);
      expectScan(back, position, expected);
      EXPECT_EQ(passed, expectedPassed) << "prev from " << start;
      // Without a counter the same record is found.
      position = start;
      const Status uncounted = RecordBitmap::prevInMask(&bitmap, &mask, &position, nullptr);
      expectScan(uncounted, position, expected);
    }
  }
}

TEST(RecordBitmap, ScanEdges) {
  RecordBitmap b;
  fill(&b, {0, 40, 127});
  uint32_t p = RecordBitmap::kNoRecord;
  ASSERT_EQ(RecordBitmap::nextInMask(&b, &b, &p, nullptr), kStatusOk);
  EXPECT_EQ(p, 0u);
  p = 127;
  // 127 is the last bit of the 8 words, so the scan would begin at word 8 and ends at once.
  EXPECT_EQ(RecordBitmap::nextInMask(&b, &b, &p, nullptr), kStatusNoFurtherRecord);
  p = RecordBitmap::kNoRecord;
  ASSERT_EQ(RecordBitmap::prevInMask(&b, &b, &p, nullptr), kStatusOk);
  EXPECT_EQ(p, 127u);  // the highest record
  p = 0;
  EXPECT_EQ(RecordBitmap::prevInMask(&b, &b, &p, nullptr), kStatusNoFurtherRecord);
  p = 5;
  EXPECT_EQ(RecordBitmap::nextInMask(nullptr, &b, &p, nullptr), kStatusNoFurtherRecord);
  RecordBitmap empty;
  p = RecordBitmap::kNoRecord;
  EXPECT_EQ(RecordBitmap::nextInMask(&empty, &empty, &p, nullptr), kStatusNoFurtherRecord);
}

TEST(RecordBitmap, MovesAndMappedSets) {
  RecordBitmap source, destination;
  fill(&source, {4, 9, 300});
  ASSERT_EQ(RecordBitmap::moveRecord(&destination, &source, 9), kStatusOk);
  ASSERT_EQ(RecordBitmap::moveRecord(&destination, &source, 10), kStatusOk);  // not in source
  ASSERT_EQ(RecordBitmap::moveRecord(&destination, nullptr, 77), kStatusOk);
  EXPECT_EQ(contents(&source), (Records{4, 300}));
  EXPECT_EQ(contents(&destination), (Records{9, 77}));

  RecordBitmap mask, moved;
  fill(&mask, {4, 5, 300, 900});
  ASSERT_EQ(RecordBitmap::moveMasked(&moved, &source, &mask), kStatusOk);
  EXPECT_EQ(contents(&moved), (Records{4, 300}));
  EXPECT_TRUE(RecordBitmap::isEmpty(&source));

  // A map that does not rise still sets records within the grown words.
  RecordBitmap from, to;
  fill(&from, {1, 2, 3, 6});
  // Record 1 goes to 500 and record 3 to 20; record 2 maps to 0 and is skipped. The largest entry,
  // 500, needs 32 words and gives 38, so 20 fits as well.
  const uint32_t map[] = {0, 500, 0, 20, 7, 9, 3};
  ASSERT_EQ(RecordBitmap::setMapped(&to, &from, map, 6), kStatusOk);
  EXPECT_EQ(contents(&to), (Records{20, 500}));  // record 6 is beyond the 6 entries

  RecordBitmap listed;
  // Records on both sides of a 64-record block's edge, and in the last words.
  fill(&listed, {0, 17, 63, 64, 65535, 70000});
  // Each record gets two slots, of which toList fills the first. The 0xAA in the second must
  // survive, which shows that a stride of 8 bytes still writes only 4.
  std::vector<uint32_t> out(2 * RecordBitmap::countUpTo(&listed, RecordBitmap::kNoRecord), 0xAA);
  RecordBitmap::toList(&listed, out.data(), 2 * sizeof(uint32_t));
  EXPECT_EQ(out, (std::vector<uint32_t>{0, 0xAA, 17, 0xAA, 63, 0xAA, 64, 0xAA, 65535, 0xAA, 70000,
                                        0xAA}));
}

TEST(RecordBitmap, LastReleaseDestroys) {
  RecordBitmap* b = RecordBitmap::create();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->useCount(), 1u);
  EXPECT_EQ(RecordBitmap::addRef(b), b);
  // Only lowers the count from 2 to 1, so b may still be read; after the release that returns true
  // it may not.
  EXPECT_FALSE(RecordBitmap::release(b));
  EXPECT_EQ(b->useCount(), 1u);
  EXPECT_TRUE(RecordBitmap::release(b));
  EXPECT_FALSE(RecordBitmap::release(nullptr));
}

}  // namespace
}  // namespace norvane
