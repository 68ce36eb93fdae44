/*
 * Runs the field validation rules from stored validators to a refused or accepted save. The tests
 * build a format file in memory, let a RecordValidator make its rules from it, then act as the
 * user: set a field's text, report the change, check the field or save. A fake host holds the
 * texts and records beeps, rewritten cells and requests to show the window, so results are read
 * from both the rules and the host. Later tests put the real validation window, a term index with
 * fixed answers and a running engine around the same rules.
 */
#include "Client/Program/Source/windows/RecordValidator.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Client/Program/Source/windows/DatabaseTermLookups.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/Picklists.h"
#include "Client/Program/Source/windows/ValidationWindow.h"
#include "Engine/storage/shared/BlobTestBytes.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using namespace blob_test;

// Option bits for the validators below. This one sets no bit, so it equals the plain 0 that other
// tests pass, while kIndexedTerms is one of the two bits in kEveryTerm.
constexpr std::uint16_t kAllTerms = 0x00;
constexpr std::uint16_t kIndexedTerms = 0x04;
constexpr std::uint16_t kEveryTerm = 0x0C;
// A failing rule with this option is an error instead of a warning: accepting warnings does not
// get a save past it, and the window's Save button is disabled.
constexpr std::uint16_t kNoOverride = 0x10;
// For number lists: "1,5" is then refused as badly grouped, where a list without the option reads
// it as 15.
constexpr std::uint16_t kStrict = 0x02;

// One validator as formatFileWith stores it. The field counts from 0 into the names Notes, Title,
// Price and Code, so field 1 is Title, the name the index lookups are later asked for.
struct Validator {
  std::uint16_t kind;
  int field;
  std::uint16_t options;
  std::string data;
};

// A format file is given up through release and not deleted, so this deleter lets a unique_ptr
// drop the test's reference on every way out of a scope.
struct FileReleaser {
  void operator()(formats::FormatFile* file) const { formats::FormatFile::release(file); }
};
using FileRef = std::unique_ptr<formats::FormatFile, FileReleaser>;

// A format file of four plain fields (0 to 3) with these validators.
FileRef formatFileWith(const std::vector<Validator>& validators,
                       std::uint8_t field3Attributes = 0x80) {
  // The length is passed because the names are divided by null characters: 6 + 6 + 6 + 5 = 23.
  // Without it the string would end after "Notes". A changed name needs a new count.
  const std::string names{"Notes\0Title\0Price\0Code\0", 23};
  const Bytes attributes = {0x80, 0x80, 0x80, field3Attributes};
  Bytes records;
  // The records follow one another with no padding, and the length before the data tells where the
  // next one starts. A words validator with "red" takes 2 + 2 + 2 + 1 + 4 + 3 = 14 bytes, and its
  // flag byte is 1 because it has data.
  for (const Validator& v : validators) {
    records = cat({records,
                   le16(v.kind),
                   le16(v.field),
                   le16(v.options),
                   {static_cast<std::uint8_t>(v.data.empty() ? 0 : 1)},
                   le32(static_cast<std::uint32_t>(v.data.size())),
                   Bytes(v.data.begin(), v.data.end())});
  }
  Bytes blob =
      item('e', cat({le16(-1), le16(0x21), le16(int(attributes.size())), le16(int(names.size())),
                     attributes, Bytes(names.begin(), names.end())}));
  // With no validators the 'V' item is left out altogether, not written empty.
  if (!validators.empty()) blob = cat({blob, item('V', records)});
  FileRef file(formats::FormatFile::create());
  // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
  // the file.
  EXPECT_EQ(formats::ReadFormatFileBlob(blob.data(), blob.size(), file.get()), kStatusOk);
  file->selectTermRules();
  return file;
}

// Cells of words separated by separator cells; a word written "_word" is
// not indexed.
std::vector<TextCell> termCells(const std::vector<std::string>& words) {
  std::vector<TextCell> cells;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Worked on as a copy, because the leading underscore is only a sign to this helper and must
    // not become a cell.
    std::string word = words[i];
    const bool indexed = word.empty() || word[0] != '_';
    if (!indexed) word.erase(0, 1);
    const std::uint8_t mark = indexed ? cell_marks::kMarked : cell_marks::kNotMarked;
    // The separator goes in front of a word and takes that word's state: character 2 before an
    // indexed word, 3 before one that is not. {"x", "_pear"} gives x, 3, p, e, a, r, the last five
    // not marked. An empty last word adds just its separator, so {"abc", "def", ""} is 8 cells.
    if (i > 0) cells.push_back(MakeCell(indexed ? 2 : 3, mark));
    for (char c : word) cells.push_back(MakeCell(static_cast<std::uint8_t>(c), mark));
  }
  return cells;
}

// Stands in for the edit window. It owns one text per field, answers the validator's questions
// from plain members a test can set, and only records what it is asked to do. Showing the
// validation window just counts the request, so window tests call show() themselves.
class TestHost final : public ValidationHost {
 public:
  ~TestHost() override {
    // The map holds bare pointers from create, so the reference each one stands for has to be
    // given back here.
    for (auto& [field, text] : texts) text->release();
  }
  void setText(int field, const std::vector<std::string>& words) {
    // A reference to the map's slot: the first use of a field adds a null pointer, and the new
    // text below is stored through it. Setting a text does not tell the validator, so a test must
    // call fieldChanged itself when the change should count.
    AttributedText*& text = texts[field];
    if (text == nullptr) text = AttributedText::create(0);
    const std::vector<TextCell> cells = termCells(words);
    text->setCells(cells.data(), static_cast<std::int32_t>(cells.size()));
  }
  int currentField() override { return current; }
  bool textEndFits(int field, std::int32_t cells) override {
    (void)field;
    return cells <= visibleCells;
  }
  // The field's text as the rules left it, separators written as blanks.
  std::string textOf(int field) {
    // Looked up through fieldText, which leaves the map as it is. A field never given a text reads
    // as an empty string.
    AttributedText* text = fieldText(field);
    std::string out;
    for (std::int32_t i = 0; text != nullptr && i < text->length(); ++i) {
      const std::uint8_t c = CellChar(text->cells()[i]);
      out += IsSeparatorChar(c) ? ' ' : static_cast<char>(c);
    }
    return out;
  }
  AttributedText* fieldText(int field) override {
    // find and not the index operator, which would add a null text for every field merely asked
    // about.
    auto found = texts.find(field);
    return found != texts.end() ? found->second : nullptr;
  }
  void takeFieldText(int field, const TextCell* cells, std::int32_t count) override {
    // Kept apart from the text, so a test can tell that a rule rewrote the field and look at the
    // marks of single cells, which textOf does not show.
    taken[field] = std::vector<TextCell>(cells, cells + count);
    AttributedText* text = fieldText(field);
    if (text != nullptr) text->setCells(cells, count);
    // The edit window reports every change of a field's text.
    if (changes != nullptr) changes->fieldChanged(field);
  }
  void beep(std::uint32_t kind) override { beeps.push_back(kind); }
  bool insertAtCaret(std::u16string_view value) override {
    inserted.emplace_back(value);
    return true;
  }
  void showValidationWindow(bool saveEnabled) override {
    ++shown;
    saveButton = saveEnabled;
  }

