#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/search/TermRulesTestSupport.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SearchMessages.h"

namespace norvane::selection {
namespace {

using search_test::Rules;
using testing_support::MakeBitmap;
using testing_support::OpenDatabaseTest;
using testing_support::PackedBody;
using testing_support::RecordsOf;
using Records = std::vector<uint32_t>;

constexpr uint16_t kOtherField = 1;
constexpr uint16_t kHiddenField = 3;

// The cells of a field: each word's characters with its mark state
// (indexed, or not when it begins with '~'), words separated by code 2.
std::vector<uint8_t> Cells(const std::string& text) {
  std::vector<uint8_t> cells;
  uint8_t mark = 2;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      cells.insert(cells.end(), {2, 2});
      // A mark set by '~' lasts to the next space. The '~' itself produces no cell, so "red ~blue"
      // has eight cells: three, a separator and four.
      mark = 2;
    } else if (c == '~') {
      mark = 1;
    } else {
      cells.insert(cells.end(), {static_cast<uint8_t>(c), mark});
    }
  }
  return cells;
}

class FakeGenerator final : public TextGenerator {
 public:
  explicit FakeGenerator(std::vector<uint8_t> cells) : cells_(std::move(cells)) {}
  void selectField(int field) override { field_ = field; }
  int readText(int offset, std::uint8_t* cells, int max) override {
    const int total = static_cast<int>(cells_.size() / 2);
    // Clamped to 0 at or past the end, which is what the word reader takes as the end of the
    // field.
    const int n = std::max(0, std::min(max, total - offset));
    std::copy(cells_.begin() + 2 * offset, cells_.begin() + 2 * (offset + n), cells);
    return n;
  }
  int field_ = -1;

 private:
  std::vector<uint8_t> cells_;
};

class FakeFormats final : public FormatServices {
 public:
  TextGenerator* createTextGenerator(Format*, RECHDR*, bool) override {
    ++made;
    // The text is turned into cells at this moment, so a test has to set it before the selection
    // starts.
    return new FakeGenerator(Cells(text));
  }
  void destroyTextGenerator(TextGenerator* generator) override {
    ++destroyed;
    delete generator;
  }
  std::string text;
  // Compared with destroyed in TearDown, so a generator that was not given back fails the test.
  int made = 0;
  int destroyed = 0;
};

class FakeFormatFile final : public FormatFile {
 public:
  // With four fields, 0 to 3 are listed and 3 is hidden; field 7 lies outside the list.
  int getFieldCount() override { return 4; }
  std::uint16_t fieldAttributes(int field) override {
    return field == kHiddenField ? kFieldHidden : 0;
  }
};

class FakeFormat final : public Format {
 public:
  FormatFile* formatFile() override { return &file; }
  const TermRules* termRules() override { return Rules(); }
  int serverProtocolLevel() override { return 19; }
  FakeFormatFile file;
};

class FakeRecordWindows final : public RecordWindowServices {
 public:
  PerWindow* getPerWindow(WindowHandle) override { return &window; }
  TestPerWindow window;
};

