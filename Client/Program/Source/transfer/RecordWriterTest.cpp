// The export's record writers on new records of a database on a server
// queue: comma-separated columns, quoting and headings, the External
// layout, records with nothing to write, the Internal field codes and a
// record read back from an Internal file written as it was read, and the
// output's rules for
// appending, byte-order marks, texts, targets that cannot be written and
// a file that reaches its size limit.

#include "Client/Program/Source/transfer/RecordWriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/transfer/CsvRecordWriter.h"
#include "Client/Program/Source/transfer/ExternalRecordWriter.h"
#include "Client/Program/Source/transfer/InternalImportSource.h"
#include "Client/Program/Source/transfer/InternalRecordWriter.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {
namespace {

using namespace transfertest;
using fieldobjects::FieldObject;
using fieldobjects::FieldPicture;

// Field names for the heading and the External form.
class NamedFields final : public FormatFile {
 public:
  // 300 lies above field 200, the highest number a test puts in a field list.
  int getFieldCount() override { return 300; }
  // A field outside the map gives null. Field 9 uses this: its heading is an empty value and its
  // External line falls back to a letter. The pointer belongs to the map's string, so it holds
  // until that entry changes.
  const char* getFieldName(int field) override {
    const auto found = names.find(field);
    return found != names.end() ? found->second.c_str() : nullptr;
  }
  // While picture is -1 it equals no field number in use, so fields count as text until a test
  // sets names_->picture.
  std::uint16_t fieldAttributes(int field) override {
    return field == picture ? kPictureField : kTextField;
  }
  int pictureField() override { return picture; }
  int picture = -1;
  std::map<int, std::string> names{{1, "Name"}, {2, "Town"}, {3, "*Hidden"}};
};

enum class Form { kCsv, kExternal, kInternal };

// Tests fill settings_ first, then build a writer, which keeps pointers to settings_ and text_.
// The fixture owns the records and the names object through plain reference counts, so a failed
// assertion that leaves a test early still has them released in TearDown.
class RecordWriters : public QueueTargetTest {
 protected:
  void SetUp() override {
    QueueTargetTest::SetUp();
    names_ = new NamedFields;
    // The settings take no reference of their own; the one from new, given up in TearDown, keeps
    // the names alive while writers use them.
    settings_.formatFile = names_;
  }
  void TearDown() override {
    // The records came from database_, so they are released before the base fixture is torn down.
    for (RECHDR* record : records_) selection::RECHDR::release(record);
    names_->release();
    QueueTargetTest::TearDown();
  }
  // A new record whose fields hold the texts given; "\n" in a text is a
  // line break (separator code 5).
  RECHDR* record(const std::map<int, std::string>& texts) {
    RECHDR* made = RECHDR::get(database_, RECHDR::kNewRecord);
    EXPECT_NE(made, nullptr);
    // The fixture takes over the reference here; tests must not release what record() returns.
    records_.push_back(made);
    for (const auto& [field, text] : texts) {
      AttributedText* value = nullptr;
      EXPECT_EQ(ImportFieldText(made, static_cast<std::uint16_t>(field), &value), kStatusOk);
      std::vector<TextCell> cells;
      // The cast keeps a byte above 127 positive, so "\xE9" becomes 233. Other control codes go in
      // unchanged, which is how "\x02" in a text reaches the record as a separator code.
      for (char c : text) cells.push_back(MakeCell(c == '\n' ? 5 : std::uint8_t(c), 1));
      EXPECT_TRUE(AppendCells(value, cells.data(), static_cast<std::int32_t>(cells.size())));
    }
    return made;
  }
  std::unique_ptr<RecordWriter> writer(Form form) {
    switch (form) {
      case Form::kCsv:
        return std::make_unique<CsvRecordWriter>(&settings_, &text_, settings_.byteOrderMark);
      case Form::kExternal:
        return std::make_unique<ExternalRecordWriter>(&settings_, &text_, settings_.byteOrderMark);
      case Form::kInternal:
        return std::make_unique<InternalRecordWriter>(&settings_, &text_);
    }
    // Each enumerator returns above; this serves a value outside the enumeration.
    return nullptr;
  }
  // The records written to a text in the form.
  std::string written(Form form, const std::vector<RECHDR*>& records) {
    // This stays set in settings_ after the call, so a test that writes a file afterwards has to
    // set toFile back to true.
    settings_.toFile = false;
    std::unique_ptr<RecordWriter> w = writer(form);
    EXPECT_EQ(w->open(), S_OK);
    for (RECHDR* r : records) EXPECT_EQ(w->writeRecord(r), S_OK);
    // Output waits in the writer's buffer until it is flushed, so text_ is complete only after
    // finish.
    EXPECT_EQ(w->finish(), S_OK);
    // The length comes from used, not from a terminating zero, because the Internal form contains
    // zero bytes. The null check covers a text for which no storage was made, as when nothing was
    // written. Several tests call this repeatedly and expect just the latest output, so a writer
    // has to start text_ afresh.
    return std::string(text_.bytes.chars() != nullptr ? text_.bytes.chars() : "", text_.used);
  }
  // Binary mode keeps CR LF and Ctrl-Z as stored. A file that cannot be opened reads as an empty
  // string, the same as an empty file.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  NamedFields* names_ = nullptr;
  ExportSettings settings_;
  ExportText text_;
  std::vector<RECHDR*> records_;
};

// The upper half of a field entry is its number of columns. With 3 columns, five lines give l1, l2
// and then the rest joined by spaces, "l3 l4 l5"; a single line leaves two empty columns. With 0
// there is one column and the breaks inside it are kept.
TEST_F(RecordWriters, CommaSeparatedColumnsQuotingAndHeadings) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> fields;
    std::map<int, std::string> texts;
    bool heading;
    bool alwaysQuote;
    bool translateUnderlines;
    std::u16string separator;
    std::string expected;
  } rows[] = {
      {"a field of five lines in three columns",
       {MakeFieldEntry(1, 3)},
       {{1, "l1\nl2\nl3\nl4\nl5"}},
       false,
       false,
       false,
       u"",
       "l1,l2,l3 l4 l5\r\n"},
      {"a one-line field and two empty columns",
       {MakeFieldEntry(1, 3)},
       {{1, "only"}},
       false,
       false,
       false,
       u"",
       "only,,\r\n"},
      {"heading names of three columns",
       {MakeFieldEntry(1, 3)},
       {{1, "x"}},
       true,
       false,
       false,
       u"",
       "Name_1,Name_2,Name_3\r\nx,,\r\n"},
      {"lines per field 0: one column, breaks as CR LF",
       {MakeFieldEntry(1, 0)},
       {{1, "a\nb\nc"}},
       true,
       false,
       false,
       u"",
       "Name\r\na\r\nb\r\nc\r\n"},
      {"a starting apostrophe is quoted",
       {MakeFieldEntry(1, 1)},
       {{1, "'quoted"}},
       false,
       false,
       false,
       u"",
       "\"'quoted\"\r\n"},
      {"the separator inside is quoted",
       {MakeFieldEntry(1, 1)},
       {{1, "a,b"}},
       false,
       false,
       false,
       u"",
       "\"a,b\"\r\n"},
      {"a double quote is doubled",
       {MakeFieldEntry(1, 1)},
       {{1, "say \"hi\""}},
       false,
       false,
       false,
       u"",
       "\"say \"\"hi\"\"\"\r\n"},
      {"an empty field is an empty value",
       {MakeFieldEntry(1, 1), MakeFieldEntry(2, 1)},
       {{2, "x"}},
       false,
       false,
       false,
       u"",
       ",x\r\n"},
      {"always quote quotes empty values",
       {MakeFieldEntry(1, 1), MakeFieldEntry(2, 1)},
       {{2, "x"}},
       false,
       true,
       false,
       u"",
       "\"\",\"x\"\r\n"},
      {"underlines become spaces when asked",
       {MakeFieldEntry(1, 1)},
       {{1, "a_b"}},
       false,
       false,
       true,
       u"",
       "a b\r\n"},
      {"another separator: its own character is quoted, a comma not",
       {MakeFieldEntry(1, 1), MakeFieldEntry(2, 1)},
       {{1, "a,b"}, {2, "c;d"}},
       false,
       false,
       false,
       u";",
       "a,b;\"c;d\"\r\n"},
      {"a separator of several characters between every value",
       {MakeFieldEntry(1, 1), MakeFieldEntry(2, 1), MakeFieldEntry(3, 1)},
       {{1, "a"}, {3, "c"}},
       false,
       false,
       false,
       u" | ",
       "a |  | c\r\n"},
      {"quotes and underlines far into a long text, plain runs between them",
       {MakeFieldEntry(1, 1)},
       {{1, std::string(700, 'x') + "\"_" + std::string(400, 'y') + "_\""}},
       false,
       false,
       true,
       u"",
       "\"" + std::string(700, 'x') + "\"\" " + std::string(400, 'y') + " \"\"\"\r\n"},
      {"a missing name is empty, a starred one \"_\"",
       {MakeFieldEntry(3, 1), MakeFieldEntry(9, 1)},
       {},
       true,
       false,
       false,
       u"",
       "_,\r\n,\r\n"},
  };
  // Every setting a row varies is assigned anew, so nothing carries over from the row before.
  for (const auto& row : rows) {
    settings_.fields = row.fields;
    settings_.fieldHeading = row.heading;
    settings_.alwaysQuote = row.alwaysQuote;
    settings_.translateUnderlines = row.translateUnderlines;
    settings_.transform = row.separator;
    EXPECT_EQ(written(Form::kCsv, {record(row.texts)}), row.expected) << row.name;
  }
}

