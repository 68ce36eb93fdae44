// Saves and edit locks of two clients against the real engine: each
// client has its own link (its own LSERVER) to the one engine process.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/EngineClientTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using linktest::EngineClient;
using linktest::PumpUntil;

class NumberListener : public RecordSaveListener {
 public:
  explicit NumberListener(std::int64_t* number) : number_(number) {}
  void recordSaved(std::int64_t number) override { *number_ = number; }

 private:
  std::int64_t* number_;
};

std::string TextOf(RRecord* record, std::uint16_t field) {
  std::int32_t count = 0;
  const TextCell* cells = record->fieldCells(field, &count);
  std::string text;
  for (std::int32_t i = 0; i < count; ++i)
    text += IsSeparatorChar(CellChar(cells[i])) ? '|' : char(CellChar(cells[i]));
  return text;
}

class TwoClients : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
    MessageLoop::attachCurrentThread();
    base_ = testing_env::makeTempFolder() + "/cars";
    const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
    ASSERT_EQ(std::system(("'" + probe + "' sample '" + base_ + "' >/dev/null").c_str()), 0);
    a_.open(base_);
    b_.open(base_);
  }
  void TearDown() override {
    a_.close();
    b_.close();
    EXPECT_TRUE(PumpUntil([] { return LSERVER::firstLocal() == nullptr; }));
  }
  // The first record of the sample.
  std::int32_t firstRecord() {
    for (std::int32_t number = 0; number < 16; ++number) {
      if (RRecord* record = a_.read(number)) {
        record->Release();
        return number;
      }
    }
    return -1;
  }

  std::string base_;
  EngineClient a_;
  EngineClient b_;
};

TEST_F(TwoClients, TheHolderOfTheEditLockSavesAndTheOtherIsRefusedWithItsName) {
  const std::int32_t number = firstRecord();
  ASSERT_GE(number, 0);
  RRecord* recordA = a_.read(number);
  RRecord* recordB = b_.read(number);
  ASSERT_NE(recordA, nullptr);
  ASSERT_NE(recordB, nullptr);

  RecordEditRequest* lockA = nullptr;
  EXPECT_EQ(recordA->requestEdit(&lockA), COMMAND_PENDING);
  EXPECT_EQ(WaitForConversation(lockA, nullptr), kStatusOk);
  EXPECT_EQ(recordA->editState(), RRecord::kEditGranted);

  RecordEditRequest* lockB = nullptr;
  EXPECT_EQ(recordB->requestEdit(&lockB), COMMAND_PENDING);
  EXPECT_EQ(WaitForConversation(lockB, nullptr), kStatusInUse);
  // The engine names the holder by the name it signed on with: a client
  // of the local link signs on with the server's empty address.
  ASSERT_NE(lockB->refusalText(), nullptr);
  EXPECT_EQ(std::string(lockB->refusalText()), "");
  lockB->Release();

  // A changes field 1 and saves it; the engine answers with the number.
  AttributedText* value = nullptr;
  ASSERT_EQ(recordA->getFieldValue(&value, 1), kStatusOk);
  const TextCell cells[] = {MakeCell('v', 1), MakeCell('a', 1), MakeCell('n', 1)};
  ASSERT_EQ(value->setCells(cells, 3), 1);
  std::int64_t saved = -1;
  auto* listener = new NumberListener(&saved);
  RRECSAVE* save = nullptr;
  ASSERT_EQ(recordA->save(&save, a_.database, listener, a_.format, number), kStatusOk);
  listener->release();
  EXPECT_EQ(WaitForConversation(save, nullptr), kStatusOk);
  EXPECT_EQ(saved, number);
  save->Release();
  lockA->Release();
  // The two links are not ordered with each other: a round trip on A's own
  // link shows that the engine has taken A's give-back before B asks.
  RRecord* againA = a_.read(number);
  ASSERT_NE(againA, nullptr);
  againA->Release();

  // B reads it back, and may take the lock now that A gave it back.
  recordB->Release();
  recordB = b_.read(number);
  ASSERT_NE(recordB, nullptr);
  EXPECT_EQ(TextOf(recordB, 1), "van");
  EXPECT_EQ(recordB->requestEdit(&lockB), COMMAND_PENDING);
  EXPECT_EQ(WaitForConversation(lockB, nullptr), kStatusOk);
  lockB->Release();

  // A new record saved as a copy gets a number of its own.
  saved = -1;
  listener = new NumberListener(&saved);
  ASSERT_EQ(recordB->saveAsNew(&save, b_.database, listener, b_.format), kStatusOk);
  listener->release();
  EXPECT_EQ(WaitForConversation(save, nullptr), kStatusOk);
  save->Release();
  ASSERT_GE(saved, 0);
  EXPECT_NE(saved, number);
  RRecord* copy = a_.read(static_cast<std::int32_t>(saved));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(TextOf(copy, 1), "van");
  EXPECT_EQ(TextOf(copy, 2), TextOf(recordB, 2));
  copy->Release();
  recordA->Release();
  recordB->Release();
}

}  // namespace
}  // namespace norvane

