// The field mapping: resizing, the saved entries and options of a
// specification, the text form both ways, Match All, and taking the
// columns of a comma-separated file.

#include "Client/Program/Source/transfer/FieldMapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/transfer/DelimitedColumns.h"
#include "Client/Program/Source/transfer/NamedFieldsTestSupport.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"

namespace norvane {
namespace {

using namespace transfertest;

// Gives each test a format file with six fields and a mapping on it without entries. The expected
// links below use the field numbers, which follow the list from 1: Name is 1, Town 2, Post_Code 3,
// Phone 4, Photo 5 and Locked 6.
class Mapping : public ::testing::Test {
 protected:
  void SetUp() override {
    fields_ = new NamedFields({"Name", "Town", "Post_Code", "Phone", "Photo", "Locked"});
    // Photo and Locked exist by name but may not be filled from a file, which the test of skipped
    // items relies on.
    fields_->setPictureField(5);
    fields_->setAttributes(6, 0xc0);
    mapping_ = new FieldMapping(fields_);
  }
  void TearDown() override {
    // Drops the starting reference, which deletes the mapping and with it the mapping's hold on
    // the fields.
    mapping_->release();
    fields_->release();
  }
  // Entries with these columns, none mapped.
  void withColumns(FieldMapping* mapping, const std::vector<int>& columns) {
    // resize may keep or hand out other columns, so columns and fields are set outright
    // afterwards. Headings are not cleared: a test that calls this again starts with those left in
    // the slots. A failed assertion here leaves this helper, not the calling test.
    ASSERT_EQ(mapping->resize(static_cast<int>(columns.size())), 1);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      mapping->entry(static_cast<int>(i))->column = static_cast<std::int16_t>(columns[i]);
      mapping->entry(static_cast<int>(i))->field = -1;
    }
  }
  static std::vector<int> Columns(const FieldMapping* mapping) {
    std::vector<int> out;
    for (const MappingEntry& e : mapping->entries()) out.push_back(e.column);
    return out;
  }
  // "field@column" of every entry.
  static std::vector<std::string> Links(const FieldMapping* mapping) {
    std::vector<std::string> out;
    for (const MappingEntry& e : mapping->entries())
      out.push_back(std::to_string(e.field) + "@" + std::to_string(e.column));
    return out;
  }
  // The entry is an index in the array, which differs from its column once entries have been
  // moved.
  void map(int entry, const std::string& field) {
    mapping_->entry(entry)->field = static_cast<std::int16_t>(fields_->field(field));
  }

