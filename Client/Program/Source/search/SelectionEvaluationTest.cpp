/*
 * Runs selections against a test server and checks the two bitmaps that carry their state: the
 * pool of records still open to the search, and the found set that takes records out of it.
 * Conditions settled in the client (positions, tags, another window's bitmap, private kept terms)
 * have moved their records by the time the run returns. Term searches instead leave a select
 * command, read back through selectsSent, and the test dispatches the reply that ends the request.
 * The fixture owns both bitmaps, the request and the listed terms; bitmaps() has to be called
 * before the first run.
 */
#include "Client/Program/Source/search/SelectionEvaluation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/search/StringList.h"
#include "Client/Program/Source/search/TermRulesTestSupport.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SearchMessages.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::selection {
namespace {

using search_test::Rules;
using testing_support::MakeBitmap;
using testing_support::OpenDatabaseTest;
using testing_support::PackedBody;
using testing_support::RecordsOf;
using Records = std::vector<uint32_t>;

// A record window that answers 1062 with the bitmap in its window data.
LResult SelectionWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kRecordSelectionBitmap) return GetWindowData(window, 0);
  return DefWindowProc(window, message, wParam, lParam);
}

class SelectionEvaluationTest : public OpenDatabaseTest {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    database_ = openDatabase();
  }
  // The bitmaps and the request are given back before the base class takes its own objects down.
  // Releasing a null bitmap is allowed, and bitmaps() counts on that too the first time it is
  // called.
  void TearDown() override {
    BMCB::release(pool_);
    BMCB::release(found_);
    if (request_ != nullptr) request_->Release();
    OpenDatabaseTest::TearDown();
  }
  // Replaces both bitmaps. An empty list and a false flag differ: the list {} gives a bitmap
  // without records, while withPool or withFound set to false passes a null pointer, and the
  // selection answers the two cases differently.
  void bitmaps(const Records& pool, const Records& found, bool withPool = true,
               bool withFound = true) {
    BMCB::release(pool_);
    BMCB::release(found_);
    pool_ = withPool ? MakeBitmap(pool) : nullptr;
    found_ = withFound ? MakeBitmap(found) : nullptr;
  }
  // Drops the previous run's request first, so request_ afterwards belongs to this run alone and
  // stays null if none was started. The bitmaps are used as they stand: a second run without
  // bitmaps() in between goes on from what the first one left in them.
  Status run(SearchSpec* spec, int mode = kSelectRecords, Scan* records = nullptr) {
    if (request_ != nullptr) request_->Release();
    request_ = nullptr;
    return RunSelection(&request_, mode, spec, records, database_, file_, nullptr, pool_, found_,
                        &SelectionEvaluationTest::collect, this, nullptr);
  }
  // The listing hands this object back through user, since a plain function pointer cannot carry
  // it. The key is copied by its length, so a zero byte inside it would not cut it short.
  // Returning 1 lets the listing go on to the next term.
  static int collect(uint16_t, const uint8_t* bytes, size_t length, uint32_t value, void* user) {
    auto* self = static_cast<SelectionEvaluationTest*>(user);
    self->listed_.emplace_back(std::string(reinterpret_cast<const char*>(bytes), length), value);
    return 1;
  }
  // Gives the index key of a term as the server or the listing would show it. Each UTF-16 unit is
  // widened to one code point by itself, so terms passed here must not need surrogate pairs.
  static std::string KeyText(const std::u16string& term) {
    const auto key = KeyOfTerm(Rules(), std::u32string(term.begin(), term.end()));
    return std::string(key.begin(), key.end());
  }

  LFCB* database_ = nullptr;
  BMCB* pool_ = nullptr;
  BMCB* found_ = nullptr;
  IRConv* request_ = nullptr;
  // The terms reported through collect, each with its value. Neither run nor bitmaps empties the
  // list, so a test that lists twice has to clear it in between.
  std::vector<std::pair<std::string, uint32_t>> listed_;
};

