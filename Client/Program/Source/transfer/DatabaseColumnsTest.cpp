// The columns of an external table read through the SQLite ODBC driver:
// the kept columns and their headings, the value texts of every class
// with and without presentation texts, NULLs, line breaks, rows read out
// of order; the date layouts; the companion file written and read back,
// and one that belongs to another table.

#include "Client/Program/Source/transfer/DatabaseColumns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/NamedFieldsTestSupport.h"
#include "Platform/odbc/OdbcTestSupport.h"

namespace norvane {
namespace {

using odbc::testing::MakeSqliteFile;
using odbc::testing::SqliteConnection;

// Gives each test a fresh SQLite file with two tables and a DatabaseColumns already open on "the
// people". Tests may reopen columns_ on another table, since nothing is shared between them.
class DatabaseColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_env::makeTempFolder("dbcols");
    // The rows cover a break as CR LF, a break as LF CR, and a row of nothing but NULLs. The BLOB
    // column sits second so that leaving it out shifts the indexes of the later columns against
    // their ordinals.
    MakeSqliteFile(
        folder_ + "/people.db",
        "CREATE TABLE \"the people\" (\"first name\" TEXT, photo BLOB, member BOOLEAN, born DATE,"
        " notes TEXT);"
        "INSERT INTO \"the people\" VALUES ('Ann', x'00ff', 1, '2003-12-25', 'a' || char(13, 10) "
        "|| 'b');"
        "INSERT INTO \"the people\" VALUES ('Bob', NULL, 0, '1999-01-02', 'x' || char(10, 13) || "
        "'y');"
        "INSERT INTO \"the people\" VALUES (NULL, NULL, NULL, NULL, NULL);"
        "CREATE TABLE other (a TEXT);");
    ASSERT_TRUE(source_.open(SqliteConnection(folder_ + "/people.db")))
        << source_.diagnostics().text;
    columns_ = new DatabaseColumns();
    std::string error;
    ASSERT_EQ(columns_->open(&source_, "the people", &error), S_OK) << error;
  }
  void TearDown() override {
    // TearDown runs even when an assertion ends SetUp early, and columns_ is still null if the
    // source did not open.
    if (columns_ != nullptr) columns_->release();
  }

  std::string folder_;
  odbc::DataSource source_;
  DatabaseColumns* columns_ = nullptr;
};

TEST_F(DatabaseColumnsTest, BinaryColumnLeftOutTheOthersKeepTheirOrder) {
  ASSERT_EQ(columns_->columnCount(), 4);
  // Ordinal 2 belongs to the photo column, so the ordinals jump from 1 to 3 while the indexes run
  // on without a gap.
  const struct {
    const char* heading;
    int ordinal;
    int typeClass;
  } expected[] = {{"first name", 1, DatabaseColumns::kTextClass},
                  {"member", 3, DatabaseColumns::kTrueFalseClass},
                  {"born", 4, DatabaseColumns::kDateClass},
                  {"notes", 5, DatabaseColumns::kTextClass}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(columns_->heading(i), expected[i].heading);
    EXPECT_EQ(columns_->columnOrdinal(i), expected[i].ordinal);
    EXPECT_EQ(columns_->typeClass(i), expected[i].typeClass);
  }
  EXPECT_EQ(columns_->heading(4), "");
  EXPECT_EQ(columns_->cellText(0, 4), "??");
  EXPECT_EQ(columns_->rowCount(), 3);
  EXPECT_EQ(columns_->findColumn("FIRST_NAME"), 0);
  EXPECT_EQ(columns_->findColumn("first name"), -1);  // a blank matches only "_"
  EXPECT_EQ(columns_->findColumn(""), -1);
  // Ordinal 4 is "born", at index 2. In the next check the ordinal 99 does not exist, but the name
  // is given and decides alone.
  EXPECT_EQ(columns_->columnIndex(4, ""), 2);
  EXPECT_EQ(columns_->columnIndex(99, "BORN"), 2);
}

TEST_F(DatabaseColumnsTest, ValueTextsByClassAndPresentation) {
  // row, column, presentation text of that column, expected text
  const struct {
    int row;
    int column;
    const char* presentation;
    const char* text;
  } cases[] = {
      {0, 0, "", "Ann"},
      {0, 1, "", "True"},
      {1, 1, "", "False"},
      {0, 1, "Yes/No", "Yes"},
      {1, 1, "Yes/No", "No"},
      {0, 1, "Y", "Y"},
      {1, 1, "Y", ""},
      {0, 2, "", "25/12/2003"},
      {1, 2, "", "2/1/1999"},
      {1, 2, "7-4-1976", "1-2-1999"},
      {1, 2, "1976.07.04", "1999.01.02"},
      {0, 3, "",
       "a\xc2\xb7"
       "b"},
      {1, 3, "", "x\xc2\xb7y"},
      {2, 0, "", ""},
      {2, 1, "Yes/No", ""},
      {2, 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column) + "," + c.presentation);
    // Set for every case, also when empty, because the text of an earlier case would otherwise
    // stay on the column.
    columns_->setPresentationText(c.column, c.presentation);
    EXPECT_EQ(columns_->cellText(c.row, c.column), c.text);
  }
  // Backwards, then past the end.
  EXPECT_EQ(columns_->cellText(0, 0), "Ann");
  // The table has rows 0 to 2. Going past the end must not spoil the next read, which has to move
  // back to row 1.
  EXPECT_EQ(columns_->moveToRow(3), kDatabaseRowPastEnd);
  EXPECT_EQ(columns_->cellText(1, 0), "Bob");
  // The last case for this column left "Yes/No" behind; clearing it must bring back the default.
  // The last date case was already empty, so column 2 needs no clearing.
  columns_->setPresentationText(1, "");
  EXPECT_FALSE(columns_->hasPresentationText(1));
  EXPECT_EQ(columns_->trueFalseText(1), "True/False");
  EXPECT_EQ(columns_->dateSample(2), "4/7/1976");
}

