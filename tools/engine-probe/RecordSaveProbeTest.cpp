// Record saving, automatic numbering and the CSV load against the real
// engine, with two clients on one database. What was stored is read back
// with the storage routines once the engine has ended.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/PasswordDigest.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "tools/engine-probe/CsvReader.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/RecordRequests.h"
#include "tools/engine-probe/SaveStream.h"

namespace norvane::probe {
namespace {

class RecordSaveProbe : public ProbeSession {
 protected:
  void SetUp() override {
    ProbeSession::SetUp();
    db_ = folder_ + "/cards";
  }
  void TearDown() override {
    other_.close();
    ProbeSession::TearDown();
  }

  int64_t load(const std::string& csv) {
    std::istringstream in(csv);
    std::string error;
    const int64_t saved = LoadCsv(link_, db_, in, {}, &error);
    EXPECT_EQ(error, "");
    return saved;
  }
  // Brings up client B as "client B".
  void openOther() { ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(other_, 78, "client B")); }
  // Closes every link and waits for the engine to end, so that its files
  // can be opened here.
  void endEngine() {
    const pid_t engine = link_.enginePid();
    // A link is not opened again once closed: B is closed only when up.
    if (other_.enginePid() != 0) other_.close();
    link_.close();
    ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  }
  std::vector<uint32_t> liveRecords() { return LiveRecords(db_); }
  std::vector<std::string> cells(uint32_t record, uint16_t fields) {
    return StoredCells(db_, record, fields);
  }
  // The first live record while the engine runs: the one a load of one row
  // made.
  uint32_t loadedRecord() {
    const std::vector<uint8_t> reply = on(link_, wire::BuildBitmapBasesetCommand(8, 21));
    RecordBitmap bitmap;
    const std::optional<wire::BitmapDataReply> data = wire::ParseBitmapDataReply(reply);
    EXPECT_TRUE(data);
    if (!data || ReadBitmapBody(&bitmap, data->body.data(), data->body.size()) != kStatusOk)
      return 0;
    for (uint32_t n = 0; n < bitmap.wordCount() * 16u; ++n) {
      if (RecordBitmap::test(&bitmap, n) > 0) return n;
    }
    return 0;
  }
  // Gives the format file a second profile, made the default, whose
  // options are these and which restricts field 2.
  void addRestrictingProfile(uint32_t options) { AddDefaultProfile(db_ + ".fmt", options, "12"); }

  // One loaded record, viewed by A (record conversation 40 through its
  // data file 21) and by B (50 through 31); the record's number.
  uint32_t bothViewOneRecord() {
    EXPECT_EQ(load("title,code\nfirst,A1\n"), 1);
    openOther();
    openCards(link_, db_, 20);
    openCards(other_, db_, 30);
    const uint32_t first = loadedRecord();
    EXPECT_EQ(numberOf(on(link_, wire::BuildRecordHeaderCommand({40, 21, first}))),
              wire::S_RECORD_HEADER);
    EXPECT_EQ(numberOf(on(other_, wire::BuildRecordHeaderCommand({50, 31, first}))),
              wire::S_RECORD_HEADER);
    return first;
  }
  static wire::RecordEditStartReply editStart(ProbeLink& link, uint32_t header) {
    return wire::ParseRecordEditStartReply(
               on(link, wire::BuildRecordEditCommand(wire::C_RECORD_EDIT_START, header)))
        .value_or(wire::RecordEditStartReply{0, 0xFFFFFFFF, ""});
  }

