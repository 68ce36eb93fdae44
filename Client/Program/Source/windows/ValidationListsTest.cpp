/*
 * Tests the matching of field values against validation lists, the classing of terms, the numeric
 * range checks and the expansion of placeholder text. The checks compare plain integer codes: 1 is
 * a match and the other numbers tell why a value was refused or could not be decided. The fixture
 * supplies the term rules, while definitions, contexts and lookups are built inside each test and
 * the definitions are released there. One test works on a real file in a temporary folder and
 * another changes environment variables, so both put things back before they end.
 */
#include "Client/Program/Source/windows/ValidationLists.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/windows/ValidationTerms.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::windows {
namespace {

// Set, this bit makes case count: "Red" misses the listed "red" with 23. With options 0 the same
// list takes "RED".
constexpr std::uint16_t kExact = 0x02;

class ValidationListsTest : public ::testing::Test {
 protected:
  // googletest makes a new fixture object for each test, so each test has its own rules and must
  // not keep the pointer after TearDown.
  void SetUp() override { rules_ = CreateTermRules(3, false); }
  void TearDown() override {
    // TearDown runs even when a test stopped at a failed ASSERT, so the rules are released here
    // and not in the test bodies.
    if (rules_ != nullptr) rules_->release();
  }
  TermRules* rules_ = nullptr;
};

struct MatchCase {
  const char* name;
  const char16_t* list;
  const char16_t* value;
  int mode;
  std::uint16_t options;
  int expected;
};

// The list is handed over as plain text, with no context and so no lookups. An item that starts
// with @ therefore cannot be decided and gives 29, unless a value listed beside it already takes
// the text, as "red" does in the last row.
TEST_F(ValidationListsTest, MatchesValuesInEachMode) {
  // The code of a miss depends on the list and the value: 23 for an unlisted word, 16 where the
  // list has patterns or text ranges, 18 for numbers and 17 for dates. 7 means the value is no
  // readable date, as with 31/4/2001, since April has 30 days. 13 and 14 concern the day: given
  // where option 0x40 wants none, or missing where one is needed.
  const MatchCase cases[] = {
      {"exact takes the word as listed", u"red green blue", u"red", kListModeText, kExact, 1},
      {"exact refuses another case", u"red green blue", u"Red", kListModeText, kExact, 23},
      {"folded forms match", u"red green blue", u"RED", kListModeText, 0, 1},
      {"a folded word that is not listed", u"red green blue", u"pink", kListModeText, 0, 23},
      {"exact pattern with a run", u"A* Z?", u"Apple", kListModeText, kExact, 1},
      {"exact pattern with one character", u"A* Z?", u"Zo", kListModeText, kExact, 1},
      {"one character is not two", u"A* Z?", u"Zoo", kListModeText, kExact, 16},
      {"exact pattern minds case", u"A* Z?", u"apple", kListModeText, kExact, 16},
      {"folded pattern ignores case", u"A* Z?", u"apple", kListModeText, 0, 1},
      {"a range bound that runs out is equal", u"a:c", u"cat", kListModeText, kExact, 1},
      {"past the range", u"a:c", u"dog", kListModeText, kExact, 16},
      {"a lone colon takes everything", u":", u"anything", kListModeText, kExact, 1},
      {"a numeric pattern never matches text", u"1*", u"1a", kListModeText, kExact, 16},
      {"the description is not compared", u"NL=Netherlands", u"NL", kListModeText, kExact, 1},
      {"the description is not a value", u"NL=Netherlands", u"Netherlands", kListModeText, kExact,
       23},
      {"a number read leniently", u"15", u"1,5", kListModeNumber, 0, 1},
      {"a number in a range", u"10:20", u"15", kListModeNumber, 0, 1},
      {"a number outside the range", u"10:20", u"25", kListModeNumber, 0, 18},
      {"a malformed bound fails the range", u"1,5:20", u"15", kListModeNumber, 0, 18},
      {"an open upper bound", u"10:", u"1000000", kListModeNumber, 0, 1},
      {"a day past the month's end", u"1/1/2001:31/12/2001", u"31/4/2001", kListModeDate, 0, 7},
      {"no day may be given", u"1/2001:12/2001", u"1/3/2001", kListModeDate, 0x40, 13},
      {"a month without a day", u"1/2001:12/2001", u"3/2001", kListModeDate, 0x40, 1},
      {"a day is required", u"1/2001:12/2001", u"3/2001", kListModeDate, 0, 14},
      {"a listed month takes any day", u"3/2001", u"17/3/2001", kListModeDate, 0x20, 1},
      {"month-day-year", u"3-17-2001", u"17/3/2001", kListModeDate, 0, 1},
      {"a date outside the range", u"1/1/2001:31/12/2001", u"1/1/2002", kListModeDate, 0, 17},
      {"not a leap year at 1900", u":", u"29/2/1900", kListModeDate, 0, 7},
      {"not a leap year at 2100", u":", u"29/2/2100", kListModeDate, 0, 7},
      {"a leap year at 2000", u"1/1/2000:31/12/2000", u"29/2/2000", kListModeDate, 0, 1},
      {"a leap year at 2004", u"1/1/2004:31/12/2004", u"29/2/2004", kListModeDate, 0, 1},
      {"a one-digit year first is not read", u":", u"1.2.3", kListModeDate, 0, 7},
      {"another database decides", u"@other.fil Title", u"anything", kListModeText, 0, 29},
      {"a quoted database name", u"@\"my data.fil\" Title red", u"blue", kListModeText, 0, 29},
      {"a listed value beside a database", u"@other.fil Title red", u"red", kListModeText, 0, 1},
  };
  // The bounds of a text range compare only as far as the bound reaches: in "a:c" the value "cat"
  // equals the bound "c" after one letter and passes, while "dog" is already past it at the first
  // letter.
  for (const MatchCase& row : cases) {
    EXPECT_EQ(MatchListText(row.list, row.value, row.mode, row.options, rules_), row.expected)
        << row.name;
  }
  // A stored list may end in a NUL.
  EXPECT_EQ(MatchListText(std::u16string_view(u"red green\0", 10), u"green", kListModeText, kExact,
                          rules_),
            1);
}

// The strict reading accepts less than the lenient one: "1,5" and "12kg" are numbers only
// leniently, but "1,500" is a number both ways because its comma splits off a group of three
// digits.
TEST_F(ValidationListsTest, ClassifiesTermsLenientlyOrStrictly) {
  struct Row {
    const char16_t* term;
    int lenient;
    int strict;
  };
  // A leading character 2 or 3 is an index mark and adds the indexed or not indexed bit to the
  // class; terms without a mark get neither bit.
  const Row rows[] = {
      {u"\x02word", kTermWord | kTermIndexed, kTermWord | kTermIndexed},
      {u"\x03word", kTermWord | kTermNotIndexed, kTermWord | kTermNotIndexed},
      {u"1,5", kTermNumber, 0},
      {u"1,500", kTermNumber, kTermNumber},
      {u"-3.25", kTermNumber, kTermNumber},
      {u"31/4/2001", kTermDate, kTermDate},
      {u"2001.4.30", kTermDate, kTermDate},
      {u"1/2/3/4", kTermDate, 0},
      {u"1/2-3", kTermDate, 0},
      {u"12kg", kTermNumber, 0},
      {u"", 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ClassifyTerm(rules_, row.term, false), row.lenient) << "lenient";
    EXPECT_EQ(ClassifyTerm(rules_, row.term, true), row.strict) << "strict";
  }
  // A number that is too long gets no class at all; it does not fall back to being a word.
  const std::u16string longNumber(70, u'1');
  EXPECT_EQ(ClassifyTerm(rules_, longNumber, false), 0) << "more than 67 digits";
}

TEST_F(ValidationListsTest, AListThatCannotBeReadAnswersFiveUntilItIsBack) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/norvane-lists-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/colours.txt";
  // ASSERT_NE leaves the enclosing function with a plain return, so the lambda has to return void,
  // and a failure ends only the lambda.
  const auto write = [&path] {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("red green\n", file);
    std::fclose(file);
  };
  write();
  // Option 0x1000 makes the data a file path. The length here counts the terminating NUL, while
  // the other definitions in these tests leave it out; both forms have to work.
  ValidatorDefinition* fromFile = CreateValidatorDefinition(
      kValidateWords, 1, 0x1000, reinterpret_cast<const std::uint8_t*>(path.c_str()),
      static_cast<std::uint32_t>(path.size() + 1));
  // Option 0x3000 makes the data the name of a list in the context. "Colours" is not among the
  // lists below, which hold only "Shapes".
  ValidatorDefinition* named = CreateValidatorDefinition(
      kValidateWords, 1, 0x3000, reinterpret_cast<const std::uint8_t*>("Colours"), 7);
  ASSERT_NE(fromFile, nullptr);
  ASSERT_NE(named, nullptr);
  const std::vector<NamedList> lists = {MakeNamedList(u"Shapes", "round square")};
  ListContext context;
  context.rules = rules_;
  context.namedLists = &lists;
  {
    // The inner block ends the lists before the definitions they were built on are released.
    ValidationList fileList(fromFile);
    ValidationList namedList(named);
    EXPECT_EQ(fileList.match(context, u"green", kTermWord), 1);
    EXPECT_EQ(fileList.match(context, u"blue", kTermWord), 23);
    // The same list object is asked before, during and after the file's absence, so a copy of the
    // earlier contents must not hide the missing file, nor may the failure stick once the file is
    // back.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(fileList.match(context, u"green", kTermWord), 5);
    write();
    EXPECT_EQ(fileList.match(context, u"green", kTermWord), 1);
    EXPECT_EQ(namedList.match(context, u"round", kTermWord), 5) << "no list of that name";
    // A chain answers the first list that takes the value, else the last code.
    const std::vector<ValidationList*> chain = {&namedList, &fileList};
    EXPECT_EQ(MatchValidationValue(chain, context, u"red", kTermWord), 1);
    EXPECT_EQ(MatchValidationValue(chain, context, u"blue", kTermWord), 23);
  }
  fromFile->release();
  named->release();
  std::remove(path.c_str());
  rmdir(folder);
}

