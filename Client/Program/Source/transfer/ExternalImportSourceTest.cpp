// The External format's reader, record by record into new records of a
// database on a server queue: field lines and their names, continuation
// lines, record ends, and files that are cut short or damaged.

#include "Client/Program/Source/transfer/ExternalImportSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/NamedFieldsTestSupport.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"

namespace norvane {
namespace {

using namespace transfertest;

// Fields are numbered from 1 in the order they are named in SetUp: Title 1, Name 2, PostCode 3,
// Hidden 4, Locked 5.
class ExternalSource : public QueueTargetTest {
 protected:
  void SetUp() override {
    QueueTargetTest::SetUp();
    named_ = new NamedFields({"Title", "Name", "PostCode", "Hidden", "Locked"});
    // With no attributes the name Hidden is not found, which is an error. The letter D needs no
    // lookup, so it still resolves to field 4 and its line is merely skipped.
    named_->setAttributes(4, 0);     // not a defined field
    named_->setAttributes(5, 0xc0);  // read-only
  }
  void TearDown() override {
    // The records and the source go before the base TearDown, as both were made on its database.
    reader_.clear();
    delete source_;
    named_->release();
    QueueTargetTest::TearDown();
  }
  // Starts afresh for each text: earlier records and the old source are dropped, so records[0]
  // belongs to the new file.
  void open(const std::string& text, int option = 0) {
    reader_.clear();
    delete source_;
    source_ = new ExternalImportSource(named_, database_);
    ASSERT_EQ(source_->open(file("source.ext", Text(text)).c_str(), option), S_OK);
  }
  HRESULT next(RECHDR** out = nullptr) { return reader_.next(source_, out); }
  // The results of reading until the input ends or fails (at most 8).
  std::vector<HRESULT> results() {
    std::vector<HRESULT> out;
    // The limit ends the loop should a source keep giving records; the longest row below expects
    // four results.
    for (int i = 0; i < 8; ++i) {
      out.push_back(next());
      if (out.back() != S_OK) break;
    }
    return out;
  }

