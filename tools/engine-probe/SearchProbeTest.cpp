// Selections and searches against the real engine, over a database whose
// records were written and indexed with the storage routines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/SearchMessages.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/BlobTestBytes.h"
#include "Engine/storage/shared/TermRules.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/SampleDatabase.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {
namespace {

// Checks searches and selections over six small cards by comparing the records that come back with
// the cards that ought to match. Before each test the cards are written to disk and then opened
// read-only as two conversations. Tests go through the search helper, or send commands themselves
// and collect answers with replyFor, which tells them apart by conversation number. A number
// therefore has to be unused within its test. Expected results are card indexes, turned into
// record numbers through records_, which the writing step fills.
class SearchProbe : public ProbeSession {
 protected:
  void SetUp() override {
    ProbeSession::SetUp();
    // The words are placed so that fields and order matter: card 1 has red only in field 2, card 5
    // has the words of card 0 reversed, and card 3 has one word between them.
    const std::vector<SampleRecord> cards = {
        {{1, "red car"}, {2, "fast"}},  // 0
        {{1, "blue car"}, {2, "red"}},  // 1
        {{1, "red bus"}},               // 2
        {{1, "red old car"}},           // 3
        {{1, "alpha"}, {2, "beta"}},    // 4
        {{1, "car red"}},               // 5
    };
    base_ = folder_ + "/cards";
    // The database must exist before the engine opens it. A failed assertion here also keeps the
    // test body from running.
    ASSERT_EQ(WriteSampleDatabase(base_, cards, 4, &records_), kStatusOk);
    ASSERT_EQ(OpenDatabaseConversations(link_, base_, kProbeFormatFile, kProbeDatabase, true), 0);
  }

  // The card numbers (indexes into the fixture) as record numbers.
  std::vector<uint32_t> cards(std::initializer_list<int> indexes) const {
    std::vector<uint32_t> out;
    // The index is not checked, so it must be 0 to 5. The order given is kept, and since results
    // are compared as vectors, the indexes must be listed in the order the records are returned.
    for (const int i : indexes) out.push_back(records_[static_cast<size_t>(i)]);
    return out;
  }
  std::optional<std::vector<uint32_t>> search(const std::string& expression,
                                              std::vector<std::string> terms, int16_t field = -3,
                                              int32_t* failCode = nullptr) {
    SearchRequest request;
    request.database = kProbeDatabase;
    // Each search uses up two numbers, one for itself and one for its bitmap: the first takes 20
    // and 21, the next 22 and 23.
    request.conversation = next_++;
    request.bitmap = next_++;
    request.expression = expression;
    request.terms = std::move(terms);
    request.field = field;
    return RunSearch(link_, request, failCode);
  }
  // The next reply for the conversation, progress passed over.
  std::vector<uint8_t> replyFor(uint32_t conversation) {
    for (;;) {
      std::vector<uint8_t> reply = link_.receiveMessage(10000);
      // An empty message ends the wait, so a caller sees an empty vector rather than looping on.
      if (reply.empty()) return reply;
      const uint16_t number = numberOf(reply);
      if (number == wire::S_PROGRESS || number == wire::S_SEARCH_PROGRESS) continue;
      // A reply for another conversation is dropped, not kept for later. Replies must therefore be
      // asked for in the order they arrive.
      if (conversationOf(reply) == conversation) return reply;
    }
  }
  uint32_t baseset(uint32_t conversation) {
    EXPECT_TRUE(SendCommand(link_, wire::BuildBitmapBasesetCommand(conversation, kProbeDatabase)));
    // Reading the reply here keeps it from being taken for the answer to a later command. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(numberOf(replyFor(conversation)), wire::S_BITMAP_DATA);
    return conversation;
  }

  uint32_t emptySet(uint32_t conversation) {
    EXPECT_EQ(OpenEmptySet(link_, conversation, kProbeDatabase), 0);
    return conversation;
  }

