// Exports of the sample's records through the real engine: an Internal
// or External file imported again and exported gives the same bytes, its
// pictures and objects whole also when imported into another base; a
// picture the base does not keep is left out; a deleted record is skipped,
// an empty range writes no file, a missing right or a target that cannot
// be opened fails before any record is asked for, and the automation
// request's field list and range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/FieldObjectServices.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/transfer/ExportCommand.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using namespace transfertest;

// A picture as the coder stores it: 16 x 8 pixels in 2 x 2 tiles, the
// last of one colour; the seed shifts its pixels.
picturetest::Bytes StoredPicture(int seed) {
  std::vector<picturetest::Bytes> entries = {{0}};
  for (int tile = 0; tile < 3; ++tile) {
    picturetest::Bytes values;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x)
        values.push_back(static_cast<std::uint8_t>((seed + 5 * tile + x + y) % 16));
    }
    entries.push_back(picturetest::TileData(picturetest::Layer(values)));
  }
  entries.push_back({static_cast<std::uint8_t>(seed)});
  return picturetest::Serialized(picturetest::Description(16, 8, 2, 2, 24, 12), entries);
}

// What an Internal file's block of the stored picture carries after the
// header: the preview and the tiles; empty when the picture has no header.
std::string TilesOf(const picturetest::Bytes& picture) {
  ImageDescription description;
  std::size_t end = 0;
  if (ReadImageDescription(picture.data(), picture.size(), &description, &end) != kStatusOk) {
    return {};
  }
  return std::string(picture.begin() + static_cast<std::ptrdiff_t>(end), picture.end());
}

// The 'H' block of the picture as a file written elsewhere may hold it:
// its identity is not the digest of these bytes.
Bytes OutsidePictureBlock(const picturetest::Bytes& picture) {
  Bytes block{'H'};
  block.insert(block.end(), 20, 0x5A);
  block.insert(block.end(), picture.begin(), picture.end());
  return block;
}

class ExportOnTheEngine : public selection::testing_support::EngineSampleTest {
 protected:
  void SetUp() override {
    EngineSampleTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(loadSample());
    ASSERT_NO_FATAL_FAILURE(open());
    fields_ = new FieldsFile(40);
    fields_->setConversation(formatFile_);
    // As the sample's fields: each run's mark follows its separator code.
    for (int field = 0; field < kListed; ++field) fields_->setAttributes(field, kTextField | 1);
    all_ = SetOf(baseset_);
  }
  void TearDown() override {
    selection::Scan::release(all_);
    fields_->setConversation(nullptr);
    fields_->release();
    EngineSampleTest::TearDown();
  }
  static selection::Scan* SetOf(BMCB* bitmap) {
    selection::Scan* set = selection::Scan::create();
    (void)selection::Scan::attach(set, nullptr, bitmap);
    return set;
  }
  // Runs the command to its end; its status.
  HRESULT run(ExportCommand* command) {
    Sink sink;
    command->setSink(&sink);
    (void)command->run();  // read from status() once completed
    EXPECT_TRUE(linktest::PumpUntil([&] { return command->completed(); }));
    command->setSink(nullptr);
    return command->status();
  }
  // The export of the set's records in the form to path: its status.
  HRESULT exportTo(const std::string& path, int form, selection::Scan* set,
                   std::int32_t* written = nullptr, const char16_t* transform = nullptr) {
    ExportCommand* command = ExportCommand::create(fields_, database_);
    EXPECT_EQ(command->setForm(form), S_OK);
    std::uint32_t* entries = command->setFieldList(kListed, false);
    for (int i = 0; i < kListed; ++i) entries[i] = MakeFieldEntry(static_cast<std::uint16_t>(i), 1);
    command->setRecordSet(selection::Scan::addRef(set));
    command->setRange(0, -1, false);
    command->setFileName(path.c_str());
    command->setTransform(transform);
    const HRESULT status = run(command);
    if (written != nullptr) *written = command->recordsWritten();
    command->Release();
    return status;
  }
  // Imports the file; a set of the count records it announced.
  selection::Scan* importAll(const std::string& path, std::size_t count,
                             int format = ImportCommand::kFormatInternal) {
    announced_.records.clear();
    ImportCommand* import = ImportCommand::create(fields_, database_, nullptr);
    Sink sink;
    import->setSink(&sink);
    EXPECT_EQ(import->setFile(path.c_str(), ImportCommand::kSourceFile), S_OK);
    EXPECT_EQ(import->setFileFormat(format), S_OK);
    (void)import->run();
    EXPECT_TRUE(linktest::PumpUntil([&] { return import->completed(); }));
    EXPECT_EQ(import->status(), S_OK);
    import->Release();
    EXPECT_EQ(announced_.records.size(), count);
    if (announced_.records.size() != count) return nullptr;
    BMCB* bitmap = BMCB::create();
    const std::int32_t highest =
        *std::max_element(announced_.records.begin(), announced_.records.end());
    EXPECT_EQ(BMCB::grow(bitmap, static_cast<std::uint32_t>(highest) + 1), kStatusOk);
    for (const std::int32_t record : announced_.records) {
      int state = 1;
      EXPECT_EQ(BMCB::setBit(bitmap, static_cast<std::uint32_t>(record), &state), kStatusOk);
    }
    selection::Scan* set = SetOf(bitmap);
    BMCB::release(bitmap);
    return set;
  }
  // The file imported (count records) and its records exported in the
  // Internal form to the file named: that file's bytes.
  std::string importedAndExported(const std::string& path, std::size_t count, const char* name) {
    selection::Scan* imported = importAll(path, count);
    if (imported == nullptr) return {};
    const std::string out = folder_ + "/" + name;
    EXPECT_EQ(exportTo(out, ExportCommand::kFormInternal, imported), S_OK);
    selection::Scan::release(imported);
    return ReadAll(out);
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& path) { return std::ifstream(path).good(); }

