#include "Client/Program/Source/windows/RecordValidator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/windows/DatabaseTermLookups.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Engine/storage/shared/BlobTestBytes.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

using namespace blob_test;

constexpr std::uint16_t kAllTerms = 0x00;
constexpr std::uint16_t kIndexedTerms = 0x04;
constexpr std::uint16_t kEveryTerm = 0x0C;
constexpr std::uint16_t kNoOverride = 0x10;
constexpr std::uint16_t kStrict = 0x02;

struct Validator {
  std::uint16_t kind;
  int field;
  std::uint16_t options;
  std::string data;
};

struct FileReleaser {
  void operator()(formats::FormatFile* file) const { formats::FormatFile::release(file); }
};
using FileRef = std::unique_ptr<formats::FormatFile, FileReleaser>;

// A format file of four plain fields (0 to 3) with these validators.
FileRef formatFileWith(const std::vector<Validator>& validators,
                       std::uint8_t field3Attributes = 0x80) {
  const std::string names{"Notes\0Title\0Price\0Code\0", 23};
  const Bytes attributes = {0x80, 0x80, 0x80, field3Attributes};
  Bytes records;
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
  if (!validators.empty()) blob = cat({blob, item('V', records)});
  FileRef file(formats::FormatFile::create());
  EXPECT_EQ(formats::ReadFormatFileBlob(blob.data(), blob.size(), file.get()), kStatusOk);
  file->selectTermRules();
  return file;
}

// Cells of words separated by separator cells; a word written "_word" is
// not indexed.
std::vector<TextCell> termCells(const std::vector<std::string>& words) {
  std::vector<TextCell> cells;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    const bool indexed = word.empty() || word[0] != '_';
    if (!indexed) word.erase(0, 1);
    const std::uint8_t mark = indexed ? cell_marks::kMarked : cell_marks::kNotMarked;
    if (i > 0) cells.push_back(MakeCell(indexed ? 2 : 3, mark));
    for (char c : word) cells.push_back(MakeCell(static_cast<std::uint8_t>(c), mark));
  }
  return cells;
}

class TestHost final : public ValidationHost {
 public:
  ~TestHost() override {
    for (auto& [field, text] : texts) text->release();
  }
  void setText(int field, const std::vector<std::string>& words) {
    AttributedText*& text = texts[field];
    if (text == nullptr) text = AttributedText::create(0);
    const std::vector<TextCell> cells = termCells(words);
    text->setCells(cells.data(), static_cast<std::int32_t>(cells.size()));
  }
  int currentField() override { return current; }
  AttributedText* fieldText(int field) override {
    auto found = texts.find(field);
    return found != texts.end() ? found->second : nullptr;
  }
  void takeFieldText(int field, const TextCell* cells, std::int32_t count) override {
    taken[field] = std::vector<TextCell>(cells, cells + count);
    AttributedText* text = fieldText(field);
    if (text != nullptr) text->setCells(cells, count);
    // The edit window reports every change of a field's text.
    if (changes != nullptr) changes->fieldChanged(field);
  }
  void beep(std::uint32_t kind) override { beeps.push_back(kind); }
  void showValidationWindow(bool saveEnabled) override {
    ++shown;
    saveButton = saveEnabled;
  }

  std::map<int, AttributedText*> texts;
  std::map<int, std::vector<TextCell>> taken;
  std::vector<std::uint32_t> beeps;
  RecordValidator* changes = nullptr;
  int current = -1;
  int shown = 0;
  bool saveButton = false;
};

class RecordValidatorTest : public ::testing::Test {
 protected:
  void start(const std::vector<Validator>& validators) {
    file_ = formatFileWith(validators);
    validator_.setHost(&host_);
    ASSERT_EQ(validator_.build(file_.get()), 1);
    validator_.clearOverrides();
    validator_.resetAll(true);
  }
  // The field's text set and checked; its first rule's result.
  int check(int field, const std::vector<std::string>& words) {
    host_.setText(field, words);
    validator_.fieldChanged(field);
    validator_.checkField(field);
    FieldValidationEntry* entry = validator_.entry(field);
    return entry != nullptr && !entry->rules.empty() ? entry->rules[0]->result() : -1;
  }

  FileRef file_;
  TestHost host_;
  RecordValidator validator_;
};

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
  for (const std::uint8_t attributes : {0xC0, 0xA0}) {
    FileRef file = formatFileWith({{kValidateWords, 3, 0, "red"}}, attributes);
    RecordValidator validator;
    ASSERT_EQ(validator.build(file.get()), 1);
    EXPECT_FALSE(validator.hasEntries()) << int(attributes);
  }
}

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

TEST_F(RecordValidatorTest, DisallowingNumbersForEveryTermFailsEveryNumber) {
  start({{kValidateNumbers, 1, kAllTerms, "1:100"},
         {kValidateDisallowTypes, 1, static_cast<std::uint16_t>(0x40 | kEveryTerm), ""}});
  EXPECT_EQ(check(1, {"5"}), kRuleWarning);
  EXPECT_EQ(check(1, {"_500"}), kRuleWarning);
  EXPECT_EQ(check(1, {"words", "only"}), kRulePassed);
  EXPECT_EQ(validator_.entry(1)->rules[0]->failingRow(), -1);
  // With option 2 only well-formed numbers fail.
  start({{kValidateDisallowTypes, 1, static_cast<std::uint16_t>(0x42 | kEveryTerm), ""}});
  EXPECT_EQ(check(1, {"12kg"}), kRulePassed);
  EXPECT_EQ(check(1, {"1,500"}), kRuleWarning);
  EXPECT_EQ(validator_.entry(1)->rules[0]->failingRow(), 1);
  EXPECT_EQ(validator_.entry(1)->rules[0]->failingColumn(), 2);
}

