/*
 * Checks both stored forms of the print settings byte by byte as well as by round trip. For the
 * print data block, the tests build records by hand or with BuildPrintData, list them with
 * RecordsOf and apply them to a fresh specification, including damaged and unknown records. For
 * the stream form, StreamBytes and ReadBack pass the bytes through memory streams, so a test can
 * alter or shorten them in between. A printer is installed for the tests because a block stores
 * the printer's display name, which needs its port.
 */
#include "Client/Program/Source/formats/PrintSpecification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/com/Stream.h"
#include "Platform/ui/Printing.h"

namespace norvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The length counts the three header bytes and is stored low byte first: two data bytes give 5,
// written as 05 00. Data must stay within 65532 bytes for the length to fit its 16 bits.
void AppendRecord(Bytes* block, char tag, const Bytes& data) {
  std::size_t length = data.size() + 3;
  block->push_back(static_cast<std::uint8_t>(tag));
  block->push_back(static_cast<std::uint8_t>(length));
  block->push_back(static_cast<std::uint8_t>(length >> 8));
  block->insert(block->end(), data.begin(), data.end());
}

// The records of a block as (tag, length) pairs.
std::vector<std::pair<char, int>> RecordsOf(const Bytes& block) {
  std::vector<std::pair<char, int>> records;
  for (std::size_t at = 0; at + 3 <= block.size();) {
    int length = block[at + 1] | (block[at + 2] << 8);
    records.emplace_back(static_cast<char>(block[at]), length);
    // A length below 3 cannot lead past its own header, and 0 would repeat the same record
    // forever. The odd pair is still listed, so a comparison shows it.
    if (length < 3) break;
    at += static_cast<std::size_t>(length);
  }
  return records;
}

// Copies go into the low byte alone, so use counts up to 255. The count serves as a mark that
// tells one DEVMODE from another.
Bytes DevModeWithCopies(int copies) {
  Bytes devMode(kDevModePublicSize, 0);
  devMode[kDmSizeAt] = kDevModePublicSize;
  devMode[kDmCopiesAt] = static_cast<std::uint8_t>(copies);
  return devMode;
}

class PrintSpecificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestPrinter office;
    office.name = "Office";
    office.port = "lpd://host/queue,lpd://spare";
    InstallTestPrinters({office}, "Office");
  }
  void TearDown() override { RemoveTestPrinters(); }
};

// A block need not hold a fixed record; the fields that no record touches must keep their
// defaults.
TEST_F(PrintSpecificationTest, OnlyADevModeRecordKeepsTheDefaultsBesideIt) {
  PrintSpecification spec;
  Bytes block;
  AppendRecord(&block, 'D', DevModeWithCopies(3));
  ApplyPrintData(&spec, block.data(), block.size());
  PrintSpecification defaults;
  EXPECT_EQ(spec.devMode, DevModeWithCopies(3));
  EXPECT_EQ(spec.measures, defaults.measures);
  EXPECT_EQ(spec.across, -1);
  EXPECT_EQ(spec.omitBlankLines, 1);
  // A short DEVMODE is grown to the public size.
  Bytes shortBlock;
  // 20 bytes, far below the public size of 156.
  AppendRecord(&shortBlock, 'D', Bytes(20, 7));
  ApplyPrintData(&spec, shortBlock.data(), shortBlock.size());
  EXPECT_EQ(spec.devMode.size(), static_cast<std::size_t>(kDevModePublicSize));
}

