// The database rebuild against the real engine: records keep their numbers
// or close up, the other clients hear of it and go on working on the new
// file, the old file stays beside it as ".fil.old", and a database that a
// killed engine left behind is rebuilt with every record it holds found by
// its words.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/RebuildMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RebuildProbe.h"
#include "tools/engine-probe/RecordFixture.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/SaveStream.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {
namespace {

constexpr uint32_t kOtherHeader = 32;
constexpr uint32_t kRebuildNumbers = 50;

class RebuildProbe : public ProbeSession {
 protected:
  void SetUp() override {
    UseSmallestPageCache();
    ProbeSession::SetUp();
    base_ = folder_ + "/cards";
    // The format file defines field 1: a copy keeps only defined fields.
    ASSERT_EQ(CreateCardFormatFile(base_, {"title"}), kStatusOk);
    // Records 10, 12 and 13; slot 11 held a record that was deleted.
    std::vector<FixtureRecord> records(4);
    records[0].fields = {{1, FixtureText("alpha one")}};
    records[1].deleted = true;
    records[2].fields = {{1, FixtureText("beta two")}};
    records[3].fields = {{1, FixtureText("gamma three")}};
    std::vector<uint32_t> numbers;
    ASSERT_EQ(BuildFixtureDatabase(base_ + ".fil", records, {}, &numbers), kStatusOk);
    ASSERT_EQ(numbers, (std::vector<uint32_t>{10, 11, 12, 13}));
    ASSERT_EQ(OpenDatabaseConversations(link_, base_, kProbeFormatFile, kProbeDatabase, false), 0);
    // Another client views record 12.
    ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(other_, 78, "other client"));
    ASSERT_EQ(
        OpenDatabaseConversations(other_, base_, kProbeOtherFormatFile, kProbeOtherDatabase, false),
        0);
    ASSERT_TRUE(SendCommand(
        other_, wire::BuildRecordHeaderCommand({kOtherHeader, kProbeOtherDatabase, 12})));
    ASSERT_EQ(numberOf(ReplyOn(other_, kOtherHeader)), wire::S_RECORD_HEADER);
  }
  void TearDown() override {
    other_.close();
    ProbeSession::TearDown();
  }

  std::vector<uint32_t> search(ProbeLink& link, uint32_t database, const std::string& word,
                               uint32_t first) {
    SearchRequest request;
    request.database = database;
    request.conversation = first;
    request.bitmap = first + 1;
    request.terms = {word};
    int32_t failCode = 0;
    const std::optional<std::vector<uint32_t>> found = RunSearch(link, request, &failCode);
    EXPECT_TRUE(found.has_value()) << word << ": " << failCode;
    return found.value_or(std::vector<uint32_t>{});
  }

  std::string base_;
  ProbeLink other_;
};

TEST_F(RebuildProbe, WithoutRenumberingRecordsKeepTheirNumbersAndOthersGoOnOnTheNewFile) {
  const std::string before = FileText(base_ + ".fil");
  const RebuildResult result = RunRebuild(link_, kProbeDatabase, 0, kRebuildNumbers);
  ASSERT_EQ(result.failCode, 0) << result.failedStep;
  EXPECT_EQ(result.pass1.intact, 3u);
  EXPECT_EQ(result.pass1.repaired + result.pass1.damaged + result.pass1.missingObjects, 0u);
  EXPECT_TRUE(result.pass2Ended);

  // The other client was told the rebuild ran and that it is done, and its
  // record changed; its record still reads, now from the new file.
  const std::vector<uint16_t> notices = RepliesUntil(other_, kProbeOtherDatabase, wire::S_REBUILT);
  EXPECT_EQ(notices, (std::vector<uint16_t>{wire::S_REBUILDING, wire::S_REBUILT}));
  EXPECT_EQ(numberOf(ReplyOn(other_, kOtherHeader)), wire::S_RECORD_CHANGED);
  ASSERT_TRUE(SendCommand(other_, wire::BuildRecordDataAllCommand(kOtherHeader, true)));
  const std::optional<wire::RecordDataReply> data =
      wire::ParseRecordDataReply(ReplyOn(other_, kOtherHeader));
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->entries.size(), 1u);
  EXPECT_EQ(std::string(data->entries[0].text.begin(), data->entries[0].text.end()),
            "\x02"
            "beta\x02two");

  // The new file has the records under their numbers and their words in
  // its word index (the fixture wrote none); the old one is the backup.
  EXPECT_EQ(LiveRecords(link_, 60, kProbeDatabase), (std::vector<uint32_t>{10, 12, 13}));
  EXPECT_EQ(search(other_, kProbeOtherDatabase, "gamma", 70), std::vector<uint32_t>{13});
  EXPECT_EQ(search(link_, kProbeDatabase, "alpha", 72), std::vector<uint32_t>{10});
  EXPECT_TRUE(exists(base_ + ".fil.old"));
  EXPECT_FALSE(exists(base_ + ".tmp"));
  EXPECT_EQ(FileText(base_ + ".fil.old"), before);
}