  // The client's own services of picture fields, as it installs them at
  // start-up: a record's pictures go with the record.
  static PictureServices* FieldObjectServices() {
    PictureServices* previous = InstalledNeighbour<PictureServices>();
    InstallFieldObjectServices();
    PictureServices* services = &Pictures();
    InstallNeighbour(previous);
    return services;
  }
  // A fixture's own base in place of the sample (base_), loaded before it
  // is opened.
  virtual void loadSample() {}

  static constexpr int kListed = 40;
  FieldsFile* fields_ = nullptr;
  selection::Scan* all_ = nullptr;
  AnnouncedRecords announced_;
  ScopedNeighbour<RecordWindowServices> installed_{&announced_};
  ScopedNeighbour<PictureServices> pictures_{FieldObjectServices()};
};

TEST_F(ExportOnTheEngine, AnInternalFileImportedAndExportedAgainIsTheSameFile) {
  const std::string first = folder_ + "/first.dmp";
  std::int32_t written = 0;
  ASSERT_EQ(exportTo(first, ExportCommand::kFormInternal, all_, &written), S_OK);
  EXPECT_EQ(written, 7);
  const std::string bytes = ReadAll(first);
  ASSERT_GT(bytes.size(), 7u);
  EXPECT_EQ(importedAndExported(first, 7, "second.dmp"), bytes);
}

// Seven cards, four of which show one of two stored pictures in field 2
// (each picture on two cards), field 3 free for an object; and a base of
// the same fields without pictures to import into (one card without a
// picture: the engine writes no base that never held a record).
class ExportOfPicturesOnTheEngine : public ExportOnTheEngine {
 protected:
  static constexpr int kPictureSlot = 2;
  static constexpr int kObjectSlot = 3;

  void loadSample() override {
    WriteBytes(folder_ + "/a.pic", StoredPicture(1));
    WriteBytes(folder_ + "/b.pic", StoredPicture(2));
    std::ofstream(folder_ + "/cards.csv")
        << "title,picture,object\nred car,a.pic,\nblue car,,\nred bus,b.pic,\n"
           "old red sports car,a.pic,\ngreen van,,\nblue bus,b.pic,\nred van with a car,,\n";
    std::ofstream(folder_ + "/none.csv") << "title,picture,object\nno picture,,\n";
    ASSERT_NO_FATAL_FAILURE(load("pictures", "cards.csv"));
    ASSERT_NO_FATAL_FAILURE(load("none", "none.csv"));
    base_ = folder_ + "/pictures";
  }
  void load(const std::string& base, const std::string& rows) {
    ASSERT_EQ(std::system(("cd '" + folder_ + "' && '" + probe() + "' load '" + folder_ + "/" +
                           base + ".fil' '" + rows + "' --pictures picture >/dev/null")
                              .c_str()),
              0);
  }
  void SetUp() override {
    ExportOnTheEngine::SetUp();
    fields_->setPictureField(kPictureSlot);
  }
  // The base without pictures open in place of the sample.
  void openTarget() {
    selection::Scan::release(all_);
    all_ = nullptr;
    fields_->setConversation(nullptr);
    closeBase();
    base_ = folder_ + "/none";
    ASSERT_NO_FATAL_FAILURE(open(1));
    fields_->setConversation(formatFile_);
  }
};

