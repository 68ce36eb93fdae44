// The Internal format's reader, record by record into new records of a
// database on a server queue: field codes, text entries with their
// separator codes and attributes, embedded blocks, fields it skips, and
// files that are cut short or damaged.

#include "Client/Program/Source/transfer/InternalImportSource.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/transfer/NewlyLoadedItem.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane {
namespace {

using namespace transfertest;
using Cells = std::vector<std::pair<char, int>>;

// Fixture that reads a file built in memory into new records. It owns the source, the slot of the
// latest read and every record it has asked for, so a test may look at an earlier record after
// later reads.
class InternalSource : public QueueTargetTest {
 protected:
  // The source was built on fields_ and database_ of the base fixture, so it and the records go
  // before the base is torn down.
  void TearDown() override {
    for (selection::RECHDR* record : records_) selection::RECHDR::release(record);
    if (slot_ != nullptr) slot_->release();
    delete source_;
    QueueTargetTest::TearDown();
  }
  void open(const Bytes& bytes, int option = 0) {
    // Each call starts over with a new source, which lets one test run a whole table of files.
    delete source_;
    source_ = new InternalImportSource(fields_, database_);
    ASSERT_EQ(source_->open(file("source.dmp", bytes).c_str(), option), S_OK);
  }
  // The next record: readRecord's result and the record read into.
  HRESULT next(RECHDR** out = nullptr) {
    RECHDR* record = RECHDR::get(database_, RECHDR::kNewRecord);
    EXPECT_NE(record, nullptr);
    records_.push_back(record);
    // A new slot for each read, so slot_->items() shows only what the latest record started.
    if (slot_ != nullptr) slot_->release();
    slot_ = ImportRecordSlot::create(nullptr);
    if (out != nullptr) *out = record;
    // Clears the messages that creating the record sent; what sentNumbers reports afterwards comes
    // from readRecord alone.
    server_->takeSent();  // the new record's own
    return source_->readRecord(record, slot_);
  }
  static Cells Plain(const std::string& text, int attribute) {
    Cells cells;
    for (char c : text) cells.emplace_back(c, attribute);
    return cells;
  }