// The lengths follow from the data plus the 3-byte header: 156 + 3 = 159 for the DEVMODE, and 6 +
// 3 = 9 for " Avery", which is stored without a zero. The label record's 35 leaves two bytes
// beyond its 30 and the header.
TEST_F(PrintSpecificationTest, AWrittenBlockReadsBackAndAFixedRecordEmptiesTheDevMode) {
  PrintSpecification spec;
  spec.printerName = "Office";
  spec.measures[kLeftMargin] = MeasureOf(50, kUnitInches);
  // A negative value together with the auto bit shows that neither disturbs the other in the
  // stored form.
  spec.measures[kLabelHeight] = MeasureOf(-3, kUnitPixelsDown) | kMeasureAuto;
  spec.across = 3;
  spec.down = -7;
  spec.flags = kPrintFormatStyle | kPrintToFile | kPrintTranslateUnderlines;
  spec.textStyle[0] = 42;
  spec.formatWidth = -5;
  // 65535 must come back as itself and not as -1, while the width of -5 above must keep its sign.
  spec.footingNeeded = 65535;
  spec.devMode = DevModeWithCopies(2);
  spec.labelTypeName = " Avery";
  spec.labelRecordValid = 1;
  spec.labelRecord[29] = 9;
  Bytes block = BuildPrintData(spec);
  EXPECT_EQ(RecordsOf(block),
            (std::vector<std::pair<char, int>>{{'P', 432}, {'D', 159}, {'L', 9}, {'l', 35}}));

  PrintSpecification read;
  ApplyPrintData(&read, block.data(), block.size());
  // The block was built from plain "Office"; the first port was added on writing, and the spare
  // one left out.
  EXPECT_EQ(read.printerName, "Office, on lpd://host/queue");
  EXPECT_EQ(read.measures, spec.measures);
  EXPECT_EQ(read.across, 3);
  EXPECT_EQ(read.down, -7);
  EXPECT_EQ(read.flags, kPrintFormatStyle | kPrintTranslateUnderlines);  // never to file
  EXPECT_EQ(read.textStyle, spec.textStyle);
  EXPECT_EQ(read.formatWidth, -5);
  EXPECT_EQ(read.footingNeeded, 65535);
  EXPECT_EQ(read.devMode, spec.devMode);
  EXPECT_STREQ(read.labelTypeName.c_str(), " Avery");
  EXPECT_EQ(read.labelRecord, spec.labelRecord);

  // The fixed record alone, read after a DEVMODE, leaves none.
  PrintSpecification again;
  again.devMode = DevModeWithCopies(9);
  // The size ends the block right after its first record, so the DEVMODE and label type records
  // behind it are not seen.
  ApplyPrintData(&again, block.data(), kFixedPrintRecordSize);
  EXPECT_TRUE(again.devMode.empty());
  EXPECT_TRUE(again.labelTypeName.empty());
}

// Tries both sides of the 62-character limit of the fixed record. The suffix has 21 characters, so
// the printer names have 41 and 42.
TEST_F(PrintSpecificationTest, ALongDisplayNameAddsANameRecordWithItsZero) {
  const std::string suffix = ", on lpd://host/queue";
  // The loop installs a printer of its own for each length, so the fixture's goes first.
  RemoveTestPrinters();
  for (int total : {62, 63}) {
    SCOPED_TRACE(total);
    TestPrinter printer;
    printer.name = std::string(static_cast<std::size_t>(total) - suffix.size(), 'n');
    printer.port = "lpd://host/queue";
    InstallTestPrinters({printer}, printer.name);
    PrintSpecification spec;
    spec.printerName = printer.name;
    Bytes block = BuildPrintData(spec);
    auto records = RecordsOf(block);
    if (total == 62) {
      // At 62 characters the name fits the fixed record, and the DEVMODE record follows it
      // directly.
      EXPECT_EQ(records[1].first, 'D');
    } else {
      ASSERT_EQ(records[1].first, 'N');
      // 63 characters, the closing zero and the 3-byte header make 67.
      EXPECT_EQ(records[1].second, total + 4);
      // The index is 432 + 3 + 63 = 498, the last byte of the name record, which starts at 432.
      EXPECT_EQ(block[kFixedPrintRecordSize + 3 + static_cast<std::size_t>(total)], 0);
    }
    PrintSpecification read;
    ApplyPrintData(&read, block.data(), block.size());
    EXPECT_EQ(read.printerName, printer.name + suffix);
    RemoveTestPrinters();
  }
}

// With an empty DEVMODE the block still gets one of public size, whose orientation comes from the
// page's size in millimetres: 297 by 210 is landscape, 210 by 297 portrait.
TEST_F(PrintSpecificationTest, WithoutADevModeThePublicPartCarriesTheOrientation) {
  for (bool landscape : {false, true}) {
    PrintSpecification spec;
    spec.horzSizeMm = landscape ? 297 : 210;
    spec.vertSizeMm = landscape ? 210 : 297;
    Bytes block = BuildPrintData(spec);
    ASSERT_EQ(RecordsOf(block)[1], (std::pair<char, int>{'D', 159}));
    // Skips the fixed record and the header of the DEVMODE record, which comes second because the
    // empty printer name needs no record of its own.
    const std::uint8_t* devMode = block.data() + kFixedPrintRecordSize + 3;
    EXPECT_EQ(devMode[kDmSpecVersionAt] | (devMode[kDmSpecVersionAt + 1] << 8), 0x030A);
    EXPECT_EQ(devMode[kDmSizeAt], kDevModePublicSize);
    // Compares the low byte of the fields word: orientation is the one bit set there, so a reader
    // takes no other field of that byte as given.
    EXPECT_EQ(devMode[kDmFieldsAt], kDmOrientation);
    EXPECT_EQ(devMode[kDmOrientationAt], landscape ? kDmOrientLandscape : kDmOrientPortrait);
    PrintSpecification read;
    ApplyPrintData(&read, block.data(), block.size());
    EXPECT_EQ(IsLandscape(read), landscape);
    EXPECT_EQ(printSpecOrientation(read), landscape ? 2 : 1);
  }
}