// A record window that answers 1061 with its record (one use).
LResult RecordWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kRecordCurrentRecord) {
    auto* record = reinterpret_cast<RECHDR*>(GetWindowData(window, 0));
    // The receiver releases what it gets, so the window adds a use for each answer. A window with
    // no record stored answers null.
    if (record != nullptr) RECHDR::addRef(record);
    return reinterpret_cast<LResult>(record);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class RelationalSelectionTest : public OpenDatabaseTest {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    database_ = openDatabase();
    RegisterClassOnce(WindowClass{"RelationalSourceWindow", RecordWindowProc, 1});
    window_ = CreateWindow("RelationalSourceWindow", "", nullptr);
    ASSERT_NE(window_, 0u);
    // The null record has no copy to request data from; the words come from FakeFormats instead.
    record_ = RECHDR::get(database_, RECHDR::kNullRecord);
    ASSERT_NE(record_, nullptr);
    // The window stores a bare pointer. The use behind it is the fixture's, given back in TearDown
    // after the window is destroyed.
    SetWindowData(window_, 0, reinterpret_cast<intptr_t>(record_));
    windows_.window.formatFile = &format_.file;
    spec_.conditions[0].flags = kConditionRelational;
    spec_.conditions[0].field = 2;
    spec_.otherWindow = window_;
    spec_.otherField = kOtherField;
  }
  void TearDown() override {
    if (selection_ != nullptr) selection_->Release();
    // Releases put off by ReleaseAfterDispatch wait in this thread's message loop, so it is pumped
    // before the bitmaps and the record go.
    linktest::PumpUntil([] { return true; });
    BMCB::release(pool_);
    BMCB::release(found_);
    DestroyWindow(window_);
    RECHDR::release(record_);
    EXPECT_EQ(formats_.made, formats_.destroyed);
    OpenDatabaseTest::TearDown();
  }
  void bitmaps(const Records& pool, const Records& found) {
    pool_ = MakeBitmap(pool);
    found_ = MakeBitmap(found);
  }
  // Returns how the start went. How the selection itself went is read from status(), which can
  // already be final when this returns.
  Status run(uint32_t options) {
    spec_.options = options;
    return RunSelection(&selection_, kSelectRecords, &spec_, nullptr, database_, file_, &format_,
                        pool_, found_, nullptr, nullptr, nullptr);
  }
  // Answers the one selection just sent with the records; its first term.
  std::string answer(const Records& records) {
    const std::vector<wire::SelectCommand> sent = selectsSent();
    // Passes run one at a time, so two requests here, or none, would be an error. The early return
    // keeps the code below from indexing an empty list.
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return {};
    sent_.push_back(sent[0]);
    server_->dispatch(wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, sent[0].conversation,
                                                 PackedBody(records)));
    // The term travels as a key, so tests compare it with KeyText and not with the plain word.
    return sent[0].terms[0].first;
  }
  static std::string KeyText(const std::u16string& term) {
    const auto key = KeyOfTerm(Rules(), std::u32string(term.begin(), term.end()));
    return std::string(key.begin(), key.end());
  }
  std::uint32_t status() const { return selection_->status(); }

  FakeFormats formats_;
  ScopedNeighbour<FormatServices> installFormats_{&formats_};
  FakeRecordWindows windows_;
  ScopedNeighbour<RecordWindowServices> installWindows_{&windows_};
  FakeFormat format_;
  LFCB* database_ = nullptr;
  WindowHandle window_ = 0;
  RECHDR* record_ = nullptr;
  SearchSpec spec_;
  BMCB* pool_ = nullptr;
  BMCB* found_ = nullptr;
  IRConv* selection_ = nullptr;
  // The requests in the order they were answered, kept for checks on their fields and bitmap
  // handles.
  std::vector<wire::SelectCommand> sent_;
};

constexpr uint32_t kWordsOfIndexedTerms = kRelationIndexedTerms | kRelationWords;
// Phase 9 in the second byte and the state in the lowest: 1 is pending, 2 done and 3 failed. An
// error code sits in the upper half.
constexpr uint32_t kRunning = 0x901;
constexpr uint32_t kDone = 0x902;