// A field's first line carries its name and a further line starts with " :". A blank line closes a
// record, and the record without text adds not even that. Quotes stay single here, unlike in the
// comma-separated form.
TEST_F(RecordWriters, ExternalWritesNamedLinesAndLeavesEmptyFieldsAndRecordsOut) {
  settings_.fields = {MakeFieldEntry(1, 1), MakeFieldEntry(2, 1), MakeFieldEntry(9, 1)};
  EXPECT_EQ(written(Form::kExternal, {record({{1, "first\nsecond"}, {9, "x\"y"}}), record({}),
                                      record({{2, "Leeds"}})}),
            "Name:first\r\n :second\r\nI:x\"y\r\n\r\nTown:Leeds\r\n\r\n")
      << "field 9 has no name and goes by its letter, not as a line of Name";
}

TEST_F(RecordWriters, ARecordWithNothingToWriteLeavesNoLineAndNoEntry) {
  // A picture field is no comma-separated column.
  names_->picture = 3;
  settings_.fields = {MakeFieldEntry(3, 1)};
  // Both records do hold text in field 3, yet with no column left not even a line end is written.
  EXPECT_EQ(written(Form::kCsv, {record({{3, "name"}}), record({{3, "other"}})}), "");
  settings_.fields = {MakeFieldEntry(1, 1), MakeFieldEntry(2, 1)};
  // The empty record stands between two filled ones so that a stray record end would show up
  // between their entries.
  const std::string out =
      written(Form::kInternal, {record({{1, "a"}}), record({}), record({{2, "b"}})});
  EXPECT_EQ(Bytes(out.begin(), out.end()),
            TextEntry(1, "a") + kRecordEnd + TextEntry(2, "b") + kRecordEnd + Bytes{0});
}