TEST_F(SelectionEvaluationTest, AnEmptyPoolAndTheUnlistedKindsInAListingDoNothing) {
  SearchSpec spec;
  // A condition that would normally go to the server: with no record in the pool nothing can be
  // found, so the run succeeds without starting a request and record 4 stays in the found set.
  search_test::Fill(&spec, {{u"red"}}, {});
  bitmaps({}, {4});
  EXPECT_EQ(run(&spec), kStatusOk);
  EXPECT_EQ(RecordsOf(found_), Records{4});
  EXPECT_EQ(request_, nullptr);
  bitmaps({1}, {});
  for (const uint32_t kind :
       {kConditionPositions, kConditionTags, kConditionRelational, kConditionFromWindow}) {
    // The whole flag word is replaced, so each pass tries one kind alone. The pool still holding
    // record 1 shows that listing does not move records.
    spec.conditions[0].flags = kind;
    EXPECT_EQ(run(&spec, kListTerms), kStatusOk) << kind;
    EXPECT_EQ(RecordsOf(pool_), Records{1});
  }
  EXPECT_TRUE(selectsSent().empty());
}

TEST_F(SelectionEvaluationTest, AnotherWindowsSelectionMovesByTheTwoBitmapRule) {
  RegisterClassOnce(WindowClass{"SelectionSourceWindow", SelectionWindowProc, 1});
  const WindowHandle window = CreateWindow("SelectionSourceWindow", "", nullptr);
  ASSERT_NE(window, 0u);
  BMCB* shown = MakeBitmap({2, 3, 9});
  // The window keeps only the address and takes no use of the bitmap, so shown has to live until
  // the window is destroyed at the end of the test.
  SetWindowData(window, 0, reinterpret_cast<intptr_t>(shown));
  SearchSpec spec;
  spec.conditions[0].flags = kConditionFromWindow;
  spec.otherWindow = window;
  struct Row {
    const char* name;
    bool withPool, withFound;
    Records pool, found;
  };
  // The window shows {2, 3, 9} and the pool is {1, 2, 3, 4}. With both bitmaps 2 and 3 move over,
  // and 9 stays out because the pool never held it. With the pool alone 2 and 3 are just taken
  // away. With the found set alone there is no pool to limit it, so all three records arrive, 9
  // included.
  const Row rows[] = {
      {"both", true, true, {1, 4}, {2, 3}},
      {"pool only", true, false, {1, 4}, {}},
      {"found only", false, true, {}, {2, 3, 9}},
      {"neither", false, false, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bitmaps({1, 2, 3, 4}, {}, row.withPool, row.withFound);
    EXPECT_EQ(run(&spec), kStatusOk);
    EXPECT_EQ(RecordsOf(pool_), row.pool);
    EXPECT_EQ(RecordsOf(found_), row.found);
  }
  // The search's own bitmap serves without a window; without either, 600.
  BMCB* own = MakeBitmap({4});
  spec.setBitmap(own);
  spec.otherWindow = 0;
  // The flag is added to the kind already set, so the condition still asks for a window's
  // selection. The pool is refilled because the rows above have changed it.
  spec.conditions[0].flags |= kConditionUnique;
  bitmaps({1, 2, 3, 4}, {});
  EXPECT_EQ(run(&spec), kStatusOk);
  EXPECT_EQ(RecordsOf(found_), Records{4});
  spec.setBitmap(nullptr);
  EXPECT_EQ(run(&spec), kStatusNothingToDo);
  // The kind without kConditionUnique ends the same way when neither a window nor a bitmap is
  // there to read.
  spec.conditions[0].flags = kConditionFromWindow;
  EXPECT_EQ(run(&spec), kStatusNothingToDo);
  BMCB::release(own);
  DestroyWindow(window);
  BMCB::release(shown);
}

TEST_F(SelectionEvaluationTest, RecordPositionsMoveTheirRangeOfTheWindowsRecordSet) {
  Scan* set = Scan::create();
  BMCB* members = MakeBitmap({10, 20, 30, 40, 50, 60});
  Scan::attach(set, nullptr, members);
  struct Row {
    const char* name;
    int32_t first, last;
    bool range;
    Records found;
  };
  // Positions count from 1 within the record set, and the last one is included: 2 to 4 in {10, 20,
  // 30, 40, 50, 60} gives 20, 30 and 40. Without the range flag the last position is not looked
  // at, which is why the first row can leave it 0. A last position of 100 ends at the sixth
  // member, so 5 to 100 gives 50 and 60.
  const Row rows[] = {
      {"one position", 2, 0, false, {20}},
      {"a range", 2, 4, true, {20, 30, 40}},
      {"backwards moves nothing", 5, 3, true, {}},
      {"past the end stops at the end", 5, 100, true, {50, 60}},
  };
  SearchSpec spec;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    spec.conditions[0].flags = kConditionPositions | (row.range ? kConditionRange : 0);
    spec.firstPosition = row.first;
    spec.lastPosition = row.last;
    bitmaps({10, 20, 30, 40, 50, 60}, {});
    EXPECT_EQ(run(&spec, kSelectRecords, set), kStatusOk);
    EXPECT_EQ(RecordsOf(found_), row.found);
    // Moving neither loses nor doubles a record: what is left in the pool and what was found add
    // up to the six it started with, for example 3 and 3 for the range 2 to 4.
    EXPECT_EQ(RecordsOf(pool_).size() + row.found.size(), 6u);
  }
  // The set holds a use of its own on members, so the test still has to give back the one it got
  // from MakeBitmap.
  Scan::release(set);
  BMCB::release(members);
}

