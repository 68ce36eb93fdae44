// The mapping page's pieces that need no page: the heading search of
// automatic matching, the order a move of the selection gives, a sample
// cell as the list shows it, and the statements a finished import records.

#include "Client/Program/Source/transfer/MappingList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/transfer/FieldSearch.h"
#include "Client/Program/Source/transfer/ImportColumns.h"
#include "Client/Program/Source/transfer/ImportStatements.h"
#include "Client/Program/Source/transfer/ImportWizard.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// Fields 1, 2, ... named as given.
class HeadingTargetFields final : public FormatFile {
 public:
  // An empty name is put in front so that a name's index is its field number. Three names thus
  // give a field count of 4, with field 0 unnamed.
  explicit HeadingTargetFields(std::vector<std::string> names) : names_(std::move(names)) {
    names_.insert(names_.begin(), "");
  }
  int getFieldCount() override { return static_cast<int>(names_.size()); }
  // The pointer refers to the stored string and stays valid as long as this object, since the
  // names do not change after construction. A number out of range gives null.
  const char* getFieldName(int field) override {
    return field >= 0 && field < getFieldCount() ? names_[static_cast<std::size_t>(field)].c_str()
                                                 : nullptr;
  }

 private:
  std::vector<std::string> names_;
};

TEST(FieldSearch, AHeadingFindsTheFirstFieldOfTheStrictPassThenOfTheLenientOne) {
  // Numbered from 1: First_Name is 1, Notes 2, Notes_3 3, *5 4, Post Code 5 and Town 6. Several
  // rows leave 3 out of the candidates, so that a heading such as Notes_3 can no longer match a
  // whole name and has to fall back to Notes.
  HeadingTargetFields fields({"First_Name", "Notes", "Notes_3", "*5", "Post Code", "Town"});
  const auto all = [&](std::vector<int> numbers) {
    std::vector<std::uint16_t> list;
    for (const int n : numbers) list.push_back(static_cast<std::uint16_t>(n));
    return list;
  };
  const struct {
    const char* heading;
    std::vector<std::uint16_t> candidates;
    std::uint16_t expected;
  } rows[] = {
      {"first name", all({1, 2, 3, 4, 5, 6}), 1},  // a blank for the underscore, any case
      {"FIRST_NAME", all({1, 2, 3, 4, 5, 6}), 1},
      {"Post Code", all({1, 2, 3, 4, 5, 6}), kNoFieldFound},  // a name's blank matches nothing
      {"Post_Code", all({1, 2, 3, 4, 5, 6}), kNoFieldFound},
      {"Notes_3", all({1, 2, 3, 4, 5, 6}), 3},          // the whole name wins
      {"Notes_3", all({1, 2, 4, 5, 6}), 2},             // else the lenient pass
      {"Notes 12", all({1, 2, 4, 5, 6}), 2},            // a blank before the number too
      {"Notes_", all({1, 2, 4, 5, 6}), kNoFieldFound},  // a number must follow
      {"Notes_3a", all({1, 2, 4, 5, 6}), kNoFieldFound},
      {"Note", all({1, 2, 4, 5, 6}), kNoFieldFound},
      {"_", all({1, 2, 3, 4, 5, 6}), 4},  // an unnamed field's heading
      {"__2", all({1, 2, 3, 4, 5, 6}), 4},
      {"_2", all({1, 2, 3, 4, 5, 6}), kNoFieldFound},
      {"town", all({6, 1}), 6},
      {"Town", all({1, 2}), kNoFieldFound},  // only the candidates count
      {"", all({1, 2, 3, 4, 5, 6}), kNoFieldFound},
  };
  for (const auto& row : rows) {
    // The candidates are passed as a pointer and a count. They are field numbers, not positions,
    // which is why the list 6, 1 still expects 6 for town.
    EXPECT_EQ(FindFieldForHeading(&fields, row.heading, row.candidates.data(),
                                  static_cast<int>(row.candidates.size())),
              row.expected)
        << row.heading;
  }
}

