/*
 * Checks the lines that the history window shows, by building entries and levels by hand and
 * comparing the whole text. A fake set of sources stands in for the record window, so field names
 * come from a small map and the other window's title depends on a flag. One table-driven test
 * walks the command families; two more tests release an object and then ask for its text again,
 * which must come back empty.
 */
#include "Client/Program/Source/windows/HistoryTexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"

namespace norvane::windows {
namespace {

using selection::HistoryEntry;
using selection::Level;

// Any nonzero value would do, since FakeSources just compares the handle and never opens a window
// with it.
constexpr WindowHandle kOtherWindow = 0x4242;

class FakeSources final : public HistorySources {
 public:
  std::u16string fieldName(int field) override {
    const auto it = fields.find(field);
    return it != fields.end() ? it->second : u"??";
  }
  std::u16string otherFieldName(WindowHandle window, int field) override {
    (void)window;
    // Both windows share one map, so otherField 1 reads as Name just as field 1 does.
    return fieldName(field);
  }
  bool windowTitle(WindowHandle window, std::u16string* title) override {
    // On failure the title is left untouched; clearing otherWindowOpen makes the window count as
    // closed.
    if (window != kOtherWindow || !otherWindowOpen) return false;
    *title = u"Orders:1";
    return true;
  }
  TermRules* rules() override { return search_test::Rules(); }

  std::map<int, std::u16string> fields{{1, u"Name"}, {2, u"Code"}, {3, u"Price"}};
  bool otherWindowOpen = true;
};

// Copies the terminating zero too, so the key must have room for strlen(text) + 1 bytes.
void setKey(std::uint8_t* key, const char* text) { std::memcpy(key, text, std::strlen(text) + 1); }

struct EntryCase {
  const char* name;
  std::int32_t command;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*fill)(SearchSpec& spec);
  const char16_t* text;
};

TEST(HistoryEntryText, ReadsTheVerbAndWhatEachFamilySearched) {
  const EntryCase cases[] = {
      {"an index search in a field", 1701,
       [](SearchSpec& spec) {
         // ASSERT_EQ in a lambda leaves just the lambda; the loop still goes on to compare the
         // text.
         ASSERT_EQ(search_test::Parse(&spec, u"smith", 0), kParseOk);
         spec.conditions[0].field = 1;
         // The option picks the sign after the field name: 0x08 gives =, 0x10 gives -, 0x20 gives
         // a backslash, and a field search with none of them set shows /.
         spec.options = 0x08;
       },
       u"Select Name=SMITH"},
      {"a unique number search", 1704,
       [](SearchSpec& spec) {
         ASSERT_EQ(search_test::Parse(&spec, u"12", 0), kParseOk);
         spec.conditions[0].field = 2;
         spec.conditions[0].flags |= kConditionUnique;
         spec.options = 0x20;
       },
       u"Exclude Also unique Code\\12"},
      {"an unknown field and the plain operator", 1702,
       [](SearchSpec& spec) {
         ASSERT_EQ(search_test::Parse(&spec, u"smith", 0), kParseOk);
         spec.conditions[0].field = 9;
         spec.options = 0x10;
       },
       u"Select Also ?\?-SMITH"},
      {"black tags", 1711, [](SearchSpec& spec) { spec.conditions[0].field = 0; }, u"Select tags"},
      {"red tags", 1711, [](SearchSpec& spec) { spec.conditions[0].field = 1; },
       u"Select red tags"},
      {"private kept terms with a term list", 1721,
       [](SearchSpec& spec) {
         ASSERT_EQ(search_test::Parse(&spec, u"x", 0), kParseOk);
         spec.conditions[0].flags |= kConditionPrivateKept;
         // A made-up pointer that must not be followed: its being non-null is enough to add the
         // three dots.
         spec.termList = reinterpret_cast<selection::IDESC*>(1);
       },
       u"Select kept (temp) X..."},
      {"shared kept terms", 1725,
       [](SearchSpec& spec) {
         ASSERT_EQ(search_test::Parse(&spec, u"x", 0), kParseOk);
         spec.conditions[0].flags |= kConditionSharedKept;
       },
       u"Include kept (perm) X"},
      {"records from a number on", 1731,
       [](SearchSpec& spec) {
         spec.firstPosition = 5;
         spec.lastPosition = kLastPositionOfSet;
       },
       u"Select records 5-"},
      {"records up to a number", 1733,
       [](SearchSpec& spec) {
         spec.firstPosition = 0;
         spec.lastPosition = 9;
       },
       u"Exclude records -9"},
      {"one record", 1731,
       [](SearchSpec& spec) {
         spec.firstPosition = 7;
         spec.lastPosition = 7;
       },
       u"Select record 7"},
      {"a data range", 1751,
       [](SearchSpec& spec) {
         SearchCondition& condition = spec.conditions[0];
         condition.field = 3;
         // Unique is set here as well, yet the data text doesn't show the word, unlike the index
         // search of command 1704.
         condition.flags = kConditionFieldData | kConditionRange | kConditionUnique;
         setKey(condition.low(), "3");
         setKey(condition.high(), "9");
       },
       u"Select data Price/3-9"},
      {"a data value", 1753,
       [](SearchSpec& spec) {
         SearchCondition& condition = spec.conditions[0];
         condition.field = 1;
         condition.flags = kConditionFieldData | kConditionUnique;
         // The data value keeps its case, whereas the parsed index term smith shows as SMITH.
         setKey(condition.low(), "Miller & Sons");
         spec.options = 0x08;
       },
       u"Exclude data Name=Miller & Sons"},
      {"from a program", 1771, [](SearchSpec&) {}, u"Select from program"},
      {"from a window that is open", 1781,
       [](SearchSpec& spec) {
         spec.conditions[0].flags = kConditionFromWindow | kConditionUnique;
         spec.otherWindow = kOtherWindow;
       },
       u"Select from window Orders:1"},
      {"a relational search", 1741,
       [](SearchSpec& spec) {
         spec.conditions[0].flags = kConditionRelational;
         spec.conditions[0].field = 2;
         spec.otherWindow = kOtherWindow;
         spec.otherField = 1;
         spec.options = 0x08;
       },
       u"Select Code=using field Name in window Orders:1"},
      {"an unknown family shows the verb alone", 1761, [](SearchSpec&) {}, u"Select "},
      {"the verbs past Include", 1707, [](SearchSpec&) {}, u"Set Selection ?\?/"},
  };
  uitest::LibraryStrings strings;
  FakeSources sources;
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* entry = new HistoryEntry();
    entry->command = c.command;
    c.fill(entry->spec);
    EXPECT_EQ(HistoryEntryText(entry, sources), std::u16string(c.text));
    entry->spec.termList = nullptr;  // the fake list is no cursor to release
    HistoryEntry::releaseChain(entry);
  }
}