TEST_F(SelectionEvaluationTest, TagsMoveTheColoursRecordsAndAMissingTreeMovesNothing) {
  ASSERT_EQ(tag(database_, 2, true), kStatusOk);
  ASSERT_EQ(tag(database_, 5, true), kStatusOk);
  ASSERT_EQ(tag(database_, 3, true, ROpenDataFile::kTagRed), kStatusOk);
  SearchSpec spec;
  spec.conditions[0].flags = kConditionTags;
  bitmaps({1, 2, 3, 4, 5}, {});
  EXPECT_EQ(run(&spec), kStatusOk);
  EXPECT_EQ(RecordsOf(found_), (Records{2, 5}));
  EXPECT_EQ(RecordsOf(pool_), (Records{1, 3, 4}));
  // For a tag condition the field number picks the colour. Colour 0 found 2 and 5 above; colour 1
  // finds record 3, tagged with kTagRed. The bitmaps are not refilled, so 3 leaves {1, 3, 4} and
  // joins {2, 5}.
  spec.conditions[0].field = 1;
  EXPECT_EQ(run(&spec), kStatusOk);
  EXPECT_EQ(RecordsOf(found_), (Records{2, 3, 5}));

  // A database without tag trees.
  DatabaseKey key;
  ROpenDataFile* file = nullptr;
  ASSERT_EQ(ROpenDataFile::openOnServer(&file, server_, "/data/untagged.fil", 0, 0, nullptr, key,
                                        nullptr),
            kStatusOk);
  auto* untagged = new LFCB();
  untagged->conversation = file;
  // Takes the use that the release at the end of the test gives back.
  untagged->addRef();
  bitmaps({1, 2}, {});
  // Called directly because run always passes the fixture's own database. The condition still asks
  // for colour 1, for which this database has no tree: that counts as no tagged records and not as
  // an error.
  EXPECT_EQ(RunSelection(&request_, kSelectRecords, &spec, nullptr, untagged, file_, nullptr, pool_,
                         found_, nullptr, nullptr, nullptr),
            kStatusOk);
  EXPECT_EQ(RecordsOf(pool_), (Records{1, 2}));
  EXPECT_TRUE(RecordsOf(found_).empty());
  untagged->release();
}

