/*
 * Checks the comparison rules on their own and then the whole command, by storing cards, sending
 * requests through a test client and reading the bitmaps that come back. The plain tests call the
 * criterion and text functions directly. The fixture's run() opens a bitmap conversation over the
 * chosen cards, sends the request and reduces the replies to an Outcome. Expected duplicates are
 * record numbers taken from the stored cards, while expected heads are ranks within the
 * duplicates.
 */
#include "Engine/service/proxy/DeduplicateCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/service/proxy/CardConversationsTestSupport.h"
#include "Engine/service/shared/DeduplicateMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/TextNormalisation.h"

namespace norvane::engine {
namespace {

using proxy_testing::CardConversations;
using proxy_testing::kDatabase;
using proxy_testing::NumberOfReply;
using proxy_testing::OpenBitmapConversation;
using proxy_testing::Replies;
using proxy_testing::TestClient;

constexpr uint32_t kBitmap = 30;
constexpr uint32_t kCommand = 40;
constexpr uint32_t kRightChange = 8;

// Widens byte by byte, so it suits plain ASCII texts only.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The outcome of one request: the head positions, the duplicates, or the
// failure code.
struct Outcome {
  // Ranks within duplicates, counted from 0, and not record numbers: {0, 2} means the first and
  // third duplicate each head a group.
  std::vector<uint32_t> heads;
  std::vector<uint32_t> duplicates;
  // 0 when the request succeeded, otherwise the code carried by S_FAIL.
  int32_t failure = 0;
};

TEST(DuplicateCriteria, ToleranceAndPrefixDecideAPair) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t tolerance;
    uint32_t prefix;
    bool differ;
  };
  const Case cases[] = {
      {"MILLER", "MILLAR", 2, 3, false},  // the first three equal, one difference after
      {"SMITH", "SMYTH", 2, 3, true},     // the first three differ
      {"MILLER", "MILLAR", 2, 0, false},
      {"SMITH", "SMYTH", 2, 0, false},
      {"SMITH", "SMYTH", 0, 0, true},  // no tolerance: equal texts only
      {"SMITH", "SMITH", 0, 0, false},
      {"AB", "ABC", 1, 3, true},  // prefixes of unequal length
      {"", "", 2, 3, false},
  };
  for (const Case& k : cases) {
    DuplicateCriterion c;
    c.field = 1;
    c.tolerance = k.tolerance;
    c.prefix = k.prefix;
    EXPECT_EQ(TextsDiffer(c, U(k.a), U(k.b)), k.differ)
        << k.a << " " << k.b << " t" << k.tolerance << " p" << k.prefix;
  }
}

TEST(DuplicateCriteria, BlanksCollapseAndTheBitsUnpack) {
  // The 15 units include the control units, which count as blanks: three in front and two at the
  // end vanish, and the four between the words become one space.
  EXPECT_EQ(CollapseBlanks(u"\x02  red \x03\x03 car  ", 15), u"red car");
  EXPECT_EQ(CollapseBlanks(u"   ", 3), u"");
  const DuplicateCriterion plain = UnpackCriterion(wire::MakeCriterion(7, 2, 3, 0));
  EXPECT_EQ(plain.field, 7);
  EXPECT_EQ(plain.tolerance, 2u);
  EXPECT_EQ(plain.prefix, 3u);
  // With none of the three flags given, every normalisation is on; the criterion below sets all of
  // them and gets none.
  EXPECT_EQ(plain.options, kNormaliseUpperCase | kNormaliseDecompose | kNormaliseDropPunctuation);
  const DuplicateCriterion exact = UnpackCriterion(wire::MakeCriterion(
      7, 0, 0, wire::kCriterionCase | wire::kCriterionAccents | wire::kCriterionPunctuation));
  EXPECT_EQ(exact.options, 0u);
}

