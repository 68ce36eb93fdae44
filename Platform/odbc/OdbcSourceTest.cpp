// Data sources and rowsets over the SQLite ODBC driver: the columns kept
// and their classes, values of every class with NULLs, reading rows out of
// order, the table list by kind, and the failures (the driver's own text),
// with table names that only ever reach SQL quoted.

#include "Platform/odbc/OdbcSource.h"

#include <gtest/gtest.h>

#include "Platform/odbc/OdbcTestSupport.h"

namespace norvane::odbc {
namespace {

using testing::MakeSqliteFile;
using testing::SqliteConnection;

// googletest builds a new fixture for each test, so each has its own connection. The rowsets are
// locals of the test bodies and are gone before source_ disconnects.
class OdbcSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing_env::makeTempFolder("odbc") + "/source.db";
    // The name contains blanks and quotes, so opening this table depends on the quote doubling.
    // The BLOB in fourth place leaves a gap in the ordinals, and the second row sets NULLs beside
    // a stored 0.
    MakeSqliteFile(
        path_,
        "CREATE TABLE \"odd \"\"name\"\" table\" (id INTEGER, title TEXT, price REAL, picture BLOB,"
        " done BOOLEAN, due DATE, stamp TIMESTAMP);"
        "INSERT INTO \"odd \"\"name\"\" table\" VALUES (1, 'caf\xc3\xa9', 2.5, x'0001', 1, "
        "'2003-12-25',"
        " '2003-12-25 10:11:12');"
        "INSERT INTO \"odd \"\"name\"\" table\" VALUES (2, NULL, NULL, NULL, 0, NULL, NULL);"
        "INSERT INTO \"odd \"\"name\"\" table\" VALUES (3, 'c', 1, NULL, NULL, '1999-01-02', NULL);"
        "CREATE TABLE keep (x TEXT); INSERT INTO keep VALUES ('still here');"
        "CREATE VIEW seen AS SELECT x FROM keep;");
    ASSERT_TRUE(source_.open(SqliteConnection(path_))) << source_.diagnostics().text;
  }

  std::string path_;
  DataSource source_;
};

TEST_F(OdbcSourceTest, ReadsEveryClassLeavesOutBinaryAndGivesNullsAsAbsent) {
  Rowset rowset;
  ASSERT_TRUE(rowset.open(source_, "odd \"name\" table")) << rowset.diagnostics().text;
  EXPECT_EQ(rowset.rowCount(), 3);
  const auto& columns = rowset.columns();
  ASSERT_EQ(columns.size(), 6u);
  // The ordinals jump from 3 to 5 where picture is left out, while the indexes used by cell() stay
  // dense: done is cell 3.
  const struct {
    const char* name;
    int ordinal;
    ValueClass valueClass;
  } expected[] = {{"id", 1, ValueClass::kText},    {"title", 2, ValueClass::kText},
                  {"price", 3, ValueClass::kText}, {"done", 5, ValueClass::kTrueFalse},
                  {"due", 6, ValueClass::kDate},   {"stamp", 7, ValueClass::kDate}};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(columns[i].name, expected[i].name);
    EXPECT_EQ(columns[i].ordinal, expected[i].ordinal);
    EXPECT_EQ(columns[i].valueClass, expected[i].valueClass);
  }

  ASSERT_EQ(rowset.moveTo(0), 0);
  EXPECT_EQ(rowset.cell(0).text, "1");
  EXPECT_EQ(rowset.cell(1).text, "caf\xc3\xa9");
  // Compared as a number because the driver chooses how the digits are written.
  EXPECT_EQ(std::stod(rowset.cell(2).text), 2.5);
  EXPECT_TRUE(rowset.cell(3).present);
  EXPECT_TRUE(rowset.cell(3).truth);
  EXPECT_EQ(rowset.cell(4).date.year, 2003);
  EXPECT_EQ(rowset.cell(4).date.month, 12);
  EXPECT_EQ(rowset.cell(4).date.day, 25);
  EXPECT_EQ(rowset.cell(5).date.hour, 10);
  EXPECT_EQ(rowset.cell(5).date.second, 12);

  ASSERT_EQ(rowset.moveTo(1), 0);
  EXPECT_EQ(rowset.cell(0).text, "2");
  // These are title, price, due and stamp. The done cell, index 3, is 0 and not NULL, so it must
  // be present and false.
  for (int column : {1, 2, 4, 5}) EXPECT_FALSE(rowset.cell(column).present) << column;
  EXPECT_TRUE(rowset.cell(3).present);
  EXPECT_FALSE(rowset.cell(3).truth);
}

