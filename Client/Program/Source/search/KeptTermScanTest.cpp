/*
 * Checks the key headers, the term test, the scan and the text conversions against small inputs
 * with known results. The scan tests share a fixture on a local data file: keep and insertRaw put
 * entries into a tree and move root_ along, and scan then runs a whole walk from that root and
 * collects its terms, its final status and the number of entries read. That number shows whether a
 * walk started and ended where it should, which the terms alone would not reveal.
 */
#include "Client/Program/Source/search/KeptTermScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/TermKeys.h"

namespace norvane::selection {
namespace {

using testing_support::LocalFileTest;
using testing_support::MakeBitmap;
using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Covers both sides of the two borders: 26 and 27, where stored numbers begin to be one higher,
// and 126 and 127, where the second byte begins. 127 is stored as 128, so its bytes are 0x81 and
// 0x00.
TEST(KeyHeaderTest, NumbersReadBackAndTwentySevenIsNeverStored) {
  struct Case {
    uint32_t n;
    Bytes stored;
  };
  const Case cases[] = {
      {0, {0x00}}, {26, {26}}, {27, {28}}, {126, {127}}, {127, {0x81, 0x00}}, {128, {0x81, 0x01}},
  };
  for (const auto& c : cases) {
    uint8_t out[2] = {};
    const uint32_t n = PutKeyHeader(out, c.n);
    EXPECT_EQ(Bytes(out, out + n), c.stored) << c.n;
    // Starts at a number that is in none of the cases, so a header left unwritten would show.
    uint32_t back = 99;
    EXPECT_EQ(ReadKeyHeader(out, n, &back), n);
    EXPECT_EQ(back, c.n);
  }
  // PutKeyHeader writes 0 as a single zero byte, so this other form of 0 has to be built by hand.
  // The A after it must not be counted as part of the header.
  const uint8_t zero[] = {0x80, 27, 'A'};
  uint32_t header = 99;
  EXPECT_EQ(ReadKeyHeader(zero, sizeof zero, &header), 2u);
  EXPECT_EQ(header, 0u);
  // A two-byte header cut short reads nothing.
  EXPECT_EQ(ReadKeyHeader(zero, 1, &header), 0u);
}

// A condition of the kinds the scan steers by.
SearchCondition Condition(uint32_t flags, const Bytes& low, const Bytes& high = {},
                          int fuzziness = 0, int fuzzSkip = 0) {
  SearchCondition c;
  c.flags = flags;
  c.fuzziness = fuzziness;
  c.fuzzSkip = fuzzSkip;
  // No terminator is copied; the length is found by the first zero byte, so the rest of a new
  // condition's text must be zero.
  std::copy(low.begin(), low.end(), c.low());
  if (high.empty() && (flags & kConditionRange) != 0) {
    // A range without an upper text is made open: 0xFF throughout sorts after the terms used here.
    std::memset(c.high(), 0xFF, kMaxTermKeyBytes);
  } else {
    std::copy(high.begin(), high.end(), c.high());
  }
  return c;
}

TEST(TermMatchesConditionTest, EachKindDecidesAsItsRuleSays) {
  struct Case {
    SearchCondition condition;
    std::string term;
    int expected;
  };
  // The fuzzy rows differ in the number of changed letters: MILLAR has one, MOLLAR two, so MOLLAR
  // fails with 1 and passes with 2. A number must agree in full, and one byte more is a miss. The
  // single wildcard stands for exactly one letter, so it takes MIL but not MILL. The gap row would
  // match as a range and shows that the gap flag wins.
  const Case cases[] = {
      {Condition(kConditionRange, B("B"), B("D")), "C", 1},
      {Condition(kConditionRange, B("B"), B("D")), "B", 1},
      {Condition(kConditionRange, B("B"), B("D")), "D", 1},
      {Condition(kConditionRange, B("B"), B("D")), "DA", 0},  // longer sorts after
      {Condition(kConditionRange, B("B"), B("D")), "A", 0},
      {Condition(kConditionNumber, B("\x90\x12")), "\x90\x12", 1},
      {Condition(kConditionNumber, B("\x90\x12")), "\x90\x12\x01", 0},
      {Condition(0, B("MILLER"), {}, 1), "MILLAR", 1},
      {Condition(0, B("MILLER"), {}, 1), "MOLLAR", 0},
      {Condition(0, B("MILLER"), {}, 2), "MOLLAR", 1},
      {Condition(0, Bytes{'M', 'I', 0x02}), "MILLER", 1},
      {Condition(0, Bytes{'M', 0x01, 'L'}), "MIL", 1},
      {Condition(0, Bytes{'M', 0x01, 'L'}), "MILL", 0},
      {Condition(0, B("MILLER")), "MILLER", 1},
      {Condition(kConditionGap | kConditionRange, B("0"), B("9")), "5", 0},
  };
  for (const auto& c : cases) {
    SearchSpec spec;
    spec.conditions[0] = c.condition;
    const Bytes term = B(c.term);
    EXPECT_EQ(TermMatchesCondition(term.data(), &spec, 0, static_cast<uint32_t>(term.size())),
              c.expected)
        << c.term;
  }
  // Any condition of several matches.
  SearchSpec spec;
  // JONES is the second condition, so it is found only when the test goes on after SMITH fails.
  ASSERT_TRUE(SearchSpec::reserve(&spec, 1, 2));
  spec.conditions[0] = Condition(0, B("SMITH"));
  spec.conditions[1] = Condition(0, B("JONES"));
  const Bytes jones = B("JONES");
  EXPECT_EQ(TermMatchesCondition(jones.data(), &spec, 0, 5), 1);
}

TEST(KeyTextToDisplayTest, ShowsTheWildcardBytesAsTheirCharacters) {
  const uint8_t key[] = {'a', 2, 'b', 1};
  // Four characters and the NUL fill this exactly.
  char out[5];
  KeyTextToDisplay(out, key, 3);
  EXPECT_STREQ(out, "a*b");
  KeyTextToDisplay(out, key, 4);
  EXPECT_STREQ(out, "a*b?");
}

TEST(NormaliseSearchValueTest, NumbersKeepTheirDigitsAndWordsTakeTheIndexForm) {
  TermRules* rules = search_test::Rules();
  // The space and the x are dropped, while the minus, the point and the slash stay. The text is
  // rewritten in its own array, so the result must not be longer than the literal.
  char number[] = "12 345-6.7/8x";
  NormaliseSearchValue(rules, true, number);
  EXPECT_STREQ(number, "12345-6.7/8");
  // 0xE9 is an e with an accent in Windows-1252. It is decomposed, loses its mark and becomes E,
  // so the length stays at seven.
  char word[] = "caf\xE9 ok";
  NormaliseSearchValue(rules, false, word);
  EXPECT_STREQ(word, "CAFE OK");
  // This form does not force a number, so the rules themselves must take 1,234 as one.
  EXPECT_EQ(NormaliseSearchValueWide(rules, u"1,234", 5), u"1234");
  EXPECT_EQ(NormaliseSearchValueWide(rules, u"\u00e9t\u00e9", 3), u"ETE");
}

// A stop check whose clock runs five seconds ahead at every reading.
class FastClockStop final : public StopCheck {
 public:
  bool shouldStop() override {
    ++asked;
    return true;
  }
  // A jump of 5000 ms is more than both the 800 ms before the first question and the 200 ms
  // between later ones, so the spacing holds no question back.
  uint32_t milliseconds() override { return now += 5000; }
  int asked = 0;
  uint32_t now = 0;
};

class KeptTermScanTest : public LocalFileTest {
 protected:
  // Keeps the terms (plain key bytes) each with the one record given.
  void keep(const std::vector<std::string>& terms) {
    // Records count up from 1 within a call, and a second call starts at 1 again.
    uint32_t record = 1;
    for (const std::string& term : terms) {
      // The leading zero byte is the header of kept terms; without it the first letter would be
      // read as the header.
      Bytes key = {0x00};
      key.insert(key.end(), term.begin(), term.end());
      BMCB* b = MakeBitmap({record++});
      ASSERT_EQ(AddKeptRecords(file_, &root_, b, key.data(), static_cast<uint32_t>(key.size()),
                               kKeptListKind, false, nullptr),
                kStatusOk);
      BMCB::release(b);
    }
  }
  // Inserts a raw entry (any header) with an empty record root.
  void insertRaw(const Bytes& key) {
    IDESC* c = IDESC::create(file_);
    BlockFileTreeItems items(*file_);
    c->setWidths(0, items.addressWidth());
    c->setRoot(root_);
    const Status sought = IDESC::seek(c, key.data(), static_cast<uint32_t>(key.size()),
                                      CompareBytes, nullptr, nullptr, nullptr, nullptr);
    // The key must be new: the failed seek leaves the cursor at the place where the entry is then
    // inserted.
    ASSERT_TRUE(sought == kStatusAbsent || sought == kStatusNoFurtherIndexEntry) << sought;
    const uint8_t data[8] = {};
    ASSERT_EQ(
        IDESC::update(c, key.data(), static_cast<uint32_t>(key.size()), data, kUpdateInsertAfter),
        kStatusOk);
    // An insertion can give the tree another root, so it is read back before the cursor goes;
    // later calls start from it.
    root_ = c->root();
    IDESC::release(c);
  }
  // Every term the scan yields and its final status.
  std::vector<std::string> scan(const SearchSpec& spec, Status* end, uint32_t* read = nullptr,
                                StopCheck* check = nullptr) {
    KeptTermScan* s = KeptTermScan::create(file_, &spec, root_, check);
    EXPECT_NE(s, nullptr);
    std::vector<std::string> found;
    uint32_t header = 0;
    const uint8_t* term = nullptr;
    uint32_t length = 0;
    TreeAddress records;
    Status st;
    while ((st = KeptTermScan::next(s, &header, &term, &length, &records)) == kStatusOk) {
      EXPECT_EQ(header, 0u);
      // The bytes are copied at once, since the next step may make the pointer invalid.
      found.emplace_back(reinterpret_cast<const char*>(term), length);
    }
    *end = st;
    // Must be read before destroy frees the scan.
    if (read != nullptr) *read = s->entriesRead();
    KeptTermScan::destroy(&s);
    EXPECT_EQ(s, nullptr);
    return found;
  }
  static SearchSpec* specOf(const SearchCondition& c) {
    auto* spec = new SearchSpec;
    spec->conditions[0] = c;
    return spec;
  }