  std::map<int, AttributedText*> texts;
  std::map<int, std::vector<TextCell>> taken;
  std::vector<std::uint32_t> beeps;
  std::vector<std::u16string> inserted;
  RecordValidator* changes = nullptr;
  int current = -1;
  // Wide enough that no text here runs out of its rectangle until a test lowers it.
  std::int32_t visibleCells = 1000;
  int shown = 0;
  bool saveButton = false;
};

// Shared setup for one validator on one fake host. start may be called again within a test to go
// on with another set of validators.
class RecordValidatorTest : public ::testing::Test {
 protected:
  void start(const std::vector<Validator>& validators) {
    // The file is kept in the fixture so that it outlives this call, as the rules are used long
    // after build.
    file_ = formatFileWith(validators);
    validator_.setHost(&host_);
    ASSERT_EQ(validator_.build(file_.get()), 1);
    validator_.clearOverrides();
    // True starts a new record, in which the rules are due at once. Tests of an existing record
    // call resetAll(false) afterwards, which leaves them waiting for a change.
    validator_.resetAll(true);
  }
  // The field's text set and checked; its first rule's result.
  int check(int field, const std::vector<std::string>& words) {
    host_.setText(field, words);
    // Both steps are needed: the change makes the field's rules due, and checkField then runs
    // them. In an existing record, checkField alone would leave the earlier result standing.
    validator_.fieldChanged(field);
    validator_.checkField(field);
    FieldValidationEntry* entry = validator_.entry(field);
    // The value -1 means that the field has no rules, so it cannot be mistaken for a pass.
    return entry != nullptr && !entry->rules.empty() ? entry->rules[0]->result() : -1;
  }

  // Members are destroyed in reverse order, so the validator goes first, while the host and the
  // format file it was given still exist. Keep it last.
  FileRef file_;
  TestHost host_;
  RecordValidator validator_;
};

// Kind 20 is not known to the validator and gives field 1 no entry at all. The three known kinds
// on field 2 do become rules, yet they are never listed, never fail and never hold up a save.
TEST_F(RecordValidatorTest, OnlyFieldsWithValidatorsHaveEntriesAndInertKindsNeverFail) {
  start({{kValidateSpelling, 2, 0, ""},
         {kValidateThesaurus, 2, 0, ""},
         {kValidateAutoNumber, 2, 0, ""},
         {20, 1, 0, "a later version's kind"}});
  EXPECT_EQ(validator_.entry(1), nullptr);
  EXPECT_EQ(validator_.entry(0), nullptr);
  FieldValidationEntry* entry = validator_.entry(2);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->rules.size(), 3u);
  check(2, {"anything", "at", "all"});
  for (ValidationRule* rule : entry->rules) {
    EXPECT_EQ(rule->listed(), 0);
    EXPECT_EQ(rule->result(), kRulePassed);
  }
  EXPECT_EQ(validator_.checkBeforeSave(0, false), S_OK);
  EXPECT_TRUE(host_.beeps.empty());
}

TEST_F(RecordValidatorTest, ProtectedPictureAndObjectFieldsAreNotValidated) {
  // The two values add 0x40 and 0x20 to the 0x80 of a plain field, and either bit is enough to
  // drop the words validator while build still returns 1.
  for (const std::uint8_t attributes : {0xC0, 0xA0}) {
    FileRef file = formatFileWith({{kValidateWords, 3, 0, "red"}}, attributes);
    RecordValidator validator;
    ASSERT_EQ(validator.build(file.get()), 1);
    // Cast to int, because a stream would write an 8-bit value as a character.
    EXPECT_FALSE(validator.hasEntries()) << int(attributes);
  }
}

// Two word lists on one field become a single rule, the term check group, which passes a term if a
// list that applies to it holds it. Indexed "plum" passes through the second list, but "_plum" is
// not indexed, so that list does not count and the first one lacks it.
TEST_F(RecordValidatorTest, AnAllTermsListJoinsAnIndexedTermsList) {
  start({{kValidateWords, 1, kAllTerms, "apple pear"}, {kValidateWords, 1, kIndexedTerms, "plum"}});
  FieldValidationEntry* entry = validator_.entry(1);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->rules.size(), 1u);
  EXPECT_EQ(entry->rules[0]->kind(), kTermCheckGroupKind);
  EXPECT_TRUE(entry->hasPicklist);
  const struct {
    const char* edge;
    std::vector<std::string> words;
    int result;
  } cases[] = {
      {"an indexed word of the indexed list", {"plum"}, kRulePassed},
      {"an indexed word of the all-terms list", {"apple"}, kRulePassed},
      {"an unindexed word of the all-terms list", {"x", "_pear"}, kRuleWarning},
      {"an unindexed word only the indexed list has", {"apple", "_plum"}, kRuleWarning},
      {"an indexed word no list has", {"fig"}, kRuleWarning},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(1, c.words), c.result) << c.edge;
  }
  // The failing member is the cell of the term that failed.
  check(1, {"apple", "_plum"});
  EXPECT_EQ(entry->rules[0]->failingRow(), 0);
  EXPECT_EQ(entry->rules[0]->failingColumn(), 0);
  EXPECT_EQ(entry->rules[0]->shortText(), u"Check individual terms");
}

// A disallowed type wins over a list that would accept the value: 5 lies within 1:100 and still
// fails. "_500" shows that terms outside the index are covered as well.
TEST_F(RecordValidatorTest, DisallowingNumbersForEveryTermFailsEveryNumber) {
  start({{kValidateNumbers, 1, kAllTerms, "1:100"},
         {kValidateDisallowTypes, 1, static_cast<std::uint16_t>(0x40 | kEveryTerm), ""}});
  EXPECT_EQ(check(1, {"5"}), kRuleWarning);
  EXPECT_EQ(check(1, {"_500"}), kRuleWarning);
  EXPECT_EQ(check(1, {"words", "only"}), kRulePassed);
  // The last check passed, and a passing check leaves no failing cell behind from the ones before
  // it.
  EXPECT_EQ(validator_.entry(1)->rules[0]->failingRow(), -1);
  // With option 2 only well-formed numbers fail.
  start({{kValidateDisallowTypes, 1, static_cast<std::uint16_t>(0x42 | kEveryTerm), ""}});
  // "12kg" is not a well-formed number, so it passes here, while "1,500" is one and fails with its
  // cell at row 1, column 2.
  EXPECT_EQ(check(1, {"12kg"}), kRulePassed);
  EXPECT_EQ(check(1, {"1,500"}), kRuleWarning);
  EXPECT_EQ(validator_.entry(1)->rules[0]->failingRow(), 1);
  EXPECT_EQ(validator_.entry(1)->rules[0]->failingColumn(), 2);
}

// Both lists hold just 15, so the two fields differ only in the strict option. The second check
// shows that strictness does not refuse the listed number itself.
TEST_F(RecordValidatorTest, StrictNumbersRejectAMalformedGroup) {
  start({{kValidateNumbers, 1, kStrict, "15"}, {kValidateNumbers, 2, 0, "15"}});
  EXPECT_EQ(check(1, {"1,5"}), kRuleWarning);
  EXPECT_EQ(check(1, {"15"}), kRulePassed);
  EXPECT_EQ(check(2, {"1,5"}), kRulePassed) << "read as 15";
}

