// The comma-separated source filling new records of a database on a
// server queue through a field mapping: cells as field text, records by
// line or by fields, headings, and files that end early or oddly.

#include "Client/Program/Source/transfer/DelimitedImportSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/transfer/DelimitedColumns.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/NamedFieldsTestSupport.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"

namespace norvane {
namespace {

using namespace transfertest;

// Fields 1 and 2 take text; field 3 is the picture field and field 4 has attributes that keep
// imports out. A test sets the mapping's options, calls open() and then reads through the record
// reader.
class DelimitedSource : public QueueTargetTest {
 protected:
  void SetUp() override {
    QueueTargetTest::SetUp();
    named_ = new NamedFields({"Name", "Town", "Photo", "Locked"});
    named_->setPictureField(3);
    named_->setAttributes(4, 0xc0);
    mapping_ = new FieldMapping(named_);
  }
  void TearDown() override {
    // The reader lets go of its records before the source that filled them is deleted, and the
    // source gives back its references before the mapping and the fields are released.
    reader_.clear();
    delete source_;
    mapping_->release();
    named_->release();
    QueueTargetTest::TearDown();
  }
  // Opens the file; the mapping links column i to field fields[i] (-1 none).
  void open(const std::string& text, const std::vector<int>& fields, int option = 0) {
    reader_.clear();
    delete source_;
    source_ = new DelimitedImportSource(named_, database_, mapping_);
    ASSERT_EQ(source_->open(file("source.csv", Text(text)).c_str(), option), S_OK);
    // Opening can already have given the mapping one entry per column, so it is only ever made
    // longer here, never cut.
    if (mapping_->count() < static_cast<int>(fields.size())) {
      ASSERT_EQ(mapping_->resize(static_cast<int>(fields.size())), 1);
    }
    // Entries beyond the given list get -1 explicitly, so a link left by an earlier table row or
    // by the opening cannot fill a field. An empty list therefore unlinks every column.
    for (int i = 0; i < mapping_->count(); ++i) {
      mapping_->entry(i)->column = static_cast<std::int16_t>(i);
      mapping_->entry(i)->field =
          static_cast<std::int16_t>(i < static_cast<int>(fields.size()) ? fields[i] : -1);
    }
  }
  // Every record read, as field 1 and field 2 joined by " / ", up to the end.
  std::vector<std::string> records(HRESULT* last = nullptr) {
    std::vector<std::string> out;
    // Reading stops at the first result other than S_OK, which is handed back so that a test can
    // tell the normal end from a failure. After 20 records the loop ends with that result
    // untouched.
    for (int i = 0; i < 20; ++i) {
      RECHDR* record = nullptr;
      const HRESULT result = reader_.next(source_, &record);
      if (result != S_OK) {
        if (last != nullptr) *last = result;
        break;
      }
      out.push_back(Rendered(record, 1) + " / " + Rendered(record, 2));
    }
    return out;
  }