  NamedFields* named_ = nullptr;
  ExternalImportSource* source_ = nullptr;
  RecordReader reader_;
};

constexpr HRESULT kEnd = kImportNoMoreRecords;

TEST_F(ExternalSource, LinesGiveRecordsAndFilesEndAsTheFormatSays) {
  // One over the limit. The row with substr(1) has 63 characters, which pass the length check and
  // fail at the lookup instead, with a different error.
  const std::string longName(64, 'N');
  // The expected text shows separators as codes in angle brackets: 3 for a blank, 5 for a new
  // line. In the first row the blank before the colon is dropped from the name, which leaves it
  // empty, so the line continues Title.
  const struct {
    const char* name;
    std::string file;
    std::vector<HRESULT> results;
    int field;  // of the first record
    std::string text;
  } rows[] = {
      {"a continuation line adds a new line to the field",
       "Title:A history\r\n :of time\r\n\r\n",
       {S_OK, kEnd},
       1,
       "A<3>history<5>of<3>time"},
      {"the letter A is field 1", "A:first\n\n", {S_OK, kEnd}, 1, "first"},
      {"the letter * is field 0", "*:zero\n\n", {S_OK, kEnd}, 0, "zero"},
      {"the name 1 is no field letter", "1:x\n\n", {kHresultInvalidFieldName}, 1, ""},
      {"an unknown name", "Nosuch:x\n\n", {kHresultInvalidFieldName}, 1, ""},
      {"a name of an undefined field", "Hidden:x\n\n", {kHresultInvalidFieldName}, 1, ""},
      {"a last line without its line end", "Title:x", {kHresultImportTruncated}, 1, ""},
      {"a last line with its line end and no empty line", "Title:x\n", {S_OK, kEnd}, 1, "x"},
      {"a last line with its line end and the empty line", "Title:x\n\n", {S_OK, kEnd}, 1, "x"},
      {"a name cut by the end of the data",
       "Title:x\n\nTit",
       {S_OK, kHresultImportTruncated},
       1,
       "x"},
      {"two empty lines make a record without fields between",
       "Title:a\n\n\nTitle:b\n\n",
       {S_OK, S_OK, S_OK, kEnd},
       1,
       "a"},
      {"a name of 64 characters", longName + ":x\n\n", {kHresultImportInvalid}, 1, ""},
      {"a name of 63 characters is looked up",
       longName.substr(1) + ":x\n\n",
       {kHresultInvalidFieldName},
       1,
       ""},
      {"blanks and tabs in a name are dropped", " Post\tCode :x\n\n", {S_OK, kEnd}, 3, "x"},
      {"the name is matched without regard to case", "tITLE:x\n\n", {S_OK, kEnd}, 1, "x"},
      {"an empty name first in a record", " :x\n\n", {kHresultImportInvalid}, 1, ""},
      {"an empty name in the second record",
       "Title:a\n\n:b\n\n",
       {S_OK, kHresultImportInvalid},
       1,
       "a"},
      {"a name without its colon", "Title\n\n", {kHresultImportInvalid}, 1, ""},
      {"blanks after the colon are text", "Title:  two\n\n", {S_OK, kEnd}, 1, "<3><3>two"},
      {"an empty text still starts a line", "Title:\n:b\n\n", {S_OK, kEnd}, 1, "<5>b"},
      {"CR alone ends lines", "Title:a\r:b\r\r", {S_OK, kEnd}, 1, "a<5>b"},
      {"Ctrl-Z ends the data", "Title:a\n\n\x1aTitle:b\n\n", {S_OK, kEnd}, 1, "a"},
      {"an undefined (by letter) and a read-only field are skipped, with their continuations",
       "D:x\n:y\nLocked:z\nTitle:t\n\n",
       {S_OK, kEnd},
       1,
       "t"},
      {"a colon in the text is text", "Title:a:b\n\n", {S_OK, kEnd}, 1, "a:b"},
  };
  for (const auto& row : rows) {
    open(row.file);
    // In the row with two empty lines, "Title:a" is followed by three line ends: the first ends
    // the line, the second the record, and the third makes a record without fields. Hence three
    // S_OK before the end.
    EXPECT_EQ(results(), row.results) << row.name;
    // Checked for failing rows too. Text is stored only after its whole line has been read, so
    // "Title:x" without a line end leaves the field empty.
    EXPECT_EQ(Rendered(reader_.records[0], static_cast<std::uint16_t>(row.field)), row.text)
        << row.name;
  }
}

TEST_F(ExternalSource, TheFieldsMarkStateGivesTheCellsAttributeAndSeparatorCodes) {
  // 0x83 has the bit 2 that addLine() tests, so cells of Name are marked while those of Title are
  // not.
  named_->setAttributes(2, 0x83);
  open("Name:a b\tc\n:d\nTitle:e f\tg\n\n");
  RECHDR* record = nullptr;
  ASSERT_EQ(next(&record), S_OK);
  EXPECT_EQ(Rendered(record, 2), "a<2>b<6>c<4>d");
  EXPECT_EQ(Rendered(record, 1), "e<3>f<7>g");
  // The attribute must be on the separators as well as on the letters, so all the cells are
  // checked: 2 for marked, 1 for not marked.
  for (const auto& [c, attribute] : CellsOf(record, 2)) EXPECT_EQ(attribute, 2) << int(c);
  for (const auto& [c, attribute] : CellsOf(record, 1)) EXPECT_EQ(attribute, 1) << int(c);
}

TEST_F(ExternalSource, TextIsConvertedFromTheFilesKindToTheDatabases) {
  // Whatever the file holds, the accented letter must end as the single Windows byte E9. Option 0
  // knows UTF-8 by the mark at the start and takes other bytes as Windows text; option 2 reads
  // code page 850, where that letter is 82.
  const struct {
    const char* name;
    std::string file;
    int option;
    std::string text;
  } rows[] = {
      {"UTF-8 after its mark", "\xEF\xBB\xBFTitle:caf\xC3\xA9\n\n", 0, "caf\xE9"},
      {"Windows-1252", "Title:caf\xE9\n\n", 0, "caf\xE9"},
      {"code page 850", "Title:caf\x82\n\n", 2, "caf\xE9"},
  };
  for (const auto& row : rows) {
    open(row.file, row.option);
    RECHDR* record = nullptr;
    ASSERT_EQ(next(&record), S_OK) << row.name;
    EXPECT_EQ(Rendered(record, 1), row.text) << row.name;
  }
}

TEST_F(ExternalSource, FieldLettersFollowTheAlphabet) {
  EXPECT_EQ(ExternalImportSource::FieldOfLetter('*'), 0);
  EXPECT_EQ(ExternalImportSource::FieldOfLetter('A'), 1);
  EXPECT_EQ(ExternalImportSource::FieldOfLetter('Z'), 26);
  // Lower case goes on where upper case stops: 26 letters and the '*' come before 'a'.
  EXPECT_EQ(ExternalImportSource::FieldOfLetter('a'), 27);
  EXPECT_EQ(ExternalImportSource::FieldOfLetter('z'), 52);
  EXPECT_EQ(ExternalImportSource::FieldOfLetter('1'), -1);
  // The terminator is part of what strchr() searches, so this holds only through the check at the
  // top of FieldOfLetter().
  EXPECT_EQ(ExternalImportSource::FieldOfLetter('\0'), -1);
}

}  // namespace
}  // namespace norvane
