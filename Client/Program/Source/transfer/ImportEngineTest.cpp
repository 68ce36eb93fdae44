// Imports of Internal files the tests write, against the real engine
// through the local link: the records arrive in input order and are
// announced, an engine's refusal or a file cut short stops the import with
// the records before kept, and an object travels whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/MLockBytes.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/transfer/EngineImportTestSupport.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using namespace transfertest;

// The sample's field 3, which the tests' format file makes an object field.
constexpr int kObjectSlot = 3;

class ImportOnTheEngine : public selection::testing_support::EngineSampleTest {
 protected:
  void SetUp() override {
    EngineSampleTest::SetUp();
    if (wide()) {
      ASSERT_NO_FATAL_FAILURE(loadWideCards());
    }
    ASSERT_NO_FATAL_FAILURE(open());
    fields_ = new FieldsFile(2200);
    fields_->setConversation(formatFile_);
    fields_->setAttributes(kObjectSlot, kObjectField);
  }
  void TearDown() override {
    fields_->setConversation(nullptr);
    fields_->release();
    EngineSampleTest::TearDown();
  }
  // A fixture whose database is the wide one below.
  virtual bool wide() const { return false; }
  // Seven cards of a format file of kWideFields fields, the first holding
  // text, in place of the sample.
  void loadWideCards() {
    {
      std::ofstream out(folder_ + "/wide.csv");
      for (int field = 1; field <= kWideFields; ++field)
        out << (field > 1 ? "," : "") << "f" << field;
      out << "\n";
      for (int card = 0; card < 7; ++card)
        out << "card " << card << std::string(kWideFields - 1, ',') << "\n";
    }
    base_ = folder_ + "/wide";
    ASSERT_EQ(std::system(("'" + probe() + "' load '" + base_ + ".fil' '" + folder_ +
                           "/wide.csv' >/dev/null")
                              .c_str()),
              0);
  }
  static constexpr int kWideFields = 2050;

  // Runs the import of the bytes to its end: its status.
  HRESULT import(const Bytes& bytes, std::int32_t* written) {
    const std::string path = folder_ + "/import.dmp";
    WriteBytes(path, bytes);
    ImportCommand* command = ImportCommand::create(fields_, database_, nullptr);
    EXPECT_NE(command, nullptr);
    if (command == nullptr) return E_FAIL;
    EXPECT_EQ(command->setFile(path.c_str(), ImportCommand::kSourceFile), S_OK);
    return RunImport(command, written);
  }
  std::map<std::uint32_t, std::map<int, std::string>> dumped() const {
    return DumpRecords(probe(), base_, folder_ + "/dump.txt");
  }
  static Bytes Numbered(int from, int to) {
    Bytes file;
    for (int i = from; i <= to; ++i)
      file = file + TextEntry(1, "imported " + std::to_string(i)) + kRecordEnd;
    return file;
  }
  // The texts of field 1 of the announced records, in announcement order.
  std::vector<std::string> announcedTitles(const Dump& records) {
    std::vector<std::string> titles;
    for (std::int32_t record : announced_.records) {
      const auto found = records.find(static_cast<std::uint32_t>(record));
      titles.push_back(found != records.end() && found->second.count(1) ? found->second.at(1)
                                                                        : "(missing)");
    }
    return titles;
  }

  // Up to most bytes of the object of that name in the database; empty
  // when it cannot be opened.
  Bytes storedObject(const std::string& name, std::size_t most) {
    auto* stored = new MLockBytes(database_->conversation->server());
    Bytes back(most);
    ULONG read = 0;
    if (stored->open(database_->conversation->convId(), name.c_str()) != S_OK ||
        stored->ReadAt(0, back.data(), static_cast<ULONG>(back.size()), &read) != S_OK) {
      read = 0;
    }
    stored->Release();
    back.resize(read);
    return back;
  }

  FieldsFile* fields_ = nullptr;
  AnnouncedRecords announced_;
  ScopedNeighbour<RecordWindowServices> installed_{&announced_};
};