TEST_F(RelationalSelectionTest, ABlankFieldMatchesAllOrNothingByTheOptions) {
  formats_.text = "";
  struct Row {
    const char* name;
    uint32_t options;
    uint32_t status;
    Records pool, found;
  };
  // With no words there is no request, and the options alone decide. Blank matching ends as failed
  // with code 600, any term leaves the pool as it is, and all terms moves the whole pool to found.
  const Row rows[] = {
      {"blank matches",
       kWordsOfIndexedTerms | kRelationBlankMatches,
       (600u << 16) | 0x903,
       {1, 2, 3},
       {}},
      {"any term selects nothing", kWordsOfIndexedTerms, kDone, {1, 2, 3}, {}},
      {"all terms keeps every candidate",
       kWordsOfIndexedTerms | kRelationAllTerms,
       kDone,
       {},
       {1, 2, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bitmaps({1, 2, 3}, {});
    ASSERT_EQ(run(row.options), kStatusOk);
    ASSERT_NE(selection_, nullptr);
    EXPECT_STREQ(selection_->name(), "RELSELECT");
    EXPECT_EQ(status(), row.status);
    EXPECT_EQ(RecordsOf(pool_), row.pool);
    EXPECT_EQ(RecordsOf(found_), row.found);
    EXPECT_TRUE(selectsSent().empty());
    // A row leaves nothing behind, because run and bitmaps overwrite these pointers without
    // releasing them.
    selection_->Release();
    selection_ = nullptr;
    BMCB::release(pool_);
    BMCB::release(found_);
    pool_ = found_ = nullptr;
  }
}

TEST_F(RelationalSelectionTest, ABlankFieldThatMatchesAllIsASuccessAndUnderSelectFindsThePool) {
  formats_.text = "";
  spec_.options = kWordsOfIndexedTerms | kRelationBlankMatches;
  struct Row {
    std::uint32_t verb;
    bool withFound;
    Records pool, found;
  };
  // The command turns the selection's "nothing to do" into S_OK. Under select the found set
  // receives the pool's three records while the pool keeps them; under exclude the pool stays
  // whole as well.
  const Row rows[] = {
      {kVerbSelect, true, {1, 2, 3}, {1, 2, 3}},
      {kVerbExclude, false, {1, 2, 3}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.verb);
    bitmaps({1, 2, 3}, {});
    auto* command = new SelectionCommand(pool_, row.withFound ? found_ : nullptr, nullptr, &format_,
                                         database_, row.verb, kSearchRelational, spec_);
    EXPECT_EQ(command->run(), S_OK);
    EXPECT_EQ(command->status(), S_OK);
    EXPECT_EQ(RecordsOf(pool_), row.pool);
    EXPECT_EQ(RecordsOf(found_), row.found);
    command->Release();
    BMCB::release(pool_);
    BMCB::release(found_);
    pool_ = found_ = nullptr;
  }
}

TEST_F(RelationalSelectionTest, AnyTermSendsOneSelectionATermWithTheCallersBitmaps) {
  formats_.text = "red ~blue green";
  bitmaps({1, 2, 3, 4, 5}, {});
  ASSERT_EQ(run(kWordsOfIndexedTerms), kStatusOk);
  EXPECT_EQ(status(), kRunning);
  // The unindexed word is not taken. The server answers with the whole
  // found set.
  EXPECT_EQ(answer({1}), KeyText(u"red"));
  EXPECT_EQ(answer({1, 4}), KeyText(u"green"));
  EXPECT_EQ(status(), kDone);
  EXPECT_TRUE(selectsSent().empty());
  EXPECT_EQ(RecordsOf(found_), (Records{1, 4}));
  // Found records leave the pool: 1 and 4 are gone from the five candidates.
  EXPECT_EQ(RecordsOf(pool_), (Records{2, 3, 5}));
  // Each term was condition 0 with the search's field, the relational flag off.
  for (const wire::SelectCommand& sent : sent_) {
    EXPECT_EQ(sent.terms[0].field, 2u);
    EXPECT_EQ(sent.terms[0].flags & kConditionRelational, 0u);
  }
  // The terms were written into the selection's own copy, so the caller's condition still has just
  // its relational flag.
  EXPECT_EQ(spec_.conditions[0].flags, kConditionRelational);
}

TEST_F(RelationalSelectionTest, FirstTermOnlySendsExactlyOneRequest) {
  formats_.text = "red blue green";
  bitmaps({1, 2, 3}, {});
  ASSERT_EQ(run(kWordsOfIndexedTerms | kRelationFirstTermOnly), kStatusOk);
  EXPECT_EQ(answer({2}), KeyText(u"red"));
  EXPECT_EQ(status(), kDone);
  // "blue" and "green" are not sent, although the field holds them.
  EXPECT_TRUE(selectsSent().empty());
  EXPECT_EQ(RecordsOf(found_), Records{2});
}

TEST_F(RelationalSelectionTest, AllTermsNarrowsTheCandidatesPassByPass) {
  formats_.text = "red blue";
  // Record 9 is in the found set beforehand, to show that the final merge adds to the set and does
  // not replace it.
  bitmaps({1, 2, 3, 4, 5}, {9});
  ASSERT_EQ(run(kWordsOfIndexedTerms | kRelationAllTerms), kStatusOk);
  EXPECT_EQ(answer({1, 2, 3}), KeyText(u"red"));
  EXPECT_EQ(status(), kRunning);
  EXPECT_EQ(answer({2, 3}), KeyText(u"blue"));
  EXPECT_EQ(status(), kDone);
  ASSERT_EQ(sent_.size(), 2u);
  // The second pass searches what the first one found.
  EXPECT_EQ(sent_[1].hb1, sent_[0].hb2);
  EXPECT_NE(sent_[1].hb2, sent_[0].hb2);
  // The caller's bitmaps were left alone until the end.
  EXPECT_EQ(RecordsOf(found_), (Records{2, 3, 9}));
  EXPECT_EQ(RecordsOf(pool_), (Records{1, 4, 5}));
}

TEST_F(RelationalSelectionTest, ATermTheBuilderRefusesIsPassedOver) {
  // Numbers are not taken without the numbers option.
  formats_.text = "12 red";
  bitmaps({1, 2}, {});
  ASSERT_EQ(run(kWordsOfIndexedTerms), kStatusOk);
  // "12" is read first and refused by the condition builder; the same pass goes on to "red", so
  // the first request already carries that word.
  EXPECT_EQ(answer({1}), KeyText(u"red"));
  EXPECT_EQ(status(), kDone);
  EXPECT_TRUE(selectsSent().empty());
}

TEST_F(RelationalSelectionTest, AFailedSelectionFailsTheRelationalOne) {
  formats_.text = "red blue";
  bitmaps({1, 2}, {});
  ASSERT_EQ(run(kWordsOfIndexedTerms), kStatusOk);
  const std::vector<wire::SelectCommand> sent = selectsSent();
  ASSERT_EQ(sent.size(), 1u);
  wire::FailReply fail;
  fail.conversation = sent[0].conversation;
  fail.code = 34;
  server_->dispatch(wire::BuildFailReply(fail));
  // The server's code 34 is passed on in the upper half with the failed state, and "blue" is not
  // tried.
  EXPECT_EQ(status(), (34u << 16) | 0x903);
  EXPECT_TRUE(selectsSent().empty());
}

TEST_F(RelationalSelectionTest, ReleasingItWhileARequestRunsCancelsTheRequest) {
  formats_.text = "red blue";
  bitmaps({1, 2}, {});
  ASSERT_EQ(run(kWordsOfIndexedTerms), kStatusOk);
  const std::vector<wire::SelectCommand> sent = selectsSent();
  ASSERT_EQ(sent.size(), 1u);
  selection_->Release();
  selection_ = nullptr;
  std::vector<uint32_t> cancelled;
  // The release of the running request is posted to the message loop, so the cancel message goes
  // out only once the loop has been pumped.
  ASSERT_TRUE(linktest::PumpUntil([&] {
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) == wire::C_CONV_CANCEL) cancelled.push_back(linktest::at14(m));
    }
    return !cancelled.empty();
  }));
  EXPECT_EQ(cancelled, std::vector<uint32_t>{sent[0].conversation});
  // A late answer finds no one and changes nothing.
  server_->dispatch(
      wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, sent[0].conversation, PackedBody({1})));
  EXPECT_TRUE(RecordsOf(found_).empty());
}