  std::string db_;
  ProbeLink other_;
};

TEST_F(RecordSaveProbe, LoadSavesEveryRowWithItsQuotedCells) {
  EXPECT_EQ(load("title,author,note\r\n"
                 "\"Moby, Dick\",Melville,\"He said \"\"Call me\"\"\nIshmael\"\r\n"
                 "Emma,Austen,\n"
                 "\n"
                 "Caf\xC3\xA9,,x\n"),
            3);
  endEngine();
  const std::vector<uint32_t> live = liveRecords();
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(cells(live[0], 3),
            (std::vector<std::string>{"Moby, Dick", "Melville", "He said \"Call me\" Ishmael"}));
  EXPECT_EQ(cells(live[1], 3), (std::vector<std::string>{"Emma", "Austen", ""}));
  // UTF-8 sent to a Windows-1252 database.
  EXPECT_EQ(cells(live[2], 1), std::vector<std::string>{"Caf\xE9"});
}

TEST_F(RecordSaveProbe, NewRecordGetsItsNumberAndDamagedSavesChangeNothing) {
  ASSERT_EQ(load("title,code\nfirst,A1\n"), 1);
  openCards(link_, db_, 20);
  const uint32_t first = loadedRecord();
  const wire::RecordSaveReply added = saved(untilSaved(
      link_, wire::BuildRecordSaveCommand(saveOf(20, wire::kNewRecordNumber, {"second", "B2"}))));
  EXPECT_EQ(added.status, 0u);
  EXPECT_EQ(added.record, first + 1);

  struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  const Damage damages[] = {
      {"text offset inside the entries",
       [](auto& m) { putLe16(m.data() + wire::kSaveTextOffsetOffset, 37); }},
      {"count past the message",
       [](auto& m) { putLe32(m.data() + wire::kSaveEntriesOffset + 2, 5000); }},
      {"field above 4,095", [](auto& m) { putLe16(m.data() + wire::kSaveEntriesOffset, 4096); }},
      {"field 5,000", [](auto& m) { putLe16(m.data() + wire::kSaveEntriesOffset, 5000); }},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> m = wire::BuildRecordSaveCommand(saveOf(20, first, {"changed", "C3"}));
    d.apply(m);
    const wire::RecordSaveReply refused = saved(untilSaved(link_, m));
    EXPECT_EQ(refused.status, 34u) << d.name;
    EXPECT_EQ(refused.record, first) << d.name;
  }
  // No data-file conversation: S_FAIL 226; no format-file conversation: 245.
  wire::RecordSaveCommand lost = saveOf(20, first, {"changed"});
  lost.dataFileConversation = 77;
  EXPECT_EQ(failCode(on(link_, wire::BuildRecordSaveCommand(lost))), 226);
  lost = saveOf(20, first, {"changed"});
  lost.formatFileConversation = 77;
  EXPECT_EQ(saved(untilSaved(link_, wire::BuildRecordSaveCommand(lost))).status, 245u);

  // Save-as-new stores the record with its changes under a new number and
  // leaves the original as it was.
  wire::RecordSaveCommand copy = saveOf(20, first, {"copy"});
  copy.saveAsNew = 1;
  const wire::RecordSaveReply copied = saved(untilSaved(link_, wire::BuildRecordSaveCommand(copy)));
  EXPECT_EQ(copied.status, 0u);
  EXPECT_EQ(copied.record, added.record + 1);

  endEngine();
  EXPECT_EQ(cells(first, 2), (std::vector<std::string>{"first", "A1"}));
  EXPECT_EQ(cells(added.record, 2), (std::vector<std::string>{"second", "B2"}));
  EXPECT_EQ(cells(copied.record, 2), (std::vector<std::string>{"copy", "A1"}));
}

// A client whose field definitions changed under it keeps its save: the
// fields the format file defines are stored, the others purged.
TEST_F(RecordSaveProbe, SaveNamingAFieldTheFormatFileLacksStoresTheDefinedOnes) {
  ASSERT_EQ(load("title,code\nfirst,A1\n"), 1);
  openCards(link_, db_, 20);
  const uint32_t first = loadedRecord();
  const auto withFieldEight = [](wire::RecordSaveCommand save) {
    std::vector<uint8_t> text = CellFieldText("purged");
    const uint32_t n = static_cast<uint32_t>(text.size());
    save.entries.push_back({8, n, std::move(text)});
    return wire::BuildRecordSaveCommand(save);
  };
  const wire::RecordSaveReply added =
      saved(untilSaved(link_, withFieldEight(saveOf(20, wire::kNewRecordNumber, {"kept"}))));
  EXPECT_EQ(added.status, 0u);
  EXPECT_EQ(added.record, first + 1);
  const wire::RecordSaveReply changed =
      saved(untilSaved(link_, withFieldEight(saveOf(20, first, {"changed"}))));
  EXPECT_EQ(changed.status, 0u);
  EXPECT_EQ(changed.record, first);

  endEngine();
  EXPECT_EQ(cells(added.record, 8), (std::vector<std::string>{"kept", "", "", "", "", "", "", ""}));
  EXPECT_EQ(cells(first, 8), (std::vector<std::string>{"changed", "A1", "", "", "", "", "", ""}));
}

// A database the engine creates numbers its records from 10, whichever
// way it is made; one numbered further before keeps counting from there.
TEST_F(RecordSaveProbe, NewDatabaseNumbersFromTenAndAnOlderOneKeepsItsNumbers) {
  ASSERT_EQ(load("title\na\nb\n"), 2);
  const std::string older = folder_ + "/older";
  {
    std::istringstream in("title\nold\n");
    std::string error;
    ASSERT_EQ(LoadCsv(link_, older, in, {}, &error), 1) << error;
  }
  const std::string fresh = folder_ + "/fresh";
  ASSERT_EQ(CreateCardFormatFile(fresh, {"title"}), kStatusOk);
  SaveStream stream(link_, 1, 60);
  ASSERT_TRUE(stream.open(fresh, true));
  ASSERT_TRUE(stream.post({"first"}));
  const std::optional<SaveAnswer> answer = stream.next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 0u);
  EXPECT_EQ(answer->record, 10u);
  endEngine();
  EXPECT_EQ(liveRecords(), (std::vector<uint32_t>{10, 11}));

