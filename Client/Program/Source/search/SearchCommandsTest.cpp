/*
 * Runs the search commands against a scripted server peer and checks what they leave in a record
 * window and what they write as macro text. The fixture stacks a level of records 1-6 on a base of
 * 1-10, and its search() helper takes a command through the order it needs: verb, window objects,
 * preparation from the current level, then an operation that runs it and applies the result. Most
 * searches carry their own bitmap of matches, so the expected records follow from set arithmetic
 * alone. The tests then look at the window's current level, the history notes, the step-browse
 * messages and the requests the peer received. The macro tests run no search: they fill a
 * specification and compare the recorded statement.
 */
#include "Client/Program/Source/search/SearchCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/search/SequenceOrdering.h"
#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::selection {
namespace {

using namespace testing_support;
using search_test::Parse;
using search_test::Rules;
using Records = std::vector<std::uint32_t>;

// The statement with every argument kind the search statements use.
class SearchStatementRecorder final : public StatementRecorder {
 public:
  void appendQuoted(const char16_t* text) override { statement += '"' + Utf16ToUtf8(text) + '"'; }
  // Takes exactly the given number of UTF-16 units, so the text need not be terminated.
  void appendQuotedN(const char16_t* text, int length) override {
    statement += '"' + Utf16ToUtf8(std::u16string(text, static_cast<size_t>(length))) + '"';
  }
  void appendNumber(std::int32_t number) override { statement += std::to_string(number); }
};

// Supplies just what the commands ask of a format here: a field table, which it does not own, and
// the shared term rules.
class FieldsFormat final : public Format {
 public:
  explicit FieldsFormat(FormatFile* file) : file_(file) {}
  FormatFile* formatFile() override { return file_; }
  const TermRules* termRules() override { return Rules(); }

 private:
  FormatFile* file_;
};

// Counts completions, so that a test can tell one notification from none or two, and refuses
// interaction so that no dialog can hold up a run.
class SearchCompletionSink final : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++completions; }
  bool canInteract() override { return false; }
  int completions = 0;
};

// A search of another window's selection that carries its own records.
void OwnRecords(SearchSpec* spec, const Records& records) {
  // The unique flag goes with the carried bitmap. The tests that leave both out get a search of
  // another window itself, or of everything when there is no window.
  spec->conditions[0].flags = kConditionFromWindow | kConditionUnique;
  BMCB* bitmap = MakeBitmap(records);
  // The use that MakeBitmap returns passes to the specification; it is not released here.
  spec->withinBitmap = bitmap;
}