  InternalImportSource* source_ = nullptr;
  ImportRecordSlot* slot_ = nullptr;
  std::vector<RECHDR*> records_;
};

TEST_F(InternalSource, TextEntriesTakeTheirCellsAndAttributesFromTheFieldAndTheSeparators) {
  // In the expected cells 1 is an unmarked character and 2 a marked one. Take the row with bits 1:
  // code 4 is even, so it marks 'a' and is itself dropped as the leading code; 5 is odd and
  // unmarks itself and 'b'; 2 is even and marks itself and 'c'. In the UTF-8 row the mark goes
  // first, then the leading 5, and C3 A9 becomes the single byte E9.
  const struct {
    const char* name;
    std::uint16_t attributes;
    Bytes entries;
    Cells expected;
  } rows[] = {
      {"the leading code stands for the kind and is not stored", kTextField,
       FieldCode(1) + Bytes{5, 'A', 'B', 0}, Plain("AB", 1)},
      {"a second value follows its separator code",
       kTextField,
       FieldCode(1) + Bytes{5, 'A', 'B', 0} + FieldCode(1) + Bytes{5, 'A', 'B', 0},
       {{'A', 1}, {'B', 1}, {5, 1}, {'A', 1}, {'B', 1}}},
      {"attribute bits 3 mark every cell",
       kTextField | 3,
       FieldCode(1) + Bytes{5, 'a', 3, 'b', 0},
       {{'a', 2}, {3, 2}, {'b', 2}}},
      {"bits 1 take the mark from each separator",
       kTextField | 1,
       FieldCode(1) + Bytes{4, 'a', 5, 'b', 2, 'c', 0},
       {{'a', 2}, {5, 1}, {'b', 1}, {2, 2}, {'c', 2}}},
      {"an embedded block is skipped", kTextField,
       FieldCode(1) + Bytes{5, 'x'} + Block('Q', Text("hidden")) + Bytes{'y', 0}, Plain("xy", 1)},
      {"CR and CR LF read as LF", kTextField,
       FieldCode(1) + Bytes{5, 'a', '\r', '\n', 'b', '\r', 'c', 0}, Plain("a\nb\nc", 1)},
      {"Ctrl-Z is data",
       kTextField,
       FieldCode(1) + Bytes{5, 'a', 0x1A, 'b', 0},
       {{'a', 1}, {0x1A, 1}, {'b', 1}}},
      {"a UTF-8 text goes to Windows-1252",
       kTextField,
       FieldCode(1) + Bytes{0xEF, 0xBB, 0xBF, 5, 'c', 0xC3, 0xA9, 0},
       {{'c', 1}, {char(0xE9), 1}}},
  };
  for (const auto& row : rows) {
    fields_->setAttributes(1, row.attributes);
    open(row.entries + kRecordEnd);
    RECHDR* record = nullptr;
    EXPECT_EQ(next(&record), S_OK) << row.name;
    EXPECT_EQ(CellsOf(record, 1), row.expected) << row.name;
    // A second read must find the end at once, which proves that the first consumed its entries
    // and the record's zero byte exactly.
    EXPECT_EQ(next(), kImportNoMoreRecords) << row.name;
  }
}

TEST_F(InternalSource, CodesNameFieldsAsTheWriterWritesThem) {
  fields_->setAttributes(1, 0);     // not a defined field
  fields_->setAttributes(2, 0xc0);  // read-only
  // The codes in turn: 27 is field 0, 28 is field 27, 0x80 0x80 is code 128 and so field 127, and
  // field 2047 has code 2048. The last three entries name an undefined field, a read-only one and
  // one past the field count; readRecord must walk over each to reach the record's end.
  open(Bytes{27, 5, 'z', 0} + Bytes{28, 5, 'y', 0} + Bytes{0x80, 0x80, 5, 'x', 0} +
       FieldCode(2047) + Bytes{5, 'w', 0} + TextEntry(1, "gone") + TextEntry(2, "kept out") +
       TextEntry(4000, "no such slot") + kRecordEnd);
  RECHDR* record = nullptr;
  ASSERT_EQ(next(&record), S_OK);
  EXPECT_EQ(CellsOf(record, 0), Plain("z", 1));
  EXPECT_EQ(CellsOf(record, 27), Plain("y", 1));
  EXPECT_EQ(CellsOf(record, 127), Plain("x", 1));
  EXPECT_EQ(CellsOf(record, 2047), Plain("w", 1));
  EXPECT_TRUE(CellsOf(record, 1).empty());
  EXPECT_TRUE(CellsOf(record, 2).empty());
  // These two check the FieldCode helper itself, since the other tests build their files with it:
  // field 27 is written as 28, and field 127 as two bytes whose second is not zero.
  EXPECT_EQ(FieldCode(27), Bytes{28});
  EXPECT_EQ(FieldCode(127), (Bytes{0x80, 0x80}));
}

TEST_F(InternalSource, TheCharacterSetOfTheImportAppliesToTextWithoutAMark) {
  // 0x82 is an e with an acute accent in code page 437, and 0xE9 is the same letter in
  // Windows-1252.
  open(FieldCode(1) + Bytes{5, 0x82, 0} + kRecordEnd, TransferFileReader::kOptionDos437);
  RECHDR* record = nullptr;
  ASSERT_EQ(next(&record), S_OK);
  EXPECT_EQ(CellsOf(record, 1), (Cells{{char(0xE9), 1}}));
}

TEST_F(InternalSource, TheInputEndsAtAnEmptyRecordOrAtTheEndBetweenRecords) {
  // Each row lists the result of every read in order. An end of data is kImportNoMoreRecords only
  // where a record could start; after an entry, or inside a code, a text or a block header, it is
  // a truncation. The third argument of Block is the length written in its header: 4 with only 3
  // bytes left must fail, and so must 2^64 - 1, which would wrap if it were added to a position.
  const struct {
    const char* name;
    Bytes file;
    std::vector<HRESULT> results;
  } rows[] = {
      {"ended right after a record",
       TextEntry(1, "a") + kRecordEnd + TextEntry(1, "b") + kRecordEnd,
       {S_OK, S_OK, kImportNoMoreRecords}},
      {"the writer's closing empty record",
       TextEntry(1, "a") + kRecordEnd + kRecordEnd + TextEntry(1, "unread") + kRecordEnd,
       {S_OK, kImportNoMoreRecords}},
      {"an empty file", {}, {kImportNoMoreRecords}},
      {"the last record lacks its zero byte",
       TextEntry(1, "a") + kRecordEnd + TextEntry(1, "b"),
       {S_OK, kHresultImportTruncated}},
      {"cut inside a text",
       TextEntry(1, "a") + kRecordEnd + FieldCode(1) + Bytes{5, 'b'},
       {S_OK, kHresultImportTruncated}},
      {"cut inside a two-byte code", Bytes{0x81}, {kHresultImportTruncated}},
      {"a two-byte code whose second byte is zero",
       Bytes{0x81, 0, 5, 'a', 0, 0},
       {kHresultImportInvalid}},
      {"a block length past the end of a text",
       FieldCode(1) + Bytes{5, 'a'} + Block('Q', Text("abc"), 4),
       {kHresultImportTruncated}},
      {"a 64-bit block length that overflows",
       FieldCode(1) + Bytes{5, 'a'} + Block('Q', Text("abc"), ~std::uint64_t{0}) + Bytes{0, 0},
       {kHresultImportTruncated}},
      {"a cut header of a block", FieldCode(1) + Bytes{5, 1, 'Q', 3, 0}, {kHresultImportTruncated}},
  };
  for (const auto& row : rows) {
    open(row.file);
    std::vector<HRESULT> results;
    // Reads exactly as often as the row has results, so nothing is asked of the source after its
    // last expected one.
    for (std::size_t i = 0; i < row.results.size(); ++i) results.push_back(next());
    EXPECT_EQ(results, row.results) << row.name;
  }
}

TEST_F(InternalSource, APictureOrObjectBlockPastTheEndIsRefusedBeforeAnythingIsSent) {
  fields_->setAttributes(5, kObjectField);
  fields_->setPictureField(6);
  // In the first row the header claims 8 bytes while 7 are left: five of data and the two closing
  // zero bytes. In the last row a length cut to 32 bits would skip "123", pass over "45" as stray
  // bytes and end the record with success, so the truncation shows that all 64 bits are used.
  const struct {
    const char* name;
    Bytes file;
  } rows[] = {
      {"an object longer than the file",
       FieldCode(5) + Block('L', Text("12345"), 8) + Bytes{0} + kRecordEnd},
      {"an object of 2^64 - 1 bytes",
       FieldCode(5) + Block('L', Text("12345"), ~std::uint64_t{0}) + Bytes{0} + kRecordEnd},
      {"a picture of 2^63 bytes",
       FieldCode(6) + Block('H', Text("12345"), std::uint64_t{1} << 63) + Bytes{0} + kRecordEnd},
      {"blocks ended by the end of the file", FieldCode(6) + Block('Z', Text("12345"))},
      // Skipped by its whole length, not by the low 32 bits of it (3).
      {"a block of another type past 4 GiB",
       FieldCode(6) + Block('Z', Text("12345"), (std::uint64_t{1} << 32) + 3) + Bytes{0} +
           kRecordEnd},
  };
  for (const auto& row : rows) {
    // The good record in front shows that the file opens and reads, so the failure belongs to the
    // second record alone.
    open(TextEntry(1, "before") + kRecordEnd + row.file);
    EXPECT_EQ(next(), S_OK) << row.name;
    EXPECT_EQ(next(), kHresultImportTruncated) << row.name;
    // No message and no item: the refusal came before StartImageFromBlock or StartObject could
    // begin anything.
    EXPECT_TRUE(sentNumbers().empty()) << row.name;
    EXPECT_EQ(slot_->items(), nullptr) << row.name;
  }
}

TEST_F(InternalSource, APictureWhoseHeaderThePictureLayerRefusesIsAnInvalidFile) {
  fields_->setPictureField(6);
  // The block's own length is right here, so readBlocks accepts it and passes the data on; the
  // failure comes back from StartImageFromBlock and must leave the slot empty.
  Bytes damaged{'H'};
  damaged.insert(damaged.end(), 20, 0);
  damaged = damaged + Bytes{'H', 3, 0, 0, 0, 1, 2, 3, 0};  // a header item of 3 bytes, not 92
  open(TextEntry(1, "before") + kRecordEnd + BlockEntry(6, 'H', damaged) + kRecordEnd);
  EXPECT_EQ(next(), S_OK);
  EXPECT_EQ(next(), kHresultImportInvalid);
  EXPECT_TRUE(sentNumbers().empty());
  EXPECT_EQ(slot_->items(), nullptr);
}

TEST_F(InternalSource, BlocksOfOtherTypesAndStrayBytesInPictureContentArePassedOver) {
  fields_->setAttributes(5, kObjectField);
  // Only the 'L' block fits an object field. The bytes 's', 't' and 9 are passed over one at a
  // time, and the 'H' block by its length.
  open(FieldCode(5) + Bytes{'s', 't'} + Block('H', Text("not an object")) + Bytes{9} +
       Block('L', Text("object")) + Bytes{0} + kRecordEnd);
  RECHDR* record = nullptr;
  // The record is pending, not finished, because the object it started has a request out to the
  // server.
  EXPECT_EQ(next(&record), COMMAND_PENDING);
  ASSERT_NE(slot_->items(), nullptr);
  // Six bytes is the length of "object", and with no next item the 'H' block left nothing behind.
  EXPECT_EQ(slot_->items()->dataSize(), 6u);
  EXPECT_EQ(slot_->items()->next, nullptr);
  EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_LOCKBYTES_CREATE});
}

}  // namespace
}  // namespace norvane