  // What an engine of before left: slots up to 12 taken at the creation,
  // so that its records went on from 13.
  {
    DataFile* file = nullptr;
    ASSERT_EQ(testing_support::OpenPlain(&file, older + ".fil"), kStatusOk);
    ASSERT_EQ(EnsureSlotEntries(*file, 12), kStatusOk);
    ASSERT_EQ(DataFile::flush(file), kStatusOk);
    DataFile::release(file);
  }
  openOther();
  openCards(other_, older, 20);
  for (const uint32_t expected : {13u, 14u}) {
    const wire::RecordSaveReply added = saved(untilSaved(
        other_, wire::BuildRecordSaveCommand(saveOf(20, wire::kNewRecordNumber, {"later"}))));
    EXPECT_EQ(added.status, 0u);
    EXPECT_EQ(added.record, expected);
  }
  const pid_t second = other_.enginePid();
  other_.close();
  ASSERT_TRUE(WaitForProcessEnd(second, 10000));
  EXPECT_EQ(LiveRecords(older), (std::vector<uint32_t>{10, 13, 14}));
  EXPECT_EQ(StoredCells(older, 10, 1), std::vector<std::string>{"old"});
}

TEST_F(RecordSaveProbe, ProfileRightsAreTestedAtTheSaveAndAReadOnlyFieldKeepsItsText) {
  ASSERT_EQ(load("title,code\nfirst,A1\n"), 1);
  endEngine();
  const uint32_t first = liveRecords().at(0);
  constexpr uint32_t kChangeOnly = 4 | 0x20000;
  addRestrictingProfile(kChangeOnly);
  openOther();
  openCards(other_, db_, 20);
  EXPECT_EQ(saved(untilSaved(other_, wire::BuildRecordSaveCommand(
                                         saveOf(20, wire::kNewRecordNumber, {"new"}))))
                .status,
            35u);
  EXPECT_EQ(
      saved(untilSaved(other_, wire::BuildRecordSaveCommand(saveOf(20, first, {"renamed", "Z9"}))))
          .status,
      0u);
  const pid_t engine = other_.enginePid();
  other_.close();
  ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  EXPECT_EQ(cells(first, 2), (std::vector<std::string>{"renamed", "A1"}));
}

TEST_F(RecordSaveProbe, NumberingReservationConflictGives54WithTheHoldersName) {
  ASSERT_EQ(load("title,code\nfirst,A1\n"), 1);
  openOther();
  openCards(link_, db_, 20);
  openCards(other_, db_, 30);
  const auto editOn = [](ProbeLink& link, uint32_t database) {
    return wire::ParseNumberingEditReply(on(link, wire::BuildNumberingEditCommand(database)))
        .value_or(wire::NumberingEditReply{0, 0xFFFFFFFF, {}, ""});
  };
  EXPECT_EQ(editOn(link_, 21).status, 0u);
  const wire::NumberingEditReply refused = editOn(other_, 31);
  EXPECT_EQ(refused.status, 54u);
  EXPECT_EQ(refused.holder, "opening test");
  // B's values are not stored while A holds the reservation, and B's save
  // does not give A's reservation back.
  post(other_, wire::BuildNumberingSaveCommand(31, {{2, "Q100"}}));
  EXPECT_EQ(editOn(other_, 31).status, 54u);
  post(link_, wire::BuildNumberingSaveCommand(21, {}));
  loadedRecord();  // A's save has run once A's next request is answered
  EXPECT_EQ(editOn(other_, 31).status, 0u);
  EXPECT_EQ(editOn(link_, 21).status, 54u);
}