TEST_F(ExportOfPicturesOnTheEngine,
       AnInternalFileImportedIntoAnotherBaseAndExportedAgainIsTheSame) {
  const std::string first = folder_ + "/first.dmp";
  std::int32_t written = 0;
  ASSERT_EQ(exportTo(first, ExportCommand::kFormInternal, all_, &written), S_OK);
  EXPECT_EQ(written, 7);
  const std::string bytes = ReadAll(first);
  for (const int seed : {1, 2}) {
    const std::string tiles = TilesOf(StoredPicture(seed));
    ASSERT_FALSE(tiles.empty());
    EXPECT_NE(bytes.find(tiles), std::string::npos) << "picture " << seed << " whole";
  }
  ASSERT_NO_FATAL_FAILURE(openTarget());
  EXPECT_EQ(importedAndExported(first, 7, "second.dmp"), bytes);
}

TEST_F(ExportOfPicturesOnTheEngine, APictureAndAnObjectOfAFileTravelWholeThroughTwoBases) {
  fields_->setAttributes(kObjectSlot, kObjectField);
  const picturetest::Bytes picture = StoredPicture(3);
  Bytes object(20000);  // more than one piece of 16,384 bytes
  for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<std::uint8_t>(i * 5 + 3);
  const std::string first = folder_ + "/both.dmp";
  WriteBytes(first, TextEntry(1, "pictured") +
                        BlockEntry(kPictureSlot, 'H', OutsidePictureBlock(picture)) +
                        BlockEntry(kObjectSlot, 'L', object) + kRecordEnd);
  const std::string bytes = importedAndExported(first, 1, "second.dmp");
  EXPECT_NE(bytes.find(TilesOf(picture)), std::string::npos) << "the picture whole";
  const Bytes entry = BlockEntry(kObjectSlot, 'L', object);
  EXPECT_NE(bytes.find(std::string(entry.begin(), entry.end())), std::string::npos)
      << "the object's block, whole";
  ASSERT_NO_FATAL_FAILURE(openTarget());
  EXPECT_EQ(importedAndExported(folder_ + "/second.dmp", 1, "third.dmp"), bytes);
}

TEST_F(ExportOnTheEngine, AnExternalFileImportedAndExportedAgainIsTheSameFile) {
  const std::string first = folder_ + "/first.ext";
  std::int32_t written = 0;
  ASSERT_EQ(exportTo(first, ExportCommand::kFormExternal, all_, &written), S_OK);
  EXPECT_EQ(written, 7);
  const std::string bytes = ReadAll(first);
  ASSERT_GT(bytes.size(), 7u);
  selection::Scan* imported = importAll(first, 7, ImportCommand::kFormatExternal);
  ASSERT_NE(imported, nullptr);
  const std::string second = folder_ + "/second.ext";
  EXPECT_EQ(exportTo(second, ExportCommand::kFormExternal, imported), S_OK);
  selection::Scan::release(imported);
  EXPECT_EQ(ReadAll(second), bytes);
}

TEST_F(ExportOnTheEngine, AnObjectTravelsWholeThroughAnExportAndAnImport) {
  // The sample's field 3 becomes an object field.
  fields_->setAttributes(3, kObjectField);
  Bytes object(40000);  // more than two pieces of 16,384 bytes
  for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string first = folder_ + "/object.dmp";
  WriteBytes(first, TextEntry(1, "with an object") + BlockEntry(3, 'L', object) + kRecordEnd);
  const std::string bytes = importedAndExported(first, 1, "second.dmp");
  const Bytes entry = BlockEntry(3, 'L', object);
  EXPECT_NE(bytes.find(std::string(entry.begin(), entry.end())), std::string::npos)
      << "the object's block, whole";
  EXPECT_EQ(importedAndExported(folder_ + "/second.dmp", 1, "third.dmp"), bytes);
}

TEST_F(ExportOnTheEngine, APictureTheBaseDidNotKeepIsLeftOutOfTheRecord) {
  // The sample's field 3 holds no pictures for the engine, which therefore
  // drops an imported picture once it is stored: it cannot be fetched, and
  // the record is written without it.
  fields_->setPictureField(3);
  const std::string first = folder_ + "/picture.dmp";
  WriteBytes(first, TextEntry(1, "pictured") +
                        BlockEntry(3, 'H', OutsidePictureBlock(StoredPicture(3))) + kRecordEnd);
  EXPECT_EQ(importedAndExported(first, 1, "second.dmp"), std::string("\x01\x05pictured\0\0\0", 13));
}

TEST_F(ExportOnTheEngine, ADeletedRecordIsSkippedAndNotCounted) {
  std::uint32_t number = selection::Scan::kNoRecord;
  ASSERT_EQ(selection::Scan::getRecordNumbers(all_, 2, 1, &number), kStatusOk);
  selection::RECHDR* record = selection::RECHDR::get(database_, static_cast<std::int32_t>(number));
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(linktest::PumpUntil([&] { return StatusState(record->recordCopy->status()) >= 2; }));
  ASSERT_EQ(selection::RECHDR::markDeleted(record, true), kStatusOk);
  std::int32_t written = 0;
  const std::string path = folder_ + "/six.csv";
  EXPECT_EQ(exportTo(path, ExportCommand::kFormCsv, all_, &written), S_OK);
  selection::RECHDR::release(record);
  EXPECT_EQ(written, 6);
  const std::string text = ReadAll(path);
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 6u);
}