TEST_F(ImportOnTheEngine, TenRecordsArriveInInputOrderAndEachIsAnnounced) {
  std::int32_t written = 0;
  EXPECT_EQ(import(Numbered(1, 10), &written), S_OK);
  EXPECT_EQ(written, 10);
  ASSERT_EQ(announced_.records.size(), 10u);
  std::vector<std::string> expected;
  for (int i = 1; i <= 10; ++i) expected.push_back("imported " + std::to_string(i));
  const Dump records = dumped();
  EXPECT_EQ(announcedTitles(records), expected);
  for (std::size_t i = 1; i < announced_.records.size(); ++i) {
    EXPECT_GT(announced_.records[i], announced_.records[i - 1]) << "numbered in input order";
  }
  EXPECT_EQ(records.size(), 17u) << "the seven cards and the ten imported";
}

TEST_F(ImportOnTheEngine, ADamagedRecordStopsTheImportAfterTheRecordsBeforeIt) {
  // The fifth record's second field code is a two-byte code whose second
  // byte is zero.
  const Bytes file = Numbered(1, 4) + TextEntry(1, "damaged") + Bytes{0x81, 0, 5, 'x', 0} +
                     kRecordEnd + Numbered(6, 10);
  std::int32_t written = 0;
  EXPECT_EQ(import(file, &written), kHresultImportInvalid);
  EXPECT_EQ(written, 4);
  const Dump records = dumped();
  EXPECT_EQ(announcedTitles(records),
            (std::vector<std::string>{"imported 1", "imported 2", "imported 3", "imported 4"}));
  EXPECT_EQ(records.size(), 11u) << "nothing after the damaged record";
}

// A format file of more fields than one record may fill: the engine
// refuses a record that holds text in a field past 2,039.
class ImportOnTheWideEngine : public ImportOnTheEngine {
 protected:
  bool wide() const override { return true; }
};

TEST_F(ImportOnTheWideEngine, ARecordTheEngineRefusesStopsTheImportAfterTheRecordsBeforeIt) {
  const Bytes file = Numbered(1, 4) + TextEntry(1, "refused") + TextEntry(2045, "too far") +
                     kRecordEnd + Numbered(6, 10);
  std::int32_t written = 0;
  EXPECT_EQ(import(file, &written), ServerErrorToHResult(StatusCode(kStatusRecordTooLong)));
  EXPECT_EQ(written, 4);
  const Dump records = dumped();
  const std::vector<std::string> titles = announcedTitles(records);
  ASSERT_GE(titles.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 4),
            (std::vector<std::string>{"imported 1", "imported 2", "imported 3", "imported 4"}));
  for (const auto& record : records) {
    EXPECT_NE(record.second.count(1) ? record.second.at(1) : "", "refused");
  }
}

TEST_F(ImportOnTheEngine, AFileCutInsideItsLastRecordKeepsTheRecordsBeforeIt) {
  std::int32_t written = 0;
  EXPECT_EQ(import(Numbered(1, 2) + TextEntry(1, "unfinished"), &written), kHresultImportTruncated);
  EXPECT_EQ(written, 2);
  const Dump records = dumped();
  EXPECT_EQ(announcedTitles(records), (std::vector<std::string>{"imported 1", "imported 2"}));
  EXPECT_EQ(records.size(), 9u);
}

TEST_F(ImportOnTheEngine, AnObjectTravelsWholeAndItsNameGoesIntoItsField) {
  Bytes object(5000);
  for (std::size_t i = 0; i < object.size(); ++i) {
    object[i] = i < 3000 ? static_cast<std::uint8_t>(i * 13) : 0;  // a run at the end
  }
  std::int32_t written = 0;
  ASSERT_EQ(
      import(TextEntry(1, "with an object") + BlockEntry(kObjectSlot, 'L', object) + kRecordEnd,
             &written),
      S_OK);
  ASSERT_EQ(announced_.records.size(), 1u);
  const Dump records = dumped();
  const auto record = records.find(static_cast<std::uint32_t>(announced_.records[0]));
  ASSERT_NE(record, records.end());
  ASSERT_EQ(record->second.count(kObjectSlot), 1u);
  const std::string name = record->second.at(kObjectSlot);
  ASSERT_FALSE(name.empty());

  EXPECT_EQ(storedObject(name, object.size() + 10), object);
}