TEST_F(SelectionEvaluationTest, PrivateKeptTermsMoveTheirRecordsAndListWithCountsInThePool) {
  for (const auto& [term, records] : std::vector<std::pair<std::u16string, Records>>{
           {u"Miller", {1, 2}}, {u"Mills", {7}}, {u"Milton", {9}}, {u"Baker", {3}}}) {
    BMCB* b = MakeBitmap(records);
    // The kept list does not depend on the bitmap handed in, so b can be released straight away,
    // before any search reads the term.
    ASSERT_EQ(KeepTerm(database_, file_, Rules(), b, term.data(), term.size(), false), kStatusOk);
    BMCB::release(b);
  }
  SearchSpec spec;
  search_test::Fill(&spec, {{u"mil*"}}, {});
  spec.conditions[0].flags |= kConditionPrivateKept;
  // The pattern mil* matches Miller, Mills and Milton, whose records are 1, 2, 7 and 9. Record 9
  // is not in the pool and so is not found; 3 belongs to Baker and 8 to no term, so both stay
  // behind.
  bitmaps({1, 2, 3, 7, 8}, {});
  EXPECT_EQ(run(&spec), kStatusOk);
  EXPECT_EQ(RecordsOf(found_), (Records{1, 2, 7}));
  EXPECT_EQ(RecordsOf(pool_), (Records{3, 8}));
  // The count of running local searches has to be back at zero once the run has returned.
  EXPECT_EQ(RunningLocalKeptSearches(), 0);

  // Milton's only record lies outside the pool: its term is passed over,
  // and the pool keeps every record.
  bitmaps({2, 7, 8}, {});
  EXPECT_EQ(run(&spec, kListTermsCounted), kStatusOk);
  // Counts are taken within the pool {2, 7, 8}: Miller has records 1 and 2, of which only 2
  // counts, and Mills has 7, so each is listed with 1.
  EXPECT_EQ(listed_, (std::vector<std::pair<std::string, uint32_t>>{{KeyText(u"Miller"), 1},
                                                                    {KeyText(u"Mills"), 1}}));
  EXPECT_EQ(RecordsOf(pool_), (Records{2, 7, 8}));
  listed_.clear();
  EXPECT_EQ(run(&spec, kListTerms), kStatusOk);
  // The plain listing does not pass over terms by their records, so Milton is listed as well and
  // the number of terms rises from two to three.
  EXPECT_EQ(listed_.size(), 3u);
  EXPECT_TRUE(selectsSent().empty());
}

TEST_F(SelectionEvaluationTest, AOneTermSearchSendsConditionZeroInTheFixedPart) {
  SearchSpec spec;
  search_test::Fill(&spec, {{u"red"}}, {});
  spec.conditions[0].field = 2;
  bitmaps({1, 2, 3}, {});
  ASSERT_EQ(run(&spec), kStatusOk);
  ASSERT_NE(request_, nullptr);
  const std::vector<wire::SelectCommand> sent = selectsSent();
  ASSERT_EQ(sent.size(), 1u);
  const wire::SelectCommand& select = sent[0];
  EXPECT_EQ(select.database, database_->conversation->convId());
  EXPECT_EQ(select.format, 0u);
  // The command names bitmaps by the conversation ids of their copies on the server, hb1 for the
  // pool and hb2 for the found set. Both copies therefore have to exist by the time the request
  // has gone out.
  ASSERT_NE(pool_->serverCopy(), nullptr);
  ASSERT_NE(found_->serverCopy(), nullptr);
  EXPECT_EQ(select.hb1, pool_->serverCopy()->convId());
  EXPECT_EQ(select.hb2, found_->serverCopy()->convId());
  EXPECT_EQ(select.selectFlags, 0u);
  EXPECT_TRUE(select.nodes.empty());  // no program block: the single leaf
  ASSERT_EQ(select.terms.size(), 1u);
  EXPECT_EQ(select.terms[0].field, 2u);
  EXPECT_EQ(select.terms[0].flags, spec.conditions[0].flags);
  EXPECT_EQ(select.terms[0].first, KeyText(u"red"));

  // The answer is the found set; its records leave the client's pool as
  // the server moved them out of its copy.
  server_->dispatch(
      wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, select.conversation, PackedBody({2})));
  EXPECT_EQ(StatusState(request_->status()), kStateDone);
  EXPECT_EQ(RecordsOf(found_), Records{2});
  // Of the pool {1, 2, 3} only record 2 came back as found, so 1 and 3 remain.
  EXPECT_EQ(RecordsOf(pool_), (Records{1, 3}));
}