// Each case has eight rows. In the two blocks down case, rows 5 and 2 sit at mirrored positions 2
// and 5, so from is 2 and the mirrored order is 7, 6, 5, 2, 4, 3, 1, 0; turned round, that is the
// expected list. An empty list means that no move is possible, as for the bottom row going down.
TEST(MappingListOrder, MovingTheSelectionGathersItAfterTheFirstBlock) {
  // Turns row numbers into the flag per row that the function takes; each number must be below n.
  const auto selection = [](std::vector<int> rows, int n) {
    std::vector<bool> selected(static_cast<std::size_t>(n));
    for (const int r : rows) selected[static_cast<std::size_t>(r)] = true;
    return selected;
  };
  const struct {
    const char* name;
    std::vector<int> selected;
    bool up;
    std::vector<int> expected;
  } rows[] = {
      {"one block up", {3, 4}, true, {0, 1, 3, 4, 2, 5, 6, 7}},
      {"two blocks up", {2, 5}, true, {0, 1, 2, 5, 3, 4, 6, 7}},
      {"one block down", {3, 4}, false, {0, 1, 2, 5, 3, 4, 6, 7}},
      {"two blocks down", {2, 5}, false, {0, 1, 3, 4, 2, 5, 6, 7}},
      {"the top row up", {0, 1}, true, {}},
      {"the bottom row down", {7}, false, {}},
      {"top and another up", {0, 4}, true, {0, 4, 1, 2, 3, 5, 6, 7}},
      {"nothing selected", {}, true, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MovedSelectionOrder(selection(row.selected, 8), row.up), row.expected) << row.name;
  }
}

// Has cells in row 0 only; other rows and columns past the last cell give empty text. Column 2 is
// a picture whatever its cell holds.
class SampleRowColumns final : public ImportColumns {
 public:
  bool isUtf8() override { return utf8; }
  std::string cellText(std::int32_t row, int column) override {
    return row == 0 && column < static_cast<int>(cells.size()) ? cells[column] : "";
  }
  std::string heading(int column) override { return "H" + std::to_string(column); }
  int columnCount() override { return static_cast<int>(cells.size()); }
  int findColumn(const std::string&) override { return -1; }
  int columnKind(int column) override { return column == 2 ? kPictureColumn : kTextColumn; }
  bool utf8 = false;
  std::vector<std::string> cells;
};

TEST(MappingListSample, LineFeedsShowAsBulletsTabsAsBlanksAndPicturesByTheirKind) {
  SampleRowColumns columns;
  // The byte E9 is an accented e in Windows-1252, the reading used while utf8 is false. The third
  // cell has text of its own to show that the column's kind wins over it.
  columns.cells = {"one\ntwo\tthree", "caf\xe9", "ignored"};
  EXPECT_EQ(MappingSampleText(&columns, 0, 0), u"one\u2022two three");
  EXPECT_EQ(MappingSampleText(&columns, 0, 1), u"caf\u00e9");
  EXPECT_EQ(MappingSampleText(&columns, 0, 2), u"(image field)");
  EXPECT_EQ(MappingSampleText(&columns, 5, 0), u"");
  columns.utf8 = true;
  // The same letter is now the two bytes C3 A9, which must come out as one character, with the
  // line feed still turned into a bullet.
  columns.cells[1] = "caf\xc3\xa9\n";
  EXPECT_EQ(MappingSampleText(&columns, 0, 1), u"caf\u00e9\u2022");
  // Bytes that are no UTF-8 still show, as substitutes.
  columns.cells[1] = "\xff\xfe";
  // Only asks that something is shown, so the test does not depend on which substitutes the
  // conversion picks.
  EXPECT_FALSE(MappingSampleText(&columns, 0, 1).empty());
}