TEST_F(ExportOnTheEngine, FailuresBeforeAnyRecordIsFetched) {
  const std::string missingFolder = folder_ + "/no-such-folder/out.csv";
  EXPECT_EQ(exportTo(missingFolder, ExportCommand::kFormCsv, all_) & 0xFFFF0000u, 0x80070000u);
  EXPECT_EQ(exportTo(folder_, ExportCommand::kFormCsv, all_) & 0xFFFF0000u, 0x80070000u)
      << "a folder is no file";
  fields_->setRights(~ExportCommand::kRightExport);
  const std::string refused = folder_ + "/refused.csv";
  EXPECT_EQ(exportTo(refused, ExportCommand::kFormCsv, all_), kHresultNoImportRight);
  EXPECT_FALSE(Exists(refused));
  fields_->setRights(0xffffffffu);
  // A stylesheet that cannot be had fails the XML export before its file
  // is made.
  const std::string xml = folder_ + "/styled.xml";
  EXPECT_EQ(exportTo(xml, ExportCommand::kFormXml, all_, nullptr, u"/no/such/sheet.xsl"), E_FAIL);
  EXPECT_EQ(exportTo(xml, ExportCommand::kFormXml, all_, nullptr, u"http://127.0.0.1:1/a.xsl"),
            E_ACCESSDENIED);
  EXPECT_FALSE(Exists(xml));
}

TEST_F(ExportOnTheEngine, TheAutomationRequestsRangeAndFields) {
  const std::string path = folder_ + "/nothing.csv";
  const struct {
    const char* name;
    std::int32_t first;
    std::int32_t end;
    bool file;
  } rows[] = {{"an empty range creates no file", 9, 4, false},
              {"a range of two records", 2, 4, true}};
  for (const auto& row : rows) {
    std::remove(path.c_str());
    const std::u16string name(path.begin(), path.end());
    ExportCommand* command = nullptr;
    ASSERT_EQ(MakeRecordsExport(fields_, database_, all_,
                                ExportRequest{0, name.c_str(), u"", row.first, row.end, nullptr},
                                &command),
              S_OK);
    EXPECT_EQ(run(command), S_OK) << row.name;
    EXPECT_EQ(command->recordsWritten(), row.file ? 2 : 0) << row.name;
    command->Release();
    EXPECT_EQ(Exists(path), row.file) << row.name;
  }
  ExportCommand* command = nullptr;
  EXPECT_EQ(MakeRecordsExport(fields_, database_, all_, ExportRequest{5}, &command), E_INVALIDARG);
  EXPECT_EQ(command, nullptr);
}

TEST_F(ExportOnTheEngine, TheRecordsAsXmlAreWellFormedAndAStylesheetGivesXsltprocsResult) {
  const std::string xml = folder_ + "/cards.xml";
  std::int32_t written = 0;
  ASSERT_EQ(exportTo(xml, ExportCommand::kFormXml, all_, &written), S_OK);
  EXPECT_EQ(written, 7);
  int status = -1;
  const std::string lint = testing_env::runCommand("xmllint --noout '" + xml + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << lint;

  const std::string sheet = folder_ + "/titles.xsl";
  std::ofstream(sheet)
      << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
         " xmlns:n=\"http://norvane.example/norvane3\">\n<xsl:output method=\"text\"/>\n"
         "<xsl:template match=\"/\"><xsl:for-each select=\"//n:record\">"
         "<xsl:value-of select=\"n:f[1]\"/>;</xsl:for-each></xsl:template>\n"
         "</xsl:stylesheet>\n";
  const std::string expected =
      testing_env::runCommand("xsltproc '" + sheet + "' '" + xml + "'", &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(expected.find("red car;"), std::string::npos) << expected;

  // As a macro's WriteToString asks for it: the result text alone.
  const std::u16string transform = Utf8ToUtf16(sheet);
  ExportCommand* command = nullptr;
  ASSERT_EQ(MakeRecordsExport(fields_, database_, all_,
                              ExportRequest{4, nullptr, u"", 0, 7, transform.c_str()}, &command),
            S_OK);
  EXPECT_EQ(run(command), S_OK);
  BSTR text = nullptr;
  ASSERT_EQ(command->getResult(&text), S_OK);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(text, SysStringLen(text))), expected);
  SysFreeString(text);
  command->Release();
}

}  // namespace
}  // namespace norvane
