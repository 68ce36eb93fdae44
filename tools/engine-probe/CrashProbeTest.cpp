// What the engine promises when it is killed, and when it is asked to end:
// records saved over the link, then the engine ended by SIGKILL in the
// middle of a stream of saves, by SIGTERM, or by its last link going. What
// is on disk is read back with the storage routines once the engine is
// gone.
//
// Flushed means written by the engine's own flush: a database is flushed
// when the engine falls idle (a whole timer tick with no command) and when
// it ends or closes the file; until then saved records live in the page
// cache, of which only evicted sectors reach the file.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordDump.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/SaveStream.h"

namespace norvane::probe {
namespace {

constexpr uint16_t kFields = 3;
constexpr uint32_t kFormat = 20;
constexpr size_t kWindow = 32;
constexpr uint32_t kFirstRecord = 10;
// A note that makes a record fill more than a sector, so that a stream of
// a few hundred saves must evict written sectors from the 400 of the cache.
const std::string kNote(300, 'n');

// The word cell ends in a second word, so that the first one stands
// between separators in the stored text.
std::vector<std::string> cellsOf(size_t i) {
  return {"card " + std::to_string(i), UniqueWord(i) + " w", kNote};
}

class EngineEndProbe : public ProbeSession {
 protected:
  void SetUp() override {
    UseSmallestPageCache();
    ProbeSession::SetUp();
    db_ = folder_ + "/cards";
    // The database exists, with one record, and is closed before the
    // tests' saves begin.
    std::istringstream seed("title,word,note\nseed,first,x\n");
    std::string error;
    ASSERT_EQ(LoadCsv(link_, db_, seed, {}, &error), 1) << error;
  }
  void TearDown() override {
    again_.close();
    ProbeSession::TearDown();
  }
  std::string path() const { return db_ + ".fil"; }

  // Saves records first..first+count-1 in a stream; the record number of
  // each acknowledged save by its place, 0 for one not acknowledged. With
  // killAfter, the engine is killed once that many are acknowledged, while
  // the rest are on their way.
  std::vector<uint32_t> saveStream(SaveStream& stream, size_t first, size_t count,
                                   size_t killAfter = 0) {
    std::vector<uint32_t> records(count, 0);
    const size_t base = stream.posted();
    size_t sent = 0;
    size_t acknowledged = 0;
    while (acknowledged < count) {
      while (sent < count && stream.outstanding() < kWindow) {
        if (!stream.post(cellsOf(first + sent))) {
          ADD_FAILURE() << "save " << sent << " not sent";
          return records;
        }
        ++sent;
      }
      const std::optional<SaveAnswer> answer = stream.next();
      if (!answer) {
        ADD_FAILURE() << "no answer after " << acknowledged;
        return records;
      }
      EXPECT_EQ(answer->status, 0u) << answer->index;
      records[answer->index - base] = answer->record;
      if (++acknowledged == killAfter) {
        EXPECT_GT(stream.outstanding(), 0u);
        EXPECT_EQ(::kill(link_.enginePid(), SIGKILL), 0);
        return records;
      }
    }
    return records;
  }
  void waitForEnd(pid_t engine) { ASSERT_TRUE(WaitForProcessEnd(engine, 30000)); }

  // Every record saved reads back whole, its unique word in the index.
  void expectIntact(DatabaseReader& reader, size_t first, const std::vector<uint32_t>& records) {
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(reader.cells(records[i], kFields), cellsOf(first + i)) << "record " << records[i];
      EXPECT_TRUE(reader.indexedForOnly(2, UniqueWord(first + i), records[i]))
          << "record " << records[i];
    }
  }

