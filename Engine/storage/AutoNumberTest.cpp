/*
 * Tests the counting of number text by itself, then the choice of a field's next number against a
 * word index and named items kept in memory. A fixture test stores a next number, puts words into
 * the index, asks for a number and then checks both the number given and the successor left in the
 * store. Index and store are fixture members, so every test starts with both empty.
 */
#include "Engine/storage/AutoNumber.h"

#include <gtest/gtest.h>

#include "Engine/storage/NamedItemTestSupport.h"
#include "Engine/storage/WordIndexTestSupport.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane {
namespace {

using testing_support::EngineLogCapture;
using testing_support::MemoryNamedItems;
using testing_support::MemoryWordIndex;
using testing_support::RecordKey;
using testing_support::TermKey;

TEST(IncrementNumberText, CountsTheTrailingDigitsUp) {
  const std::string nines63(63, '9');
  const std::string nines64(64, '9');
  struct Case {
    std::string in;
    bool fits;
    std::string out;
  };
  // Both ways past 64 characters are here: 64 nines would carry into a 65th digit, and 64 letters
  // have no room for an appended 1. 63 nines still fit, as they become exactly 64 characters.
  const Case cases[] = {
      {"A99", true, "A100"},
      {"ABC", true, "ABC1"},
      {"", true, "1"},
      {"0041", true, "0042"},
      {"9", true, "10"},
      {"A9B9", true, "A9B10"},
      {nines63, true, "1" + std::string(63, '0')},
      {std::string(63, 'x') + "8", true, std::string(63, 'x') + "9"},
      {nines64, false, ""},
      {std::string(64, 'x'), false, ""},
      {std::string(70, '1'), false, ""},
  };
  for (const Case& c : cases) {
    char out[kMaxAutoNumberText + 1];
    // Filled with a non-zero byte, so the empty text expected of a refused case must have been
    // written by the call.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(IncrementNumberText(out, sizeof out, c.in.c_str()), c.fits) << c.in;
    EXPECT_EQ(std::string(out), c.out) << c.in;
  }
  // The buffer bounds the result too; the text may be changed in place.
  char small[4];
  // 1000 and its NUL need 5 bytes and the buffer has 4, so the carry is what fails.
  EXPECT_FALSE(IncrementNumberText(small, sizeof small, "999"));
  EXPECT_STREQ(small, "");
  char inPlace[8] = "B19";
  EXPECT_TRUE(IncrementNumberText(inPlace, sizeof inPlace, inPlace));
  EXPECT_STREQ(inPlace, "B20");
}

class NextAutoNumberTest : public ::testing::Test {
 protected:
  ~NextAutoNumberTest() override { rules_->release(); }

  // An ASSERT in a helper leaves only the helper; the calling test runs on after a failure here.
  void index(const char* word, uint32_t record) {
    ASSERT_EQ(
        index_.apply(TermKey(kField, testing_support::KeyOf(rules_, word)), {RecordKey(1, record)}),
        kStatusOk);
  }
  Status next(std::string* out) {
    return NextAutoNumber(rules_, index_.file, items_, kField, 3, out);
  }
  void store(const std::string& s) { ASSERT_EQ(WriteAutoNumber(items_, kField, s), kStatusOk); }
  std::string stored() { return ReadAutoNumber(items_, kField); }

  static constexpr uint16_t kField = 9;
  TermRules* rules_ = TermRules::builtIn(3);
  MemoryWordIndex index_;
  MemoryNamedItems items_;
};

TEST_F(NextAutoNumberTest, AFreeStoredNumberIsGiven) {
  store("17");
  index("16", 1);
  std::string n;
  ASSERT_EQ(next(&n), kStatusOk);
  EXPECT_EQ(n, "17");
  EXPECT_EQ(stored(), "18");
  EXPECT_EQ(items_.value(kAutoNumberSection, "9"), "18");
}

TEST_F(NextAutoNumberTest, ANumberInUseGivesOneAboveTheHighestIndexed) {
  store("17");
  index("17", 1);
  // 40 is the highest by value, although 5 sorts after it as text; the answer 41 shows that
  // numbers are compared.
  index("40", 2);
  index("5", 3);
  index("abc", 4);
  std::string n;
  ASSERT_EQ(next(&n), kStatusOk);
  EXPECT_EQ(n, "41");
  EXPECT_EQ(stored(), "42");
}

TEST_F(NextAutoNumberTest, NothingStoredAndNothingIndexedGivesOne) {
  std::string n;
  ASSERT_EQ(next(&n), kStatusOk);
  EXPECT_EQ(n, "1");
  EXPECT_EQ(stored(), "2");
  // A field holding words only starts at 1 as well.
  MemoryNamedItems fresh;
  // Uses a fresh item store because the call above left 2 as the next number in items_.
  index("abc", 1);
  ASSERT_EQ(NextAutoNumber(rules_, index_.file, fresh, kField, 3, &n), kStatusOk);
  EXPECT_EQ(n, "1");
}

TEST_F(NextAutoNumberTest, APrefixedNumberInUseFollowsTheHighestWithItsPrefix) {
  store("A17");
  index("A17", 1);
  index("A20", 2);
  // Has another prefix than the stored A17, so it takes no part in the search for the highest.
  index("B5", 3);
  std::string n;
  ASSERT_EQ(next(&n), kStatusOk);
  EXPECT_EQ(n, "A21");
  EXPECT_EQ(stored(), "A22");
}

TEST_F(NextAutoNumberTest, ASuccessorPastSixtyFourCharactersGivesNoNumber) {
  const std::string nines64(64, '9');
  // The number itself is free, but its successor would need 65 characters, so it is refused and
  // the stored text stays.
  store(nines64);
  EngineLogCapture log;
  std::string n = "x";
  EXPECT_EQ(next(&n), kStatusItemTooLong);
  EXPECT_EQ(n, "");
  EXPECT_EQ(stored(), nines64);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("NextAutoNumber(9)"), std::string::npos);
  // A stored text longer than 64 characters is not used either.
  store(std::string(65, '1'));
  EXPECT_EQ(next(&n), kStatusItemTooLong);
}

}  // namespace
}  // namespace norvane
