/*
 * Runs whole search and select commands against a small stored database and compares the records
 * of the final result set with the expected ones. The fixture stores records whose fields are
 * indexed, not indexed or hidden by the profile, so that the field rules show up as different
 * result lists. Each request opens a bitmap conversation first, sends a command that names it, and
 * hands the replies to FinalRecords. Conversation numbers must stay distinct within a test, which
 * serial counters and fixed offsets see to.
 */
#include "Engine/service/proxy/SelectionCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/service/proxy/CardConversationsTestSupport.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SearchMessages.h"

namespace norvane::engine {
namespace {

using proxy_testing::CardConversations;
using proxy_testing::kDatabase;
using proxy_testing::NumberOfReply;
using proxy_testing::OpenBitmapConversation;
using proxy_testing::Replies;
using proxy_testing::TestClient;

constexpr uint32_t kSelectionBitmap = 30;
constexpr uint32_t kSelectionCommand = 40;

// The records of the final bitmap of the replies; the failure code when
// the command failed.
std::vector<uint32_t> FinalRecords(const Replies& replies, int32_t* failure = nullptr) {
  // An S_FAIL only records its code and the scan goes on, so a command that fails without a final
  // bitmap still ends in ADD_FAILURE.
  for (const auto& m : replies) {
    if (NumberOfReply(m) == wire::S_FAIL && failure != nullptr) {
      *failure = static_cast<int32_t>(getLe32(m.data() + 14));
    }
    if (NumberOfReply(m) == wire::S_FINAL_BITMAP_DATA)
      return proxy_testing::RecordsOfBitmapReply(m);
  }
  ADD_FAILURE() << "no S_FINAL_BITMAP_DATA";
  return {};
}

class SelectionTerms : public CardConversations {
 protected:
  void SetUp() override {
    CardConversations::SetUp();
    // Field 4 is not one of the format file's indexed fields.
    format_.definitions_.attributes[4] = 0;
    // at() picks records by position, so a record inserted in the middle would shift the expected
    // lists of the tests below.
    cards_ = store({
        {{3, "apple"}},     // 0
        {{4, "apple"}},     // 1: a field outside the indexed ones
        {{2, "apple"}},     // 2: a field the profile hides
        {{5, "red car"}},   // 3
        {{5, "red cart"}},  // 4
        {{5, "red bus"}},   // 5
        {{5, "blue car"}},  // 6
    });
  }
  // Sends one C_BITMAP_SEARCH under numbers taken from serial_. Bitmaps count from 30 and commands
  // from 40, so an eleventh search in one test would give its bitmap 40, the number of the first
  // command.
  std::vector<uint32_t> search(TestClient& c, int16_t field, std::vector<std::string> texts,
                               uint32_t flags = 0) {
    OpenBitmapConversation(c, kSelectionBitmap + serial_, {});
    wire::SearchCommand request;
    request.conversation = kSelectionCommand + serial_;
    request.mode = 1;
    request.database = kDatabase;
    request.hbm = kSelectionBitmap + serial_;
    request.flags = flags;
    request.field = field;
    request.texts = std::move(texts);
    ++serial_;
    return FinalRecords(c.run(wire::BuildSearchCommand(request)));
  }
  std::vector<uint32_t> at(std::initializer_list<int> indexes) const {
    std::vector<uint32_t> out;
    for (const int i : indexes) out.push_back(cards_[static_cast<size_t>(i)]);
    return out;
  }