// Stands in for the database commands: it answers from a fixed rule and keeps the last arguments,
// so a test can see which database, field and excluded record the list asked for.
class FakeLookups final : public ValidationLookups {
 public:
  int termInIndex(std::string_view database, std::string_view field, std::u16string_view term,
                  std::int32_t excludedRecord) override {
    lastDatabase = std::string(database);
    lastField = std::string(field);
    lastExcluded = excludedRecord;
    // Pending comes before the term is looked at, so even "known" has no answer while the flag is
    // set.
    if (pending) return kPending;
    return term == u"known" ? kFound : kNotFound;
  }
  bool answered(std::string_view) override { return !pending; }
  std::string lastDatabase;
  std::string lastField;
  std::int32_t lastExcluded = 0;
  bool pending = false;
};

TEST_F(ValidationListsTest, AFieldListAsksTheOtherDatabaseAndPassesWhileItHasNotAnswered) {
  // Option 0x2000 makes the data a field name, a space and a database. The length is counted by
  // hand without the NUL: 5 for "Title", 1 for the space and 12 for the path make 18.
  ValidatorDefinition* definition = CreateValidatorDefinition(
      kValidateWords, 1, 0x2000, reinterpret_cast<const std::uint8_t*>("Title ../other.fil"), 18);
  ValidatorDefinition* own = CreateValidatorDefinition(
      kValidateWords, 1, 0x2000, reinterpret_cast<const std::uint8_t*>("Title ."), 7);
  ASSERT_NE(definition, nullptr);
  ASSERT_NE(own, nullptr);
  FakeLookups lookups;
  ListContext context;
  // This record number should reach the lookup only when the list names the database ".", which is
  // the window's own.
  context.excludedRecord = 7;
  {
    ValidationList list(definition);
    EXPECT_EQ(list.match(context, u"known", kTermWord), 5) << "no database commands";
    context.lookups = &lookups;
    EXPECT_EQ(list.match(context, u"known", kTermWord), 1);
    EXPECT_EQ(lookups.lastDatabase, "../other.fil");
    EXPECT_EQ(lookups.lastField, "Title");
    EXPECT_EQ(lookups.lastExcluded, -1) << "another database's records are not this one's";
    EXPECT_EQ(list.match(context, u"unknown", kTermWord), 23);
    ValidationList ownList(own);
    EXPECT_EQ(ownList.match(context, u"known", kTermWord), 1);
    EXPECT_EQ(lookups.lastDatabase, ".");
    EXPECT_EQ(lookups.lastExcluded, 7) << "the edited record does not count against itself";
    lookups.pending = true;
    EXPECT_EQ(list.match(context, u"unknown", kTermWord), 29);
  }
  definition->release();
  own->release();
}