TEST_F(OdbcSourceTest, RowsReadOutOfOrderAndPastTheEnd) {
  Rowset rowset;
  ASSERT_TRUE(rowset.open(source_, "odd \"name\" table"));
  // Covers each path of moveTo: forwards to 2, a restart for 0, forwards again, a restart for 1,
  // and the repeated 1 that returns with the cells kept. The ids are the row index plus 1.
  for (std::int64_t row : {2, 0, 2, 1, 1}) {
    ASSERT_EQ(rowset.moveTo(row), 0) << row;
    EXPECT_EQ(rowset.cell(0).text, std::to_string(row + 1));
  }
  // Three rows end at index 2, so 3 is past the end. The following moveTo(0) works because the
  // SELECT has been run again.
  EXPECT_EQ(rowset.moveTo(3), 1);
  ASSERT_EQ(rowset.moveTo(0), 0);
  EXPECT_EQ(rowset.cell(0).text, "1");
}

TEST_F(OdbcSourceTest, TablesListedByKind) {
  auto names = [&](unsigned kinds) {
    std::string all;
    for (const auto& table : source_.tables(kinds)) all += table.name + ";";
    return all;
  };
  // The expected text fixes the order of the entries as well as their kinds.
  EXPECT_EQ(names(kTables), "odd \"name\" table;keep;");
  EXPECT_EQ(names(kViews), "seen;");
  EXPECT_EQ(names(kTables | kViews), "odd \"name\" table;keep;seen;");
  EXPECT_FALSE(source_.detail(Detail::kDbmsName).empty());
}

TEST_F(OdbcSourceTest, NamesFromOutsideAreQuotedNeverRunAsSql) {
  EXPECT_EQ(source_.quoteIdentifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(source_.quoteIdentifier(std::string("a\0b", 3)), "");
  Rowset rowset;
  // Once quoted, each text is a single table name that does not exist. SQLite's "no such table"
  // shows that it was looked up as a name, and the row read from keep afterwards shows that no
  // DROP ran.
  for (const char* name :
       {"keep; DROP TABLE keep", "keep\" ; DROP TABLE keep; --", "no such table"}) {
    EXPECT_FALSE(rowset.open(source_, name)) << name;
    EXPECT_NE(rowset.diagnostics().text.find("no such table"), std::string::npos)
        << rowset.diagnostics().text;
  }
  ASSERT_TRUE(rowset.open(source_, "keep"));
  ASSERT_EQ(rowset.moveTo(0), 0);
  EXPECT_EQ(rowset.cell(0).text, "still here");
}

TEST(OdbcConnectTest, AFailedConnectionGivesTheDriverManagersText) {
  // This test has no fixture to do it, and the variables must be set before the driver manager
  // looks for its driver list.
  testing::RegisterSqliteDriver();
  DataSource source;
  EXPECT_FALSE(source.open("Driver=No Such Driver;Database=/nowhere"));
  EXPECT_FALSE(source.isOpen());
  EXPECT_FALSE(source.diagnostics().text.empty());
  EXPECT_FALSE(source.diagnostics().state.empty());
  // Fails on the isOpen() check, before any statement is made.
  Rowset rowset;
  EXPECT_FALSE(rowset.open(source, "keep"));
}

}  // namespace
}  // namespace norvane::odbc
