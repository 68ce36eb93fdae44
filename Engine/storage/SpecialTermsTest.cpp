/*
 * Checks kept lists by round trip against word indexes held in memory. Store writes a bitmap under
 * a name, and KeptRecords builds the key again from the name, looks it up among the index's terms
 * and reads the records back as a sorted list. The tests cover which names are accepted, how a
 * second store replaces or extends a set, and how copying filters or renumbers records. Bitmaps
 * are raw pointers, so each test releases its own at the end.
 */
#include "Engine/storage/SpecialTerms.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/storage/WordIndexTestSupport.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane {
namespace {

using testing_support::Bytes;
using testing_support::MemoryWordIndex;
using testing_support::RecordKey;
using testing_support::TermKey;

using testing_support::RulesUse;

// The caller owns the returned bitmap and has to release it.
RecordBitmap* BitmapOf(std::initializer_list<uint32_t> records) {
  RecordBitmap* b = RecordBitmap::create();
  for (uint32_t r : records) {
    int state = 1;
    EXPECT_EQ(RecordBitmap::set(b, r, &state), kStatusOk);
  }
  return b;
}

std::vector<uint32_t> Records(RecordBitmap* b) {
  std::vector<uint32_t> out;
  // Starting from kNoRecord makes the first step find the lowest record. The bitmap serves as its
  // own mask, so no record is filtered out.
  uint32_t at = RecordBitmap::kNoRecord;
  while (RecordBitmap::nextInMask(b, b, &at, nullptr) == kStatusOk) out.push_back(at);
  return out;
}

// Replaces the stored set unless keep is true. Names are read as Windows-1252.
Status Store(MemoryWordIndex& index, TermRules* rules, RecordBitmap* b, const std::string& name,
             bool keep = false) {
  return StoreKeptList(index.file, rules, b, reinterpret_cast<const uint8_t*>(name.data()),
                       static_cast<uint32_t>(name.size()), keep, false);
}

// Gives an empty list both for a missing term and for a term without records, so a test of removal
// has to count the terms as well.
std::vector<uint32_t> KeptRecords(MemoryWordIndex& index, TermRules* rules,
                                  const std::string& name) {
  uint8_t key[kMaxSpecialTermKey];
  uint32_t length = 0;
  EXPECT_EQ(KeptListKey(rules, reinterpret_cast<const uint8_t*>(name.data()),
                        static_cast<uint32_t>(name.size()), false, key, &length),
            kStatusOk);
  auto terms = index.terms();
  auto it = terms.find(Bytes(key, key + length));
  if (it == terms.end()) return {};
  RecordBitmap* b = RecordBitmap::create();
  EXPECT_EQ(CollectSpecialTermRecords(index.file, it->second, b), kStatusOk);
  std::vector<uint32_t> out = Records(b);
  RecordBitmap::release(b);
  return out;
}

TEST(KeptLists, NamesBecomeOneKeyOrAreRefused) {
  RulesUse use;
  struct Case {
    const char* name;
    std::string text;
    Status expected;
  };
  // Blanks and the empty text give no key byte, and seventy letters give too many; sixty-four
  // still fit.
  const Case cases[] = {
      {"Blanks", "     ", kStatusDamagedFormat},
      {"Empty", "", kStatusDamagedFormat},
      {"SeventyLetters", std::string(70, 'a'), kStatusDamagedFormat},
      {"SixtyFourLetters", std::string(64, 'a'), kStatusOk},
      {"SeveralWords", "open orders", kStatusOk},
  };
  for (const Case& c : cases) {
    uint8_t key[kMaxSpecialTermKey];
    // No key can be this long: the longest is 65 bytes, the leading zero and 64 more.
    uint32_t length = 99;
    EXPECT_EQ(KeptListKey(use.rules, reinterpret_cast<const uint8_t*>(c.text.data()),
                          static_cast<uint32_t>(c.text.size()), false, key, &length),
              c.expected)
        << c.name;
    // A refused name leaves no key to examine.
    if (c.expected != kStatusOk) continue;
    EXPECT_EQ(key[0], 0) << c.name;
    for (uint32_t i = 1; i < length; ++i) EXPECT_GE(key[i], 0x10) << c.name;
  }
  // Separators are dropped: the words run together in one key.
  uint8_t a[kMaxSpecialTermKey], b[kMaxSpecialTermKey];
  uint32_t la = 0, lb = 0;
  ASSERT_EQ(
      KeptListKey(use.rules, reinterpret_cast<const uint8_t*>("open orders"), 11, false, a, &la),
      kStatusOk);
  ASSERT_EQ(
      KeptListKey(use.rules, reinterpret_cast<const uint8_t*>("openorders"), 10, false, b, &lb),
      kStatusOk);
  EXPECT_EQ(Bytes(a, a + la), Bytes(b, b + lb));
}

TEST(KeptLists, StoreReplaceKeepAndRemove) {
  RulesUse use;
  MemoryWordIndex index(3);
  // The numbers need different byte counts: 700 takes two bytes, and 70000, being above 65535,
  // takes three.
  RecordBitmap* first = BitmapOf({1, 5, 700, 70000});
  ASSERT_EQ(Store(index, use.rules, first, "Mine"), kStatusOk);
  EXPECT_EQ(KeptRecords(index, use.rules, "Mine"), (std::vector<uint32_t>{1, 5, 700, 70000}));
  EXPECT_EQ(index.file.root->termCount, 0u);  // special terms are not counted
  // Storing the first term gives the term tree a new root, and that change sets the flag.
  EXPECT_TRUE(index.file.informationDirty);

  RecordBitmap* second = BitmapOf({2, 5});
  // Record 5 is in both sets and must appear once, so four records and two more make five.
  ASSERT_EQ(Store(index, use.rules, second, "Mine", true), kStatusOk);
  EXPECT_EQ(KeptRecords(index, use.rules, "Mine"), (std::vector<uint32_t>{1, 2, 5, 700, 70000}));
  // The same bitmap without keep drops 1, 700 and 70000.
  ASSERT_EQ(Store(index, use.rules, second, "Mine"), kStatusOk);
  EXPECT_EQ(KeptRecords(index, use.rules, "Mine"), (std::vector<uint32_t>{2, 5}));

  // A large set takes many runs and a tree of several blocks.
  RecordBitmap* many = RecordBitmap::create();
  // Sets 3, 6 and so on up to 2997, which is 999 records.
  for (uint32_t r = 3; r < 3000; r += 3) {
    int state = 1;
    EXPECT_EQ(RecordBitmap::set(many, r, &state), kStatusOk);
  }
  ASSERT_EQ(Store(index, use.rules, many, "Other"), kStatusOk);
  EXPECT_EQ(KeptRecords(index, use.rules, "Other"), Records(many));

  // A set of one record (a tree in its address) replaced by a large one.
  RecordBitmap* single = BitmapOf({3});
  ASSERT_EQ(Store(index, use.rules, single, "Other"), kStatusOk);
  EXPECT_EQ(KeptRecords(index, use.rules, "Other"), std::vector<uint32_t>{3});
  ASSERT_EQ(Store(index, use.rules, many, "Other"), kStatusOk);
  EXPECT_EQ(KeptRecords(index, use.rules, "Other"), Records(many));

  // Storing an empty set under an existing name removes its term, which leaves "Other" as the
  // single term.
  RecordBitmap* empty = RecordBitmap::create();
  ASSERT_EQ(Store(index, use.rules, empty, "Mine"), kStatusOk);
  EXPECT_EQ(index.terms().size(), 1u);
  // The name is refused before anything is stored, so the empty set plays no part.
  EXPECT_EQ(Store(index, use.rules, empty, "   "), kStatusDamagedFormat);
  for (RecordBitmap* b : {first, second, many, empty, single}) RecordBitmap::release(b);
}

TEST(KeptLists, CopySpecialTermsKeepsOrMapsRecordsAndLeavesWordsBehind) {
  RulesUse use;
  MemoryWordIndex source(3);
  RecordBitmap* set = BitmapOf({1, 2, 3, 9});
  ASSERT_EQ(Store(source, use.rules, set, "alpha"), kStatusOk);
  ASSERT_EQ(Store(source, use.rules, set, "beta"), kStatusOk);
  // An ordinary word term, which the copy must not carry over; the count of two terms below checks
  // this.
  ASSERT_EQ(source.apply(TermKey(1, "\x30"), {RecordKey(1, 1)}), kStatusOk);

  MemoryWordIndex kept(3);
  // Of 1, 2, 3 and 9, the copy keeps 2 and 9. Record numbers stay as they were.
  RecordBitmap* keep = BitmapOf({2, 9});
  ASSERT_EQ(CopySpecialTerms(kept.file, source.file, keep, nullptr, 0), kStatusOk);
  EXPECT_EQ(KeptRecords(kept, use.rules, "alpha"), (std::vector<uint32_t>{2, 9}));
  EXPECT_EQ(KeptRecords(kept, use.rules, "beta"), (std::vector<uint32_t>{2, 9}));
  EXPECT_EQ(kept.terms().size(), 2u);

  MemoryWordIndex mapped(2);
  // Indexed by old record number: 1 becomes 10, 3 becomes 30 and 9 becomes 90, while 2 maps to 0
  // and is dropped. Ten entries are needed to reach index 9.
  const uint32_t map[] = {0, 10, 0, 30, 0, 0, 0, 0, 0, 90};
  ASSERT_EQ(CopySpecialTerms(mapped.file, source.file, nullptr, map, 10), kStatusOk);
  EXPECT_EQ(KeptRecords(mapped, use.rules, "alpha"), (std::vector<uint32_t>{10, 30, 90}));
  for (RecordBitmap* b : {set, keep}) RecordBitmap::release(b);
}

}  // namespace
}  // namespace norvane