TEST_F(RecordSaveProbe, EditLockRefusesTheOtherClientAndSavesAndDeletionsTellTheOthers) {
  const uint32_t first = bothViewOneRecord();
  // B's baseset makes the loaded record the highest B was told of.
  ASSERT_EQ(numberOf(on(other_, wire::BuildBitmapBasesetCommand(8, 31))), wire::S_BITMAP_DATA);

  EXPECT_EQ(editStart(link_, 40).status, 0u);
  const wire::RecordEditStartReply refused = editStart(other_, 50);
  EXPECT_EQ(refused.status, 54u);
  EXPECT_EQ(refused.holder, "opening test");
  // The lock holds at the write too, and a record being edited is not
  // deleted.
  EXPECT_EQ(
      saved(untilSaved(other_, wire::BuildRecordSaveCommand(saveOf(30, first, {"by B"})))).status,
      54u);
  post(other_, wire::BuildRecordMarkDeletedCommand(50, true));
  const std::optional<wire::RecordHeaderReply> still = wire::ParseRecordHeaderReply(
      on(other_, wire::BuildConversationCommand(wire::C_RECORD_HEADER_REFRESH, 50)));
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->fields.empty());

  // A's save tells B's record conversation, never A's own.
  EXPECT_EQ(
      saved(untilSaved(link_, wire::BuildRecordSaveCommand(saveOf(20, first, {"by A"})))).status,
      0u);
  EXPECT_EQ(
      wire::ParseConversationNotice(nextOf(other_, wire::S_RECORD_CHANGED), wire::S_RECORD_CHANGED),
      50u);
  // A new record: its number in A's reply (the next message A gets), and
  // S_RECORDS_ADDED for B only.
  const std::vector<std::vector<uint8_t>> replies =
      untilSaved(link_, wire::BuildRecordSaveCommand(saveOf(20, wire::kNewRecordNumber, {"new"})));
  for (const std::vector<uint8_t>& m : replies) EXPECT_NE(numberOf(m), wire::S_RECORDS_ADDED);
  EXPECT_EQ(saved(replies).record, first + 1);
  const std::optional<wire::RecordsAddedNotice> added =
      wire::ParseRecordsAddedNotice(nextOf(other_, wire::S_RECORDS_ADDED));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->conversation, 31u);

  // Given up, the record can be deleted by B; A's conversation is told and
  // B can no longer take it.
  post(link_, wire::BuildRecordEditCommand(wire::C_RECORD_EDIT_STOP, 40));
  ASSERT_EQ(numberOf(on(link_, wire::BuildConversationCommand(wire::C_RECORD_HEADER_REFRESH, 40))),
            wire::S_RECORD_HEADER);
  post(other_, wire::BuildRecordMarkDeletedCommand(50, true));
  EXPECT_EQ(
      wire::ParseConversationNotice(nextOf(link_, wire::S_RECORD_CHANGED), wire::S_RECORD_CHANGED),
      40u);
  EXPECT_EQ(editStart(other_, 50).status, 23u);
  // The engine's own set of live records lost it at once.
  post(link_, wire::BuildBitmapBasesetCommand(9, 21));
  const std::optional<wire::BitmapDataReply> bits =
      wire::ParseBitmapDataReply(nextOf(link_, wire::S_BITMAP_DATA));
  ASSERT_TRUE(bits);
  RecordBitmap live;
  ASSERT_EQ(ReadBitmapBody(&live, bits->body.data(), bits->body.size()), kStatusOk);
  EXPECT_EQ(RecordBitmap::test(&live, first), 0);
  EXPECT_GT(RecordBitmap::test(&live, first + 1), 0);
  endEngine();
  EXPECT_EQ(liveRecords(), std::vector<uint32_t>{first + 1});
}

TEST_F(RecordSaveProbe, EachLinkHearsTheNumericFieldsOnceUntilItAcknowledges) {
  ASSERT_EQ(load("title,year\nfirst,1999\n"), 1);
  openOther();
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  openCards(link_, db_, 20, &first);
  openCards(other_, db_, 30, &second);
  for (const std::vector<uint8_t>* m : {&first, &second}) {
    const std::optional<wire::NumericFieldsNotice> notice = wire::ParseNumericFieldsNotice(*m);
    ASSERT_TRUE(notice);
    EXPECT_GE(notice->fieldCount, 3);  // field 0 and the two columns
    EXPECT_EQ(notice->bits.size(), (notice->fieldCount + 7u) / 8u);
  }
  // Acknowledged with nothing changed: no notice comes before the next
  // reply.
  post(link_, wire::BuildConversationCommand(wire::C_NUMERIC_FIELDS_ACK, 21));
  EXPECT_EQ(numberOf(on(link_, wire::BuildBitmapBasesetCommand(8, 21))), wire::S_BITMAP_DATA);

  // Opening both halves by one name announces them before the open's
  // replies.
  wire::DatabaseOpenCommand both;
  both.name = db_;
  std::vector<uint8_t> reply = on(link_, wire::BuildDatabaseOpenCommand(60, both));
  EXPECT_EQ(numberOf(reply), wire::S_NUMERIC_FIELDS);
  EXPECT_EQ(conversationOf(reply), 60u);
  EXPECT_EQ(numberOf(nextOf(link_, wire::S_DATABASE_OPEN)), wire::S_DATABASE_OPEN);
}