// Field 0 takes code 27, which moves field 27 to 28 and field 126 to 127, the last single byte
// here. The two-byte rows fit the field less 127, split into a high part and a low 7 bits with 128
// added to both: 2047 gives 1920 = 15 * 128 + 0, so 143 and 128.
TEST_F(RecordWriters, InternalFieldCodes) {
  const struct {
    std::uint16_t field;
    Bytes code;
  } rows[] = {{0, {27}},         {26, {26}},        {27, {28}},        {126, {127}},
              {127, {128, 128}}, {128, {128, 129}}, {2047, {143, 128}}};
  for (const auto& row : rows) {
    std::uint8_t code[2] = {};
    const int n = InternalFieldCode(row.field, code);
    EXPECT_EQ(Bytes(code, code + n), row.code) << row.field;
    // The helper that builds the expected bytes elsewhere is held to the same table, so writer and
    // reader tests cannot drift apart on the codes.
    EXPECT_EQ(FieldCode(row.field), row.code) << "as the reader's tests write it: " << row.field;
  }
}

TEST_F(RecordWriters, AnInternalFileReadIntoRecordsIsWrittenBackByteForByte) {
  const Bytes file = TextEntry(0, "field zero") + TextEntry(1, "two\x05lines") +
                     TextEntry(200, "far field") + kRecordEnd + TextEntry(2, "second record") +
                     kRecordEnd + TextEntry(1, "a ? for bytes 0 and 1 is kept") + kRecordEnd;
  InternalImportSource source(fields_, database_);
  ASSERT_EQ(source.open(this->file("in.dmp", file).c_str(), 0), S_OK);
  std::vector<RECHDR*> read;
  for (;;) {
    RECHDR* r = RECHDR::get(database_, RECHDR::kNewRecord);
    // Stored before the read, so the record is released even when the assertion below ends the
    // test.
    records_.push_back(r);
    ImportRecordSlot* slot = ImportRecordSlot::create(nullptr);
    const HRESULT got = source.readRecord(r, slot);
    // Released before the result is looked at, so neither the break nor a failed assertion skips
    // it.
    slot->release();
    // The record made for this last call stays out of read: four are created and three are written
    // back.
    if (got == kImportNoMoreRecords) break;
    ASSERT_EQ(got, S_OK);
    read.push_back(r);
  }
  ASSERT_EQ(read.size(), 3u);
  // The writer follows this list, so it has to name every field the file holds, in the file's
  // order, for the bytes to match.
  settings_.fields = {MakeFieldEntry(0, 1), MakeFieldEntry(1, 1), MakeFieldEntry(2, 1),
                      MakeFieldEntry(200, 1)};
  const std::string out = written(Form::kInternal, read);
  EXPECT_EQ(Bytes(out.begin(), out.end()), file + Bytes{0}) << "one more zero ends the file";
}