TEST_F(PrintSpecificationTest, DamagedRecordsStopTheReadingAndKeepWhatCameBefore) {
  // Two sound records that stand before each damaged tail and must still be applied.
  Bytes good;
  AppendRecord(&good, 'D', DevModeWithCopies(4));
  AppendRecord(&good, 'L', Bytes{' ', 'A'});
  // Each tail breaks one rule: a length of 50 with one data byte present, a length of 2 that does
  // not cover its header, a fixed record that claims 0x01B0 = 432 bytes but has two, a tag 0 with
  // a well-formed 'D' record behind it that must not replace the DEVMODE, and two bytes that
  // cannot hold a header.
  struct Case {
    const char* name;
    Bytes tail;
  } cases[] = {
      {"RunsPastTheEnd", {'N', 50, 0, 'x'}},
      {"LengthBelowItsHeader", {'N', 2, 0, 'x', 'y'}},
      {"ShortFixedRecord", {'P', 0xB0, 0x01, 0, 0}},
      {"TagZero", {0, 4, 0, 'x', 'D', 4, 0, 1}},
      {"TwoBytesLeft", {'N', 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes block = good;
    block.insert(block.end(), c.tail.begin(), c.tail.end());
    PrintSpecification spec;
    ApplyPrintData(&spec, block.data(), block.size());
    EXPECT_EQ(spec.devMode, DevModeWithCopies(4));
    EXPECT_STREQ(spec.labelTypeName.c_str(), " A");
    // Stays empty because no 'N' tail may be taken even in part.
    EXPECT_EQ(spec.printerName, "");
  }
  // Unknown tags are skipped, an 'N' past 260 bytes ignored, an 'l' shorter
  // than 35 bytes not taken.
  Bytes block;
  AppendRecord(&block, 'Z', Bytes(5, 1));
  // One byte more than the 260 a name record may hold.
  AppendRecord(&block, 'N', Bytes(261, 'n'));
  AppendRecord(&block, 'l', Bytes(20, 1));
  // The last record proves that reading went on past the three before it. Its zero ends the name
  // and is not part of it.
  AppendRecord(&block, 'N', Bytes{'H', 'P', 0});
  PrintSpecification spec;
  ApplyPrintData(&spec, block.data(), block.size());
  EXPECT_EQ(spec.printerName, "HP");
  EXPECT_EQ(spec.labelRecordValid, 0);
}

// A null spec is allowed and gives the bytes of presence 0. The checks are EXPECT because gtest's
// ASSERT macros return without a value and so do not compile in a function that returns one.
Bytes StreamBytes(const PrintSpecification* spec) {
  IStream* stream = nullptr;
  EXPECT_EQ(CreateMemoryStream({}, &stream), S_OK);
  EXPECT_EQ(WritePrintSpecification(stream, spec), S_OK);
  // Writing leaves the position at the end, so without this the read would find nothing.
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  Bytes bytes;
  EXPECT_EQ(ReadStreamToEnd(stream, &bytes), S_OK);
  stream->Release();
  return bytes;
}

// Returns the result unchecked so that tests can expect failures. On success the caller owns *out
// and deletes it.
HRESULT ReadBack(const Bytes& bytes, PrintSpecification** out) {
  IStream* stream = nullptr;
  EXPECT_EQ(CreateMemoryStream(bytes, &stream), S_OK);
  HRESULT hr = ReadPrintSpecification(stream, out);
  stream->Release();
  return hr;
}

TEST_F(PrintSpecificationTest, TheStreamFormRoundTripsEveryStoredField) {
  PrintSpecification spec;
  spec.printerName = "Office, on lpd://host/queue";
  spec.outputName = "/tmp/out.pdf";
  // Gives the sixteen measures the values -8 to 7, each with its own unit number, so two measures
  // stored in each other's place would show.
  for (int i = 0; i < kPrintMeasureCount; ++i) spec.measures[i] = MeasureOf(i - 8, i);
  spec.copiesPerRecord = 2;
  spec.unit = kUnitMillimetres;
  spec.devMode = DevModeWithCopies(5);
  spec.across = -2;
  spec.down = 4;
  spec.labelTypeName = " Label";
  spec.onePerPage = 1;
  spec.omitBlankLines = 0;
  spec.truncateAtEnd = 1;
  spec.keepTogether = 0;
  spec.acrossThenDown = 0;
  // Every flag except the default one, so a field left at its default is noticed. Print to file is
  // among them: the stream form keeps this bit, while the print data block drops it.
  spec.flags = 0xE;
  spec.textStyle.fill(3);
  spec.reserved = 11;
  spec.printMode = 2;
  spec.formatWidth = 40;
  spec.formatLines = 12;
  spec.physicalWidth = 5100;
  spec.physicalHeight = 6600;
  spec.horzSizeMm = 200;
  spec.vertSizeMm = 280;
  spec.dpiX = 600;
  spec.dpiY = 300;
  spec.offsetX = 25;
  spec.offsetY = 30;
  spec.hFlags = 0x1001;
  spec.vFlags = 0x800;
  spec.headingLines = 2;
  spec.footingLines = 3;
  spec.headingNeeded = 4;
  spec.footingNeeded = 5;
  spec.labelRecordValid = 1;
  spec.labelRecord.fill(6);
  Bytes bytes = StreamBytes(&spec);
  // 4 for the presence word, 712 for the block, 156 for the DEVMODE, 4 for the name's length and 6
  // for " Label" without a zero: 882 bytes.
  EXPECT_EQ(bytes.size(), 4u + kPrintStreamBlockSize + kDevModePublicSize + 4 + 6);

  PrintSpecification* read = nullptr;
  ASSERT_EQ(ReadBack(bytes, &read), S_OK);
  ASSERT_NE(read, nullptr);
  PrintSpecification expected = spec;
  expected.outputName = "";  // neither output nor owner is stored
  EXPECT_EQ(read->printerName, expected.printerName);
  EXPECT_TRUE(read->outputName.empty());
  EXPECT_EQ(read->measures, expected.measures);
  EXPECT_EQ(read->devMode, expected.devMode);
  EXPECT_STREQ(read->labelTypeName.c_str(), " Label");
  EXPECT_EQ(read->textStyle, expected.textStyle);
  EXPECT_EQ(read->labelRecord, expected.labelRecord);
  // The int fields are compared through member pointers. A stored field added to the struct must
  // be added here by hand, as well as set above, or the test does not cover it.
  const int PrintSpecification::*scalars[] = {&PrintSpecification::copiesPerRecord,
                                              &PrintSpecification::unit,
                                              &PrintSpecification::across,
                                              &PrintSpecification::down,
                                              &PrintSpecification::onePerPage,
                                              &PrintSpecification::omitBlankLines,
                                              &PrintSpecification::truncateAtEnd,
                                              &PrintSpecification::keepTogether,
                                              &PrintSpecification::acrossThenDown,
                                              &PrintSpecification::flags,
                                              &PrintSpecification::reserved,
                                              &PrintSpecification::printMode,
                                              &PrintSpecification::formatWidth,
                                              &PrintSpecification::formatLines,
                                              &PrintSpecification::physicalWidth,
                                              &PrintSpecification::physicalHeight,
                                              &PrintSpecification::horzSizeMm,
                                              &PrintSpecification::vertSizeMm,
                                              &PrintSpecification::dpiX,
                                              &PrintSpecification::dpiY,
                                              &PrintSpecification::offsetX,
                                              &PrintSpecification::offsetY,
                                              &PrintSpecification::hFlags,
                                              &PrintSpecification::vFlags,
                                              &PrintSpecification::headingLines,
                                              &PrintSpecification::footingLines,
                                              &PrintSpecification::headingNeeded,
                                              &PrintSpecification::footingNeeded,
                                              &PrintSpecification::labelRecordValid};
  for (auto field : scalars) EXPECT_EQ(read->*field, expected.*field);
  delete read;
}

TEST_F(PrintSpecificationTest, TheStreamFormsEdges) {
  PrintSpecification* read = nullptr;
  // Presence 0: success, nothing.
  EXPECT_EQ(ReadBack(StreamBytes(nullptr), &read), S_OK);
  EXPECT_EQ(read, nullptr);

  PrintSpecification spec;
  Bytes bytes = StreamBytes(&spec);
  // 720 bytes: an empty DEVMODE and an empty label type name add nothing beyond the name's length
  // word.
  ASSERT_EQ(bytes.size(), 4u + kPrintStreamBlockSize + 4);
  // A label type name of length -1 reads as empty.
  ASSERT_EQ(ReadBack(bytes, &read), S_OK);
  EXPECT_TRUE(read->labelTypeName.empty());
  delete read;
  read = nullptr;

  // A DEVMODE length past 64 KiB or below 0 is refused before anything is
  // allocated for it.
  for (std::int32_t length : {65537, -1, 0x7FFFFFFF}) {
    Bytes bad = bytes;
    // Overwrites the DEVMODE length, which lies 332 bytes into the block and so at byte 336 after
    // the presence word. 65537 is one above the limit; -1 and 0x7FFFFFFF stand for the far ends.
    std::memcpy(bad.data() + 4 + 332, &length, 4);
    EXPECT_EQ(ReadBack(bad, &read), E_INVALIDARG) << length;
    EXPECT_EQ(read, nullptr);
  }
  // A stream cut short is a read error and gives no specification.
  Bytes cut(bytes.begin(), bytes.begin() + 100);
  EXPECT_LT(ReadBack(cut, &read), 0);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(ReadPrintSpecification(nullptr, &read), E_POINTER);
}

}  // namespace
}  // namespace norvane