// The synchronous run waits for the server's answer, which arrives while
// it pumps, and gives the selection's status; a cancel reported by the
// progress display ends it with 249.
TEST_F(SelectionEvaluationTest, TheSynchronousRunWaitsForTheAnswerAndGivesItsStatus) {
  // The thread needs its message loop before a task can be posted to it and before the synchronous
  // run can pump.
  MessageLoop::attachCurrentThread();
  struct Case {
    const char* name;
    // Builds the server's reply to the conversation given. Left null, no reply is posted, and the
    // progress display has to end the run.
    std::function<linktest::Message(std::uint32_t conversation)> answer;
    int cancelled;
    Status expected;
    Records found;
  };
  const Case cases[] = {
      {"answered",
       [](std::uint32_t to) {
         return wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, to, PackedBody({2}));
       },
       0,
       kStatusOk,
       {2}},
      {"failed",
       [](std::uint32_t to) {
         wire::FailReply fail;
         fail.conversation = to;
         fail.code = 24;
         return wire::BuildFailReply(fail);
       },
       0,
       Status{24},
       {}},
      {"cancelled", nullptr, 1, kStatusCancelled, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchSpec spec;
    search_test::Fill(&spec, {{u"red"}}, {});
    spec.conditions[0].field = 2;
    bitmaps({1, 2, 3}, {});
    WatchedProgressDisplay progress;
    progress.cancelled = c.cancelled;
    if (c.answer) {
      // Posted before the run starts, because RunSelectionSync does not return until the selection
      // has ended. The task runs inside its pump, when the select command has already gone out,
      // and reads from it which conversation to answer. Expecting exactly one command relies on
      // the list being emptied at the end of each pass.
      ASSERT_EQ(MessageLoop::postTask(GetCurrentThreadId(),
                                      [&] {
                                        const auto sent = selectsSent();
                                        ASSERT_EQ(sent.size(), 1u);
                                        server_->dispatch(c.answer(sent[0].conversation));
                                      }),
                kPlatformOk);
    }
    EXPECT_EQ(RunSelectionSync(kSelectRecords, &spec, nullptr, database_, file_, nullptr, pool_,
                               found_, nullptr, nullptr, &progress),
              c.expected);
    EXPECT_EQ(RecordsOf(found_), c.found);
    (void)selectsSent();
  }
  // Without a database nothing starts; a kind settled in the client gives
  // its own status at once.
  SearchSpec spec;
  EXPECT_EQ(RunSelectionSync(kSelectRecords, &spec, nullptr, nullptr, file_, nullptr, pool_, found_,
                             nullptr, nullptr, nullptr),
            kStatusObjectMissing);
  // No record set is handed in, so there is nothing to count positions in and the run ends at once
  // without a request.
  spec.conditions[0].flags = kConditionPositions;
  EXPECT_EQ(RunSelectionSync(kSelectRecords, &spec, nullptr, database_, file_, nullptr, pool_,
                             found_, nullptr, nullptr, nullptr),
            kStatusNothingToDo);
  EXPECT_TRUE(selectsSent().empty());
}

// A layout loaded through a conversation of its own.
class LoadedFormat final : public Format {
 public:
  explicit LoadedFormat(IRConv* conversation) : conversation_(conversation) {}
  IRConv* formatConversation() override { return conversation_; }

 private:
  // Borrowed: no use is taken, so the conversation has to outlive this object.
  IRConv* conversation_;
};