// The kind chooses the code of a miss: the same failed range gives 19 for a length, 20 for a count
// and 24 for a term length.
TEST(ValidationRanges, ChecksRangesWithPlaceholdersAndDatabaseNames) {
  PlaceholderContext context;
  // {*Id} is replaced by this name before the range is read, so "{*Id}" acts as the range "5": 5
  // passes and 6 gives 19.
  context.shortUserName = "5";
  struct Row {
    const char* range;
    double value;
    int kind;
    int expected;
  };
  // A value needs only one of several ranges: 12 misses 1:5 but lies in 10:20, and 7 lies in
  // neither. An unknown placeholder vanishes, so "{*Unknown}4" is read as "4".
  const Row rows[] = {
      {"3", 3, kRangeLength, 1},
      {"3", 4, kRangeLength, 19},
      {":", 1e9, kRangeCount, 1},
      {"2:4", 5, kRangeCount, 20},
      {"1:5 10:20", 12, kRangeTermLength, 1},
      {"1:5 10:20", 7, kRangeTermLength, 24},
      {"1:5 @other.fil", 7, kRangeTermLength, 29},
      {"{*Id}", 5, kRangeLength, 1},
      {"{*Id}", 6, kRangeLength, 19},
      {"{*Unknown}4", 4, kRangeLength, 1},
      {"10:", 11, kRangeNumber, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CheckNumericSpec(row.range, row.value, row.kind, context), row.expected)
        << row.range << " with " << row.value;
  }
}