TEST_F(RecordValidatorTest, AnExistingRecordsRulesWaitUntilTheFieldChanges) {
  start({{kValidateWords, 1, kAllTerms, "red"}});
  host_.setText(1, {"blue"});
  // After this nothing is due although "blue" is not in the list, so a record that was stored with
  // bad values does not complain merely by being opened.
  validator_.resetAll(false);
  validator_.checkField(1);
  EXPECT_EQ(validator_.entry(1)->rules[0]->result(), kRulePassed) << "not due";
  validator_.fieldChanged(1);
  EXPECT_EQ(validator_.checkField(1), kRuleWarning);
  EXPECT_EQ(validator_.entry(1)->rules[0]->result(), kRuleWarning);
  EXPECT_EQ(validator_.checkField(2), kRulePassed) << "a field without rules";
  ASSERT_EQ(host_.beeps.size(), 1u);
  // A warning found while editing beeps with the exclamation sound, and the failing rule becomes
  // the selected one. The save test below expects the question sound for the same kind of failure.
  EXPECT_EQ(host_.beeps[0], kMbIconExclamation);
  EXPECT_EQ(validator_.selectedRule(), validator_.entry(1)->rules[0]);
  // No second beep until the failure is gone.
  validator_.fieldChanged(1);
  validator_.checkField(1);
  EXPECT_EQ(host_.beeps.size(), 1u);
}

// Follows one warning through four saves: refused, accepted once, refused again, then passed
// because its rule is overridden. No fieldChanged is needed, since start leaves the rules due.
TEST_F(RecordValidatorTest, WarningsStopAnInteractiveSaveButNotOneThatAcceptsThem) {
  start({{kValidateWords, 1, kAllTerms, "red"}});
  host_.setText(1, {"blue"});
  host_.current = 1;
  EXPECT_EQ(validator_.checkBeforeSave(7, false), kHresultValidationFailed);
  ASSERT_FALSE(host_.beeps.empty());
  EXPECT_EQ(host_.beeps.back(), kMbIconQuestion);
  EXPECT_EQ(host_.beeps.size(), 1u) << "one beep for the save";
  EXPECT_EQ(host_.shown, 1);
  EXPECT_TRUE(host_.saveButton);
  // The number given to the refused save is kept, so the same save can be asked for again later.
  EXPECT_EQ(validator_.saveCommand(), 7);

  validator_.setAcceptWarnings(true);
  EXPECT_EQ(validator_.checkBeforeSave(7, false), S_OK);
  // Accepting warnings holds for one save only.
  EXPECT_EQ(validator_.checkBeforeSave(7, false), kHresultValidationFailed);

  // An overridden warning passes.
  validator_.entry(1)->rules[0]->setOverride(true);
  EXPECT_EQ(validator_.checkBeforeSave(7, false), S_OK);
  validator_.setSaveAnyway(false);
}

// The rule has the no-override option, so accepting warnings changes nothing and the Save button
// is off. Only setSaveAnyway lets the record through, with the failure still there.
TEST_F(RecordValidatorTest, AnErrorStopsEverySave) {
  start({{kValidateWords, 1, kNoOverride, "red"}});
  host_.setText(1, {"blue"});
  host_.current = 1;
  validator_.setAcceptWarnings(true);
  EXPECT_EQ(validator_.checkBeforeSave(0, false), kHresultValidationFailed);
  EXPECT_EQ(host_.beeps.back(), kMbIconExclamation);
  EXPECT_FALSE(host_.saveButton);
  validator_.setSaveAnyway(true);
  EXPECT_EQ(validator_.checkBeforeSave(0, false), S_OK);
}

TEST_F(RecordValidatorTest, IndexListsMarkTheirTermsAndTheEditWindowTakesTheText) {
  // "Index" with option 8: listed terms indexed, the others not.
  start({{kValidateIndex, 1, 0x08, "keep"}});
  check(1, {"_keep", "drop"});
  ASSERT_EQ(host_.taken.count(1), 1u);
  // The count was asserted first, so the index operator finds the stored cells and does not add an
  // empty entry.
  const std::vector<TextCell>& cells = host_.taken[1];
  // Four cells for "keep", one separator and four for "drop". The input had them the other way
  // round, "keep" unmarked and "drop" marked, so both marks and the separator, 2 before, have been
  // turned over.
  ASSERT_EQ(cells.size(), 9u);
  EXPECT_EQ(CellAttribute(cells[0]) & 3, cell_marks::kMarked);
  EXPECT_EQ(CellChar(cells[4]), 3);
  EXPECT_EQ(CellAttribute(cells[5]) & 3, cell_marks::kNotMarked);
  EXPECT_EQ(validator_.worstResult(), kRulePassed);
}

TEST_F(RecordValidatorTest, ChangesTheRulesMakeAreCountedAndCaughtUpOnAtTheSave) {
  start({{kValidateUnindex, 1, 0, "the"}, {kValidateWords, 1, kIndexedTerms, "cat"}});
  // From here a rewrite by a rule comes back to the validator as a change of the field, as it
  // would from the edit window.
  host_.changes = &validator_;
  FieldValidationEntry* entry = validator_.entry(1);
  ASSERT_EQ(entry->rules.size(), 2u);
  // The group stands first in the list although "Unindex" was given first and runs first, so a
  // rule's place in rules does not tell when it runs.
  ValidationRule* group = entry->rules[0];
  // "Unindex" runs before the group: "the" is no longer an indexed term.
  EXPECT_EQ(check(1, {"the", "cat"}), kRulePassed);
  // The rewrite of "the" came in while the check was running. It is counted instead of making the
  // rules due again, which would have the field recheck itself because of its own work. The save
  // then runs the rules once more and sets the count to 0.
  EXPECT_EQ(entry->changesWhileNested, 1);
  EXPECT_EQ(group->flags() & kRuleNeedsCheck, 0u) << "its own change does not make it due";
  host_.current = -1;
  EXPECT_EQ(validator_.checkBeforeSave(0, false), S_OK);
  EXPECT_EQ(entry->changesWhileNested, 0);
  EXPECT_NE(group->flags() & kRuleChecked, 0u) << "run again at the save";
}

// Building again for the same file keeps the very same entry object, so pointers to it stay good
// and its state is not lost. Another file replaces the entries: field 1 has none afterwards and
// field 2 has one.
TEST_F(RecordValidatorTest, BuildKeepsItsEntriesUntilTheFileChanges) {
  start({{kValidateWords, 1, kAllTerms, "red"}});
  FieldValidationEntry* entry = validator_.entry(1);
  EXPECT_EQ(validator_.build(file_.get()), 1);
  EXPECT_EQ(validator_.entry(1), entry);
  FileRef other = formatFileWith({{kValidateWords, 2, kAllTerms, "red"}});
  EXPECT_EQ(validator_.build(other.get()), 1);
  EXPECT_EQ(validator_.entry(1), nullptr);
  EXPECT_NE(validator_.entry(2), nullptr);
}