TEST_F(RecordValidatorTest, StrictNumbersRejectAMalformedGroup) {
  start({{kValidateNumbers, 1, kStrict, "15"}, {kValidateNumbers, 2, 0, "15"}});
  EXPECT_EQ(check(1, {"1,5"}), kRuleWarning);
  EXPECT_EQ(check(1, {"15"}), kRulePassed);
  EXPECT_EQ(check(2, {"1,5"}), kRulePassed) << "read as 15";
}

TEST_F(RecordValidatorTest, AnExistingRecordsRulesWaitUntilTheFieldChanges) {
  start({{kValidateWords, 1, kAllTerms, "red"}});
  host_.setText(1, {"blue"});
  validator_.resetAll(false);
  validator_.checkField(1);
  EXPECT_EQ(validator_.entry(1)->rules[0]->result(), kRulePassed) << "not due";
  validator_.fieldChanged(1);
  EXPECT_EQ(validator_.checkField(1), kRuleWarning);
  EXPECT_EQ(validator_.entry(1)->rules[0]->result(), kRuleWarning);
  EXPECT_EQ(validator_.checkField(2), kRulePassed) << "a field without rules";
  ASSERT_EQ(host_.beeps.size(), 1u);
  EXPECT_EQ(host_.beeps[0], kMbIconExclamation);
  EXPECT_EQ(validator_.selectedRule(), validator_.entry(1)->rules[0]);
  // No second beep until the failure is gone.
  validator_.fieldChanged(1);
  validator_.checkField(1);
  EXPECT_EQ(host_.beeps.size(), 1u);
}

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
  const std::vector<TextCell>& cells = host_.taken[1];
  ASSERT_EQ(cells.size(), 9u);
  EXPECT_EQ(CellAttribute(cells[0]) & 3, cell_marks::kMarked);
  EXPECT_EQ(CellChar(cells[4]), 3);
  EXPECT_EQ(CellAttribute(cells[5]) & 3, cell_marks::kNotMarked);
  EXPECT_EQ(validator_.worstResult(), kRulePassed);
}

TEST_F(RecordValidatorTest, ChangesTheRulesMakeAreCountedAndCaughtUpOnAtTheSave) {
  start({{kValidateUnindex, 1, 0, "the"}, {kValidateWords, 1, kIndexedTerms, "cat"}});
  host_.changes = &validator_;
  FieldValidationEntry* entry = validator_.entry(1);
  ASSERT_EQ(entry->rules.size(), 2u);
  ValidationRule* group = entry->rules[0];
  // "Unindex" runs before the group: "the" is no longer an indexed term.
  EXPECT_EQ(check(1, {"the", "cat"}), kRulePassed);
  EXPECT_EQ(entry->changesWhileNested, 1);
  EXPECT_EQ(group->flags() & kRuleNeedsCheck, 0u) << "its own change does not make it due";
  host_.current = -1;
  EXPECT_EQ(validator_.checkBeforeSave(0, false), S_OK);
  EXPECT_EQ(entry->changesWhileNested, 0);
  EXPECT_NE(group->flags() & kRuleChecked, 0u) << "run again at the save";
}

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
  window->release();
}

// The real engine: a list that names a field of a second database, which
// the engine probe loaded, passes the terms that field's index holds.
TEST(RecordValidatorEngine, AFieldListOfASecondDatabaseTakesTheTermsItsIndexHolds) {
  formattest::WriteSampleForEngine();  // registers the engine
  const std::string folder = testing_env::makeTempFolder();
  {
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
  FileRef file = formatFileWith({{kValidateWords, 1, 0x2000, "title fruit"},
                                 {kValidateWords, 2, 0x2000, "colour fruit"},
                                 {kValidateWords, 3, 0x2000, "title vegetables"}});
  TestHost host;
  pid_t engine = 0;
  {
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
    if (LSERVER::firstLocal() != nullptr) engine = LSERVER::firstLocal()->enginePid();
    EXPECT_EQ(resultOf(1, {"apple", "yellow"}), kRulePassed);
    EXPECT_EQ(resultOf(1, {"plum"}), kRuleWarning);
    EXPECT_EQ(resultOf(2, {"pear"}), kRuleWarning) << "no such field there";
    EXPECT_EQ(resultOf(3, {"pear"}), kRuleWarning) << "no such database";
    EXPECT_EQ(lookups.termInIndex("fruit", "title", u"plum", -1), ValidationLookups::kNotFound);
    EXPECT_EQ(lookups.termInIndex("fruit", "code", u"P2", -1), ValidationLookups::kFound);
    EXPECT_EQ(lookups.termInIndex("vegetables", "title", u"pear", -1),
              ValidationLookups::kUnavailable);
    // The one record holding "pear" does not count against itself.
    int notFound = 0;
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