TEST(MappingListMatchAll, HeadingsMapToTheListedFieldsOrTellWhatIsLeft) {
  HeadingTargetFields fields({"First_Name", "Town", "Notes"});
  // Lists the fields in an order unlike their numbers, so a result that was a position in this
  // list would be noticed: town must give 2, although field 2 stands last.
  const std::uint16_t listed[] = {3, 1, 2};
  // The three rows cover all headings matched, some matched and none matched. Notes_2 reaches
  // field 3 through the lenient pass, since no field has that whole name.
  const struct {
    std::vector<std::string> headings;
    HRESULT expected;
    std::vector<int> linked;
  } rows[] = {
      {{"town", "first name", "Notes_2"}, S_OK, {2, 1, 3}},
      {{"Town", "Phone"}, kHresultSomeFieldsUnmatched, {2, -1}},
      {{"Phone", "Fax"}, kHresultNoFieldMatched, {-1, -1}},
  };
  for (const auto& row : rows) {
    // With no page and no attached dialog the mapping's window handles stay 0, so linking works
    // without any window. The object is counted, so it is given up with release and not deleted.
    auto* mapping = new MappingList(0, &fields, false);
    ASSERT_EQ(mapping->resize(static_cast<int>(row.headings.size())), 1);
    for (std::size_t i = 0; i < row.headings.size(); ++i) {
      mapping->entry(static_cast<int>(i))->heading = row.headings[i];
    }
    EXPECT_EQ(MatchMappingByHeadings(mapping, listed, 3), row.expected) << row.headings[0];
    std::vector<int> linked;
    for (const MappingEntry& e : mapping->entries()) linked.push_back(e.field);
    EXPECT_EQ(linked, row.linked) << row.headings[0];
    // The mark is expected in all three rows, even where no heading found a field.
    EXPECT_TRUE(mapping->matchedAutomatically());
    // A link by hand makes it a mapping of the user's.
    mapping->link(1, false);
    EXPECT_FALSE(mapping->matchedAutomatically());
    mapping->release();
  }
}

// Collects all statements in one string, with a bar after each, so a test can compare the wording
// and the number of statements at once. notRecording answers the opposite of the recording flag.
class ImportStatementRecorder final : public MacroRecorder {
 public:
  int notRecording() override { return recording ? 0 : 1; }
  void appendText(const char* text) override { recorded += text; }
  void appendQuoted(const char16_t* text) override { recorded += '"' + Utf16ToUtf8(text) + '"'; }
  void appendQuotedAnsi(const char* text) override { recorded += '"' + std::string(text) + '"'; }
  void appendNumber(std::int32_t n) override { recorded += std::to_string(n); }
  void endStatement(int) override { recorded += "|"; }
  bool recording = true;
  std::string recorded;
};

// Gives each test a new mapping over the fields Name, Town and Phone, numbered 1 to 3. TearDown
// releases it while fields_, which it was given a pointer to, still exists.
class ImportStatementsTest : public ::testing::Test {
 protected:
  ImportStatementsTest() : fields_({"Name", "Town", "Phone"}) {}
  void SetUp() override { mapping_ = new FieldMapping(&fields_); }
  void TearDown() override { mapping_->release(); }
  // Entries of (heading, field) in order, columns 0, 1, ...
  void entries(const std::vector<std::pair<std::string, int>>& list) {
    // A failed assertion here leaves only this helper; the test that called it runs on.
    ASSERT_EQ(mapping_->resize(static_cast<int>(list.size())), 1);
    for (std::size_t i = 0; i < list.size(); ++i) {
      mapping_->entry(static_cast<int>(i))->heading = list[i].first;
      mapping_->entry(static_cast<int>(i))->column = static_cast<std::int16_t>(i);
      mapping_->entry(static_cast<int>(i))->field = static_cast<std::int16_t>(list[i].second);
    }
  }
  HeadingTargetFields fields_;
  FieldMapping* mapping_ = nullptr;
  ImportStatementRecorder recorder_;
};