TEST_F(RebuildProbe, RenumberingClosesUpTheNumbersAndFailsTheRecordHeaders) {
  const RebuildResult result =
      RunRebuild(link_, kProbeDatabase, wire::kRebuildRenumber, kRebuildNumbers);
  ASSERT_EQ(result.failCode, 0) << result.failedStep;
  EXPECT_EQ(result.pass1.intact, 3u);
  const std::vector<uint16_t> notices = RepliesUntil(other_, kProbeOtherDatabase, wire::S_REBUILT);
  EXPECT_EQ(notices, (std::vector<uint16_t>{wire::S_REBUILDING, wire::S_REBUILT}));
  std::vector<uint8_t> header = ReplyOn(other_, kOtherHeader);
  while (!header.empty() && numberOf(header) != wire::S_FAIL)
    header = ReplyOn(other_, kOtherHeader);
  EXPECT_EQ(failCode(header), StatusCode(kStatusDatabaseReplaced));
  EXPECT_EQ(LiveRecords(link_, 60, kProbeDatabase), (std::vector<uint32_t>{10, 11, 12}));
  EXPECT_EQ(search(other_, kProbeOtherDatabase, "gamma", 70), std::vector<uint32_t>{12});
}

TEST_F(RebuildProbe, ThePassesAreRefusedOutOfOrderAndASecondRebuildWhileOneRuns) {
  const wire::RebuildCommand start{wire::C_REBUILDFIL_START, 40, kProbeDatabase, 0};
  ASSERT_TRUE(SendCommand(link_, wire::BuildRebuildCommand(start)));
  ASSERT_EQ(numberOf(ReplyOn(link_, 40)), wire::S_REBUILDFIL_START);
  // Pass 2 needs the new file of a completed pass 1.
  const wire::RebuildCommand early{wire::C_REBUILDFIL_STARTPASS2, 41, 40, 0};
  ASSERT_TRUE(SendCommand(link_, wire::BuildRebuildCommand(early)));
  const std::vector<uint8_t> refused = ReplyOn(link_, 41);
  EXPECT_EQ(numberOf(refused), wire::S_FAIL);
  EXPECT_EQ(failCode(refused), StatusCode(kStatusObjectMissing));
  const wire::RebuildCommand pass1{wire::C_REBUILDFIL_STARTPASS1, 42, 40, 0};
  ASSERT_TRUE(SendCommand(link_, wire::BuildRebuildCommand(pass1)));
  ASSERT_EQ(numberOf(ReplyOn(link_, 42)), wire::S_REBUILDFIL_ENDPASS1);
  // The database is being rebuilt: a second rebuild is refused with 230.
  const wire::RebuildCommand second{wire::C_REBUILDFIL_START, 43, kProbeOtherDatabase, 0};
  ASSERT_TRUE(SendCommand(other_, wire::BuildRebuildCommand(second)));
  EXPECT_EQ(wire::FailCodeOr(ReplyOn(other_, 43), -1), StatusCode(kStatusRebuildRunning));
  const wire::RebuildCommand again{wire::C_REBUILDFIL_STARTPASS1, 44, 40, 0};
  ASSERT_TRUE(SendCommand(link_, wire::BuildRebuildCommand(again)));
  EXPECT_EQ(failCode(ReplyOn(link_, 44)), StatusCode(kStatusObjectMissing));
  // Closing the unfinished rebuild tells the others it ended without
  // result and leaves no temporary file.
  ASSERT_TRUE(SendCommand(link_, wire::MessageWriter::command(wire::C_CONV_CLOSE, 40).finish()));
  std::vector<uint8_t> last;
  for (std::vector<uint8_t> r = ReplyOn(other_, kProbeOtherDatabase); !r.empty();
       r = ReplyOn(other_, kProbeOtherDatabase)) {
    last = r;
    if (numberOf(r) == wire::S_REBUILDING &&
        wire::ParseRebuildReply(r, wire::S_REBUILDING)->status == 0)
      break;
  }
  ASSERT_EQ(numberOf(last), wire::S_REBUILDING);
  EXPECT_EQ(LiveRecords(link_, 60, kProbeDatabase), (std::vector<uint32_t>{10, 12, 13}));
  EXPECT_FALSE(exists(base_ + ".tmp"));
  EXPECT_FALSE(exists(base_ + ".fil.old"));
}