// The states of the database's cached orders by field 1 and by field 2
// (loaded from the file).
std::vector<int16_t> orderStates(const std::string& path, bool makeBothCurrent) {
  DataFile* file = nullptr;
  EXPECT_EQ(testing_support::OpenPlain(&file, path), kStatusOk);
  if (file == nullptr) return {};
  OrderCache& cache = file->orderCache_;
  EXPECT_EQ(LoadOrderCache(file, &cache), kStatusOk);
  const uint16_t keys[] = {1, 2};
  if (makeBothCurrent) {
    EXPECT_EQ(cache.setCustom(1, &keys[0], kOrderCurrent, nullptr), 1);
    EXPECT_EQ(cache.setCustom(1, &keys[1], kOrderCurrent, nullptr), 1);
    EXPECT_EQ(DataFile::flush(file), kStatusOk);
  }
  std::vector<int16_t> states;
  for (const uint16_t key : keys) states.push_back(testing_support::OrderStateOf(cache, key));
  DataFile::release(file);
  return states;
}

TEST_F(RecordSaveProbe, ASaveMakesTheCachedOrderOfTheChangedFieldStale) {
  ASSERT_EQ(load("title,code\nfirst,A1\n"), 1);
  endEngine();
  const std::string path = db_ + ".fil";
  const std::vector<uint32_t> live = liveRecords();
  ASSERT_EQ(live.size(), 1u);
  ASSERT_EQ(orderStates(path, true), (std::vector<int16_t>{kOrderCurrent, kOrderCurrent}));
  // A second engine, started by B, keeps the cache it finds.
  openOther();
  openCards(other_, db_, 30);
  EXPECT_EQ(saved(untilSaved(other_,
                             wire::BuildRecordSaveCommand(saveOf(30, live[0], {"changed", "A1"}))))
                .status,
            0u);
  const pid_t engine = other_.enginePid();
  other_.close();
  ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  EXPECT_EQ(orderStates(path, false), (std::vector<int16_t>{kOrderStale, kOrderCurrent}));
}

TEST_F(RecordSaveProbe, EndOfTheDataFileConversationGivesItsEditsBack) {
  bothViewOneRecord();
  EXPECT_EQ(editStart(link_, 40).status, 0u);
  EXPECT_EQ(editStart(other_, 50).status, 54u);
  post(link_, wire::MessageWriter::command(wire::C_CONV_CLOSE, 21).finish());
  // A's record conversation still reads; the record is no longer marked
  // edited, so B may delete it.
  ASSERT_EQ(numberOf(on(link_, wire::BuildConversationCommand(wire::C_RECORD_HEADER_REFRESH, 40))),
            wire::S_RECORD_HEADER);
  post(other_, wire::BuildRecordMarkDeletedCommand(50, true));
  EXPECT_EQ(editStart(other_, 50).status, 23u);
}

TEST(CsvReader, QuotedFieldsLineEndsAndAMarkAtTheStart) {
  std::istringstream in(
      "\xEF\xBB\xBF"
      "a,\"b,\"\"c\"\"\"\r\n\"multi\nline\",\n\"open");
  CsvReader reader(in);
  std::vector<std::string> row;
  ASSERT_TRUE(reader.next(&row));
  EXPECT_EQ(row, (std::vector<std::string>{"a", "b,\"c\""}));
  ASSERT_TRUE(reader.next(&row));
  EXPECT_EQ(row, (std::vector<std::string>{"multi\nline", ""}));
  EXPECT_FALSE(reader.damaged());
  ASSERT_TRUE(reader.next(&row));
  EXPECT_EQ(row, std::vector<std::string>{"open"});
  EXPECT_TRUE(reader.damaged());
  EXPECT_FALSE(reader.next(&row));
}

}  // namespace
}  // namespace norvane::probe