  std::string db_;
  ProbeLink again_;
};

TEST_F(EngineEndProbe, KilledInAStreamOfSavesItKeepsEveryFlushedRecordAndIsMarkedInUse) {
  SaveStream stream(link_, 1, kFormat);
  ASSERT_TRUE(stream.open(db_));
  constexpr size_t kFlushed = 40;
  const std::vector<uint32_t> flushed = saveStream(stream, 0, kFlushed);
  // The engine flushes once it falls idle. Its file is not opened here
  // while the engine holds it, so the signs are read from the bytes: the
  // last record's word on disk (so few records leave the cache only by a
  // flush), and the in-use mark clear again, which it is once the word
  // index holds the saves' words too.
  const std::string lastWord = '\x02' + UniqueWord(kFlushed - 1) + '\x02';
  bool onDisk = false;
  for (int tries = 0; tries < 300 && !onDisk; ++tries) {
    onDisk = FileText(path()).find(lastWord) != std::string::npos &&
             InUseOnDisk(path()) == std::optional<bool>(false);
    if (!onDisk) ::usleep(100000);
  }
  ASSERT_TRUE(onDisk) << "the engine never flushed the idle database";

  const pid_t engine = link_.enginePid();
  saveStream(stream, kFlushed, 600, 400);
  waitForEnd(engine);

  EXPECT_EQ(InUseOnDisk(path()), std::optional<bool>(true));
  {
    DatabaseReader reader(path());
    ASSERT_EQ(reader.status(), kStatusOk);
    EXPECT_EQ(reader.warnings() & kWarningWasInUse, kWarningWasInUse);
    expectIntact(reader, 0, flushed);
    // What came after the flush may be there or not; reading it and the
    // baseset must not fail the reader.
    for (uint32_t record = flushed.back() + 1; record < flushed.back() + 700; ++record) {
      (void)reader.cells(record, kFields);
    }
    EXPECT_GE(reader.live().size(), kFlushed);
  }
  // The engine, started again, opens it and reports it as in use.
  ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(again_, 78, "after the crash"));
  SaveStream reopened(again_, 1, kFormat);
  uint32_t flags = 0;
  ASSERT_TRUE(reopened.open(db_, false, &flags));
  EXPECT_EQ((flags >> wire::kDataFileOpenWarningShift) & kWarningWasInUse, kWarningWasInUse);
  const pid_t second = again_.enginePid();
  again_.close();
  waitForEnd(second);
}

// A database the engine creates and is killed in during a bulk load: before
// anything was written but the creation, once the cache had to write saved
// sectors out to make room, and after the first flush. It always opens,
// says it was in use when writes were cut off, and the dump reads every
// record it holds.
enum class KillMoment { kBeforeAnyWrite, kWithSectorsEvicted, kAfterTheFirstFlush };

class NewDatabaseKillProbe : public EngineEndProbe,
                             public ::testing::WithParamInterface<KillMoment> {};

TEST_P(NewDatabaseKillProbe, TheDatabaseOpensAndTheDumpReadsEveryRecordOnDisk) {
  const std::string fresh = folder_ + "/fresh";
  ASSERT_EQ(CreateCardFormatFile(fresh, {"title", "word", "note"}), kStatusOk);
  SaveStream stream(link_, 1, kFormat);
  ASSERT_TRUE(stream.open(fresh, true));
  const pid_t engine = link_.enginePid();
  std::vector<uint32_t> records;
  switch (GetParam()) {
    case KillMoment::kBeforeAnyWrite:
      records = saveStream(stream, 0, 60, 20);
      break;
    case KillMoment::kWithSectorsEvicted:
      records = saveStream(stream, 0, 600, 450);
      break;
    case KillMoment::kAfterTheFirstFlush: {
      records = saveStream(stream, 0, 40);
      bool clean = false;
      for (int tries = 0; tries < 300 && !clean; ++tries) {
        clean =
            FileText(fresh + ".fil").find('\x02' + UniqueWord(39) + '\x02') != std::string::npos &&
            InUseOnDisk(fresh + ".fil") == std::optional<bool>(false);
        if (!clean) ::usleep(100000);
      }
      ASSERT_TRUE(clean) << "the engine never flushed the idle database";
      const std::vector<uint32_t> more = saveStream(stream, 40, 600, 400);
      records.insert(records.end(), more.begin(), more.end());
      break;
    }
  }
  // One client saving into a new database: save i gets record 10 + i.
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i] != 0) {
      EXPECT_EQ(records[i], kFirstRecord + i);
    }
  }
  waitForEnd(engine);

  std::vector<uint32_t> readable;
  {
    DatabaseReader reader(fresh + ".fil");
    ASSERT_EQ(reader.status(), kStatusOk);
    if (GetParam() != KillMoment::kBeforeAnyWrite) {
      EXPECT_EQ(reader.warnings() & kWarningWasInUse, kWarningWasInUse);
    }
    // Every record on disk reads back whole (also one whose save was on
    // its way when the engine died), or, when its writes were cut off,
    // does not read at all.
    for (const uint32_t record : reader.live()) {
      ASSERT_GE(record, kFirstRecord);
      const std::optional<std::vector<std::string>> cells = reader.cells(record, kFields);
      if (!cells) continue;
      EXPECT_EQ(*cells, cellsOf(record - kFirstRecord)) << "record " << record;
      readable.push_back(record);
    }
    if (GetParam() == KillMoment::kAfterTheFirstFlush) {
      EXPECT_GE(readable.size(), 40u);
    }
    if (GetParam() == KillMoment::kWithSectorsEvicted) {
      EXPECT_FALSE(readable.empty());
    }
  }
  ASSERT_EQ(again_.open(), S_OK);
  RecordDump dump(again_);
  std::string out;
  ASSERT_TRUE(dump.run(fresh, &out)) << dump.error();
  // The dump shows exactly the records that read back whole; one that
  // does not read is answered as unreadable and shows no field.
  std::vector<uint32_t> dumped;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const uint32_t record = static_cast<uint32_t>(std::stoul(line));
    if (dumped.empty() || dumped.back() != record) dumped.push_back(record);
  }
  EXPECT_EQ(dumped, readable);
  EXPECT_GE(dump.records(), readable.size());
  const pid_t second = again_.enginePid();
  again_.close();
  waitForEnd(second);
}

