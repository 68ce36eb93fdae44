// The comma-separated file's tokenizer and its records: quoting, blanks,
// line breaks inside quotes, headings, records by line or by a count of
// fields, and how a file may end.

#include "Client/Program/Source/transfer/DelimitedColumns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/transfer/TransferTestSupport.h"

namespace norvane {
namespace {

using namespace transfertest;

class DelimitedFile : public ::testing::Test {
 protected:
  // The fixture holds one reference to the columns object, given by new, and a test that never
  // opened a file leaves the pointer null.
  void TearDown() override {
    if (columns_ != nullptr) columns_->release();
  }
  // Each call replaces the columns object, so no token queue or option carries over from one table
  // row to the next. The path stays the same and the file under it is rewritten. A failed
  // assertion returns only from this helper, and the test itself goes on.
  void open(const std::string& text, bool oneLine = true, const std::string& separators = ",") {
    if (columns_ != nullptr) columns_->release();
    columns_ = new DelimitedColumns();
    const std::string path = ::testing::TempDir() + "/columns.csv";
    WriteBytes(path, Text(text));
    ASSERT_EQ(columns_->open(path.c_str(), 0), S_OK);
    columns_->setOneLinePerRecord(oneLine);
    columns_->setSeparators(separators);
  }
  // Every token, a line's or the file's last one followed by "|" (the
  // last learns that it is the last once the end has been read).
  std::vector<std::string> tokens() {
    std::size_t n = 0;
    while (columns_->tokenAt(n) != nullptr) ++n;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
      // The token is fetched again by its index: reading on can grow the queue's vector, so a
      // pointer kept from the counting loop above could dangle.
      const DelimitedColumns::Token* token = columns_->tokenAt(i);
      out.push_back(token->text + ((token->flags & DelimitedColumns::kEndsLine) != 0 ? "|" : ""));
    }
    return out;
  }
  // The data rows as cells, up to a row without cells.
  std::vector<std::vector<std::string>> rows(int columns) {
    std::vector<std::vector<std::string>> out;
    // The limit of 20 ends the loop even if the columns never run out of text. A blank line in the
    // middle of a file ends the list as well, because all its cells are empty.
    for (int row = 0; row < 20; ++row) {
      std::vector<std::string> cells;
      bool any = false;
      // The caller chooses the width, not columnCount(), so a short record is padded: g alone read
      // with three columns gives g and two empty cells.
      for (int column = 0; column < columns; ++column) {
        cells.push_back(columns_->cellText(row, column));
        any = any || !cells.back().empty();
      }
      if (!any) break;
      out.push_back(cells);
    }
    return out;
  }