TEST_F(SelectionEvaluationTest, TheFormatsConversationLimitsTheSearchToItsFields) {
  SearchSpec spec;
  search_test::Fill(&spec, {{u"red"}}, {});
  bitmaps({1, 2}, {});
  // Any conversation of the server stands for the layout's here.
  LoadedFormat format(database_->conversation);
  // Called directly because run passes no format. The run further down shows the other case, where
  // the command carries 0 in place of a conversation id.
  ASSERT_EQ(RunSelection(&request_, kSelectRecords, &spec, nullptr, database_, file_, &format,
                         pool_, found_, nullptr, nullptr, nullptr),
            kStatusOk);
  std::vector<wire::SelectCommand> sent = selectsSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].format, database_->conversation->convId());
  ASSERT_EQ(run(&spec), kStatusOk);
  sent = selectsSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].format, 0u);
}

TEST_F(SelectionEvaluationTest, APhraseSearchSendsItsProgramAndTheListingModesTheirFlags) {
  SearchSpec spec;
  // The text gives three conditions, x, a and b, and a program that names the operator after its
  // operands: the leaf for x, one phrase node spanning two terms for a and b, then the or that
  // joins them.
  ASSERT_EQ(search_test::Parse(&spec, u"x \"a b\"", 0), kParseOk);
  ASSERT_EQ(spec.conditionCount, 3);
  bitmaps({1, 2}, {});
  ASSERT_EQ(run(&spec), kStatusOk);
  std::vector<wire::SelectCommand> sent = selectsSent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].nodes.size(), 3u);
  EXPECT_EQ(sent[0].nodes[1].phraseCount, 2u);
  EXPECT_EQ(sent[0].nodes[2].kind, wire::kNodeOr);
  ASSERT_EQ(sent[0].terms.size(), 3u);
  EXPECT_EQ(sent[0].terms[2].first, KeyText(u"b"));

  for (const auto& [mode, flags] : {std::pair{kListTerms, 10}, std::pair{kListTermsCounted, 12}}) {
    SCOPED_TRACE(mode);
    // The specification and bitmaps are the same as before and only the mode differs, so a change
    // in the flags comes from the mode alone. Each run also drops the request still pending from
    // the one before.
    ASSERT_EQ(run(&spec, mode), kStatusOk);
    sent = selectsSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].selectFlags, flags);
  }
}

TEST_F(SelectionEvaluationTest, RequestsThatCannotGoAreRefusedBeforeAnythingIsSent) {
  SearchSpec spec;
  search_test::Fill(&spec, {{u"red"}}, {});
  // Both pointers are null here, which is refused, whereas an empty pool bitmap counts as a search
  // that succeeds and finds nothing.
  bitmaps({}, {}, false, false);
  EXPECT_EQ(run(&spec), kStatusNothingToDo);
  // A term list never goes as one request.
  bitmaps({1}, {});
  IDESC* keys = IDESC::create(file_);
  spec.setTermList(keys);
  RSELECTION* direct = nullptr;
  // StartServerSelection is called directly because RunSelection would split the list into one
  // request for each key. On refusal the out pointer stays null, so there is nothing to release.
  EXPECT_EQ(StartServerSelection(&direct, kSelectRecords, spec, database_, pool_, found_, nullptr,
                                 nullptr, nullptr),
            kStatusNotQueued);
  spec.setTermList(nullptr);
  IDESC::release(keys);
  EXPECT_EQ(direct, nullptr);
  EXPECT_TRUE(selectsSent().empty());
}