  NamedFields* fields_ = nullptr;
  FieldMapping* mapping_ = nullptr;
};

TEST_F(Mapping, ResizingKeepsTheEntriesAndGivesNewOnesTheSmallestFreeColumns) {
  const struct {
    const char* name;
    std::vector<int> columns;
    int size;
    std::vector<int> expected;
  } rows[] = {
      {"growing 0, 2, 5 to five adds 1 and 3", {0, 2, 5}, 5, {0, 2, 5, 1, 3}},
      {"growing an empty mapping", {}, 3, {0, 1, 2}},
      {"shrinking keeps the entries whose column is below the size, in order",
       {4, 0, 2, 1, 3},
       3,
       {0, 2, 1}},
      {"shrinking fills up with free columns when too few are below the size",
       {7, 0, 9},
       2,
       {0, 1}},
      {"an unlinked entry stays", {-1, 6, 1}, 2, {-1, 1}},
  };
  // In the fourth row, {7, 0, 9} cut to 2 keeps just column 0, so the missing entry is added with
  // column 1, the smallest one free.
  for (const auto& row : rows) {
    withColumns(mapping_, row.columns);
    EXPECT_EQ(mapping_->resize(row.size), 1) << row.name;
    EXPECT_EQ(Columns(mapping_), row.expected) << row.name;
  }
  // The rows above look at columns alone; here heading and field must survive growth too, and an
  // added entry must start without a field.
  withColumns(mapping_, {0, 2});
  mapping_->entry(1)->heading = "Kept";
  map(1, "Town");
  ASSERT_EQ(mapping_->resize(4), 1);
  EXPECT_EQ(mapping_->entry(1)->heading, "Kept");
  EXPECT_EQ(mapping_->entry(1)->field, fields_->field("Town"));
  EXPECT_EQ(mapping_->entry(3)->field, -1);
}

TEST_F(Mapping, MoveEntryShiftsTheEntriesBetween) {
  withColumns(mapping_, {0, 1, 2, 3, 4});
  // Column 3 goes to the front and 0, 1, 2 shift right. Then entry 1, by now column 0, goes to the
  // end and 1, 2, 4 shift left, which covers both directions of the rotation.
  mapping_->moveEntry(mapping_->entry(3), 0);
  EXPECT_EQ(Columns(mapping_), (std::vector<int>{3, 0, 1, 2, 4}));
  mapping_->moveEntry(mapping_->entry(1), 4);
  EXPECT_EQ(Columns(mapping_), (std::vector<int>{3, 1, 2, 4, 0}));
}

TEST_F(Mapping, AnEntrySavedAfterUnmappedOnesLoadsOntoItsColumnAndMovesToTheFront) {
  withColumns(mapping_, {0, 1, 2, 3});
  map(3, "Phone");
  MapSection section;
  mapping_->saveFileEntries(&section, nullptr);
  // The one link is saved under its index, 3, with NItems still counting the unmapped entries; a
  // loader that stopped at the first missing item would not reach it.
  EXPECT_EQ(section.values, (std::map<std::string, std::string>{{"NItems", "4"},
                                                                {"Item3", "Phone,3"},
                                                                {"WORDHeader", "0"},
                                                                {"OneLinePerRec", "1"},
                                                                {"FieldsPerRec", "4"},
                                                                {"Separators", ","}}));
  FieldMapping* loaded = new FieldMapping(fields_);
  withColumns(loaded, {0, 1, 2, 3});
  loaded->loadFileEntries(&section);
  // Phone is field 4 and finds column 3, then moves to the front, pushing the unmapped columns 0,
  // 1 and 2 back by one.
  EXPECT_EQ(Links(loaded), (std::vector<std::string>{"4@3", "-1@0", "-1@1", "-1@2"}));
  loaded->release();
}

TEST_F(Mapping, SavedFileEntriesAreSkippedWhenTheirFieldOrColumnDoesNotDo) {
  MapSection section;
  // Items 0 to 4 and 7 fail in turn on an unknown field, a picture field, a locked field, two
  // columns that are not whole numbers and a missing comma. That leaves items 5 and 6, the latter
  // with its field name in another case.
  section.values = {{"NItems", "8"},          {"Item0", "Nosuch,0"},   {"Item1", "Photo,1"},
                    {"Item2", "Locked,2"},    {"Item3", "Town,x"},     {"Item4", "Town,-1"},
                    {"Item5", "Name,2,Town"}, {"Item6", "town,1,Who"}, {"Item7", "Phone"}};
  withColumns(mapping_, {0, 1, 2});
  mapping_->loadFileEntries(&section);
  // Item5 links Name to column 2 and moves it to the front, then Item6 links Town to column 1 and
  // moves it to second place; their headings are ignored.
  EXPECT_EQ(Links(mapping_), (std::vector<std::string>{"1@2", "2@1", "-1@0"}))
      << "without headings the column finds the entry";
  withColumns(mapping_, {0, 1, 2});
  mapping_->entry(0)->heading = "Who";
  mapping_->setHeadings(true);
  mapping_->loadFileEntries(&section);
  // Item6 is found by "Who" at column 0 although column 1 was saved with it, while Item5 does not
  // fall back on its column 2.
  EXPECT_EQ(Links(mapping_), (std::vector<std::string>{"2@0", "-1@1", "-1@2"}))
      << "with headings the heading does: Town finds no column headed so";
}

TEST_F(Mapping, FileEntriesWithHeadingsAndNamedEntriesSaveAndLoadBack) {
  withColumns(mapping_, {0, 1, 2});
  mapping_->setHeadings(true);
  mapping_->entry(0)->heading = "Who";
  mapping_->entry(1)->heading = "";
  mapping_->entry(2)->heading = "Where, and when";
  map(0, "Name");
  map(1, "Phone");
  map(2, "Town");
  MapSection file;
  mapping_->saveFileEntries(&file, nullptr);
  EXPECT_EQ(file.values["Item0"], "Name,0,Who");
  EXPECT_EQ(file.values["Item1"], "Phone,1") << "an empty heading is left out";
  EXPECT_EQ(file.values["WORDHeader"], "1");
  MapSection named;
  mapping_->saveNamedEntries(&named, nullptr);
  EXPECT_EQ(named.values, (std::map<std::string, std::string>{{"NItems", "3"},
                                                              {"Item0", "Who,Name"},
                                                              {"Item1", ",Phone"},
                                                              {"Item2", "Where, and when,Town"}}));
  FieldMapping* loaded = new FieldMapping(fields_);
  withColumns(loaded, {0, 1, 2});
  loaded->setHeadings(true);
  // The headings sit on other columns than when saved, and one differs in case, so a lookup by
  // column would give different links.
  loaded->entry(0)->heading = "Where, and when";
  loaded->entry(2)->heading = "WHO";
  loaded->loadFileEntries(&file);
  // "Who" finds "WHO" at column 2, Phone goes by its saved column 1, and "Where, and when" finds
  // column 0; the moves put them in that order.
  EXPECT_EQ(Links(loaded), (std::vector<std::string>{"1@2", "4@1", "2@0"}))
      << "by heading, a heading with a comma too; Phone's item has no heading: by its column";
  withColumns(loaded, {0, 1, 2});
  loaded->entry(0)->heading = "Where, and when";
  loaded->entry(2)->heading = "WHO";
  named.values["Item1"] = "Where, and when,Photo";  // a picture field may take a window's pictures
  // NItems still says 3, so Item2 is read as an empty text and skipped for want of a comma.
  named.values.erase("Item2");
  loaded->loadNamedEntries(&named);
  EXPECT_EQ(Links(loaded), (std::vector<std::string>{"1@2", "5@0", "-1@1"}));
  loaded->release();
}

TEST_F(Mapping, OptionsComeFromTheSectionOrTheDefaults) {
  MapSection section;
  section.values = {{"OneLinePerRec", "0"},
                    {"WORDHeader", "1"},
                    {"FieldsPerRec", "7"},
                    {"Separators", std::string(45, ';')}};
  // The section says headings and the argument says none; the section has to win. The 45
  // separators are cut to the limit of 39.
  mapping_->loadOptions(&section, false);
  EXPECT_FALSE(mapping_->oneLinePerRecord());
  EXPECT_TRUE(mapping_->headings());
  EXPECT_EQ(mapping_->fieldsPerRecord(), 7);
  EXPECT_EQ(mapping_->separators(), std::string(39, ';'));
  EXPECT_TRUE(mapping_->loaded());
  // The keys set before are gone with this assignment, so the other options must return to their
  // defaults and not keep the values just loaded.
  section.values = {{"Separators", ""}};
  mapping_->loadOptions(&section, true);
  EXPECT_TRUE(mapping_->oneLinePerRecord());
  EXPECT_FALSE(mapping_->headings()) << "the section's default, not the argument";
  EXPECT_EQ(mapping_->separators(), ",");
  mapping_->loadOptions(nullptr, true);
  EXPECT_TRUE(mapping_->headings());
  EXPECT_FALSE(mapping_->loaded());
}

TEST_F(Mapping, TheTextFormWithoutHeadingsNamesColumnsOnlyWhereTheyJump) {
  withColumns(mapping_, {0, 1, 2, 3, 4, 5});
  map(0, "Name");
  map(1, "Town");
  map(5, "Phone");
  // Phone moves up to third place but keeps column 5. Town follows column 0 directly and needs no
  // number, while Phone jumps and is written as 6, counted from 1.
  mapping_->moveEntry(mapping_->entry(5), 2);
  EXPECT_EQ(mapping_->mappingText(), "Name=1,Town,Phone=6");

  FieldMapping* parsed = new FieldMapping(fields_);
  withColumns(parsed, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(parsed->parseMappingText("Name=1,Town,Phone=6"), S_OK);
  EXPECT_EQ(Links(parsed), Links(mapping_));
  EXPECT_EQ(parsed->mappingText(), "Name=1,Town,Phone=6");
  // The array is already reordered by the first text, and the lookup by column must still find the
  // right entries. Going backwards is a jump too: after column 1 the next would be 2, so Name
  // needs its "=1".
  ASSERT_EQ(parsed->parseMappingText("Town=2,Name=1"), S_OK);
  EXPECT_EQ(parsed->mappingText(), "Town=2,Name=1");
  parsed->release();
}

TEST_F(Mapping, TheTextFormWithHeadingsNamesAHeadingOnlyWhereItDiffersFromTheName) {
  withColumns(mapping_, {0, 1, 2});
  mapping_->setHeadings(true);
  mapping_->entry(0)->heading = "Name";
  mapping_->entry(1)->heading = "City";
  mapping_->entry(2)->heading = "town";
  map(0, "Name");
  map(1, "Town");
  EXPECT_EQ(mapping_->mappingText(), "Name,Town=City");
  mapping_->entry(1)->field = -1;
  // Town moves from the column headed "City" to the one headed "town", which differs from the
  // field's name in case alone.
  map(2, "Town");
  EXPECT_EQ(mapping_->mappingText(), "Name,Town=town") << "the case counts";

  ASSERT_EQ(mapping_->parseMappingText("Town=City,Name"), S_OK);
  // "City" finds column 1, and the bare "Name" is looked up as a heading and finds column 0.
  // Column 2 had Town before, but the text does not mention it, so it loses its field.
  EXPECT_EQ(Links(mapping_), (std::vector<std::string>{"2@1", "1@0", "-1@2"}));
  EXPECT_EQ(mapping_->mappingText(), "Town=City,Name");
}

TEST_F(Mapping, ABadTextFormIsRefusedAndLeavesTheMappingAsItWas) {
  const struct {
    const char* name;
    bool headings;
    const char* text;
    HRESULT expected;
  } rows[] = {
      {"a name the format file lacks", false, "Name,Nosuch", kHresultInvalidFieldName},
      {"a name that is only near one", false, "Name,Town_", kHresultInvalidFieldName},
      {"a column that is not there", false, "Name=9", E_INVALIDARG},
      {"column 0", false, "Name=0", E_INVALIDARG},
      {"text after the number", false, "Name=2x", E_INVALIDARG},
      {"a heading without headings", false, "Name=Who", E_INVALIDARG},
      {"the next column after the last", false, "Name=3,Town", E_INVALIDARG},
      {"a heading no column has", true, "Name=Nobody", E_INVALIDARG},
      {"an empty heading", true, "Name=", E_INVALIDARG},
  };
  for (const auto& row : rows) {
    withColumns(mapping_, {0, 1, 2});
    mapping_->setHeadings(row.headings);
    mapping_->entry(0)->heading = "Who";
    // Phone is linked beforehand so that a lost link shows. In "Name,Nosuch" the first item has
    // already been applied and moved when the second fails, so the whole array has to be put back.
    map(1, "Phone");
    const std::vector<std::string> before = Links(mapping_);
    EXPECT_EQ(mapping_->parseMappingText(row.text), row.expected) << row.name;
    EXPECT_EQ(Links(mapping_), before) << row.name;
  }
}

TEST_F(Mapping, MatchAllTellsWhetherEveryOrNoEntryFoundAField) {
  const auto byName = [this](const std::string& heading) {
    const int field = fields_->field(heading);
    // matchAll takes 0 and above for a field, so the marker for an unknown name has to become
    // negative.
    return field == kNoSuchField ? -1 : field;
  };
  const struct {
    const char* name;
    std::vector<std::string> headings;
    HRESULT expected;
  } rows[] = {
      {"every heading names a field", {"Name", "town"}, S_OK},
      {"some do", {"Name", "Nobody"}, kHresultSomeFieldsUnmatched},
      {"none does", {"Nobody", "Else"}, kHresultNoFieldMatched},
  };
  for (const auto& row : rows) {
    withColumns(mapping_, {0, 1});
    for (int i = 0; i < 2; ++i) mapping_->entry(i)->heading = row.headings[i];
    EXPECT_EQ(mapping_->matchAll(byName), row.expected) << row.name;
    // The flag is set even when no entry found a field: it tells that Match All ran, not that it
    // succeeded.
    EXPECT_TRUE(mapping_->matchedAutomatically());
  }
  // After the last row, where no heading matched, the entry must still be unmapped.
  EXPECT_EQ(mapping_->entry(0)->field, -1);
}

TEST_F(Mapping, TakingAFilesHeadingsGivesOneEntryPerColumn) {
  const std::string path = ::testing::TempDir() + "/mapping.csv";
  WriteBytes(path, Text("Name,Post Code,Town\nAnn,0150,Oslo\n"));
  auto* columns = new DelimitedColumns();
  ASSERT_EQ(columns->open(path.c_str(), 0), S_OK);
  mapping_->resetOptions(true);
  // The set holds two separators although the file uses just the comma; both must reach the
  // columns unchanged.
  mapping_->setSeparators(";,");
  mapping_->takeHeadings(columns);
  EXPECT_EQ(Columns(mapping_), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(mapping_->entry(1)->heading, "Post Code");
  // resetOptions set this to 0 with one line per record, so the 3 comes from counting the columns.
  EXPECT_EQ(mapping_->fieldsPerRecord(), 3);
  EXPECT_TRUE(columns->headings());
  EXPECT_EQ(columns->fieldsPerRecord(), 3);
  EXPECT_EQ(columns->separators(), ";,");
  // The heading is "Post Code" in the file, yet the spelling with an underscore has to find it.
  EXPECT_EQ(columns->findColumn("Post_Code"), 1);
  // Row 0 is Ann's line, not the heading line, so its third cell is "Oslo".
  EXPECT_EQ(columns->cellText(0, 2), "Oslo");
  columns->release();
}

}  // namespace
}  // namespace norvane