  NamedFields* named_ = nullptr;
  FieldMapping* mapping_ = nullptr;
  DelimitedImportSource* source_ = nullptr;
  RecordReader reader_;
};

using Records = std::vector<std::string>;

// Rendered codes stand in angle brackets: a blank becomes 3, a line break 5 and a tab 7. In the
// open-quote case the comma after Bob lies inside the quotes, so Bob,Rome is one cell for field 1,
// and the line break ends both token and record. In the last case a, b, c and d are cut in pairs,
// across the line end.
TEST_F(DelimitedSource, EachRecordFillsTheMappedFieldsFromItsCells) {
  const struct {
    const char* name;
    std::string file;
    bool oneLine;
    int fieldsPerRecord;
    bool headings;
    std::vector<int> fields;
    Records expected;
  } rows[] = {
      {"blanks and tabs become separator codes",
       "Ann Lee,\"Oslo\tWest\"\n",
       true,
       0,
       false,
       {1, 2},
       {"Ann<3>Lee / Oslo<7>West"}},
      {"a line break in quotes ends the record with one line per record",
       "\"Ann\nLee\",Oslo\nBob,Rome\n",
       true,
       0,
       false,
       {1, 2},
       {"Ann / ", "Lee\" / Oslo", "Bob / Rome"}},
      {"without it the break is a new-line code",
       "\"Ann\nLee\",Oslo\nBob,Rome\n",
       false,
       2,
       false,
       {1, 2},
       {"Ann<5>Lee / Oslo", "Bob / Rome"}},
      {"with headings record 1 is the second line",
       "Name,Town\nAnn,Oslo\nBob,Rome\n",
       true,
       0,
       true,
       {1, 2},
       {"Ann / Oslo", "Bob / Rome"}},
      {"a last line without its line end is a record",
       "Ann,Oslo\nBob,Rome",
       true,
       0,
       false,
       {1, 2},
       {"Ann / Oslo", "Bob / Rome"}},
      {"empty lines are records without text",
       "Ann,Oslo\n\nBob,Rome\n",
       true,
       0,
       false,
       {1, 2},
       {"Ann / Oslo", " / ", "Bob / Rome"}},
      {"two columns into one field give two lines",
       "Ann,Lee\n",
       true,
       0,
       false,
       {1, 1},
       {"Ann<5>Lee / "}},
      {"pictures, read-only and unmapped fields take nothing",
       "a,b,c,d\n",
       true,
       0,
       false,
       {3, 4, -1, 2},
       {" / d"}},
      {"a quote left open ends its token and keeps the records before",
       "Ann,Oslo\n\"Bob,Rome\n",
       true,
       0,
       false,
       {1, 2},
       {"Ann / Oslo", "Bob,Rome / "}},
      {"Ctrl-Z ends the data",
       "Ann,Oslo\n\x1A"
       "Bob,Rome\n",
       true,
       0,
       false,
       {1, 2},
       {"Ann / Oslo"}},
      {"fields per record across lines", "a,b,c\nd\n", false, 2, false, {1, 2}, {"a / b", "c / d"}},
  };
  for (const auto& row : rows) {
    // The options have to be set before open(), which is where the source copies them from the
    // mapping to the columns.
    mapping_->resetOptions(row.headings);
    mapping_->setOneLinePerRecord(row.oneLine);
    mapping_->setFieldsPerRecord(row.fieldsPerRecord);
    open(row.file, row.fields);
    HRESULT last = S_OK;
    EXPECT_EQ(records(&last), row.expected) << row.name;
    // Even a file that ends oddly has to finish with the normal end status.
    EXPECT_EQ(last, kImportNoMoreRecords) << row.name;
  }
}

TEST_F(DelimitedSource, AMarkedFieldTakesTheEvenCodesAndTextIsConverted) {
  // With these attributes the separator codes are one lower than in the table above: the blank
  // gives 2 instead of 3 and the tab 6 instead of 7.
  named_->setAttributes(1, 0x82);
  mapping_->resetOptions(false);
  // The mark makes the file UTF-8 although option 0 is passed; the two bytes C3 A9 arrive in the
  // field as the single byte E9.
  open("\xEF\xBB\xBF\"caf\xC3\xA9 au\tlait\",x\n", {1, 2});
  RECHDR* record = nullptr;
  ASSERT_EQ(reader_.next(source_, &record), S_OK);
  EXPECT_EQ(Rendered(record, 1), "caf\xE9<2>au<6>lait");
  // Each cell, separators included, has to carry attribute 2.
  for (const auto& [c, attribute] : CellsOf(record, 1)) EXPECT_EQ(attribute, 2) << int(c);
  EXPECT_EQ(source_->recordsRead(), 1);
}

TEST_F(DelimitedSource, OpeningAppliesTheMappingsOptionsToTheColumns) {
  mapping_->resetOptions(true);
  mapping_->setSeparators(";");
  open("A;B;C\n1;2;3\n", {});
  EXPECT_EQ(mapping_->count(), 3) << "one entry per column";
  EXPECT_EQ(mapping_->fieldsPerRecord(), 3);
  EXPECT_TRUE(source_->columns()->headings());
  EXPECT_EQ(source_->columns()->cellText(0, 1), "2");
}

}  // namespace
}  // namespace norvane