// A bulk load that the engine is killed in leaves a database marked in use
// whose word index may be behind its records. Rebuilt, every record that
// was flushed before the kill is there, and every record on disk is found
// by a search for its word.
TEST_F(RebuildProbe, ADatabaseLeftByAKilledEngineIsRebuiltWithEveryRecordFoundByItsWord) {
  const std::string loaded = folder_ + "/loaded";
  ASSERT_EQ(CreateCardFormatFile(loaded, {"title", "word", "note"}), kStatusOk);
  const std::string note(300, 'n');
  auto cellsOf = [&](size_t i) {
    return std::vector<std::string>{"card " + std::to_string(i), UniqueWord(i) + " w", note};
  };
  ProbeLink loader;
  ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(loader, 79, "bulk load"));
  SaveStream stream(loader, 1, 20);
  ASSERT_TRUE(stream.open(loaded, true));
  // Forty saves, then the engine falls idle and flushes them.
  for (size_t i = 0; i < 40; ++i) {
    ASSERT_TRUE(stream.post(cellsOf(i)));
    ASSERT_TRUE(stream.next().has_value());
  }
  bool flushed = false;
  for (int tries = 0; tries < 300 && !flushed; ++tries) {
    flushed =
        FileText(loaded + ".fil").find('\x02' + UniqueWord(39) + '\x02') != std::string::npos &&
        InUseOnDisk(loaded + ".fil") == std::optional<bool>(false);
    if (!flushed) ::usleep(100000);
  }
  ASSERT_TRUE(flushed) << "the engine never flushed the idle database";
  // Hundreds more on their way when the engine is killed.
  size_t posted = 40;
  for (size_t acknowledged = 0; acknowledged < 300;) {
    while (stream.outstanding() < 32) ASSERT_TRUE(stream.post(cellsOf(posted++)));
    ASSERT_TRUE(stream.next().has_value());
    ++acknowledged;
  }
  const pid_t engine = link_.enginePid();
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(WaitForProcessEnd(engine, 30000));
  loader.close();
  link_.close();
  other_.close();

  std::vector<uint32_t> onDisk;
  {
    DatabaseReader reader(loaded + ".fil");
    ASSERT_EQ(reader.status(), kStatusOk);
    EXPECT_EQ(reader.warnings() & kWarningWasInUse, kWarningWasInUse);
    for (const uint32_t record : reader.live()) {
      const std::optional<std::vector<std::string>> cells = reader.cells(record, 3);
      if (cells && *cells == cellsOf(record - 10)) onDisk.push_back(record);
    }
  }
  ASSERT_GE(onDisk.size(), 40u);
  for (uint32_t record = 10; record < 50; ++record)
    EXPECT_NE(std::find(onDisk.begin(), onDisk.end(), record), onDisk.end());

  ProbeLink again;
  ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(again, 80, "after the kill"));
  ASSERT_NO_FATAL_FAILURE(ExpectWarnedAndRebuilt(again, loaded, onDisk.size(), kRebuildNumbers));
  for (const uint32_t record : onDisk) {
    SearchRequest request;
    request.database = kProbeDatabase;
    request.conversation = 10000 + 2 * record;
    request.bitmap = 10001 + 2 * record;
    request.field = 2;
    request.terms = {UniqueWord(record - 10)};
    int32_t code = 0;
    const std::optional<std::vector<uint32_t>> found = RunSearch(again, request, &code);
    ASSERT_TRUE(found.has_value()) << code;
    EXPECT_EQ(*found, std::vector<uint32_t>{record}) << UniqueWord(record - 10);
  }
  const pid_t second = again.enginePid();
  again.close();
  ASSERT_TRUE(WaitForProcessEnd(second, 30000));
}