  DelimitedColumns* columns_ = nullptr;
};

using Tokens = std::vector<std::string>;

// Two cases need tracing. With one line per record, the break in "a, line feed, b",c closes the
// token a; the next line then starts with b, not with a quote, so the quote after b is plain text
// and the token is b". In a, at the end of the data, the comma ends a but no empty token follows,
// so a itself gets the end flag.
TEST_F(DelimitedFile, TheTokenizerCutsQuotesBlanksAndLinesAsTheFormatSays) {
  const struct {
    const char* name;
    std::string file;
    bool oneLine;
    std::string separators;
    Tokens expected;
  } rows[] = {
      {"a quoted comma stays in its token", "a, \"b,c\", d\n", true, ",", {"a", "b,c", "d|"}},
      {"a doubled quote gives one; what follows the closing quote is dropped",
       "\"say \"\"hi\"\"\" x,y\n",
       true,
       ",",
       {"say \"hi\"", "y|"}},
      {"single quotes quote too", "'x,y',z\n", true, ",", {"x,y", "z|"}},
      {"a quote inside an unquoted token is text", "it's,z\n", true, ",", {"it's", "z|"}},
      {"leading blanks go, trailing ones stay",
       "  lead,trail  \n",
       true,
       ",",
       {"lead", "trail  |"}},
      {"one line per record: a break in quotes ends the token",
       "\"a\nb\",c\n",
       true,
       ",",
       {"a|", "b\"", "c|"}},
      {"without it the break stays in the token", "\"a\nb\",c\n", false, ",", {"a\nb", "c|"}},
      {"empty tokens", "a,,b\n,\n", true, ",", {"a", "", "b|", "", "|"}},
      {"a last line without its line end", "a,b", true, ",", {"a", "b|"}},
      {"a final line end adds no token", "a,b\n", true, ",", {"a", "b|"}},
      {"a last empty token at the end of the data is not one", "a,", true, ",", {"a|"}},
      {"CR LF and CR end lines", "a\r\nb\rc\n", true, ",", {"a|", "b|", "c|"}},
      {"Ctrl-Z ends the data",
       "a,b\n\x1A"
       "c,d\n",
       true,
       ",",
       {"a", "b|"}},
      {"a quote left open ends at the end of the data",
       "a\n\"open, never closed",
       true,
       ",",
       {"a|", "open, never closed|"}},
      {"a tab separates when chosen, a blank before a token still goes",
       "a\t b\tc\n",
       true,
       "\t",
       {"a", "b", "c|"}},
      {"a tab is dropped before a token otherwise", "\ta,b\n", true, ",", {"a", "b|"}},
      {"other separators, the comma then text", "a;b,c\n", true, ";", {"a", "b,c|"}},
      {"an empty file", "", true, ",", {}},
  };
  for (const auto& row : rows) {
    // The separators travel with each row, so a case that uses a tab or a semicolon does not
    // affect the comma cases after it.
    open(row.file, row.oneLine, row.separators);
    EXPECT_EQ(tokens(), row.expected) << row.name;
  }
}

TEST_F(DelimitedFile, WithHeadingsTheFirstLineNamesTheColumnsAndTheSecondIsRecordOne) {
  open("Name,Post Code\nAnn,0150\nBob,00184\n");
  // With the flag set the queue starts at record -1, so the names are row -1 and Ann is row 0.
  columns_->setHeadingFlag(true);
  EXPECT_EQ(columns_->columnCount(), 2);
  EXPECT_EQ(columns_->heading(0), "Name");
  EXPECT_EQ(columns_->heading(1), "Post Code");
  // A column past the last heading gives an empty text rather than a failure.
  EXPECT_EQ(columns_->heading(2), "");
  // Case is ignored, and an underscore in the name asked for stands for the blank in the heading;
  // the next check shows that this does not work the other way round.
  EXPECT_EQ(columns_->findColumn("post_code"), 1);
  EXPECT_EQ(columns_->findColumn("Post Code"), -1) << "a blank matches only an underscore";
  EXPECT_EQ(columns_->findColumn("Town"), -1);
  EXPECT_EQ(rows(2), (std::vector<std::vector<std::string>>{{"Ann", "0150"}, {"Bob", "00184"}}));
  // This drops two records, the heading row and Ann. The first queued record is then -1 + 2 = 1,
  // which makes Bob token 0.
  columns_->dropRecordsBefore(1);
  EXPECT_EQ(columns_->cellText(0, 0), "") << "dropped";
  EXPECT_EQ(columns_->cellText(1, 0), "Bob");
  EXPECT_EQ(columns_->tokenAt(0)->text, "Bob") << "only the rest stays queued";
  // Dropped rows can be read again only after going back to the start of the file.
  columns_->rewind();
  EXPECT_EQ(columns_->cellText(0, 0), "Ann");
}

TEST_F(DelimitedFile, RecordsGoByLineOrByTheNumberOfFields) {
  open("a,b\nc,d,e,f\ng\n", false);
  // Line ends do not count here: the seven tokens a to g are cut after every third one, and the
  // last record keeps the single g that is left.
  columns_->setFieldsPerRecord(3);
  EXPECT_EQ(rows(3), (std::vector<std::vector<std::string>>{
                         {"a", "b", "c"}, {"d", "e", "f"}, {"g", "", ""}}));
  open("a,b\nc,d,e,f\ng\n", true);
  EXPECT_EQ(rows(4), (std::vector<std::vector<std::string>>{
                         {"a", "b", "", ""}, {"c", "d", "e", "f"}, {"g", "", "", ""}}));
  // The second line has four fields and rows(4) reads them all, so a cell can exist beyond the
  // column count.
  EXPECT_EQ(columns_->columnCount(), 2) << "the first line's";
  // No count of fields and not by line: a record would never end, so the
  // lines still make the records.
  open("a,b\nc\n", false);
  columns_->setFieldsPerRecord(0);
  EXPECT_EQ(rows(2), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", ""}}));
}

}  // namespace
}  // namespace norvane