#include "Client/Program/Source/serverlink/BitmapRequests.h"
#include "Client/Program/Source/serverlink/SelectionRequests.h"
#include "Engine/service/shared/SearchMessages.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane {
namespace {

// A one-word search of field 1, the word in its index form.
class WordSearch : public SelectionSearch {
 public:
  explicit WordSearch(const std::string& word) {
    TermRules* rules = TermRules::builtIn(3);
    text_ = FirstTermKey(rules, word, 3);
    rules->release();
  }
  std::uint32_t flags() const override { return 0; }
  std::uint16_t valueA() const override { return 1; }
  std::uint16_t valueB() const override { return 0; }
  std::uint16_t valueC() const override { return 0; }
  const std::string& searchText() const override { return text_; }
  const std::string& extraText() const override { return extra_; }
  bool isTermList() const override { return false; }
  bool term(std::size_t, std::string*) const override { return false; }
  std::size_t writeOptionBlock(std::uint8_t*) const override { return 0; }

 private:
  std::string text_;
  std::string extra_;
};

int CountRecords(void* user, const void* body, std::size_t length) {
  RecordBitmap bitmap;
  if (ReadBitmapBody(&bitmap, static_cast<const std::uint8_t*>(body), length) != kStatusOk)
    return StatusCode(kStatusDamagedFormat);
  *static_cast<long*>(user) = RecordBitmap::countUpTo(&bitmap, RecordBitmap::kNoRecord);
  return 0;
}

TEST_F(TwoClients, ASelectionOverTheBaseSetGivesTheBitmapOfTheRecordsLeftInIt) {
  long all = -1;
  long found = -1;
  auto* basesetSink = new CallbackServerSink(CountRecords, &all);
  auto* resultSink = new CallbackServerSink(CountRecords, &found);
  RBITMAP* baseset = nullptr;
  ASSERT_EQ(RBITMAP::requestBaseset(&baseset, basesetSink, a_.database), kStatusOk);
  EXPECT_EQ(WaitForConversation(baseset, nullptr), kStatusOk);
  EXPECT_EQ(all, 5);
  RSELECTION* selection = nullptr;
  ASSERT_EQ(RSELECTION::start(&selection, resultSink, 0, WordSearch("red"), a_.database, nullptr,
                              baseset, nullptr, nullptr, nullptr, nullptr),
            kStatusOk);
  EXPECT_EQ(WaitForConversation(selection, nullptr), kStatusOk);
  // The matching records move out of the searched set, which is the
  // result without an output set: all but the red car, the red bus and
  // the old red sports car.
  EXPECT_EQ(found, 2);
  selection->Release();
  baseset->Release();
  basesetSink->release();
  resultSink->release();
}

}  // namespace
}  // namespace norvane

#include "Client/Program/Source/serverlink/DataFileRequests.h"

namespace norvane {
namespace {

TEST_F(TwoClients, APurgeOfDeletedFieldsEndsWithSEndAndTheOtherClientReadsOn) {
  const std::int32_t number = firstRecord();
  ASSERT_GE(number, 0);
  ROPERATION* purge = nullptr;
  ASSERT_EQ(a_.database->purgeDeletedFields(&purge, nullptr), kStatusOk);
  EXPECT_EQ(WaitForConversation(purge, nullptr), kStatusOk);
  EXPECT_EQ(purge->status(), kStateDone);
  purge->Release();
  RRecord* record = b_.read(number);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(TextOf(record, 1).empty());
  record->Release();
}

}  // namespace
}  // namespace norvane