TEST_F(RecordWriters, InternalMarksMarkedTextAndReplacesBytesZeroAndOne) {
  RECHDR* r = RECHDR::get(database_, RECHDR::kNewRecord);
  records_.push_back(r);
  AttributedText* value = nullptr;
  ASSERT_EQ(ImportFieldText(r, 1, &value), kStatusOk);
  // Built by hand because record() gives all its cells the second value 1, and this text needs a
  // run with 2. The second cell holds byte 1, which must come out as "?".
  const TextCell cells[] = {MakeCell('a', 2), MakeCell(1, 2), MakeCell(5, 1), MakeCell('b', 1)};
  ASSERT_TRUE(AppendCells(value, cells, 4));
  settings_.fields = {MakeFieldEntry(1, 1), MakeFieldEntry(2, 1)};
  const std::string out = written(Form::kInternal, {r});
  EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{1, 4, 'a', '?', 5, 'b', 0, 0, 0}));
}

// The pictures the test's records name: "whole", a picture made here,
// and "unfetched", a stored picture whose header never came.
RIMAGE* gWholePicture = nullptr;
// The object maker is a plain function with no access to the fixture, so the pictures are handed
// to it through these globals.
RIMAGE* gUnfetchedPicture = nullptr;

FieldObject* TestPictureOf(RECHDR*, int, const char* name) {
  RIMAGE* picture = std::strcmp(name, "whole") == 0 ? gWholePicture : gUnfetchedPicture;
  // A reference is added for the field object being made, apart from the one the test itself gives
  // up at its end.
  picture->retain();
  return FieldPicture::make(picture);
}