TEST_F(SelectionEvaluationTest, MarkedTermsGoOneSingleTermRequestEachAndGatherTheirRecords) {
  SearchSpec spec;
  search_test::Fill(&spec, {{u"red"}}, {});
  // Set on purpose: a listed key stands for a single term, so the flag must be gone from the
  // commands that are sent, as checked below.
  spec.conditions[0].flags |= kConditionRange;
  // Two listed index entries: field 3 and field 130, each before its key.
  const std::string red = std::string("\x80\x83", 2) + KeyText(u"red");
  const std::string rose = std::string("\x81\x82", 2) + KeyText(u"rose");
  IDESC* keys = nullptr;
  ASSERT_TRUE(StringList::open(&keys, file_));
  ASSERT_EQ(StringList::append(&keys, red.data(), static_cast<uint32_t>(red.size())), kStatusOk);
  ASSERT_EQ(StringList::append(&keys, rose.data(), static_cast<uint32_t>(rose.size())), kStatusOk);
  spec.setTermList(keys);
  // The specification holds its own use of the list, so this one can go before the run.
  IDESC::release(keys);
  bitmaps({1, 2, 3, 4}, {});
  ASSERT_EQ(run(&spec), kStatusOk);
  ASSERT_NE(request_, nullptr);

  std::vector<wire::SelectCommand> sent = selectsSent();
  ASSERT_EQ(sent.size(), 1u);  // the next key waits for this one's answer
  EXPECT_EQ(sent[0].selectFlags, wire::kSelectSingleTerm);
  EXPECT_TRUE(sent[0].nodes.empty());
  ASSERT_EQ(sent[0].terms.size(), 1u);
  EXPECT_EQ(sent[0].terms[0].field, 3u);
  EXPECT_EQ(sent[0].terms[0].first, KeyText(u"red"));
  EXPECT_EQ(sent[0].terms[0].flags & kConditionRange, 0u);
  // Kept to check that the second request names the same found set on the server.
  const uint32_t found = sent[0].hb2;
  server_->dispatch(
      wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, sent[0].conversation, PackedBody({2})));
  // One key is still waiting, so the first answer does not finish the request as a whole but sends
  // the next command.
  EXPECT_EQ(StatusState(request_->status()), kStatePending);

  sent = selectsSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].terms[0].field, 130u);
  EXPECT_EQ(sent[0].terms[0].first, KeyText(u"rose"));
  // The pool that lost the first term's records goes again; the found set
  // stays the server's.
  EXPECT_NE(sent[0].hb1, 0u);
  EXPECT_EQ(sent[0].hb2, found);
  // The server's found set has gathered both terms' records.
  server_->dispatch(wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, sent[0].conversation,
                                               PackedBody({2, 4})));
  EXPECT_EQ(StatusState(request_->status()), kStateDone);
  EXPECT_EQ(RecordsOf(found_), (Records{2, 4}));
  // Record 2 left the pool {1, 2, 3, 4} with the first answer. The second answer is the whole
  // gathered set and names 2 again, so 4 is the only record still to move.
  EXPECT_EQ(RecordsOf(pool_), (Records{1, 3}));
  EXPECT_TRUE(selectsSent().empty());
  // The finished requests are released once their dispatch has returned.
  linktest::PumpUntil([] { return true; });
}

TEST_F(SelectionEvaluationTest, ABitmapWithACopyOnAnotherServerIsSentAgainToThisOne) {
  linktest::QueueServer* other = linktest::QueueServer::create();
  other->signOn();
  DatabaseKey key;
  ROpenDataFile* elsewhere = nullptr;
  ASSERT_EQ(ROpenDataFile::openOnServer(&elsewhere, other, "/data/other.fil", 0, 0, nullptr, key,
                                        nullptr),
            kStatusOk);
  bitmaps({1, 2}, {});
  // Gives the pool a copy on the other server. The id of that copy means nothing to the server the
  // search goes to, so the run has to replace it with a copy held there.
  BMCB::tieToDatabase(pool_, elsewhere);
  ASSERT_NE(pool_->serverCopy(), nullptr);
  ASSERT_EQ(pool_->serverCopy()->server(), other);
  SearchSpec spec;
  search_test::Fill(&spec, {{u"red"}}, {});
  ASSERT_EQ(run(&spec), kStatusOk);
  ASSERT_NE(pool_->serverCopy(), nullptr);
  EXPECT_EQ(pool_->serverCopy()->server(), database_->conversation->server());
  const std::vector<wire::SelectCommand> sent = selectsSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].hb1, pool_->serverCopy()->convId());
  // The conversation goes before the server it belongs to.
  elsewhere->Release();
  other->release();
}

}  // namespace
}  // namespace norvane::selection