TEST_F(ImportOnTheEngine, AnObjectOfAnotherWindowsRecordIsStoredAnewWithItsText) {
  Bytes object(3000);
  for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<std::uint8_t>(i * 7);
  std::int32_t written = 0;
  ASSERT_EQ(
      import(TextEntry(1, "first") + BlockEntry(kObjectSlot, 'L', object) + kRecordEnd, &written),
      S_OK);
  ASSERT_EQ(announced_.records.size(), 1u);
  const auto original = static_cast<std::uint32_t>(announced_.records[0]);
  // The record alone as a window's record set: its text into field 2, its
  // object into the object field (the columns are the fields in order).
  BMCB* bitmap = BMCB::create();
  int state = 1;
  ASSERT_EQ(BMCB::setBit(bitmap, original, &state), kStatusOk);
  selection::Scan* set = selection::Scan::create();
  (void)selection::Scan::attach(set, nullptr, bitmap);
  BMCB::release(bitmap);
  ASSERT_EQ(selection::Scan::count(set), 1u);
  auto* mapping = new FieldMapping(fields_);
  ASSERT_EQ(mapping->resize(2), 1);
  *mapping->entry(0) = {1, 2, "title"};
  *mapping->entry(1) = {kObjectSlot, kObjectSlot, "object"};
  ImportCommand* command = ImportCommand::create(fields_, database_, nullptr);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->setFieldMapping(mapping), S_OK);
  mapping->release();
  EXPECT_EQ(command->setWindowSource({fields_, database_, set, 0, 1}), S_OK);
  selection::Scan::release(set);
  EXPECT_EQ(RunImport(command, &written), S_OK);
  EXPECT_EQ(written, 1);
  ASSERT_EQ(announced_.records.size(), 2u);

  const Dump records = dumped();
  const auto copy = records.find(static_cast<std::uint32_t>(announced_.records[1]));
  ASSERT_NE(copy, records.end());
  EXPECT_EQ(copy->second.count(1), 0u);
  ASSERT_EQ(copy->second.count(2), 1u);
  EXPECT_EQ(copy->second.at(2), "first");
  ASSERT_EQ(copy->second.count(kObjectSlot), 1u);
  const std::string name = copy->second.at(kObjectSlot);
  EXPECT_NE(name, records.at(original).at(kObjectSlot)) << "a new object";
  EXPECT_EQ(storedObject(name, object.size() + 10), object);
}

TEST_F(ImportOnTheEngine, ASaveThatEndsInsideTheLinksMessageHandlingLeavesTheNextReadsToTheFrame) {
  ui_test::EnsureUiThread();
  Startup() = StartupState{};
  const WindowHandle frame = CreateFrameWindow();
  ASSERT_NE(frame, 0u);
  const struct {
    const char* name;
    WindowHandle frame;
    bool readInside;
  } rows[] = {
      {"the frame runs the pump", frame, false},
      {"without a frame the pump runs at once", 0, true},
  };
  // More records than slots: the later ones are read once earlier saves end.
  for (const auto& row : rows) {
    Startup().frameWindow = row.frame;
    fields_->readsInsideLink = 0;
    std::int32_t written = 0;
    EXPECT_EQ(import(Numbered(1, 45), &written), S_OK) << row.name;
    EXPECT_EQ(written, 45) << row.name;
    EXPECT_EQ(fields_->readsInsideLink > 0, row.readInside) << row.name;
  }
  Startup().frameWindow = frame;
  DestroyWindow(frame);
  ui_test::Pump();
  Startup() = StartupState{};
}

}  // namespace
}  // namespace norvane