  TreeAddress root_;
};

// The start key holds just header 0, so the first step lands on the entry with header 5. The range
// would accept its text, which leaves the header as the reason for the empty result.
TEST_F(KeptTermScanTest, AFirstEntryWithAnotherHeaderEndsAtOnce) {
  insertRaw({0x05, 'A', 'B'});
  insertRaw({0x06, 'C'});
  SearchSpec spec;
  spec.conditions[0] = Condition(kConditionRange, B(""));
  Status end = kStatusOk;
  EXPECT_TRUE(scan(spec, &end).empty());
  EXPECT_EQ(end, kStatusNoFurtherIndexEntry);
}

TEST_F(KeptTermScanTest, RangesStartAtTheirLowerTextAndEndAfterTheUpper) {
  keep({"BAKER", "MILLER", "SMITH"});
  insertRaw({0x03, 'A'});  // a later header ends every walk
  Status end = kStatusOk;
  SearchSpec beyond;
  beyond.conditions[0] = Condition(kConditionRange, B("ZZZ"));
  uint32_t read = 0;
  EXPECT_TRUE(scan(beyond, &end, &read).empty());
  EXPECT_EQ(end, kStatusNoFurtherIndexEntry);
  // The seek goes behind SMITH and one step reads the entry with header 3, which makes two. A walk
  // from the first term would read more.
  EXPECT_LE(read, 2u);

  SearchSpec below;
  // SMITH sorts after N, so it ends this walk before the later header is reached.
  below.conditions[0] = Condition(kConditionRange, B("AAA"), B("N"));
  EXPECT_EQ(scan(below, &end), (std::vector<std::string>{"BAKER", "MILLER"}));
  EXPECT_EQ(end, kStatusNoFurtherIndexEntry);

  SearchSpec open;
  open.conditions[0] = Condition(kConditionRange, B("C"));
  EXPECT_EQ(scan(open, &end), (std::vector<std::string>{"MILLER", "SMITH"}));
}

TEST_F(KeptTermScanTest, PrefixedConditionsJumpToThePrefixAndEndPastIt) {
  std::vector<std::string> terms;
  // Twelve terms before M and twelve after it surround the wanted ones, so a walk that missed its
  // start or its end would show in the count.
  for (char c = 'A'; c <= 'L'; ++c) terms.push_back(std::string(3, c));
  for (char c = 'N'; c <= 'Y'; ++c) terms.push_back(std::string(3, c));
  terms.insert(terms.end(), {"MALLER", "MILAN", "MILLAR", "MILLER", "MILLERS", "MIXXXX", "MOORE"});
  keep(terms);
  Status end = kStatusOk;
  uint32_t read = 0;

  SearchSpec wildcard;
  wildcard.conditions[0] = Condition(0, Bytes{'M', 'I', 'L', 0x02});
  // The start key ends in MIL, which is no term itself, so the first step reads MILAN. MIXXXX
  // sorts past the prefix and ends the walk.
  EXPECT_EQ(scan(wildcard, &end, &read),
            (std::vector<std::string>{"MILAN", "MILLAR", "MILLER", "MILLERS"}));
  EXPECT_EQ(end, kStatusNoFurtherIndexEntry);
  EXPECT_EQ(read, 1u + 5u);  // the seek, the four matches and MIXXXX

  SearchSpec fuzzy;
  fuzzy.conditions[0] = Condition(0, B("MILLER"), {}, 1, 2);
  // The skip of 2 fixes MI. MILAN and MIXXXX are read but are more than one change away; MOORE no
  // longer begins with MI and ends the walk.
  EXPECT_EQ(scan(fuzzy, &end, &read), (std::vector<std::string>{"MILLAR", "MILLER", "MILLERS"}));
  EXPECT_EQ(end, kStatusNoFurtherIndexEntry);
  EXPECT_EQ(read, 1u + 6u);  // the seek, MILAN to MOORE

  // Several conditions are walked from the first term.
  SearchSpec both;
  ASSERT_TRUE(SearchSpec::reserve(&both, 1, 2));
  both.conditions[0] = Condition(0, B("MOORE"));
  both.conditions[1] = Condition(0, B("BBB"));
  // The results come in tree order, not in the order of the conditions. A start taken from MOORE
  // would have lost BBB.
  EXPECT_EQ(scan(both, &end), (std::vector<std::string>{"BBB", "MOORE"}));
}

TEST_F(KeptTermScanTest, AListCursorLooksItsTermsUpAndPassesOverOpenEnds) {
  keep({"BAKER", "MILLER"});
  // This key is in the tree as well as in the list, so its absence from the result comes from the
  // rule on open ends and not from a failed lookup. NO is the opposite case: listed but not kept.
  insertRaw({0x00, 'M', 'I', 0x01});
  IDESC* list = IDESC::create(file_);
  for (const Bytes& key : {Bytes{0x00, 'B', 'A', 'K', 'E', 'R'}, Bytes{0x00, 'M', 'I', 0x01},
                           Bytes{0x00, 'M', 'I', 'L', 'L', 'E', 'R'}, Bytes{0x00, 'N', 'O'}}) {
    list->clearPosition();
    ASSERT_EQ(IDESC::update(list, key.data(), static_cast<uint32_t>(key.size()), nullptr,
                            kUpdateInsertAfter),
              kStatusOk);
  }
  SearchSpec spec;
  spec.termList = list;
  Status end = kStatusOk;
  EXPECT_EQ(scan(spec, &end), (std::vector<std::string>{"BAKER", "MILLER"}));
  EXPECT_EQ(end, kStatusNoFurtherIndexEntry);
  // The same list decides the term test.
  const Bytes miller = B("MILLER");
  const Bytes smith = B("SMITH");
  // The header 0 passed here is put before the term to form the list's key.
  EXPECT_EQ(TermMatchesCondition(miller.data(), &spec, 0, 6), 1);
  EXPECT_EQ(TermMatchesCondition(smith.data(), &spec, 0, 5), 0);
}

TEST_F(KeptTermScanTest, TheStopCheckEndsTheScanWith249) {
  keep({"BAKER", "MILLER"});
  SearchSpec spec;
  spec.conditions[0] = Condition(kConditionRange, B(""));
  FastClockStop check;
  Status end = kStatusOk;
  EXPECT_TRUE(scan(spec, &end, nullptr, &check).empty());
  EXPECT_EQ(end, kStatusCancelled);
  // The first question already stops the scan, before BAKER is handed out, so no second one
  // follows.
  EXPECT_EQ(check.asked, 1);
}

TEST_F(KeptTermScanTest, KeysLongerThan66BytesArePassedOver) {
  keep({"BAKER"});
  Bytes longKey = {0x00};
  // One header byte and 66 letters are one more than the longest key read. The key sorts between
  // BAKER and DAVIS, so the walk must pass it to reach DAVIS.
  longKey.insert(longKey.end(), 66, 'C');  // 67 bytes
  insertRaw(longKey);
  keep({"DAVIS"});
  SearchSpec spec;
  spec.conditions[0] = Condition(kConditionRange, B(""));
  Status end = kStatusOk;
  EXPECT_EQ(scan(spec, &end), (std::vector<std::string>{"BAKER", "DAVIS"}));
}

}  // namespace
TEST(FieldTextForms, StoredTextOfEitherCharacterSetComesOutAsUtf16AndWindows1252) {
  // The byte 0x80 and the three bytes E2 82 AC are both the euro sign, in Windows-1252 and in
  // UTF-8. The marked row shows that the three leading bytes win over the database's setting and
  // do not appear in the result. U+4E2D has no byte in Windows-1252 and becomes a question mark.
  struct Row {
    const char* name;
    std::string stored;
    bool unicode;
    std::u16string wide;
    std::string ansi;
  } rows[] = {
      {"windows-1252 database", "Caf\xE9 \x80 5", false, u"Caf\u00E9 \u20AC 5", "Caf\xE9 \x80 5"},
      {"utf-8 database", "Caf\xC3\xA9 \xE2\x82\xAC 5", true, u"Caf\u00E9 \u20AC 5",
       "Caf\xE9 \x80 5"},
      {"marked utf-8 in a windows-1252 database", "\xEF\xBB\xBF\xC3\xA9", false, u"\u00E9", "\xE9"},
      {"no windows-1252 byte", "a\xE4\xB8\xAD", true, u"a\u4E2D", "a?"},
      {"empty", "", true, u"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.stored.data());
    // Old contents must be gone in every row, also in the empty one, where the functions return
    // before any conversion.
    std::u16string wide = u"left over";
    EXPECT_EQ(FieldTextToWide(&wide, bytes, row.stored.size(), row.unicode), row.wide.size());
    EXPECT_EQ(wide, row.wide);
    EXPECT_EQ(wide.c_str()[wide.size()], u'\0');
    std::string ansi = "left over";
    EXPECT_EQ(FieldTextToAnsi(&ansi, bytes, row.stored.size(), row.unicode), row.ansi.size());
    EXPECT_EQ(ansi, row.ansi);
    EXPECT_EQ(ansi.c_str()[ansi.size()], '\0');
  }
}

}  // namespace norvane::selection