  std::string base_;
  std::vector<uint32_t> records_;
  // Starts above the fixture's conversations 5 and 6. A test that mixes search() with numbers of
  // its own must keep clear of the range its searches use up.
  uint32_t next_ = 20;
};

// Each =1 takes the next term and an operator joins the two latest results. In =1=1=1|& with red,
// bus and fast, the | joins bus and fast into cards 0 and 2, and the & keeps both because both
// have red. The range bus:car finds 0, 1, 2, 3 and 5, from which blue removes card 1.
TEST_F(SearchProbe, AndOrNotAndFieldsMoveTheRightRecords) {
  struct Case {
    const char* expression;
    std::vector<std::string> terms;
    int16_t field;
    std::vector<int> expected;
  } const cases[] = {
      {"=1=1&", {"red", "car"}, -3, {0, 1, 3, 5}},
      {"=1=1~", {"red", "car"}, -3, {2}},
      {"=1=1|", {"bus", "alpha"}, -3, {2, 4}},
      {"", {"red"}, 1, {0, 2, 3, 5}},
      {"", {"red"}, 2, {1}},
      {"=1=1&", {"red", "car"}, 1, {0, 3, 5}},
      {"=1=1=1|&", {"red", "bus", "fast"}, -3, {0, 2}},
      {"", {"nothing"}, -3, {}},
      {"", {"ca*"}, 1, {0, 1, 3, 5}},  // prefixes and ranges through the term search
      {"", {"b*"}, -3, {1, 2, 4}},
      {"=1=1~", {"bus:car", "blue"}, -3, {0, 2, 3, 5}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> expected;
    for (const int i : c.expected) expected.push_back(records_[static_cast<size_t>(i)]);
    // A failed search returns no value, which is not equal to an empty vector. The case that
    // expects no cards thus still requires the search to succeed.
    EXPECT_EQ(search(c.expression, c.terms, c.field), expected)
        << c.expression << " field " << c.field;
  }
}

// =2 and =3 take that many terms as one phrase, gaps included. Between red and car, * stands for
// exactly one word, so only "red old car" fits, while .. also allows none and adds "red car". With
// ..1 at most one word may lie between, which again gives cards 0 and 3.
TEST_F(SearchProbe, PhrasesMatchInOrderWithTheirGapsAndWithinOneField) {
  struct Case {
    const char* expression;
    std::vector<std::string> terms;
    int16_t field;
    std::vector<int> expected;
  } const cases[] = {
      {"=2", {"red", "car"}, -3, {0}},          {"=3", {"red", "*", "car"}, -3, {3}},
      {"=3", {"red", "..", "car"}, -3, {0, 3}}, {"=3", {"red", "..1", "car"}, 1, {0, 3}},
      {"=3", {"red", "car", "*"}, 1, {0}},  // a trailing gap is dropped
      {"=2", {"alpha", "beta"}, -3, {}},    // the words lie in two fields
      {"=2", {"car", "red"}, 1, {5}},           {"=2=1&", {"red", "car", "fast"}, -3, {0}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> expected;
    for (const int i : c.expected) expected.push_back(records_[static_cast<size_t>(i)]);
    EXPECT_EQ(search(c.expression, c.terms, c.field), expected)
        << c.expression << " " << c.terms[1];
  }
}

TEST_F(SearchProbe, MalformedOrUnreducibleExpressionsFailWith34AndLongOnesRun) {
  const struct {
    std::string expression;
    size_t terms;
  } bad[] = {{"=1=1", 2}, {"&", 1}, {"=1x", 1}, {"=5", 2}, {"=1" + std::string(400, '|'), 2}};
  // In turn: two results left without an operator, an operator without operands, an unknown
  // character, a phrase longer than its terms, and operators that run out of operands.
  for (const auto& c : bad) {
    // Reset for each case, so a 34 can't be left over from the one before.
    int32_t code = 0;
    EXPECT_FALSE(search(c.expression, std::vector<std::string>(c.terms, "red"), -3, &code));
    EXPECT_EQ(code, 34) << c.expression;
  }
  // 300 leaves under 299 operators, sent in chunks.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "=1";
  // All 300 results are pending before the first operator, and each & reduces them by one, so 299
  // leave exactly one. The expression is 899 characters long.
  deep += std::string(299, '&');
  EXPECT_EQ(search(deep, std::vector<std::string>(300, "car"), 1), cards({0, 1, 3, 5}));
  // A term text that makes no index key.
  int32_t code = 0;
  EXPECT_FALSE(search("", {"..."}, -3, &code));
  EXPECT_EQ(code, 34);
}

TEST_F(SearchProbe, MalformedRequestsAndMissingConversationsFailWith243) {
  wire::SearchCommand c;
  c.conversation = 40;
  c.mode = 3;
  c.database = kProbeDatabase;
  c.texts = {"red"};
  std::vector<uint8_t> noZero = wire::BuildSearchCommand(c);
  // Only the last byte is spoiled. A mode 3 request without a bitmap is otherwise accepted, as the
  // mode 3 test below shows.
  noZero.back() = 'x';
  ASSERT_TRUE(SendCommand(link_, noZero));
  EXPECT_EQ(failCode(replyFor(40)), 243);
  const struct {
    uint16_t mode;
    uint32_t hbm;
    uint32_t database;
  } bad[] = {{5, 0, kProbeDatabase},
             {1, 0, kProbeDatabase},
             {1, 99, kProbeDatabase},
             {3, 0, 0},
             {3, 0, 77}};
  // A number per case, 41 to 45, so that one case's reply can't be taken for another's.
  uint32_t number = 41;
  for (const auto& b : bad) {
    c.conversation = number;
    c.mode = b.mode;
    c.hbm = b.hbm;
    c.database = b.database;
    ASSERT_TRUE(SendCommand(link_, wire::BuildSearchCommand(c)));
    EXPECT_EQ(failCode(replyFor(number)), 243) << number;
    ++number;
  }
}

TEST_F(SearchProbe, ModeTwoLeavesTheRecordsThatDoNotMatchAndModeThreeReportsTerms) {
  const uint32_t all = baseset(30);
  wire::SearchCommand c;
  c.conversation = 31;
  c.mode = 2;
  c.database = kProbeDatabase;
  c.hbm = all;
  c.texts = {"red"};
  ASSERT_TRUE(SendCommand(link_, wire::BuildSearchCommand(c)));
  // The result arrives on the search's own conversation, 31, not on 30, which supplied the set.
  // Red takes out cards 0, 1, 2, 3 and 5, leaving 4.
  const std::optional<wire::BitmapDataReply> left = wire::ParseBitmapDataReply(replyFor(31));
  ASSERT_TRUE(left);
  EXPECT_EQ(RecordsOfBitmapBody(left->body), cards({4}));

  // A mask over the records' text takes out of hbm what it matches.
  c.conversation = 33;
  // A fresh base set, so the expected cards don't depend on what the first search did to
  // conversation 30.
  c.hbm = baseset(34);
  c.flags = wire::kSearchMaskTerms;
  c.texts = {"alp*"};
  ASSERT_TRUE(SendCommand(link_, wire::BuildSearchCommand(c)));
  const std::optional<wire::BitmapDataReply> unmasked = wire::ParseBitmapDataReply(replyFor(33));
  ASSERT_TRUE(unmasked);
  EXPECT_EQ(RecordsOfBitmapBody(unmasked->body), cards({0, 1, 2, 3, 5}));
  // A mask that is 132 bytes or more once normalised is refused with 9.
  c.conversation = 35;
  c.hbm = baseset(36);
  c.texts = {std::string(132, 'a')};
  ASSERT_TRUE(SendCommand(link_, wire::BuildSearchCommand(c)));
  EXPECT_EQ(failCode(replyFor(35)), 9);
  // The command object is reused, so the mask flag must be cleared or red would be sent as a mask
  // in the mode 3 request.
  c.flags = 0;
  c.texts = {"red"};

  // Mode 3: one item per matching index term (field 1 and field 2), then
  // S_END without a bitmap.
  c.conversation = 32;
  c.mode = 3;
  c.hbm = 0;
  ASSERT_TRUE(SendCommand(link_, wire::BuildSearchCommand(c)));
  std::vector<uint16_t> kinds;
  for (;;) {
    const std::vector<uint8_t> reply = replyFor(32);
    // Stops the loop when no reply comes; otherwise it would go on with an empty message.
    ASSERT_FALSE(reply.empty());
    if (numberOf(reply) != wire::S_PREVIEW_ITEM) {
      EXPECT_EQ(numberOf(reply), wire::S_END);
      break;
    }
    const std::optional<wire::PreviewItem> item = wire::ParsePreviewItem(reply);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->text.empty());
    EXPECT_EQ(item->value, 0u);
    kinds.push_back(item->kind);
  }
  // Red is in field 1 of four cards but gives one item there, and card 1 gives the item for field
  // 2.
  EXPECT_EQ(kinds, (std::vector<uint16_t>{1, 2}));
}

// C_BITMAP_SELECT carries its terms in their index form, as the rules of
// the fixture's format file (the built-in set of Windows-1252) make them.
std::string IndexForm(const std::string& word) {
  TermRules* rules = TermRules::builtIn(3);
  const std::string key = FirstTermKey(rules, word, 3);
  // The key is held in its own string before the rules are released.
  rules->release();
  return key;
}

wire::SelectCommand PreviewSelect(uint32_t conversation) {
  wire::SelectCommand c;
  c.conversation = conversation;
  c.database = kProbeDatabase;
  c.selectFlags = wire::kSelectResultMode1 | wire::kSelectLimit1;
  wire::SelectTerm red;
  red.field = 0xFFFE;
  red.first = IndexForm("red");
  c.terms = {red};
  return c;
}

TEST_F(SearchProbe, PreviewItemsPauseAtTheRecordLimitAndResume) {
  ASSERT_TRUE(SendCommand(link_, wire::BuildSelectCommand(PreviewSelect(50))));
  // Red is indexed in two fields, hence two items. The pause follows the second item as well, so
  // S_END comes only after a second resume.
  for (int item = 0; item < 2; ++item) {
    EXPECT_EQ(numberOf(replyFor(50)), wire::S_PREVIEW_ITEM) << item;
    EXPECT_EQ(numberOf(replyFor(50)), wire::S_CONV_PAUSED) << item;
    ASSERT_TRUE(SendCommand(link_, wire::MessageWriter::command(wire::C_CONV_RESUME, 50).finish()));
  }
  EXPECT_EQ(numberOf(replyFor(50)), wire::S_END);
}

TEST_F(SearchProbe, ACancelledSelectionEndsWithoutAReply) {
  ASSERT_TRUE(SendCommand(link_, wire::BuildSelectCommand(PreviewSelect(60))));
  EXPECT_EQ(numberOf(replyFor(60)), wire::S_PREVIEW_ITEM);
  // Waiting for the pause makes sure the selection is still open, with an item left to send, when
  // the cancel goes out.
  EXPECT_EQ(numberOf(replyFor(60)), wire::S_CONV_PAUSED);
  ASSERT_TRUE(SendCommand(link_, wire::MessageWriter::command(wire::C_CONV_CANCEL, 60).finish()));
  // The next command's reply comes, and nothing for the cancelled one
  // before it.
  ASSERT_TRUE(SendCommand(link_, wire::BuildBitmapBasesetCommand(61, kProbeDatabase)));
  for (;;) {
    // Reads the link directly, because replyFor would silently drop a late reply for conversation
    // 60, the very thing this test looks for.
    const std::vector<uint8_t> reply = link_.receiveMessage(10000);
    ASSERT_FALSE(reply.empty());
    if (conversationOf(reply) == 61) break;
    EXPECT_NE(conversationOf(reply), 60u) << numberOf(reply);
  }
}

TEST_F(SearchProbe, SelectionNodesAreCheckedLikeSearchExpressions) {
  wire::SelectCommand c = PreviewSelect(70);
  // Without the preview flags the selection answers with a bitmap instead of items.
  c.selectFlags = 0;
  c.hb2 = emptySet(69);
  wire::SelectTerm car;
  car.field = 1;
  car.first = IndexForm("car");
  c.terms.push_back(car);
  wire::SelectionNode left, right, op;
  left.termIndex = 0;
  right.termIndex = 1;
  op.kind = wire::kNodeAndNot;
  // Operands come before their operator, as in the postfix expressions. Red gives 0, 1, 2, 3 and
  // 5, car in field 1 gives 0, 1, 3 and 5, and the difference is card 2.
  c.nodes = {left, right, op};
  // Red in any field without car in field 1, into an empty set.
  ASSERT_TRUE(SendCommand(link_, wire::BuildSelectCommand(c)));
  const std::optional<wire::BitmapDataReply> result = wire::ParseBitmapDataReply(replyFor(70));
  ASSERT_TRUE(result);
  EXPECT_EQ(RecordsOfBitmapBody(result->body), cards({2}));

  const struct {
    const char* name;
    uint16_t kind;
    uint32_t rightTerm;
  } bad[] = {{"kind 4", 4, 1}, {"term past the terms", wire::kNodeAnd, 2}};
  uint32_t number = 71;
  for (const auto& b : bad) {
    // Each case starts from the selection that just succeeded and spoils one thing: an operator
    // kind of 4, or term index 2 where only 0 and 1 exist.
    wire::SelectCommand broken = c;
    broken.conversation = number;
    broken.nodes[2].kind = b.kind;
    broken.nodes[1].termIndex = b.rightTerm;
    ASSERT_TRUE(SendCommand(link_, wire::BuildSelectCommand(broken)));
    EXPECT_EQ(failCode(replyFor(number)), 34) << b.name;
    ++number;
  }
  // Two roots: the last node is a leaf.
  wire::SelectCommand roots = c;
  roots.conversation = number;
  roots.nodes.pop_back();
  ASSERT_TRUE(SendCommand(link_, wire::BuildSelectCommand(roots)));
  EXPECT_EQ(failCode(replyFor(number)), 34);
  // No such database conversation.
  wire::SelectCommand missing = c;
  missing.conversation = number + 1;
  // A selection reports a missing database with 245, whereas a search reports it with 243.
  missing.database = 99;
  ASSERT_TRUE(SendCommand(link_, wire::BuildSelectCommand(missing)));
  EXPECT_EQ(failCode(replyFor(number + 1)), 245);
}

TEST_F(SearchProbe, ASearchThatNamesAFormatLooksOnlyInTheFieldsItShows) {
  // A layout that shows field 1 alone, stored through a format
  // conversation of the format file.
  using namespace blob_test;
  const Bytes header = item('H', cat({le16(60), le16(1), le16(0), le32(0), Bytes(10, 0)}));
  const Bytes field1 = cat({{'F', 4}, le16(10), le16(0), le16(1), Bytes(2, 0)});
  const Bytes layout = cat({header, item('I', cat({field1, Bytes(6, 0)}))});
  // (The fixture's own conversations are read-only.)
  wire::FmtFileOpenCommand writable;
  writable.name = base_;
  writable.folderDigest = wire::Digest20{};
  ASSERT_TRUE(SendCommand(link_, wire::BuildFmtFileOpenCommand(7, writable)));
  // The open has to be answered before the next command can name conversation 7 as its format
  // file.
  ASSERT_EQ(numberOf(replyFor(7)), wire::S_FMTFILE_OPEN);
  wire::FormatCreateCommand create;
  create.conversation = 60;
  create.formatFile = 7;
  create.name = "first field";
  ASSERT_TRUE(SendCommand(link_, wire::BuildFormatCreateCommand(create)));
  ASSERT_EQ(numberOf(replyFor(60)), wire::S_FORMAT_CREATE);
  wire::FormatSaveCommand save;
  save.replyConversation = 61;
  save.formatConversation = 60;
  save.parts[2] = layout;
  ASSERT_TRUE(SendCommand(link_, wire::BuildFormatSaveCommand(save)));
  // The save is answered on 61, while 60 remains the format conversation that the searches below
  // name.
  const std::optional<wire::FormatSaveReply> saved = wire::ParseFormatSaveReply(replyFor(61));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 0u);

  // The same search without a format, for comparison: card 1 is found through field 2, and drops
  // out once the format limits the search to field 1.
  EXPECT_EQ(search("", {"red"}), cards({0, 1, 2, 3, 5}));
  SearchRequest request;
  request.database = kProbeDatabase;
  request.terms = {"red"};
  request.format = 60;
  request.conversation = next_++;
  request.bitmap = next_++;
  EXPECT_EQ(RunSearch(link_, request), cards({0, 2, 3, 5}));
  request.terms = {"fast"};
  request.conversation = next_++;
  request.bitmap = next_++;
  // Fast occurs only in field 2 of card 0, so the result is an empty set and not a failure.
  EXPECT_EQ(RunSearch(link_, request), std::vector<uint32_t>{});
  // A number that names no format conversation.
  request.format = kProbeDatabase;
  request.conversation = next_++;
  request.bitmap = next_++;
  int32_t code = 0;
  EXPECT_FALSE(RunSearch(link_, request, &code));
  EXPECT_EQ(code, 243);
}

}  // namespace
}  // namespace norvane::probe