// The field attributes of the base's format file (read with the storage
// routines while no engine holds it); with `deleted`, that field is marked
// deleted and the table stored again.
std::vector<uint16_t> FieldAttributes(const std::string& base, int deleted = -1) {
  FmtFile* format = nullptr;
  EXPECT_EQ(OpenFormatFile(&format, (base + ".fmt").c_str(), 0, false), kStatusOk);
  if (format == nullptr) return {};
  std::vector<uint16_t> attributes = format->definitions_.attributes;
  if (deleted >= 0) {
    std::vector<uint8_t> bytes;
    for (const uint16_t a : attributes) bytes.push_back(static_cast<uint8_t>(a));
    bytes[static_cast<size_t>(deleted)] |= format_file_blob::kAttributeDeleted;
    const std::vector<uint8_t> blob = FieldTableItemBlob(bytes, std::vector<uint8_t>(3, 0));
    EXPECT_EQ(
        SetFormatFileBlobs(format, blob.data(), static_cast<uint32_t>(blob.size()), nullptr, 0),
        kStatusOk);
    EXPECT_EQ(DataFile::flush(format->file_), kStatusOk);
  }
  FmtFileRelease(format);
  return attributes;
}

// A purge rewrites every record without the deleted field, whose words
// leave the index, and then clears the field's definition.
using PurgeProbe = ProbeSession;

TEST_F(PurgeProbe, ItRemovesDeletedFieldsAndTheirIndexEntries) {
  const std::string base = folder_ + "/purge";
  ASSERT_EQ(CreateCardFormatFile(base, {"title", "secret"}), kStatusOk);
  std::vector<FixtureRecord> records(2);
  records[0].fields = {{1, FixtureText("alpha one")}, {2, FixtureText("hidden word")}};
  records[1].fields = {{1, FixtureText("beta two")}, {2, FixtureText("hidden too")}};
  std::vector<uint32_t> numbers;
  ASSERT_EQ(BuildFixtureDatabase(base + ".fil", records, {}, &numbers), kStatusOk);
  auto searchFor = [](ProbeLink& link, const std::string& word, uint32_t first) {
    SearchRequest request{kProbeDatabase, first, first + 1, {word}};
    return RunSearch(link, request).value_or(std::vector<uint32_t>{99});
  };
  // The rebuild gives the fixture its word index.
  ASSERT_EQ(OpenDatabaseConversations(link_, base, kProbeFormatFile, kProbeDatabase, false), 0);
  ASSERT_EQ(RunRebuild(link_, kProbeDatabase, 0, kRebuildNumbers).failCode, 0);
  ASSERT_EQ(searchFor(link_, "hidden", 70), (std::vector<uint32_t>{10, 11}));
  const pid_t engine = link_.enginePid();
  link_.close();
  ASSERT_TRUE(WaitForProcessEnd(engine, 30000));
  ASSERT_EQ(FieldAttributes(base, 2).size(), 3u);

  ProbeLink again;
  ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(again, 81, "purge"));
  ASSERT_EQ(OpenDatabaseConversations(again, base, kProbeFormatFile, kProbeDatabase, false), 0);
  const wire::RebuildCommand purge{wire::C_PURGE_DELETED_FIELDS, 80, kProbeDatabase, 0};
  ASSERT_TRUE(SendCommand(again, wire::BuildRebuildCommand(purge)));
  std::vector<uint8_t> reply;
  do {
    reply = again.receiveMessage();
  } while (!reply.empty() && !(conversationOf(reply) == 80 && numberOf(reply) != wire::S_PROGRESS));
  ASSERT_EQ(numberOf(reply), wire::S_END) << failCode(reply);
  EXPECT_EQ(searchFor(again, "hidden", 90), std::vector<uint32_t>{});
  EXPECT_EQ(searchFor(again, "alpha", 92), std::vector<uint32_t>{10});
  ASSERT_TRUE(SendCommand(again, wire::BuildRecordHeaderCommand({94, kProbeDatabase, 10})));
  do {
    reply = again.receiveMessage();
  } while (!reply.empty() && conversationOf(reply) != 94);
  const std::optional<wire::RecordHeaderReply> header = wire::ParseRecordHeaderReply(reply);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->fields, std::vector<uint16_t>{1});
  const pid_t second = again.enginePid();
  again.close();
  ASSERT_TRUE(WaitForProcessEnd(second, 30000));
  const std::vector<uint16_t> after = FieldAttributes(base);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2] & 0xFF, 0);
  EXPECT_NE(after[1] & format_file_blob::kAttributeExists, 0);
}

}  // namespace
}  // namespace norvane::probe