  std::vector<uint32_t> cards_;
  uint32_t serial_ = 0;
};

TEST_F(SelectionTerms, ATermWithoutFieldMatchesInEveryFieldTheProfileShows) {
  TestClient c(1, 3200, file_, &format_);
  EXPECT_EQ(search(c, wire::kSearchNoField, {"apple"}), at({0, 1}));
  // Record 1 drops out because its field 4 is not indexed; record 2 is in neither list, as its
  // field is hidden.
  EXPECT_EQ(search(c, wire::kSearchAnyIndexedField, {"apple"}), at({0}));
  EXPECT_EQ(search(c, 3, {"apple"}), at({0}));
  // A phrase without field, too.
  EXPECT_EQ(search(c, wire::kSearchNoField, {"=2", "red", "car"}, wire::kSearchExpression),
            at({3}));

  // The same through C_BITMAP_SELECT, whose terms come as index keys.
  OpenBitmapConversation(c, kSelectionBitmap + 90, {});
  wire::SelectCommand select;
  select.conversation = kSelectionCommand + 90;
  select.database = kDatabase;
  select.hb2 = kSelectionBitmap + 90;
  wire::SelectTerm term;
  term.field = 0xFFFF;
  term.first = keyOf("apple");
  select.terms = {term};
  EXPECT_EQ(FinalRecords(c.run(wire::BuildSelectCommand(select))), at({0, 1}));
}

TEST_F(SelectionTerms, APhraseWordWithAWildcardTakesEveryMatchingTerm) {
  TestClient c(1, 3200, file_, &format_);
  EXPECT_EQ(search(c, 5, {"=2", "red", "car"}, wire::kSearchExpression), at({3}));
  // The wildcard takes both "car" and "cart", hence records 3 and 4; "blue car" lacks the first
  // word.
  EXPECT_EQ(search(c, 5, {"=2", "red", "car*"}, wire::kSearchExpression), at({3, 4}));
  EXPECT_EQ(search(c, 5, {"=2", "*ed", "car"}, wire::kSearchExpression), at({3}));
  // The lone * demands one word in between, and "red car" has none, so even record 3 fails.
  EXPECT_EQ(search(c, 5, {"=3", "red", "*", "car"}, wire::kSearchExpression),
            std::vector<uint32_t>{});
}

TEST_F(SelectionTerms, ALoneGapOrRangeLeafMatchesNoRecord) {
  TestClient c(1, 3200, file_, &format_);
  wire::SelectTerm gap;
  gap.flags = wire::kTermRange;
  gap.field = 5;
  gap.first = "1";
  wire::SelectTerm word;
  word.field = 5;
  word.first = keyOf("bus");
  // A leaf node gives its first term and its number of terms, so {kNodeLeaf, 0, 2} is one phrase
  // over both gaps. The gap contributes an empty set: "or" keeps record 5, "and" keeps nothing.
  const struct {
    const char* name;
    std::vector<wire::SelectTerm> terms;
    std::vector<wire::SelectionNode> nodes;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"alone", {gap}, {}, {}},
      {"or a word",
       {word, gap},
       {{wire::kNodeLeaf, 0, 1}, {wire::kNodeLeaf, 1, 1}, {wire::kNodeOr, 0, 0}},
       at({5})},
      {"and a word",
       {word, gap},
       {{wire::kNodeLeaf, 0, 1}, {wire::kNodeLeaf, 1, 1}, {wire::kNodeAnd, 0, 0}},
       {}},
      {"a phrase of gaps only", {gap, gap}, {{wire::kNodeLeaf, 0, 2}}, {}},
  };
  uint32_t serial = 0;
  for (const auto& k : cases) {
    OpenBitmapConversation(c, kSelectionBitmap + 100 + serial, {});
    wire::SelectCommand select;
    select.conversation = kSelectionCommand + 100 + serial;
    select.database = kDatabase;
    select.hb2 = kSelectionBitmap + 100 + serial;
    select.terms = k.terms;
    select.nodes = k.nodes;
    ++serial;
    int32_t failure = 0;
    EXPECT_EQ(FinalRecords(c.run(wire::BuildSelectCommand(select)), &failure), k.expected)
        << k.name;
    // FinalRecords returns an empty list when no bitmap arrives, which would equal three of the
    // expected lists; the code tells an empty result from a failed command.
    EXPECT_EQ(failure, 0) << k.name;
  }
}

}  // namespace
}  // namespace norvane::engine