TEST(ValidationRanges, AnUntrustedFormatExpandsOnlyTheSafeEnvironmentNames) {
  const char* logName = std::getenv("LOGNAME");
  // Copied before setenv, because the pointer from getenv may stop being valid once the variable
  // is changed.
  const std::string oldLogName = logName != nullptr ? logName : "";
  ASSERT_EQ(setenv("NORVANE_TEST_SECRET", "hidden", 1), 0);
  ASSERT_EQ(setenv("LOGNAME", "ann", 1), 0);
  PlaceholderContext context;
  context.trusted = false;
  EXPECT_EQ(ExpandValidationText("%LOGNAME% %NORVANE_TEST_SECRET%", context),
            "ann %NORVANE_TEST_SECRET%");
  context.trusted = true;
  EXPECT_EQ(ExpandValidationText("%LOGNAME% %NORVANE_TEST_SECRET%", context), "ann hidden");
  context.year = 2026;
  context.month = 12;
  context.day = 19;
  context.longUserName = "Ann Smith";
  // The text after DATE is a sample of the layout, here year-month-day. A closed brace pair with
  // an unknown name is dropped, but a brace that is never closed stays as typed.
  EXPECT_EQ(ExpandValidationText("{*LongID}, {*DATE 1976-07-04}{dropped} {open", context),
            "Ann Smith, 2026-12-19 {open");
  unsetenv("NORVANE_TEST_SECRET");
  // The environment belongs to the whole test process, so a variable that was not set before is
  // removed again and not left empty.
  if (logName != nullptr) {
    setenv("LOGNAME", oldLogName.c_str(), 1);
  } else {
    unsetenv("LOGNAME");
  }
}

}  // namespace
}  // namespace norvane::windows