TEST_F(RecordValidatorTest, ADefaultTextTypesOnlyIntoAnEmptyUnchangedFieldUnlessItOvertypes) {
  // The machine name is shared by the whole process, so it is saved here and set back at the end
  // of the test.
  const std::string before = GetMachineName();
  SetMachineName(kDefaultMachineName);
  // {*Id} takes the user's short name, then the machine name, then "UnknownID" if the machine name
  // is the default one. The three are seen in turn below as UnknownID, desk-7 and ann. {*Other}
  // disappears, and a brace that is never closed stays as text.
  start({{kValidateDefaultEntry, 1, 0, "by {*Id}{*Other} {unclosed"},
         {kValidateDefaultEntry, 2, 0x01, "%NORVANE_SECRET%{*LongID}"},
         {kValidateWords, 1, 0, "by"}});
  validator_.setUserNames("", "Ann Long");
  host_.setText(1, {});
  // checkField is called directly, without the fieldChanged that check() would add, because an
  // empty field that counts as changed is one the user emptied and gets no default text.
  validator_.checkField(1);
  EXPECT_EQ(host_.textOf(1), "by UnknownID {unclosed");
  EXPECT_EQ(validator_.entry(1)->rules[0]->result(), kRuleWarning)
      << "the field's other rules run over the typed text";
  EXPECT_EQ(check(1, {"own", "words"}), kRuleWarning);
  EXPECT_EQ(host_.textOf(1), "own words") << "a field with text keeps it";
  validator_.resetAll(false);
  host_.setText(1, {});
  validator_.fieldChanged(1);
  validator_.checkField(1);
  EXPECT_EQ(host_.textOf(1), "") << "the user emptied it in this record";
  // Option 1 overtypes; a variable outside the safe names stays as written.
  check(2, {"typed"});
  EXPECT_EQ(host_.textOf(2), "%NORVANE_SECRET%Ann Long");

  SetMachineName("desk-7");
  // A second validator on the same file and host starts with no user names, so the short name is
  // missing and the new machine name is used.
  RecordValidator named;
  named.setHost(&host_);
  ASSERT_EQ(named.build(file_.get()), 1);
  named.resetAll(true);
  host_.setText(1, {});
  named.checkField(1);
  EXPECT_EQ(host_.textOf(1), "by desk-7 {unclosed");
  named.setUserNames("ann", "Ann Long");
  named.setRecord(nullptr);  // the next record
  named.resetAll(true);
  host_.setText(1, {});
  named.checkField(1);
  EXPECT_EQ(host_.textOf(1), "by ann {unclosed");
  SetMachineName(before.c_str());
}

TEST_F(RecordValidatorTest, CaseAndDateLayoutRulesRewriteTheFieldAndPass) {
  // Option 0x0C capitalises the first word and a word after a full stop. "this" is raised because
  // "e.g." ends in one, "e.g." itself follows "next" and stays, and so does "two" after "one!".
  // With 0x00 only the first word of the text is raised.
  start({{kValidateChangeCase, 1, 0x0C, ""},
         {kValidateChangeCase, 2, 0x00, ""},
         {kValidateReformatDate, 3, 0x42, std::string("\x9e\x07", 2)},
         {kValidateReformatDate, 0, 0x42, ""}});
  EXPECT_EQ(check(1, {"end.", "next", "e.g.", "this", "one!", "two"}), kRulePassed);
  EXPECT_EQ(host_.textOf(1), "End. Next e.g. This one! two");
  check(2, {"end.", "next"});
  EXPECT_EQ(host_.textOf(2), "End. next");
  check(1, {"_end.", "_next"});
  EXPECT_EQ(CellAttribute(host_.taken[1][4]) & 3, cell_marks::kNotMarked)
      << "the words keep their index state";
  // A two-digit year is completed from the validator's two data bytes: 49 becomes 2049 and 50
  // becomes 1950, while a year with four digits is left alone. Field 0 has no such data, and there
  // 99 becomes 2099.
  EXPECT_EQ(check(3, {"1/2/49", "on", "1/2/50", "1/2/1849"}), kRulePassed);
  EXPECT_EQ(host_.textOf(3), "1/2/2049 on 1/2/1950 1/2/1849");
  check(0, {"1/2/99"});
  EXPECT_EQ(host_.textOf(0), "1/2/2099") << "no century stored";
}

// Covers three limits: the visible rectangle, a range of characters and a range of terms. Unlike
// the rewriting rules, these leave the text as it is and just report.
TEST_F(RecordValidatorTest, FieldLengthAndTermCountRulesCheckWhileTyping) {
  start({{kValidateFieldLength, 1, 0x01, ""},
         {kValidateFieldLength, 2, 0, "2:5"},
         {kValidateCountTerms, 3, 0x60, "1:2"},
         {kValidateCountTerms, 0, 0x40, "not a range"}});
  // "abc def" is exactly 7 cells and fits. "abc defg" is 8 and fails, yet "abc def" with a
  // separator after it is 8 as well and passes.
  host_.visibleCells = 7;
  EXPECT_EQ(check(1, {"abc", "def"}), kRulePassed) << "the last character is visible";
  EXPECT_EQ(check(1, {"abc", "def", ""}), kRulePassed) << "a trailing separator does not count";
  EXPECT_EQ(check(1, {"abc", "defg"}), kRuleWarning) << "typed past the rectangle";
  // The range includes both ends and counts the separator: "ab" is 2 and passes, "a" is 1 and
  // fails, "ab cde" is 6 and fails.
  EXPECT_EQ(check(2, {"ab"}), kRulePassed);
  EXPECT_EQ(check(2, {"a"}), kRuleWarning);
  EXPECT_EQ(check(2, {"ab", "cde"}), kRuleWarning);
  EXPECT_EQ(check(3, {"one", "2"}), kRulePassed);
  EXPECT_EQ(check(3, {"one", "2", "1/2/2020"}), kRulePassed) << "dates are not counted";
  EXPECT_EQ(check(3, {"one", "2", "three"}), kRuleWarning);
  EXPECT_EQ(validator_.entry(3)->rules[0]->checkWhileTyping(), 1);
  // A range that cannot be read fails, listed with its text.
  EXPECT_EQ(check(0, {"5"}), kRuleWarning);
  EXPECT_EQ(validator_.entry(0)->rules[0]->listed(), 1);
  EXPECT_FALSE(validator_.entry(0)->rules[0]->longText().empty());
}

// The menu's items as "text" (a separator "-", a picklist item "text*").
std::vector<std::u16string> menuTexts(MenuHandle menu) {
  std::vector<std::u16string> out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    // The mask names what is to be filled in. The type tells a separator apart, and the id tells a
    // picklist item from the menu's own commands, since picklist ids start at
    // kPicklistCommandBase.
    MenuItemInfo info;
    info.mask = kMiimString | kMiimFType | kMiimId;
    GetMenuItemInfoW(menu, static_cast<std::uint32_t>(i), true, &info);
    std::u16string text = (info.type & kMftSeparator) != 0 ? u"-" : info.text;
    if (info.id >= kPicklistCommandBase) text += u'*';
    out.push_back(text);
  }
  return out;
}