TEST_F(ImportStatementsTest, AFileImportRecordsItsMethodOptionsAndTheArgumentsThatDiffer) {
  mapping_->resetOptions(true);
  mapping_->setOneLinePerRecord(false);
  mapping_->setSeparators(";");
  // Shows the three ways an entry is recorded: a heading unlike the field's name gives Name=1, an
  // equal one gives just Town, and the unlinked Fax is left out. The 3 after the mapping equals
  // the number of entries, with Fax among them.
  entries({{"1", 1}, {"Town", 2}, {"Fax", -1}});
  RecordFileImport(recorder_, {0, 0, u"f.csv", mapping_});
  EXPECT_EQ(recorder_.recorded,
            "ReadFromFile qvxReadFormatCSV+qvxReadOptionFieldHeading,\"f.csv\",\"Name=1,Town\",3,"
            "\";\"|");

  // Matched automatically: the mapping's place is left empty; the
  // default separators are left out.
  recorder_.recorded.clear();
  mapping_->setSeparators(",");
  mapping_->setOneLinePerRecord(true);
  (void)mapping_->matchAll([](const std::string&) { return -1; });
  // The matchAll call above finds no field for any heading, yet it marks the mapping as automatic,
  // which is what leaves the gap between the two commas. The third value, now 2, adds the
  // character set option at the end of the first argument.
  RecordFileImport(recorder_, {0, 2, u"f.csv", mapping_});
  EXPECT_EQ(recorder_.recorded,
            "ReadFromFile qvxReadFormatCSV+qvxReadOptionFieldHeading+qvxReadOptionRecordPerLine"
            "+qvxReadCharset850,\"f.csv\",,3|");

  recorder_.recorded.clear();
  // Without a mapping the statement ends after the file name. The first value picks the format and
  // the second the character set, where 0 adds no option.
  RecordFileImport(recorder_, {2, 1, u"/tmp/a b.dmp", nullptr});
  RecordFileImport(recorder_, {3, 0, u"x.ext", nullptr});
  EXPECT_EQ(recorder_.recorded,
            "ReadFromFile qvxReadFormatINT+qvxReadCharset437,\"/tmp/a b.dmp\"|"
            "ReadFromFile qvxReadFormatEXT,\"x.ext\"|");

  recorder_.recorded.clear();
  recorder_.recording = false;
  // With recording off, the same call that gave a statement above must add nothing.
  RecordFileImport(recorder_, {3, 0, u"x.ext", nullptr});
  EXPECT_EQ(recorder_.recorded, "");
}

TEST_F(ImportStatementsTest, AWindowImportRecordsThePositionOnlyFromTheCurrentRecord) {
  mapping_->resetOptions(true);
  entries({{"Name", 1}, {"Place", 2}});
  (void)mapping_->matchAll([](const std::string&) { return -1; });
  // The four calls pair both values of the flag with an automatic and a manual mapping. When the
  // mapping is left out but a position follows, its empty place is kept, so the position remains
  // the third argument.
  RecordWindowImport(recorder_, {u"Clients.fil", false, mapping_});
  RecordWindowImport(recorder_, {u"Clients.fil", true, mapping_});
  // Only the mark is cleared. The links set by entries have outlived matchAll, so the mapping now
  // shows up as Name,Town=Place: the first heading equals its field's name and the second does
  // not.
  mapping_->clearMatchedAutomatically();
  RecordWindowImport(recorder_, {u"Clients.fil", false, mapping_});
  RecordWindowImport(recorder_, {u"Clients.fil", true, mapping_});
  EXPECT_EQ(recorder_.recorded,
            "ReadFromNorvane 0,Windows(\"Clients.fil\").Records|"
            "ReadFromNorvane 0,Windows(\"Clients.fil\").Records,,Windows(\"Clients.fil\")"
            ".RecordPosition|"
            "ReadFromNorvane 0,Windows(\"Clients.fil\").Records,\"Name,Town=Place\"|"
            "ReadFromNorvane 0,Windows(\"Clients.fil\").Records,\"Name,Town=Place\",Windows("
            "\"Clients.fil\").RecordPosition|");
}

}  // namespace
}  // namespace norvane