TEST_F(RelationalSelectionTest, NoWindowOrNoRecordGivesNothingToDo) {
  bitmaps({1}, {});
  // Handle 0 is turned down before a message is sent. In the second case the window exists but
  // answers null, with the same outcome.
  spec_.otherWindow = 0;
  EXPECT_EQ(run(kWordsOfIndexedTerms), kStatusNothingToDo);
  spec_.otherWindow = window_;
  SetWindowData(window_, 0, 0);
  EXPECT_EQ(run(kWordsOfIndexedTerms), kStatusNothingToDo);
  EXPECT_EQ(selection_, nullptr);
  SetWindowData(window_, 0, reinterpret_cast<intptr_t>(record_));
}

TEST_F(RelationalSelectionTest, ARecordMatchesThroughTheOtherFieldsWordsIfItMayBeRead) {
  formats_.text = "blue red";
  const std::string text = "a red car";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  spec_.options = kWordsOfIndexedTerms;
  // "blue" is not in the text, so the match comes from the second word, "red", found between the
  // spaces.
  EXPECT_TRUE(MatchRelationalRecord(&format_, nullptr, spec_, bytes, text.size(), false));
  // The relational flag sends this call on to MatchRelationalRecord. The flag is lifted meanwhile,
  // and the next check shows that it is back.
  EXPECT_TRUE(TextHasMatchingTerm(&format_, &spec_, 0, bytes, text.size(), false));
  EXPECT_EQ(spec_.conditions[0].flags, kConditionRelational);
  // Only the first word counts with first term only.
  spec_.options |= kRelationFirstTermOnly;
  // "blue" gives a valid condition and uses up the single try, so "red" is not reached.
  EXPECT_FALSE(MatchRelationalRecord(&format_, nullptr, spec_, bytes, text.size(), false));
  spec_.options = kWordsOfIndexedTerms;
  // A field the profile hides, or one it does not list, is never read.
  spec_.otherField = kHiddenField;
  EXPECT_FALSE(MatchRelationalRecord(&format_, nullptr, spec_, bytes, text.size(), false));
  spec_.otherField = 7;
  EXPECT_FALSE(MatchRelationalRecord(&format_, nullptr, spec_, bytes, text.size(), false));
  // The whole text as one term.
  spec_.otherField = kOtherField;
  formats_.text = "red";
  // The same word that matched as a piece of the text fails here, because "a red car" is now taken
  // as one term.
  EXPECT_FALSE(MatchRelationalRecord(&format_, nullptr, spec_, bytes, text.size(), true));
}

}  // namespace
}  // namespace norvane::selection