TEST_F(RecordValidatorTest, PicklistsOfferThePlainItemsOfAFieldsLists) {
  ui_test::EnsureUiThread();
  // Field 2 mixes plain items with entries that cannot be offered: database references, the range
  // 1:9 and the pattern p*. The byte order marks, one in mid-text, must vanish from N and W. Those
  // letters may follow the hex escapes directly because they are not hex digits; a letter from A
  // to F would be read as part of the escape.
  start({{kValidateWords, 1, 0, "alpha beta gamma delta epsilon"},
         {kValidateWords, 2, 0,
          "\xEF\xBB\xBFN=North S @other.fil title @cards {x} {y 1:9 p* \xEF\xBB\xBFW n S=South"},
         {kValidateUnindex, 2, 0, "never"},
         {kValidateWords, 3, 0x2000, "title other"}});
  const std::vector<PicklistItem> words = CollectPicklistItems(validator_.entry(1));
  ASSERT_EQ(words.size(), 5u);
  MenuHandle menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString, 201, u"&Copy");
  AppendMenuW(menu, kMfString, kCommandPickList, u"Pic&k...");
  // At most two of the five words are taken. They go in front of "Pic&k...", with a separator
  // between, so the items that were above it keep their places.
  const std::vector<std::u16string> inserted = InsertPicklistMenuItems(menu, words, 2, 0);
  EXPECT_EQ(inserted, (std::vector<std::u16string>{u"alpha", u"beta"}));
  EXPECT_EQ(menuTexts(menu),
            (std::vector<std::u16string>{u"&Copy", u"alpha*", u"beta*", u"-", u"Pic&k..."}));
  DestroyMenu(menu);

  const std::vector<PicklistItem> compass = CollectPicklistItems(validator_.entry(2));
  std::vector<std::u16string> values;
  for (const PicklistItem& item : compass) values.push_back(item.value);
  // "{y" has no closing brace and counts as a plain value. Repeats are kept at this stage, and
  // each later use removes its own.
  EXPECT_EQ(values, (std::vector<std::u16string>{u"N", u"S", u"{y", u"W", u"n", u"S"}));
  EXPECT_EQ(compass[0].description, u"North");
  // The drop-down compares values without regard to case, so "n" goes as a repeat of "N", and the
  // second "S" goes too.
  EXPECT_EQ(PicklistDropDownValues(compass),
            (std::vector<std::u16string>{u"N", u"S", u"{y", u"W"}));
  menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString, kCommandPickList, u"Pic&k...");
  // Six are allowed but five appear. "n" stays, because the first item's whole text is "N" with
  // its description, and the second "S" is dropped, because an item reading just "S" is already
  // there.
  InsertPicklistMenuItems(menu, compass, 6, 0);
  EXPECT_EQ(menuTexts(menu), (std::vector<std::u16string>{u"N\bNorth*", u"S*", u"{y*", u"W*", u"n*",
                                                          u"-", u"Pic&k..."}))
      << "a value equal to an item's whole text is not listed again";
  DestroyMenu(menu);
  // A disabled "Pic&k..." takes none; a database list has no items.
  menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString | kMfGrayed, kCommandPickList, u"Pic&k...");
  EXPECT_TRUE(InsertPicklistMenuItems(menu, compass, 6, 0).empty());
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  DestroyMenu(menu);
  EXPECT_TRUE(CollectPicklistItems(validator_.entry(3)).empty());
  EXPECT_FALSE(validator_.hasPicklist(3));

  // The edit window's menu takes "Pick List Menu Items" of them; choosing
  // one types its value, the description left out.
  const std::int32_t setting = GetPickListMenuItems();
  SetPickListMenuItems(2);
  menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString, kCommandPickList, u"Pic&k...");
  ASSERT_NE(PicklistCheckMark(), 0u) << "the program's check-mark bitmap";
  EXPECT_EQ(validator_.addPicklistMenuItems(menu, 2, PicklistCheckMark()), 2);
  SetPickListMenuItems(setting);
  // Two items, the separator and "Pic&k..." itself.
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetMenuItemBitmap(menu, kPicklistCommandBase + 1, kMfByCommand, false),
            PicklistCheckMark());
  DestroyMenu(menu);
  // The menu is gone by now, so the validator has to remember which values it offered. Two were,
  // so the third number is refused, as is 201, which lies outside the picklist range.
  EXPECT_TRUE(validator_.runPicklistCommand(kPicklistCommandBase));
  EXPECT_TRUE(validator_.runPicklistCommand(kPicklistCommandBase + 1));
  EXPECT_FALSE(validator_.runPicklistCommand(kPicklistCommandBase + 2));
  EXPECT_FALSE(validator_.runPicklistCommand(201));
  EXPECT_EQ(host_.inserted, (std::vector<std::u16string>{u"N", u"S"}));
}

// The colour moves from the first one given at count 1 to the second at count 7 in six equal
// steps. Count 4 is three steps of six, so 0xC0 falls by half to 0x60 in each channel. Counts
// below 1 or above 7 stay at the ends.
TEST(ValidationWindowParts, StateIconsAndTheFadeOfEndOfField) {
  EXPECT_EQ(EndOfFieldColour(0, 0x00FFFFFF, 0x00000000), 0x00FFFFFFu);
  EXPECT_EQ(EndOfFieldColour(1, 0x00FFFFFF, 0x00000000), 0x00FFFFFFu);
  EXPECT_EQ(EndOfFieldColour(4, 0x00C0C0C0, 0x00000000), 0x00606060u);
  EXPECT_EQ(EndOfFieldColour(7, 0x00C0C0C0, 0x00102030), 0x00102030u);
  EXPECT_EQ(EndOfFieldColour(9, 0x00C0C0C0, 0x00102030), 0x00102030u);
}

TEST_F(RecordValidatorTest, EveryListedRuleIsARowWithTheIconOfItsState) {
  start({{kValidateWords, 1, 0, "red"},
         {kValidateDefaultEntry, 1, 0, "red"},
         {kValidateCountTerms, 2, 0x20, "1:2"}});
  const std::vector<ValidationRow> rows = ValidationRows(validator_);
  ASSERT_EQ(rows.size(), 2u) << "default text is not listed";
  // High word 0, low word 1: the row carries its data packed into a single number, as a list box
  // item holds just one.
  EXPECT_EQ(rows[1].itemData(), 0u * 65536u + 1u);
  // A rule that is not listed has position -1 and uses up no row, so the term count rule of field
  // 2 is at 1 and not 2.
  EXPECT_EQ(validator_.entry(1)->rules[1]->listPosition(), -1);
  EXPECT_EQ(validator_.entry(2)->rules[0]->listPosition(), 1);
  ValidationRule* words = validator_.entry(1)->rules[0];
  EXPECT_EQ(ValidationStateIcon(*words), kIconRuleUnchecked);
  EXPECT_FALSE(CheckAllEnabled(validator_)) << "every rule is due";
  check(1, {"blue"});
  EXPECT_EQ(ValidationStateIcon(*words), kIconRuleWarning);
  // The override changes the icon without another check, while the result behind it is still the
  // warning.
  words->setOverride(true);
  EXPECT_EQ(ValidationStateIcon(*words), kIconRuleOverridden);
  words->setOverride(false);
  check(1, {"red"});
  EXPECT_EQ(ValidationStateIcon(*words), kIconRulePassed);
  validator_.resetAll(false);
  // Nothing is due in an existing record that has not been touched, so there is something for
  // Check All to ask for again.
  EXPECT_TRUE(CheckAllEnabled(validator_));
}

// Adds the real window to the validator fixture. The window object is destroyed before the
// validator it points to, because members of a derived class go first. The helpers look controls
// up in the created window, so tests call show() before using them.
class ValidationWindowTest : public RecordValidatorTest {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  bool visible(int id) { return IsWindowVisible(GetDlgItem(window_.window, id)); }
  bool enabled(int id) { return IsWindowEnabled(GetDlgItem(window_.window, id)); }
  // SendMessage returns after the command has been handled, so a test can look at the outcome on
  // its next line.
  void click(int id) { SendMessage(window_.window, kMsgCommand, static_cast<WParam>(id), 0); }

  ValidationWindow window_{&validator_, 0};
};