TEST_F(RecordWriters, InternalWritesEachPictureWhoseHeaderCameAsAnHBlockAndNoOther) {
  std::vector<std::uint32_t> colours;
  for (std::uint32_t i = 0; i < 8; ++i) colours.push_back(i * 0x1F2F3F);
  test::TestDib dib = test::MakeTestDib(40, 30, 8, 8, colours);
  for (int y = 0; y < 30; ++y) {
    // The index stays within the eight colours: x = 10, y = 6 gives 3 + 6 = 9, and 9 % 8 = 1.
    for (int x = 0; x < 40; ++x) dib.row(y)[x] = static_cast<std::uint8_t>((x / 3 + y) % 8);
  }
  gWholePicture = RIMAGE::create("Paste");
  gWholePicture->setDib(GlobalFromBytes(dib.data(), dib.size()));
  ASSERT_EQ(gWholePicture->applyChanges(), 1);
  gUnfetchedPicture = RIMAGE::create("Stored");
  // The test depends on this: a picture whose header were known would be written too.
  ASSERT_FALSE(gUnfetchedPicture->headerKnown());
  // The expected block is the digest followed directly by the header blob, so the blob is written
  // kDigestBytes into the buffer.
  Bytes whole(RIMAGE::kDigestBytes + gWholePicture->headerBlobSize(true));
  gWholePicture->writeHeaderBlob(whole.data(), whole.data() + RIMAGE::kDigestBytes, true);
  fieldobjects::SetFieldObjectMaker(TestPictureOf);
  names_->picture = 3;
  settings_.fields = {MakeFieldEntry(1, 1), MakeFieldEntry(3, 1)};

  // The picture without a header comes first, so skipping it must not end the walk through the
  // names that follow. In the next record it is the sole name, and field 3 then leaves no entry at
  // all.
  RECHDR* both = record({{1, "two"}, {3, "unfetched\x02whole"}});
  RECHDR* none = record({{1, "none"}, {3, "unfetched"}});
  const std::string out = written(Form::kInternal, {both, none});
  EXPECT_EQ(Bytes(out.begin(), out.end()), TextEntry(1, "two") + BlockEntry(3, 'H', whole) +
                                               kRecordEnd + TextEntry(1, "none") + kRecordEnd +
                                               Bytes{0});
  // The tables of field objects are freed before the test drops its own picture references.
  for (RECHDR* r : {both, none}) fieldobjects::FreeFieldObjectTable(r);
  // The maker is shared by the whole process; left in place it would reach other tests and use
  // released pictures.
  fieldobjects::SetFieldObjectMaker(nullptr);
  gWholePicture->release();
  gUnfetchedPicture->release();
}