class Deduplication : public CardConversations {
 protected:
  // Each call takes new conversation numbers through serial_, so several runs can share one
  // client. The bitmap and command numbers start 10 apart, which leaves room for ten runs in a
  // test before a bitmap number meets an earlier command number.
  Outcome run(TestClient& c, const std::vector<uint32_t>& records, std::vector<uint32_t> criteria,
              int32_t window = 1, std::vector<uint16_t> keys = {}, uint32_t flags = 0) {
    OpenBitmapConversation(c, kBitmap + serial_, records);
    wire::DeduplicateCommand request;
    request.conversation = kCommand + serial_;
    request.dataFile = kDatabase;
    request.bitmap = kBitmap + serial_;
    request.flags = flags;
    request.window = window;
    request.criteria = std::move(criteria);
    request.keys = std::move(keys);
    ++serial_;
    return outcome(c.run(wire::BuildDeduplicateCommand(request)));
  }
  // Progress messages are left out, since the test does not fix how many arrive. The rest must be
  // the head positions followed by the final duplicates, and this is checked only when no failure
  // came.
  static Outcome outcome(const Replies& replies) {
    Outcome out;
    std::vector<uint16_t> finals;
    for (const auto& m : replies) {
      const uint16_t n = NumberOfReply(m);
      if (n == wire::S_PROGRESS) continue;
      finals.push_back(n);
      if (n == wire::S_BITMAP_DATA) out.heads = proxy_testing::RecordsOfBitmapReply(m);
      if (n == wire::S_FINAL_BITMAP_DATA) out.duplicates = proxy_testing::RecordsOfBitmapReply(m);
      // The failure code is the 32-bit value at byte 14 of the message.
      if (n == wire::S_FAIL) out.failure = static_cast<int32_t>(getLe32(m.data() + 14));
    }
    if (out.failure == 0) {
      EXPECT_EQ(finals, (std::vector<uint16_t>{wire::S_BITMAP_DATA, wire::S_FINAL_BITMAP_DATA}));
    }
    return out;
  }
  std::vector<uint32_t> at(const std::vector<uint32_t>& cards, std::initializer_list<int> indexes) {
    std::vector<uint32_t> out;
    for (const int i : indexes) out.push_back(cards[static_cast<size_t>(i)]);
    return out;
  }
  uint32_t serial_ = 0;
};

TEST_F(Deduplication, ToleranceWithPrefixGroupsMillerButNotSmith) {
  const std::vector<uint32_t> cards =
      store({{{1, "MILLER"}}, {{1, "MILLAR"}}, {{1, "SMITH"}}, {{1, "SMYTH"}}});
  TestClient c(1, 3200, file_, &format_, kRightChange);
  // The window is 1, so each card meets only the one before it. MILLER and MILLAR share MIL and
  // then differ in one letter, while SMITH and SMYTH already part within the first three.
  Outcome o = run(c, cards, {wire::MakeCriterion(1, 2, 3, 0)});
  EXPECT_EQ(o.duplicates, at(cards, {0, 1}));
  EXPECT_EQ(o.heads, std::vector<uint32_t>{0});

  // Without the prefix both pairs match: two groups, heads at ranks 0 and 2.
  o = run(c, cards, {wire::MakeCriterion(1, 2, 0, 0)});
  EXPECT_EQ(o.duplicates, cards);
  EXPECT_EQ(o.heads, (std::vector<uint32_t>{0, 2}));
}

TEST_F(Deduplication, EqualRecordsFormOneGroupWithTheFirstAsHead) {
  const std::vector<uint32_t> cards =
      store({{{1, "Apple"}}, {{1, "APPLE"}}, {{1, "apple"}}, {{1, "pear"}}});
  TestClient c(1, 3200, file_, &format_, kRightChange);
  // APPLE matches Apple and forms the group; apple then matches APPLE and joins it. The chain
  // gives three duplicates but a single head.
  Outcome o = run(c, cards, {wire::MakeCriterion(1, 0, 0, 0)}, 5);
  EXPECT_EQ(o.duplicates, at(cards, {0, 1, 2}));
  EXPECT_EQ(o.heads, std::vector<uint32_t>{0});
  // When letter case counts, no two of them match.
  o = run(c, cards, {wire::MakeCriterion(1, 0, 0, wire::kCriterionCase)}, 5);
  EXPECT_TRUE(o.duplicates.empty());
  EXPECT_TRUE(o.heads.empty());
}