TEST_F(ValidationWindowTest, SaveRecordSavesPastWarningsButNotPastAnError) {
  start({{kValidateWords, 1, 0, "red"}, {kValidateWords, 2, kNoOverride, "blue"}});
  host_.setText(1, {"green"});
  host_.setText(2, {"blue"});
  EXPECT_EQ(validator_.checkBeforeSave(7, false), kHresultValidationFailed);
  // shownBySave is true after a refused save and is what makes the Save button visible. Whether
  // the button is enabled depends on there being no error.
  ASSERT_TRUE(window_.show(validator_.shownBySave()));
  EXPECT_TRUE(visible(kValidationSave));
  EXPECT_TRUE(enabled(kValidationSave)) << "a warning only";
  EXPECT_EQ(SendDlgItemMessage(window_.window, kValidationRules, kLbGetCount, 0, 0), 2);
  ValidationRule* words = validator_.entry(1)->rules[0];
  EXPECT_EQ(window_.selectedRule(), words);
  EXPECT_EQ(GetDlgItemText(window_.window, kValidationTitle), words->title());
  EXPECT_TRUE(enabled(kValidationOverride));
  EXPECT_FALSE(visible(kValidationOverrideBatch));
  // Read before the click, so the comparison below shows that the accepted save did not ask the
  // host for the window again.
  const int shown = host_.shown;
  click(kValidationSave);
  EXPECT_FALSE(window_.asked());
  EXPECT_EQ(validator_.checkBeforeSave(7, false), S_OK);
  EXPECT_EQ(host_.shown, shown) << "saved without showing the window again";

  // Starts over as an existing record and makes only field 2 due, where the failure is an error.
  validator_.resetAll(false);
  host_.setText(2, {"green"});
  validator_.fieldChanged(2);
  EXPECT_EQ(validator_.checkBeforeSave(7, false), kHresultValidationFailed);
  window_.show(validator_.shownBySave());
  EXPECT_TRUE(visible(kValidationSave));
  EXPECT_FALSE(enabled(kValidationSave)) << "an error";
  // Validate All shows it without the button.
  validator_.markAllForRecheck();
  window_.show(validator_.shownBySave());
  EXPECT_FALSE(visible(kValidationSave));
  click(kValidationClose);
  EXPECT_FALSE(IsWindowVisible(window_.window));
}

TEST_F(ValidationWindowTest, EachRowIsDrawnWithTheIconOfItsRulesState) {
  start({{kValidateWords, 1, 0, "red"}, {kValidateWords, 2, kNoOverride, "blue"}});
  host_.setText(1, {"green"});
  host_.setText(2, {"green"});
  EXPECT_EQ(validator_.checkBeforeSave(7, false), kHresultValidationFailed);
  ASSERT_TRUE(window_.show(validator_.shownBySave()));
  // Showing the window selects a rule, so the selection is cleared first to have both rows drawn
  // in their plain state.
  SendDlgItemMessage(window_.window, kValidationRules, kLbSetCurSel, static_cast<WParam>(-1), 0);
  const WindowHandle list = GetDlgItem(window_.window, kValidationRules);
  const auto height = static_cast<int>(SendMessage(list, kLbGetItemHeight, 0, 0));
  ASSERT_GE(height, GetSystemMetrics(kSmCySmIcon)) << "a row holds its icon";
  QWidget* widget = WidgetOfWindow(list);
  ui_test::Pump();
  // Converted to a format without transparency, so a pixel can be compared for equality with a
  // colour from qRgb.
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The grab includes the list's frame. Half of the difference between the widget's height and its
  // viewport's is the frame's upper edge, and the first row starts below it.
  const int top =
      (widget->height() - qobject_cast<QAbstractScrollArea*>(widget)->viewport()->height()) / 2;
  // The icons' own colours: the warning's amber, the error's red.
  const auto rowHas = [&](int row, QRgb colour) {
    for (int y = top + row * height; y < top + (row + 1) * height; ++y) {
      // Only the left 24 pixels are searched, where the icon is, so the row's text cannot supply
      // the colour.
      for (int x = 0; x < 24 && x < image.width(); ++x) {
        if (image.pixel(x, y) == colour) return true;
      }
    }
    return false;
  };
  const QRgb amber = qRgb(230, 170, 0);
  const QRgb red = qRgb(200, 30, 30);
  EXPECT_TRUE(rowHas(0, amber)) << "the warning's row";
  EXPECT_FALSE(rowHas(0, red));
  EXPECT_TRUE(rowHas(1, red)) << "the error's row";
  EXPECT_FALSE(rowHas(1, amber));
}

TEST_F(ValidationWindowTest, DeactivatedItLetsItsRuleGoAndActivatedAgainItTakesItBack) {
  start({{kValidateWords, 1, 0, "red"}, {kValidateWords, 2, 0, "blue"}});
  host_.setText(1, {"green"});
  host_.setText(2, {"green"});
  EXPECT_EQ(validator_.checkBeforeSave(7, false), kHresultValidationFailed);
  const std::uint32_t helpBefore = CurrentHelpContext();
  ASSERT_TRUE(window_.show(validator_.shownBySave()));
  ui_test::Pump();
  ValidationRule* second = validator_.entry(2)->rules[0];
  // The second rule is chosen on purpose: the first failing one is what a fresh show would select,
  // so coming back to it would not prove that the choice was remembered.
  window_.selectRule(second);
  EXPECT_EQ(CurrentHelpContext(), kValidationDialog) << "its help while it is active";
  const WindowHandle other =
      CreateWindowEx(0, "Static", "", kWsPopup | kWsVisible, 0, 0, 40, 40, 0, 0, nullptr);
  // Taking the focus away is what deactivates the validation window. The pump lets the activation
  // messages arrive before anything is checked.
  SetFocus(other);
  ui_test::Pump();
  EXPECT_EQ(window_.selectedRule(), nullptr);
  EXPECT_EQ(SendDlgItemMessage(window_.window, kValidationRules, kLbGetCurSel, 0, 0), -1);
  EXPECT_EQ(GetDlgItemText(window_.window, kValidationTitle), u"");
  EXPECT_EQ(CurrentHelpContext(), helpBefore);
  SetFocus(window_.window);
  ui_test::Pump();
  EXPECT_EQ(window_.selectedRule(), second) << "the rule chosen before, not the first failing one";
  EXPECT_EQ(GetDlgItemText(window_.window, kValidationTitle), second->title());
  EXPECT_EQ(CurrentHelpContext(), kValidationDialog);
  // Hidden before the other window is destroyed, so that activation does not return to it and set
  // its help context again.
  window_.hide();
  DestroyWindow(other);
  ui_test::Pump();
  EXPECT_EQ(CurrentHelpContext(), helpBefore);
}