// The first date has two-digit numbers throughout; the second has a one-digit day and month, so it
// shows whether the sample's leading zeros are kept. In "day 4 (9)" the 9 stands for nothing and
// must come through unchanged, while the 4 becomes the day.
TEST(FormatDateLikeSampleTest, TheSamplesNumbersStandForDayMonthAndYear) {
  const odbc::DateTime christmas{2003, 12, 25, 0, 0, 0};
  const odbc::DateTime early{2005, 3, 9, 0, 0, 0};
  const struct {
    const char* sample;
    const char* christmas;
    const char* early;
  } cases[] = {{"4/7/1976", "25/12/2003", "9/3/2005"},
               {"7-4-1976", "12-25-2003", "3-9-2005"},
               {"1976.07.04", "2003.12.25", "2005.03.09"},
               {"04/07/76", "25/12/03", "09/03/05"},
               {"", "25/12/2003", "9/3/2005"},
               {"day 4 (9)", "day 25 (9)", "day 9 (9)"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateLikeSample(christmas, c.sample), c.christmas) << c.sample;
    EXPECT_EQ(FormatDateLikeSample(early, c.sample), c.early) << c.sample;
  }
}

TEST_F(DatabaseColumnsTest, CompanionFileKeepsMappingAndPresentationForItsTable) {
  auto* fields = new transfertest::NamedFields({"Name", "Member", "Born"}, 4);
  auto* mapping = new FieldMapping(fields);
  mapping->takeHeadings(columns_);
  // One entry for each kept column. The notes column, index 3, is left unlinked below to test that
  // such an entry is skipped on writing.
  ASSERT_EQ(mapping->count(), 4);
  mapping->findByColumn(0)->field = 1;  // first name -> Name
  mapping->findByColumn(1)->field = 2;  // member -> Member
  mapping->findByColumn(2)->field = 3;  // born -> Born
  columns_->setPresentationText(1, "Yes/No");
  columns_->setPresentationText(2, "1976.07.04");
  const std::string link = folder_ + "/people.udl";
  ASSERT_TRUE(columns_->writeCompanionFile(link, *mapping));

  // Opened as binary so that the CR LF line ends are compared exactly as written.
  std::ifstream file(folder_ + "/people.qdl", std::ios::binary);
  std::stringstream written;
  written << file.rdbuf();
  // rfind with position 0 can match only at the start, so a result of 0 means that the file begins
  // with the comment.
  EXPECT_EQ(
      written.str().rfind(
          "; This file (.QDL) contains additional information to help Norvane import\r\n"
          ";  data from the database identified by the .UDL file of the same name.\r\n"
          "; If you have deleted the .UDL file then you can safely delete this file as well.\r\n",
          0),
      0u);

  // A fresh open of the same table gets back the presentation and, for a
  // fresh mapping, the links in their saved order.
  ASSERT_EQ(columns_->open(&source_, "the people", nullptr), S_OK);
  // Reopening has dropped the presentation texts, which shows that the ones checked next come from
  // the file and not from memory.
  EXPECT_FALSE(columns_->hasPresentationText(1));
  columns_->readCompanionFile(link);
  EXPECT_EQ(columns_->presentationText(1), "Yes/No");
  EXPECT_EQ(columns_->presentationText(2), "1976.07.04");
  EXPECT_FALSE(columns_->hasPresentationText(0));
  auto* again = new FieldMapping(fields);
  again->takeHeadings(columns_);
  columns_->readCompanionMapping(link, again);
  // Pairs of column and field in entry order. Item3 was never written, although NItems is 4, so
  // column 3 keeps the field -1 that it got from takeHeadings.
  const std::vector<std::pair<int, int>> links = {{0, 1}, {1, 2}, {2, 3}, {3, -1}};
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(again->entries()[i].column, links[i].first) << i;
    EXPECT_EQ(again->entries()[i].field, links[i].second) << i;
  }

  // Another table's columns take nothing from it.
  auto* other = new DatabaseColumns();
  ASSERT_EQ(other->open(&source_, "other", nullptr), S_OK);
  // The stored table name is "the people", so for "other" this call and readCompanionMapping below
  // both return before they look at an item.
  other->readCompanionFile(link);
  EXPECT_FALSE(other->hasPresentationText(0));
  auto* otherMapping = new FieldMapping(fields);
  otherMapping->takeHeadings(other);
  other->readCompanionMapping(link, otherMapping);
  EXPECT_EQ(otherMapping->entries()[0].field, -1);
  otherMapping->release();
  other->release();
  again->release();
  mapping->release();
  // The fields go last, after the three mappings made from them.
  fields->release();
}

TEST_F(DatabaseColumnsTest, ATableThatCannotBeOpenedGivesTheDriversText) {
  std::string error;
  EXPECT_EQ(columns_->open(&source_, "missing", &error), E_FAIL);
  EXPECT_NE(error.find("no such table"), std::string::npos) << error;
  // The failed open has already closed "the people", so its columns are gone.
  EXPECT_EQ(columns_->columnCount(), 0);
  EXPECT_EQ(columns_->open(nullptr, "the people", &error), E_FAIL);
}

}  // namespace
}  // namespace norvane