TEST(HistoryEntryText, ARelationalSourceThatClosedReadsAsDeleted) {
  uitest::LibraryStrings strings;
  FakeSources sources;
  auto* entry = new HistoryEntry();
  entry->command = 1741;
  entry->spec.conditions[0].flags = kConditionRelational;
  entry->spec.conditions[0].field = 2;
  entry->spec.otherWindow = kOtherWindow;
  sources.otherWindowOpen = false;
  EXPECT_EQ(HistoryEntryText(entry, sources),
            u"Select Code/ using a field in another window (now deleted)");
  // Keeps the address to ask about an entry that has gone; HistoryEntryText must notice that
  // before it reads the object.
  HistoryEntry* gone = entry;
  HistoryEntry::releaseChain(entry);
  EXPECT_EQ(HistoryEntryText(gone, sources), u"");
}

TEST(HistoryLevelText, CountsTheLevelsRecordsWhileItLives) {
  uitest::LibraryStrings strings;
  Level* level = Level::create();
  ASSERT_NE(level, nullptr);
  level->number = 2;
  level->recordCount = 14;
  EXPECT_EQ(HistoryLevelText(level), u"Level 2: 14 records selected.");
  // From here on the pointer dangles, and the text must be empty rather than read through it.
  Level::release(level);
  EXPECT_EQ(HistoryLevelText(level), u"");
}

}  // namespace
}  // namespace norvane::windows