TEST_F(ValidationWindowTest, ShiftOverTheWindowWhileAnotherIsActiveMovesItOutOfTheWay) {
  start({{kValidateWords, 1, 0, "red"}});
  check(1, {"green"});
  ASSERT_TRUE(window_.show(false));
  const WindowHandle other =
      CreateWindowEx(0, "Static", "", kWsPopup | kWsVisible, 0, 0, 40, 40, 0, 0, nullptr);
  ASSERT_NE(other, 0u);
  Rect placed;
  ASSERT_TRUE(GetWindowRect(window_.window, &placed));
  // The middle of the window, so the cursor is well inside it before each case.
  const QPoint under(placed.left + placed.width() / 2, placed.top + placed.height() / 2);
  // Answers whether the cursor is over the window. The right and bottom edges lie outside the
  // rectangle. As the cursor is not moved after it is placed, a change from true to false means
  // that the window went away from under it.
  const auto covers = [&] {
    Rect now;
    GetWindowRect(window_.window, &now);
    const Point at = GetCursorPos();
    return at.x >= now.left && at.x < now.right && at.y >= now.top && at.y < now.bottom;
  };
  struct Row {
    const char* name;
    bool shift;
    bool otherActive;
    bool moves;
  } rows[] = {
      {"no Shift", false, true, false},
      {"Shift over the active window itself", true, false, false},
      {"Shift while another window is active", true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each case starts from the first position, as the case before may have moved the window.
    MoveWindow(window_.window, placed.left, placed.top, placed.width(), placed.height(), false);
    SetFocus(row.otherActive ? other : window_.window);
    ui_test::Pump();
    QCursor::setPos(under);
    ASSERT_TRUE(covers());
    NoteKeyState(kVkShift, row.shift);
    SendMessage(window_.window, kMsgSetCursor, window_.window, kHtClient);
    // The message has been handled by now, and the noted Shift state is shared, so it is cleared
    // before the next case or test can see it.
    NoteKeyState(kVkShift, false);
    EXPECT_EQ(!covers(), row.moves);
  }
  DestroyWindow(other);
}

TEST_F(ValidationWindowTest, WhileItShowsItsKeysGoThroughTheDialogManager) {
  start({{kValidateWords, 1, 0, "red"}});
  check(1, {"green"});
  ASSERT_TRUE(window_.show(false));
  // The frame's loop hands the active modeless dialog its keys first.
  ASSERT_EQ(ActiveModelessDialog(), window_.window);
  // Built by hand and passed to IsDialogMessage, which turns Escape into the Cancel command just
  // as it would for a key typed by the user.
  Msg escape{window_.window, kMsgKeyDown, kVkEscape, 0};
  EXPECT_TRUE(IsDialogMessage(ActiveModelessDialog(), &escape));
  EXPECT_FALSE(IsWindowVisible(window_.window)) << "Escape is Cancel: the window hides";
  EXPECT_FALSE(window_.asked());
  EXPECT_EQ(ActiveModelessDialog(), 0u) << "a hidden window takes no keys";
}

// Next goes round the failing terms and skips the passing "red". With no failing term left it
// shows the end-of-field label, which each timer message brings one step nearer to the text
// colour.
TEST_F(ValidationWindowTest, TheTermsWalkTheFailingTermsThenEndOfFieldFadesIn) {
  start({{kValidateWords, 1, 0, "red"}});
  check(1, {"green", "red", "blue"});
  ASSERT_TRUE(window_.show(false));
  ValidationRule* group = validator_.entry(1)->rules[0];
  window_.selectRule(group);
  EXPECT_TRUE(visible(kValidationTerm));
  EXPECT_FALSE(visible(kValidationEndOfField));
  EXPECT_EQ(GetDlgItemText(window_.window, kValidationTerm), u"green") << "the first failing term";
  click(kValidationNext);
  EXPECT_EQ(GetDlgItemText(window_.window, kValidationTerm), u"blue");
  click(kValidationNext);
  EXPECT_EQ(GetDlgItemText(window_.window, kValidationTerm), u"green") << "round again";

  check(1, {"red", "red"});
  window_.selectRule(group);
  click(kValidationNext);
  EXPECT_TRUE(visible(kValidationEndOfField));
  const ColorRef face = GetSysColor(kColorBtnFace);
  const ColorRef text = GetSysColor(kColorBtnText);
  // The label as it paints: the pixels near the colour given (its glyphs
  // are smoothed).
  const auto pixelsOf = [this](ColorRef colour) {
    const QImage image = WidgetOfWindow(GetDlgItem(window_.window, kValidationEndOfField))
                             ->grab()
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const auto near = [](int a, int b) { return a - b < 0x30 && b - a < 0x30; };
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        count += near(qRed(p), colour & 0xFF) && near(qGreen(p), (colour >> 8) & 0xFF) &&
                         near(qBlue(p), (colour >> 16) & 0xFF)
                     ? 1
                     : 0;
      }
    }
    return count;
  };
  // The timer messages are sent by hand, so the number of ticks is exact and the test does not
  // wait. The first tick still leaves the label in the colour of the face.
  SendMessage(window_.window, kMsgTimer, kValidationTimer, 0);
  EXPECT_EQ(window_.endOfFieldColour(), face);
  EXPECT_EQ(pixelsOf(text), 0) << "not yet seen";
  for (int tick = 2; tick <= 7; ++tick) SendMessage(window_.window, kMsgTimer, kValidationTimer, 0);
  EXPECT_EQ(window_.fadeCount(), 7);
  EXPECT_EQ(window_.endOfFieldColour(), text) << "six ticks after the first";
  EXPECT_GT(pixelsOf(text), 0) << "the label paints in the faded-in colour";
  // An eighth tick changes nothing: the count stops at 7, where the fade is complete.
  SendMessage(window_.window, kMsgTimer, kValidationTimer, 0);
  EXPECT_EQ(window_.fadeCount(), 7);
}

// Terms of the window's own database: the records holding each.
class OwnIndex final : public ValidationLookups {
 public:
  int termInIndex(std::string_view database, std::string_view field, std::u16string_view term,
                  std::int32_t excludedRecord) override {
    // Noted before any answer is given, so forced answers show up in the list too.
    asked.push_back(std::string(database) + " " + std::string(field));
    // A test can set answer to force one outcome for all terms, while 0 leaves it to the holders.
    if (answer != 0) return answer;
    auto found = holders.find(std::u16string(term));
    if (found == holders.end()) return kNotFound;
    // A term counts as found if a record other than the excluded one holds it. With 4 excluded, a
    // term held by {4, 9} is found through 9, and one held by {4} alone is not.
    for (std::int32_t record : found->second) {
      if (record != excludedRecord) return kFound;
    }
    return kNotFound;
  }
  bool answered(std::string_view) override { return answer != kPending; }

  std::map<std::u16string, std::vector<std::int32_t>> holders;
  std::vector<std::string> asked;
  int answer = 0;
};

// Needs an open database, because the excluded record comes from a real record header.
class UniqueTermTest : public selection::testing_support::OpenDatabaseTest {
 protected:
  void TearDown() override {
    // Released before the base class tears down, since the record was taken from the database that
    // it closes.
    if (record_ != nullptr) selection::RECHDR::release(record_);
    OpenDatabaseTest::TearDown();
  }
  FileRef file_;
  TestHost host_;
  OwnIndex index_;
  selection::RECHDR* record_ = nullptr;
};