INSTANTIATE_TEST_SUITE_P(Moments, NewDatabaseKillProbe,
                         ::testing::Values(KillMoment::kBeforeAnyWrite,
                                           KillMoment::kWithSectorsEvicted,
                                           KillMoment::kAfterTheFirstFlush),
                         [](const auto& info) {
                           switch (info.param) {
                             case KillMoment::kBeforeAnyWrite:
                               return "BeforeAnyWrite";
                             case KillMoment::kWithSectorsEvicted:
                               return "WithSectorsEvicted";
                             case KillMoment::kAfterTheFirstFlush:
                               return "AfterTheFirstFlush";
                           }
                           return "";
                         });

// A format file the engine has just created for a client opens after the
// engine is killed: the file has its name only with its first contents.
TEST_F(EngineEndProbe, FormatFileCreatedJustBeforeAKillOpens) {
  const std::string made = folder_ + "/made";
  ASSERT_EQ(numberOf(openFormatFile(20, made, 0)), wire::S_FMTFILE_OPEN);
  const pid_t engine = link_.enginePid();
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  waitForEnd(engine);
  FmtFile* format = nullptr;
  ASSERT_EQ(OpenFormatFile(&format, (made + ".fmt").c_str(), 0, false), kStatusOk);
  EXPECT_EQ(DataFile::warningBits(format->file_) & kWarningWasInUse, 0u);
  FmtFileRelease(format);
}

// The two ways an engine is asked to end: SIGTERM, and the last link gone.
class CleanEndProbe : public EngineEndProbe, public ::testing::WithParamInterface<bool> {};

TEST_P(CleanEndProbe, EveryAcknowledgedRecordIsStoredAndIndexed) {
  SaveStream stream(link_, 1, kFormat);
  ASSERT_TRUE(stream.open(db_));
  constexpr size_t kCount = 300;
  const std::vector<uint32_t> records = saveStream(stream, 0, kCount);
  // Ended at once: the index changes of the saves are still queued.
  const pid_t engine = link_.enginePid();
  if (GetParam())
    ASSERT_EQ(::kill(engine, SIGTERM), 0);
  else
    link_.close();
  waitForEnd(engine);

  EXPECT_EQ(InUseOnDisk(path()), std::optional<bool>(false));
  DatabaseReader reader(path());
  ASSERT_EQ(reader.status(), kStatusOk);
  EXPECT_EQ(reader.warnings(), 0u);
  EXPECT_EQ(reader.live().size(), kCount + 1);
  expectIntact(reader, 0, records);
}

INSTANTIATE_TEST_SUITE_P(Ends, CleanEndProbe, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Sigterm" : "LastLinkGone"; });

}  // namespace
}  // namespace norvane::probe