TEST_F(RecordWriters, TheOutputsStartAsAppendingAndTheMarkRulesSay) {
  const struct {
    const char* name;
    // Kept apart from before, since a missing file and an existing empty one both have an empty
    // text.
    bool exists;
    std::string before;
    bool append;
    bool utf8;
    bool mark;
    std::string expected;
  } rows[] = {
      {"a new UTF-8 file starts with the mark", false, "", false, true, true, "\xEF\xBB\xBFx\r\n"},
      {"no mark unless wanted", false, "", false, true, false, "x\r\n"},
      {"no mark for Windows text", false, "", false, false, true, "x\r\n"},
      {"a replaced file is emptied first", true, "old text", false, false, true, "x\r\n"},
      {"appending writes over a final Ctrl-Z", true, "one\r\n\x1A", true, true, true,
       "one\r\nx\r\n"},
      {"appending writes from the first Ctrl-Z near the end and cuts what follows", true,
       "one\x1A\x1A\x1Atail", true, false, true, "onex\r\n"},
      {"appending to a non-empty file never writes the mark", true, "one\r\n", true, true, true,
       "one\r\nx\r\n"},
      {"appending to an empty file writes the mark", true, "", true, true, true,
       "\xEF\xBB\xBFx\r\n"},
      {"appending creates a missing file", false, "", true, false, true, "x\r\n"},
  };
  settings_.fields = {MakeFieldEntry(1, 1)};
  int n = 0;
  for (const auto& row : rows) {
    // A path of its own for each row, so a row with exists false really begins without a file.
    const std::string path = folder_ + "/out" + std::to_string(n++) + ".csv";
    if (row.exists) WriteBytes(path, Text(row.before));
    settings_.toFile = true;
    settings_.fileName = path;
    settings_.append = row.append;
    settings_.utf8 = row.utf8;
    settings_.byteOrderMark = row.mark;
    CsvRecordWriter w(&settings_, nullptr, row.mark);
    ASSERT_EQ(w.open(), S_OK) << row.name;
    EXPECT_EQ(w.writeRecord(record({{1, "x"}})), S_OK) << row.name;
    EXPECT_EQ(w.finish(), S_OK) << row.name;
    // Read after finish has flushed and closed the file. In the row with "tail", writing starts at
    // offset 3 and ends at 6, and the old bytes up to 10 must be gone.
    EXPECT_EQ(ReadFile(path), row.expected) << row.name;
  }
}

TEST_F(RecordWriters, ATextIsUtf8WithoutAMark) {
  settings_.fields = {MakeFieldEntry(1, 1)};
  // Both settings say the opposite of what is expected: for a text target the writer overrides
  // them.
  settings_.utf8 = false;
  settings_.byteOrderMark = true;
  // Windows-1252 e acute in the record comes out as UTF-8.
  EXPECT_EQ(written(Form::kCsv, {record({{1, "caf\xE9"}})}), "caf\xC3\xA9\r\n");
}

TEST_F(RecordWriters, ATargetThatIsNoFileOrInAMissingFolderFailsAtOpen) {
  const std::string folder = folder_ + "/a-folder";
  ::mkdir(folder.c_str(), 0700);
  for (const std::string& path : {folder, folder_ + "/missing/out.csv"}) {
    settings_.fileName = path;
    // A new writer for each path, because a failure status stays with its writer.
    CsvRecordWriter w(&settings_, nullptr, true);
    const HRESULT opened = w.open();
    EXPECT_TRUE(FAILED(opened)) << path;
    // The upper half marks a system error code; the lower half is left open, as the two paths fail
    // for different reasons.
    EXPECT_EQ(opened & 0xFFFF0000u, 0x80070000u) << "a system error: " << path;
    // finish must report the first failure unchanged, even though nothing was opened.
    EXPECT_EQ(w.finish(), opened) << path;
  }
}

TEST_F(RecordWriters, AFileAtItsSizeLimitFailsAsADiskThatIsFull) {
  settings_.fields = {MakeFieldEntry(1, 1)};
  settings_.fileName = folder_ + "/limited.csv";
  // Made before the fork, so the child does nothing with the database except write this record.
  // Its 5000 bytes exceed the limit of 1000 but fit the 32 KB buffer, so the failure may not show
  // until finish flushes; the child therefore checks each step.
  RECHDR* big = record({{1, std::string(5000, 'x')}});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit applies to this process only; the signal would end it.
    std::signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write beyond the limit returns an error instead of ending the
    // process, and the writer must report that as a full disk.
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    CsvRecordWriter w(&settings_, nullptr, true);
    HRESULT result = w.open();
    if (!FAILED(result)) result = w.writeRecord(big);
    if (!FAILED(result)) result = w.finish();
    // _exit leaves without running the fixture's teardown or exit handlers, which belong to the
    // parent. The result travels in the exit status because a failed expectation in the child
    // would not reach the parent.
    _exit(result == kHresultDiskFull ? 0 : FAILED(result) ? 2 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only when the child ended normally, not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: another failure, 3: reported as written";
}

}  // namespace
}  // namespace norvane
