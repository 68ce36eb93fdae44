/*
 * Runs the word index queries against an index held in memory and filled one term at a time
 * through the writer. Term keys are spelled out byte by byte or made by the rules from text. Each
 * test that needs an index builds its own, so the order of tests does not matter. The expected
 * values lean on key order, both inside a field and between neighbouring fields.
 */
#include "Engine/storage/WordIndexQueries.h"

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

using testing_support::KeyOf;

TEST(WordIndexQueries, NumbersOnlyFields) {
  RulesUse use;
  MemoryWordIndex index;
  EXPECT_EQ(FieldHoldsNumbersOnly(index.file, 4), -1);
  ASSERT_EQ(index.apply(TermKey(4, KeyOf(use.rules, "12")), {RecordKey(1, 1)}), kStatusOk);
  EXPECT_EQ(FieldHoldsNumbersOnly(index.file, 4), 1);
  // The word sorts ahead of the number already there, so it becomes the field's first term and the
  // answer drops from 1 to 0.
  ASSERT_EQ(index.apply(TermKey(4, KeyOf(use.rules, "abc")), {RecordKey(2, 1)}), kStatusOk);
  EXPECT_EQ(FieldHoldsNumbersOnly(index.file, 4), 0);
  ASSERT_EQ(index.apply(TermKey(200, KeyOf(use.rules, "7")), {RecordKey(1, 1)}), kStatusOk);
  EXPECT_EQ(FieldHoldsNumbersOnly(index.file, 200), 1);
  // Fields 5 and 199 are empty, yet field 200's number term follows both in key order; a lookup
  // that ran on into it would answer 1.
  EXPECT_EQ(FieldHoldsNumbersOnly(index.file, 5), -1);
  EXPECT_EQ(FieldHoldsNumbersOnly(index.file, 199), -1);
}

TEST(WordIndexQueries, IndexedFieldsComeOnceEachInKeyOrder) {
  MemoryWordIndex index;
  for (uint16_t field : {4095, 200, 27, 0, 26, 3}) {
    for (char c : std::string("\x20\x21\x22")) {
      ASSERT_EQ(index.apply(TermKey(field, std::string(1, c)), {RecordKey(1, field)}), kStatusOk);
    }
  }
  // The leading 0 byte must not pass for field 0, which is expected once, between 26 and 27. Its
  // record keys have 3 bytes, hence the last argument.
  ASSERT_EQ(index.apply(Bytes{0, 0x30}, {Bytes{0, 1, 0}}, {}, 3), kStatusOk);  // a special term
  std::vector<uint16_t> seen;
  ForEachIndexedField(
      index.file,
      [](void* context, uint16_t field) {
        static_cast<std::vector<uint16_t>*>(context)->push_back(field);
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<uint16_t>{3, 26, 0, 27, 200, 4095}));
}

TEST(WordIndexQueries, TermUsedByOtherRecord) {
  MemoryWordIndex index;
  const Bytes single = TermKey(2, "\x30");
  const Bytes shared = TermKey(2, "\x31");
  // Record 5 holds this term under two ordinals; two keys of one record must not count as another
  // holder.
  ASSERT_EQ(index.apply(single, {RecordKey(1, 5), RecordKey(2, 5)}), kStatusOk);
  ASSERT_EQ(index.apply(shared, {RecordKey(1, 5), RecordKey(1, 8)}), kStatusOk);
  auto used = [&](const Bytes& key, uint32_t record) {
    return TermUsedByOtherRecord(index.file, key.data(), static_cast<uint32_t>(key.size()), record);
  };
  EXPECT_EQ(used(TermKey(2, "\x32"), 5), kStatusAbsent);
  EXPECT_EQ(used(single, 5), kStatusNoFurtherIndexEntry);
  EXPECT_EQ(used(single, 6), kStatusOk);
  EXPECT_EQ(used(single, kAnyRecord), kStatusOk);
  EXPECT_EQ(used(shared, 5), kStatusOk);
  EXPECT_EQ(used(shared, 8), kStatusOk);
}

TEST(WordIndexQueries, GreatestTermBelowStaysInsideTheField) {
  RulesUse use;
  MemoryWordIndex index;
  for (const char* w : {"5", "40", "abc"}) {
    ASSERT_EQ(index.apply(TermKey(6, KeyOf(use.rules, w)), {RecordKey(1, 1)}), kStatusOk);
  }
  ASSERT_EQ(index.apply(TermKey(7, KeyOf(use.rules, "999")), {RecordKey(1, 1)}), kStatusOk);
  uint8_t out[64];
  uint32_t length = 0;
  // Number keys sort by value, so 40 is the greatest although "5" is the greater text, and field
  // 7's 999 stays out.
  ASSERT_EQ(GreatestTermBelow(index.file, 6, nullptr, 0, out, sizeof out, &length), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), KeyOf(use.rules, "40"));
  const std::string abc = KeyOf(use.rules, "abc");
  // Words come before numbers, so nothing in field 6 lies below "abc".
  ASSERT_EQ(GreatestTermBelow(index.file, 6, reinterpret_cast<const uint8_t*>(abc.data()),
                              static_cast<uint32_t>(abc.size()), out, sizeof out, &length),
            kStatusAbsent);
  EXPECT_EQ(GreatestTermBelow(index.file, 8, nullptr, 0, out, sizeof out, &length), kStatusAbsent);
  const std::string five = KeyOf(use.rules, "5");
  EXPECT_EQ(FieldTermExists(index.file, 6, reinterpret_cast<const uint8_t*>(five.data()),
                            static_cast<uint32_t>(five.size())),
            kStatusOk);
  EXPECT_EQ(FieldTermExists(index.file, 7, reinterpret_cast<const uint8_t*>(five.data()),
                            static_cast<uint32_t>(five.size())),
            kStatusAbsent);
}

TEST(WordIndexQueries, TermKeyToTextAddsTheFieldAndCutsToSize) {
  RulesUse use;
  const std::string key = KeyOf(use.rules, "abc");
  char out[32];
  // c_str() supplies the closing 0 byte that the calls with length -1 depend on.
  const auto* k = reinterpret_cast<const uint8_t*>(key.c_str());
  const size_t n =
      TermKeyToText(out, sizeof out, 12, k, static_cast<int>(key.size()), use.rules, 3);
  EXPECT_EQ(std::string(out, n), "ABC[12]");
  EXPECT_EQ(TermKeyToText(out, sizeof out, kNoField, k, -1, use.rules, 3), 3u);
  EXPECT_STREQ(out, "ABC");
  // Size 3 leaves room for two characters and the zero, so the field suffix is lost too.
  EXPECT_EQ(TermKeyToText(out, 3, 12, k, -1, use.rules, 3), 2u);
  EXPECT_STREQ(out, "AB");
}

}  // namespace
}  // namespace norvane