// The two equal cards are kept apart by a different one, so the result depends on how far back the
// third card can look.
TEST_F(Deduplication, TheWindowLimitsHowFarBackARecordIsCompared) {
  const std::vector<uint32_t> cards = store({{{1, "MILLER"}}, {{1, "SMITH"}}, {{1, "MILLER"}}});
  TestClient c(1, 3200, file_, &format_, kRightChange);
  const uint32_t exact = wire::MakeCriterion(1, 0, 0, 0);
  // All three values end up as two slots, the least allowed, so the third card is compared with
  // SMITH alone.
  for (const int32_t window : {0, 1, -5}) {
    EXPECT_TRUE(run(c, cards, {exact}, window).duplicates.empty()) << window;
  }
  // A window of 2 gives three slots and lets the third card reach the first. The huge window below
  // is cut to four slots, one more than the number of cards.
  EXPECT_EQ(run(c, cards, {exact}, 2).duplicates, at(cards, {0, 2}));
  // A window far beyond the records neither wraps nor asks for the memory.
  EXPECT_EQ(run(c, cards, {exact}, 0x7FFFFFFF).duplicates, at(cards, {0, 2}));
  // Walked in the order of field 1, the copies sit together.
  EXPECT_EQ(run(c, cards, {exact}, 1, {1}, wire::kDeduplicateFreshOrder).duplicates,
            at(cards, {0, 2}));
}

TEST_F(Deduplication, SmallSetsAndHiddenFieldsAndRefusals) {
  const std::vector<uint32_t> cards = store({{{1, "one"}, {2, "x"}}, {{1, "two"}, {2, "y"}}});
  TestClient c(1, 3200, file_, &format_, kRightChange);
  // Sets of no record and of one can hold no pair, yet both bitmaps must still arrive, empty;
  // outcome() checks that they do.
  for (const std::vector<uint32_t>& set : {std::vector<uint32_t>{}, at(cards, {0})}) {
    const Outcome o = run(c, set, {wire::MakeCriterion(1, 0, 0, 0)});
    EXPECT_TRUE(o.duplicates.empty());
    EXPECT_TRUE(o.heads.empty());
  }
  // The profile hides field 2: its criterion is ignored and every pair
  // matches.
  EXPECT_EQ(run(c, cards, {wire::MakeCriterion(2, 0, 0, 0)}).duplicates, cards);

  // This client's profile has no rights at all, so it lacks the right to change records, which the
  // command asks for although it only reads.
  TestClient readOnly(2, 3200, file_, &format_, 0);
  EXPECT_EQ(run(readOnly, cards, {wire::MakeCriterion(1, 0, 0, 0)}).failure,
            StatusCode(kStatusRefusedByRights));

  // Criteria that would run past the message are refused.
  OpenBitmapConversation(c, kBitmap + 99, cards);
  // Built by hand, because the count has to be altered in the finished message; 99 keeps its
  // conversations clear of those run() has used.
  wire::DeduplicateCommand request;
  request.conversation = kCommand + 99;
  request.dataFile = kDatabase;
  request.bitmap = kBitmap + 99;
  request.criteria = {wire::MakeCriterion(1, 0, 0, 0)};
  std::vector<uint8_t> message = wire::BuildDeduplicateCommand(request);
  // At 4 bytes a criterion this count needs 0x100000004 bytes, which in 32 bits would wrap to 4,
  // exactly the size of the one criterion present. The request must be refused all the same.
  putLe32(message.data() + wire::kDeduplicateCountOffset, 0x40000001);
  EXPECT_EQ(outcome(c.run(message)).failure, StatusCode(kStatusObjectMissing));
}

}  // namespace
}  // namespace norvane::engine