// Holds two levels, base_ (number 0, records 1-10) and top_ (number 1, records 1-6, parent base_).
// A test puts one of them in a window and searches from there, so a new level over top_ has number
// 2.
class SearchCommandTest : public SequencePeerTest {
 protected:
  void SetUp() override {
    SequencePeerTest::SetUp();
    // Installed for the length of the test and taken out again in TearDown before the base class
    // ends, so the global never outlives file_.
    SetClientLocalDataFile(file_);
    base_ = MakeLevel({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    top_ = MakeLevel({1, 2, 3, 4, 5, 6}, base_);
    // From here top_ keeps its parent alive. base_ stays usable as a plain pointer while top_
    // exists and must not be released again.
    Level::release(base_);
  }
  void TearDown() override {
    // The last operation goes first, since it still holds its command and, through it, the bitmaps
    // and records of a search.
    if (operation_ != nullptr) operation_->Release();
    Level::release(top_);
    windowsFixture_.reset();
    SetClientLocalDataFile(nullptr);
    SequencePeerTest::TearDown();
  }
  PerWindow* window(Level* current) { return windowsFixture_->window(current); }

  // A search command of the verb on the window's current level, run as an
  // operation on the window; the operation's status once it has ended.
  HRESULT search(PerWindow* window, std::uint32_t verb, int kind, const SearchSpec& spec,
                 bool pump = true) {
    auto* command = new SearchCommand();
    EXPECT_TRUE(command->setVerb(verb, kind, spec));
    command->setWindowObjects(database_, &format_, window->getCurrentLevel()->records);
    const HRESULT prepared = command->prepareForLevel(window->getCurrentLevel());
    // A refused preparation is returned as it is: no operation is made, the sink hears nothing,
    // and operation_ still holds the previous search, if there was one.
    if (FAILED(prepared)) {
      command->Release();
      return prepared;
    }
    // The finished operation is kept until the next search or TearDown, which lets a test look at
    // it, or cancel it, after this helper has returned.
    if (operation_ != nullptr) operation_->Release();
    operation_ = new SearchOperation(command, window->getWindow());
    // The operation took its own use, so the command now lives as long as the operation does.
    command->Release();
    operation_->setSink(&sink_);
    (void)operation_->run();
    // Without pumping, a search that waits for the server comes back as COMMAND_PENDING and the
    // caller goes on from there.
    if (pump) {
      EXPECT_TRUE(PumpUntil([&] { return operation_->completed(); }));
    }
    return operation_->status();
  }

  std::unique_ptr<LevelWindowsFixture> windowsFixture_ = std::make_unique<LevelWindowsFixture>();
  FieldsFormat format_{&fields_};
  Level* base_ = nullptr;
  Level* top_ = nullptr;
  SearchOperation* operation_ = nullptr;
  SearchCompletionSink sink_;
};

TEST_F(SearchCommandTest, EachVerbMakesANewLevelOrChangesTheCurrentOne) {
  open(19);
  // The numbers follow from the bitmaps each verb prepares. Select keeps what 1-6 and {2, 4, 8}
  // share: 2 and 4. Select also looks in the base's 1-10, finds 8 as well and adds it to 1-6. Both
  // Exclude verbs take 2 and 4 out of 1-6, and the 8 has no effect. Include adds the matches to a
  // copy of 1-6. The fresh selection ignores the level, so 8 stays in.
  struct Row {
    std::uint32_t verb;
    Records records;  // of the window's current level afterwards
    bool newLevel;
    bool narrowing;
  };
  // The current level holds 1-6 over a base of 1-10; the search finds 2, 4
  // and 8.
  const Row rows[] = {
      {kVerbSelect, {2, 4}, true, true},
      {kVerbSelectAlso, {1, 2, 3, 4, 5, 6, 8}, false, false},
      {kVerbExclude, {1, 3, 5, 6}, true, true},
      {kVerbExcludeAlso, {1, 3, 5, 6}, false, false},
      {kVerbInclude, {1, 2, 3, 4, 5, 6, 8}, true, false},
      {kVerbFreshSelection, {2, 4, 8}, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.verb);
    // A new level for each row, because Select also and Exclude also change the level they search.
    Level* current = MakeLevel({1, 2, 3, 4, 5, 6}, base_);
    PerWindow* w = window(current);
    Level::release(current);
    // Kept to show below that a new level leaves the old one its very bitmap object, not merely an
    // equal one.
    BMCB* before = current->bitmap;
    SearchSpec spec;
    OwnRecords(&spec, {2, 4, 8});
    // The fixture's records of notes and messages run on across rows; clearing them makes the
    // counts below those of one search.
    windowsFixture_->history_.notes.clear();
    windowsFixture_->windows_.browsed.clear();

    ASSERT_EQ(search(w, row.verb, kSearchFromWindow, spec), S_OK);
    Level* now = w->getCurrentLevel();
    EXPECT_EQ(RecordsOf(now->bitmap), row.records);
    EXPECT_EQ(now->recordCount, static_cast<std::int32_t>(row.records.size()));
    EXPECT_EQ(Scan::count(now->records), row.records.size());
    EXPECT_EQ(now != current, row.newLevel);
    if (row.newLevel) {
      EXPECT_EQ(now->number, 2);
      EXPECT_EQ(now->parent, current);
      EXPECT_EQ(now->narrowing != 0, row.narrowing);
      // The level searched is left as it was.
      EXPECT_EQ(RecordsOf(current->bitmap), (Records{1, 2, 3, 4, 5, 6}));
      EXPECT_EQ(current->bitmap, before);
    } else {
      // Changed in place: the number stays that of the level searched.
      EXPECT_EQ(now->number, 1);
    }
    ASSERT_NE(now->history, nullptr);
    // The history code is verb + 10 * kind. The kind is 8 here, so Select, for example, gives 1701
    // + 80 = 1781.
    EXPECT_EQ(now->history->command, static_cast<std::int32_t>(row.verb) + 80);
    ASSERT_EQ(windowsFixture_->history_.notes.size(), 1u);
    EXPECT_EQ(windowsFixture_->history_.notes[0].level, now);
    EXPECT_EQ(windowsFixture_->history_.notes[0].newLevel, row.newLevel);
    // Step browsing ended first.
    ASSERT_EQ(windowsFixture_->windows_.browsed.size(), 1u);
    // These verbs send one 1087 message, with the value that ends step browsing instead of a kind.
    EXPECT_EQ(windowsFixture_->windows_.browsed[0].kind, kLeaveStepBrowse);
  }
}

TEST_F(SearchCommandTest, SelectAlsoChangesACopyOfABitmapAnotherLevelShares) {
  open(19);
  // The duplicate shares top_'s bitmap. Select also uses the level's own bitmap as its found set,
  // so adding 8 straight into it would change the twin too.
  Level* twin = Level::duplicate(top_);
  PerWindow* w = window(top_);
  SearchSpec spec;
  OwnRecords(&spec, {8});
  ASSERT_EQ(search(w, kVerbSelectAlso, kSearchFromWindow, spec), S_OK);
  // 8 is outside top_'s 1-6 and comes from the pool, a copy of the base's 1-10.
  EXPECT_EQ(RecordsOf(top_->bitmap), (Records{1, 2, 3, 4, 5, 6, 8}));
  EXPECT_EQ(RecordsOf(twin->bitmap), (Records{1, 2, 3, 4, 5, 6}));
  Level::release(twin);
}

TEST_F(SearchCommandTest, StepBrowseHandsTheResultOverAndAnEmptyOneLeavesTheWindowAsItWas) {
  open(19);
  PerWindow* w = window(top_);
  SearchSpec spec;
  // 9 is not in the current level's 1-6, so the pool holds no such record and 3 alone is handed
  // over.
  OwnRecords(&spec, {3, 9});
  ASSERT_EQ(search(w, kVerbStepBrowse, kSearchFromWindow, spec), S_OK);
  // Step Browse makes no level; the window gets the records by message.
  EXPECT_EQ(w->getCurrentLevel(), top_);
  ASSERT_EQ(windowsFixture_->windows_.browsed.size(), 1u);
  EXPECT_EQ(windowsFixture_->windows_.browsed[0].kind, static_cast<WParam>(kSearchFromWindow));
  EXPECT_EQ(windowsFixture_->windows_.browsed[0].records, (Records{3}));

  SearchSpec none;
  // With 9 as the sole match the result is empty, and the operation ends with an error although
  // the selection itself succeeded.
  OwnRecords(&none, {9});
  EXPECT_EQ(search(w, kVerbStepBrowse, kSearchFromWindow, none), kHresultNothingToBrowse);
  EXPECT_EQ(w->getCurrentLevel(), top_);
  EXPECT_EQ(top_->history, nullptr);
  // Still the one message from the first search: an empty result sends neither records nor an end
  // of step browsing.
  EXPECT_EQ(windowsFixture_->windows_.browsed.size(), 1u);
  EXPECT_TRUE(windowsFixture_->history_.notes.empty());
}

TEST_F(SearchCommandTest, SelectAlsoAndExcludeAlsoNeedALevelBeforeTheCurrentOne) {
  open(19);
  // base_ has no parent, and so no bitmap to take the candidates of Select also from.
  PerWindow* w = window(base_);
  SearchSpec spec;
  OwnRecords(&spec, {2});
  for (std::uint32_t verb : {kVerbSelectAlso, kVerbExcludeAlso}) {
    EXPECT_EQ(search(w, verb, kSearchFromWindow, spec), kHresultNoPreviousLevel);
    EXPECT_EQ(w->getCurrentLevel(), base_);
    EXPECT_EQ(RecordsOf(base_->bitmap).size(), 10u);
  }
  auto* command = new SearchCommand();
  command->setVerb(kVerbExcludeAlso, kSearchFromWindow, spec);
  BMCB* given = MakeBitmap({1, 2});
  // A caller's bitmap comes without a level, so there is nothing before it to go back to and
  // nothing to change. The verb is refused whatever the bitmap holds.
  EXPECT_EQ(command->prepareFromBitmap(given), E_UNEXPECTED);
  BMCB::release(given);
  command->Release();
}

TEST_F(SearchCommandTest, NothingToDoUnderSelectAndNoMatchUnderIncludeGiveALevelEqualToTheOld) {
  open(19);
  PerWindow* w = window(top_);
  // Another window's selection with no window to read: every candidate
  // matches (600).
  SearchSpec everything;
  // Neither a window nor a carried bitmap is given, so there is no condition to test. The command
  // settles 600 as success by copying the pool, 1-6, into the found set.
  everything.conditions[0].flags = kConditionFromWindow;
  ASSERT_EQ(search(w, kVerbSelect, kSearchFromWindow, everything), S_OK);
  EXPECT_NE(w->getCurrentLevel(), top_);
  EXPECT_EQ(w->getCurrentLevel()->number, 2);
  EXPECT_EQ(RecordsOf(w->getCurrentLevel()->bitmap), RecordsOf(top_->bitmap));

  Level* selected = w->getCurrentLevel();
  SearchSpec nothing;
  // Include starts its found set as a copy of the current level's bitmap. With no matches nothing
  // is added, and the new level again holds 1-6.
  OwnRecords(&nothing, {});
  ASSERT_EQ(search(w, kVerbInclude, kSearchFromWindow, nothing), S_OK);
  EXPECT_EQ(w->getCurrentLevel()->parent, selected);
  // Include can only widen, so its level does not count as narrowing even when the records are the
  // same.
  EXPECT_EQ(w->getCurrentLevel()->narrowing, 0);
  EXPECT_EQ(RecordsOf(w->getCurrentLevel()->bitmap), RecordsOf(top_->bitmap));
}

TEST_F(SearchCommandTest, ARecalculatingEntryCountsOnTheWindowItReads) {
  open(19);
  PerWindow* source = window(base_);
  PerWindow* w = window(top_);
  // A relational search whose window shows no record matches every
  // candidate; a selection of the source window reads its bitmap.
  SearchSpec relational;
  relational.conditions[0].flags = kConditionRelational;
  relational.otherWindow = source->getWindow();
  relational.options = kRelationRecalculate;
  ASSERT_EQ(search(w, kVerbSelect, kSearchRelational, relational), S_OK);
  // Relational searches are kind 4, hence the 40.
  EXPECT_EQ(w->getCurrentLevel()->history->command, 1701 + 40);
  EXPECT_EQ(RecordsOf(w->getCurrentLevel()->bitmap), RecordsOf(top_->bitmap));
  // The two counts are separate: the relational entry shows under false, and the entry that reads
  // the source's selection shows under true further down.
  EXPECT_EQ(source->dependentCount(false), 1);

  SearchSpec fromWindow;
  fromWindow.conditions[0].flags = kConditionFromWindow;
  fromWindow.otherWindow = source->getWindow();
  fromWindow.options = kRelationRecalculate;
  // Select also changes the level that the relational search made, so its entry joins the one
  // already there and both counts stand at 1.
  ASSERT_EQ(search(w, kVerbSelectAlso, kSearchFromWindow, fromWindow), S_OK);
  // The source window shows 1-10, but the pool is a copy of top_, the level before the current
  // one, so nothing beyond 1-6 can come in.
  EXPECT_EQ(RecordsOf(w->getCurrentLevel()->bitmap), RecordsOf(top_->bitmap));
  EXPECT_EQ(source->dependentCount(true), 1);
  EXPECT_EQ(source->dependentCount(false), 1);

  SearchSpec fixed;
  fixed.conditions[0].flags = kConditionFromWindow;
  fixed.otherWindow = source->getWindow();
  ASSERT_EQ(search(w, kVerbSelect, kSearchFromWindow, fixed), S_OK);
  // Without kRelationRecalculate the entry does not depend on the source window, and the count
  // stays as it was.
  EXPECT_EQ(source->dependentCount(true), 1);

  // Going back to the first level drops the searched levels' entries.
  SetCurrentLevel(w, top_);
  EXPECT_EQ(source->dependentCount(true), 0);
  EXPECT_EQ(source->dependentCount(false), 0);
}

TEST_F(SearchCommandTest, AnOrderedLevelKeepsItsOrderElseASequenceCommandSortsTheResult) {
  open(19);
  IDESC* order = MakeOrder(file_, {6, 5, 4, 3, 2, 1});
  Level* ordered = MakeLevel({1, 2, 3, 4, 5, 6}, base_);
  // The record set takes its own use of the order, so the test's use is released right after.
  Scan::attach(ordered->records, order, ordered->bitmap);
  order->release();
  ordered->sequence.setField(1, true);
  PerWindow* w = window(ordered);
  Level::release(ordered);
  SearchSpec spec;
  OwnRecords(&spec, {2, 4, 8});
  ASSERT_EQ(search(w, kVerbSelect, kSearchFromWindow, spec), S_OK);
  Level* level = w->getCurrentLevel();
  // No request goes to the server: the order 6, 5, 4, 3, 2, 1 restricted to the result {2, 4}
  // already gives 4, 2.
  EXPECT_TRUE(sent(wire::C_SEQUENCE_BUILD_ONEFIELD).empty());
  ASSERT_NE(level->records->cursor(), nullptr);
  EXPECT_EQ(KeysOf(level->records->cursor()), (Records{4, 2}));
  EXPECT_EQ(level->sequence.fieldNumber(), 1);

  // Include takes no order: the server sorts the result.
  sequence_ = {8, 4, 2};
  ASSERT_EQ(search(w, kVerbInclude, kSearchFromWindow, spec), S_OK);
  EXPECT_EQ(sent(wire::C_SEQUENCE_BUILD_ONEFIELD).size(), 1u);
  ASSERT_NE(w->getCurrentLevel()->records->cursor(), nullptr);
  EXPECT_EQ(KeysOf(w->getCurrentLevel()->records->cursor()), sequence_);
  // The new level takes over the wanted sequence whichever way its order came about.
  EXPECT_TRUE(FieldSpec::equals(&w->getCurrentLevel()->sequence, &level->sequence));
  // Each search told its sink once.
  EXPECT_EQ(sink_.completions, 2);

  // Without a sort the level has no sequence.
  auto* command = new SearchCommand();
  command->setVerb(kVerbSelect, kSearchFromWindow, spec);
  command->setSortResult(false);
  // Sorting is on in a new command; setSortResult(false) clears just this option bit.
  EXPECT_EQ(command->options() & kSearchSortResult, 0u);
  command->Release();
}

TEST_F(SearchCommandTest, CancelEndsTheSearchAndItsSelectionWith0x80041206) {
  open(19);
  PerWindow* w = window(top_);
  // An index-terms search goes to the server, which never answers it.
  SearchSpec spec;
  spec.conditions[0].field = kConditionAllFields;
  // Four bytes: the word and its terminating null.
  std::memcpy(spec.conditions[0].low(), "CAR", 4);
  EXPECT_EQ(search(w, kVerbSelect, kSearchIndexTerms, spec, false), COMMAND_PENDING);
  // Waits for the request to reach the peer, so that the cancel meets a conversation under way and
  // not one still to be sent.
  ASSERT_TRUE(PumpUntil([&] { return !sent(wire::C_BITMAP_SELECT).empty(); }));
  operation_->cancel();
  // Cancelling completes the operation before cancel() returns, with no pumping in between.
  EXPECT_TRUE(operation_->completed());
  EXPECT_EQ(operation_->status(), kHresultCancelled);
  EXPECT_EQ(operation_->command()->status(), kHresultCancelled);
  EXPECT_EQ(sink_.completions, 1);
  // A cancelled search is not applied, so the window keeps its level.
  EXPECT_EQ(w->getCurrentLevel(), top_);
}

TEST(SearchMacroText, EachKindWritesItsMethodAndArguments) {
  // No record window is open: the statement is written for none.
  Recording<RecordWindowServices> noWindows;
  // Replaces the record window services for this test; the scope puts the former ones back at its
  // end.
  ScopedNeighbour<RecordWindowServices> windowsInstalled(&noWindows);
  FieldTable fields;
  FieldsFormat format(&fields);
  // make fills in the specification the way a dialog or a parsed text would, and statement is the
  // complete recorded line with its line end.
  struct Row {
    const char* name;
    std::uint32_t verb;
    int kind;
    void (*make)(SearchSpec* spec);
    const char* statement;
  };
  const Row rows[] = {
      {"index terms with options and fuzziness", kVerbSelect, kSearchIndexTerms,
       [](SearchSpec* s) {
         // Parsing folds the word, which is why the statement reads "CAT". The two fuzzy numbers
         // follow the options in the order fuzziness, skip.
         Parse(s, u"cat", 0);
         s->conditions[0].field = 1;
         s->conditions[0].flags |= kConditionAllWords | kConditionUnique;
         s->conditions[0].fuzziness = 2;
         s->conditions[0].fuzzSkip = 1;
       },
       "ActiveWindow.Select \"Title\",\"CAT\",qvxSearchWords+qvxSearchUniqueTerms,2,1\n"},
      {"index terms without options", kVerbSelectAlso, kSearchIndexTerms,
       [](SearchSpec* s) {
         Parse(s, u"7", 0);
         // All fields is written as an empty field name.
         s->conditions[0].field = kConditionAllFields;
         s->conditions[0].flags |= kConditionAllNumbers;
       },
       "SelectAlso \"\",\"7\",qvxSearchNumbers\n"},
      {"fuzzy index terms without options", kVerbExclude, kSearchIndexTerms,
       [](SearchSpec* s) {
         Parse(s, u"dog", 0);
         s->conditions[0].field = 3;
         // The options argument is left empty but keeps its comma, so that the fuzziness remains
         // the fourth argument.
         s->conditions[0].fuzziness = 1;
       },
       "Exclude \"Author\",\"DOG\",,1\n"},
      {"black tags", kVerbSelect, kSearchTagged,
       [](SearchSpec* s) { s->conditions[0].flags = kConditionTags; }, "SelectTagged\n"},
      {"red tags", kVerbInclude, kSearchTagged,
       [](SearchSpec* s) {
         s->conditions[0].flags = kConditionTags;
         // In a tag search this number picks the tag colour, not a field: 1 is red. The row before
         // leaves it alone and gets no argument.
         s->conditions[0].field = 1;
       },
       "IncludeTagged qvxTagRed\n"},
      {"kept terms", kVerbExcludeAlso, kSearchKept,
       [](SearchSpec* s) {
         Parse(s, u"set", 0);
         s->conditions[0].flags |= kConditionPrivateKept | kConditionUnique;
       },
       "ExcludeAlsoKept \"SET\",qvxKeptPrivate+qvxKeptUniqueTerms\n"},
      {"both kept lists", kVerbSelect, kSearchKept,
       [](SearchSpec* s) {
         Parse(s, u"set", 0);
         // Both kept lists together have a constant of their own instead of a sum of two.
         s->conditions[0].flags |= kConditionKeptKinds;
         s->conditions[0].fuzziness = 3;
       },
       "SelectKept \"SET\",qvxKeptBoth,3\n"},
      {"1 to the end", kVerbSelect, kSearchRecordNumbers,
       [](SearchSpec* s) {
         s->conditions[0].flags = kConditionPositions | kConditionRange;
         s->firstPosition = 1;
         // The open end of the range is written as 0.
         s->lastPosition = kLastPositionOfSet;
       },
       "SelectRecordNumber 1,0\n"},
      {"one position", kVerbStepBrowse, kSearchRecordNumbers,
       [](SearchSpec* s) {
         s->conditions[0].flags = kConditionPositions;
         // A single position of 0 is written as 1, with no second argument.
         s->firstPosition = 0;
       },
       "StepBrowseRecordNumber 1\n"},
      {"a range", kVerbExclude, kSearchRecordNumbers,
       [](SearchSpec* s) {
         s->conditions[0].flags = kConditionPositions | kConditionRange;
         s->firstPosition = 3;
         s->lastPosition = 9;
       },
       "ExcludeRecordNumber 3,9\n"},
      {"relational, first term", kVerbSelect, kSearchRelational,
       [](SearchSpec* s) {
         s->conditions[0].flags = kConditionRelational;
         s->conditions[0].field = 1;
         // No record window is open to name the other field, so the window and field arguments are
         // both empty although a number is set here.
         s->otherField = 2;
         // Two constants stand for bits that are not set: without kRelationBlankMatches the
         // statement says that a blank field matches nothing, and without kRelationRecalculate
         // that there are no recalculations.
         s->options = kRelationFirstTermOnly | kRelationIndexedTerms | kRelationWords |
                      kRelationWildcards | kRelationRangeStart;
       },
       "SelectRelational \"Title\",\"\",\"\",qvxRelationalUseFirstTerm+"
       "qvxRelationalUseIndexedOnly+qvxRelationalUseWordsOnly+qvxRelationalInterpretWildcards+"
       "qvxRelationalStartOfRange+qvxRelationalBlankFieldMatchesNothing+"
       "qvxRelationalNoRecalculations\n"},
      {"relational, all terms", kVerbInclude, kSearchRelational,
       [](SearchSpec* s) {
         s->conditions[0].flags = kConditionRelational;
         s->conditions[0].field = kConditionAllFields;
         // With neither the first-term nor the all-terms bit the terms combine by OR. Indexed and
         // unindexed terms together are no restriction, so no indexed-only constant appears.
         s->options = kRelationIndexedTerms | kRelationUnindexedTerms | kRelationNumbers |
                      kRelationRecalculate | kRelationBlankMatches;
         s->conditions[0].fuzziness = 2;
         s->conditions[0].fuzzSkip = 4;
       },
       "IncludeRelational \"\",\"\",\"\",qvxRelationalUseAllTermsOR+"
       "qvxRelationalUseNumbersOnly+qvxRelationalMatch,2,4\n"},
      {"relational, AND, end of range", kVerbSelect, kSearchRelational,
       [](SearchSpec* s) {
         s->conditions[0].flags = kConditionRelational;
         s->conditions[0].field = 2;
         s->options =
             kRelationAllTerms | kRelationRangeEnd | kRelationBlankMatches | kRelationRecalculate;
       },
       "SelectRelational \"Date\",\"\",\"\",qvxRelationalUseAllTermsAND+"
       "qvxRelationalEndOfRange\n"},
      {"field data with options", kVerbSelect, kSearchData,
       [](SearchSpec* s) {
         // The unique flag has another meaning by kind: here it is written as matching the whole
         // field, for index terms as unique terms.
         s->conditions[0].flags =
             kConditionFieldData | kConditionUnique | kConditionMatchCase | kConditionMatchAccents;
         s->conditions[0].field = kConditionEveryField;
         // The 0xFF byte ends the text, so "junk" must not show up in the statement. The single
         // byte 0xE9 before it comes out as the two UTF-8 bytes C3 A9.
         std::memcpy(s->conditions[0].low(), "Caf\xE9\xFFjunk", 10);
       },
       "SelectData \"***\",\"Caf\xC3\xA9\",qvxDataMatchWholeField+qvxDataMatchCase+"
       "qvxDataMatchAccents\n"},
      {"field data of a unicode database", kVerbExclude, kSearchData,
       [](SearchSpec* s) {
         s->conditions[0].flags = kConditionFieldData | kConditionMatchCase |
                                  kConditionMatchPunctuation | kConditionMatchAccents;
         s->conditions[0].field = 3;
         // The length counts UTF-16 units: the Greek letter is one of the five here and becomes
         // two bytes in the UTF-8 statement.
         SearchSpec::setDataText(true, u"\u03a9mega", 5, s);
       },
       "ExcludeData \"Author\",\"\xCE\xA9mega\",qvxDataMatchCase+qvxDataMatchPunctuation+"
       "qvxDataMatchAccents\n"},
      {"another window", kVerbSelectAlso, kSearchFromWindow,
       [](SearchSpec* s) { s->conditions[0].flags = kConditionFromWindow; },
       "SelectAlsoFromWindow \"\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SearchSpec spec;
    row.make(&spec);
    auto* command = new SearchCommand();
    ASSERT_TRUE(command->setVerb(row.verb, row.kind, spec));
    // The format alone is enough, as it supplies the field names; recording reads neither database
    // nor records.
    command->setWindowObjects(nullptr, &format, nullptr);
    SearchStatementRecorder recorder;
    command->recordMacro(&recorder);
    EXPECT_EQ(recorder.statement, row.statement);
    command->Release();
  }
}

TEST(SearchMacroText, NothingIsRecordedForTheFreshSelectionOrWhileNotRecording) {
  SearchSpec spec;
  spec.conditions[0].flags = kConditionTags;
  // Each pair fails for one reason only: the first recorder is recording but the verb has no
  // statement, the second has a verb that would write one but the recorder is off.
  for (const auto& [verb, recording] :
       {std::pair{kVerbFreshSelection, true}, std::pair{kVerbSelect, false}}) {
    auto* command = new SearchCommand();
    command->setVerb(verb, kSearchTagged, spec);
    SearchStatementRecorder recorder;
    recorder.recording = recording;
    command->recordMacro(&recorder);
    EXPECT_EQ(recorder.statement, "");
    command->Release();
  }
}

}  // namespace
}  // namespace norvane::selection