TEST_F(UniqueTermTest, AUniqueTermFailsForATermAnotherRecordHasButNeverForItsOwn) {
  // Option 0x01 turns the rule round: field 1 wants terms that no other record has, field 2 wants
  // terms that some other record does have.
  file_ = formatFileWith({{kValidateUniqueTerm, 1, 0, ""}, {kValidateUniqueTerm, 2, 0x01, ""}});
  index_.holders = {{u"mine", {4}}, {u"shared", {4, 9}}, {u"theirs", {9}}};
  RecordValidator validator;
  validator.setHost(&host_);
  validator.setLookups(&index_);
  ASSERT_EQ(validator.build(file_.get()), 1);
  record_ = selection::RECHDR::get(openDatabase(), 4);
  ASSERT_NE(record_, nullptr);
  validator.setRecord(record_);
  validator.resetAll(false);
  EXPECT_EQ(validator.excludedRecord(), 4);
  // The words come from the edit window's text (the record's has not
  // arrived); the edited record stays excluded.
  validator.setRecord(nullptr);
  const auto resultOf = [&](int field, const std::vector<std::string>& words) {
    host_.setText(field, words);
    validator.fieldChanged(field);
    validator.checkField(field);
    return validator.entry(field)->rules[0]->result();
  };
  EXPECT_EQ(resultOf(1, {"mine", "new"}), kRulePassed);
  EXPECT_EQ(resultOf(1, {"theirs"}), kRuleWarning);
  EXPECT_EQ(resultOf(1, {"new", "shared"}), kRuleWarning);
  ASSERT_FALSE(index_.asked.empty());
  // The validator asks for its own database as "." and names the field as the format file does.
  EXPECT_EQ(index_.asked.back(), ". Title");
  // Must exist: a term no other record has fails.
  EXPECT_EQ(resultOf(2, {"theirs", "shared"}), kRulePassed);
  EXPECT_EQ(resultOf(2, {"mine"}), kRuleWarning);
  // Saved as a new record, the edited one counts.
  EXPECT_EQ(resultOf(1, {"mine"}), kRulePassed);
  host_.current = -1;
  host_.setText(2, {"theirs"});
  // True saves the record as a new one, so nothing is excluded and "mine", held by record 4, is
  // now a repeat. Its rule had passed and the field did not change, so the save must run it again.
  // Field 2 gets a passing term first, which leaves field 1 as the cause.
  EXPECT_EQ(validator.checkBeforeSave(0, true), kHresultValidationFailed);
  EXPECT_EQ(validator.entry(1)->rules[0]->result(), kRuleWarning);
  EXPECT_EQ(validator.excludedRecord(), -1);
  // An index that cannot be had lets the term pass; one not answered fails.
  index_.answer = ValidationLookups::kUnavailable;
  EXPECT_EQ(resultOf(1, {"theirs"}), kRulePassed);
  index_.answer = ValidationLookups::kPending;
  EXPECT_EQ(resultOf(1, {"nobody"}), kRuleWarning);
}

// Joins the validator to its window: without a format file edit mode builds nothing and returns 0,
// and with one the window gets a validator of its own. Starting a new record then makes its rules
// due.
TEST(RecordValidatorOfAWindow, EditModeBuildsTheWindowsValidatorForItsFormatFile) {
  Recording<FormatServices> formats;
  ScopedNeighbour<FormatServices> installed{&formats};
  FileRef file = formatFileWith({{kValidateWords, 1, kAllTerms, "red"}});
  PerWindow* window = PerWindow::create();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(EnterEditModeValidation(window), 0) << "no format file yet";
  window->setFormatFile(file.get());
  ASSERT_EQ(EnterEditModeValidation(window), 1);
  RecordValidator* validator = window->validator();
  ASSERT_NE(validator, nullptr);
  EXPECT_EQ(validator->entries().size(), 1u);
  StartRecordValidation(window, nullptr, true);
  EXPECT_NE(validator->entry(1)->rules[0]->flags() & kRuleNeedsCheck, 0u);
  // The window is released before its format file, which the smart pointer above drops at the end
  // of the scope.
  window->release();
}

// The real engine: a list that names a field of a second database, which
// the engine probe loaded, passes the terms that field's index holds.
TEST(RecordValidatorEngine, AFieldListOfASecondDatabaseTakesTheTermsItsIndexHolds) {
  formattest::WriteSampleForEngine();  // registers the engine
  // The probe below loads the CSV file into a database in this folder, where the lookups then find
  // it by its bare name beside the path they were given.
  const std::string folder = testing_env::makeTempFolder();
  {
    // The stream has a block of its own, so that the file is written out and closed before the
    // probe reads it.
    std::ofstream out(folder + "/fruit.csv");
    out << "title,code\n"
        << "red apple,A1\n"
        << "yellow pear,P2\n";
  }
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  ASSERT_EQ(std::system(("'" + probe + "' load '" + folder + "/fruit.fil' '" + folder +
                         "/fruit.csv' >/dev/null")
                            .c_str()),
            0);
  // Option 0x2000 makes the data a field name and a database name instead of a list of words. The
  // second names a field that does not exist and the third a database that does not, and both must
  // fail their terms.
  FileRef file = formatFileWith({{kValidateWords, 1, 0x2000, "title fruit"},
                                 {kValidateWords, 2, 0x2000, "colour fruit"},
                                 {kValidateWords, 3, 0x2000, "title vegetables"}});
  TestHost host;
  pid_t engine = 0;
  {
    // The lookups and the validator live in this block, so they are gone before the test checks
    // that the link has ended. The validator, declared later, goes first.
    DatabaseTermLookups lookups(folder + "/cards.fil");
    EXPECT_EQ(lookups.resolve("fruit"), folder + "/fruit.fil");
    RecordValidator validator;
    validator.setHost(&host);
    validator.setLookups(&lookups);
    ASSERT_EQ(validator.build(file.get()), 1);
    validator.resetAll(true);
    const auto resultOf = [&](int field, const std::vector<std::string>& words) {
      host.setText(field, words);
      validator.fieldChanged(field);
      validator.checkField(field);
      return validator.entry(field)->rules[0]->result();
    };
    EXPECT_EQ(resultOf(1, {"pear"}), kRulePassed);
    // Taken after the first check, which is what needs the engine. If no local link exists the
    // number stays 0 and the wait for its end is left out.
    if (LSERVER::firstLocal() != nullptr) engine = LSERVER::firstLocal()->enginePid();
    EXPECT_EQ(resultOf(1, {"apple", "yellow"}), kRulePassed);
    EXPECT_EQ(resultOf(1, {"plum"}), kRuleWarning);
    EXPECT_EQ(resultOf(2, {"pear"}), kRuleWarning) << "no such field there";
    EXPECT_EQ(resultOf(3, {"pear"}), kRuleWarning) << "no such database";
    EXPECT_EQ(lookups.termInIndex("fruit", "title", u"plum", -1), ValidationLookups::kNotFound);
    EXPECT_EQ(lookups.termInIndex("fruit", "code", u"P2", -1), ValidationLookups::kFound);
    // A missing database is reported as unavailable, not as a term that was not found. The list
    // rule above still warns on it, whereas the unique-term rule lets such a term pass.
    EXPECT_EQ(lookups.termInIndex("vegetables", "title", u"pear", -1),
              ValidationLookups::kUnavailable);
    // The one record holding "pear" does not count against itself.
    int notFound = 0;
    // Excludes the record numbers 0 to 63 one after another. "pear" is in one record, so it is
    // missing from the index for exactly one of them, and its number need not be known.
    for (std::int32_t record = 0; record < 64; ++record) {
      if (lookups.termInIndex("fruit", "title", u"pear", record) == ValidationLookups::kNotFound) {
        ++notFound;
      }
    }
    EXPECT_EQ(notFound, 1);
  }
  // The link ends once its last conversation has gone.
  EXPECT_TRUE(linktest::PumpUntil([] { return !LSERVER::anyReferenced(); }));
  EXPECT_TRUE(linktest::PumpUntil([] { return LSERVER::firstLocal() == nullptr; }));
  if (engine != 0) {
    EXPECT_TRUE(probe::WaitForProcessEnd(engine, 10000));
  }
}

}  // namespace
}  // namespace norvane::windows
