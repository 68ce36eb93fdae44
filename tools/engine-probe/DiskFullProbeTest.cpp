// A full disk at the real engine: the engine is started with a limit on
// the size of the files it may write (RLIMIT_FSIZE, kept across exec, with
// SIGXFSZ ignored), so that its writes past that size fail as on a full
// disk. One database grows until a save fails; another, small one keeps
// being served. Once the engine has ended, the grown database holds every
// acknowledged record whole, or says it needs a rebuild.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/Status.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/RecordRequests.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {
namespace {

// Room for the engine's registry, log and the small database, and for a
// few dozen of the records below.
constexpr rlim_t kFileSizeLimit = 1 << 20;
constexpr int kMaxSaves = 400;
constexpr int kWordsPerRecord = 700;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string EngineLogText() {
  return ReadText(std::string(std::getenv("XDG_DOCUMENTS_DIR")) +
                  "/Norvane/Logs/Engine/engine.log");
}

// The soft limit on file size of the process, from its limits table.
std::string FileSizeLimitOf(pid_t pid) {
  std::istringstream limits(ReadText("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max file size", 0) != 0) continue;
    std::istringstream words(line.substr(13));
    std::string soft;
    words >> soft;
    return soft;
  }
  return "";
}

// The cells of the i-th record saved into the grown database: its number
// and enough distinct words to give the word index work too.
std::vector<std::string> BigRecord(int i) {
  std::string words;
  for (int j = 0; j < kWordsPerRecord; ++j) {
    if (j != 0) words += ' ';
    words += "w" + std::to_string(i) + "x" + std::to_string(j);
  }
  return {"record" + std::to_string(i), words};
}

class DiskFullProbe : public ProbeSession {
 protected:
  // The engine started here, through activation, inherits the limit; this
  // process gets its own limit and signal handling back right after.
  void SetUp() override {
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    rlimit limited = saved_;
    limited.rlim_cur = kFileSizeLimit;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &savedSignal_), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    ProbeSession::SetUp();
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &saved_), 0);
    EXPECT_EQ(::sigaction(SIGXFSZ, &savedSignal_, nullptr), 0);
    grown_ = folder_ + "/grown";
    small_ = folder_ + "/small";
  }

  void endEngine(ProbeLink& link) {
    const pid_t engine = link.enginePid();
    link.close();
    ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  }

  // A save of a new record, in chunks when long; its final reply.
  wire::RecordSaveReply saveNew(uint32_t fmt, const std::vector<std::string>& cells) {
    EXPECT_TRUE(SendCommand(
        link_, wire::BuildRecordSaveCommand(saveOf(fmt, wire::kNewRecordNumber, cells))));
    return saved(repliesUntilSaved(link_, link_.receiveMessage()));
  }

  rlimit saved_{};
  struct sigaction savedSignal_ {};
  std::string grown_;
  std::string small_;
};

TEST_F(DiskFullProbe,
       FailingSaveReportsDiskFullOtherDatabaseStaysServedAndNothingAcknowledgedIsLost) {
  const pid_t engine = link_.enginePid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(FileSizeLimitOf(engine), std::to_string(kFileSizeLimit))
      << "an engine that was already running answered";

  std::istringstream smallRows("title,code\nfirst,S1\n");
  std::string error;
  ASSERT_EQ(LoadCsv(link_, small_, smallRows, {}, &error), 1) << error;
  std::istringstream grownRows("title,words\nseed,first\n");
  ASSERT_EQ(LoadCsv(link_, grown_, grownRows, {}, &error), 1) << error;
  openCards(link_, grown_, 20);
  openCards(link_, small_, 30);
  // What this engine writes (its databases and its log) is far from the
  // limit; files that earlier tests of this process left elsewhere are not.
  for (const std::string& written : {folder_, std::string(std::getenv("XDG_DOCUMENTS_DIR"))}) {
    if (!std::filesystem::exists(written)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(written)) {
      if (entry.is_regular_file()) {
        ASSERT_LT(entry.file_size(), kFileSizeLimit / 2) << entry.path();
      }
    }
  }

  // The records the word index gives for one word.
  const auto recordsWith = [&](const std::string& word, uint32_t conversation) {
    SearchRequest request;
    request.database = 21;
    request.conversation = conversation;
    request.bitmap = conversation + 1;
    request.terms = {word};
    int32_t failCode = 0;
    const std::optional<std::vector<uint32_t>> found = RunSearch(link_, request, &failCode);
    EXPECT_TRUE(found) << word << " fails with " << failCode;
    return found.value_or(std::vector<uint32_t>{0xFFFFFFFF});
  };
  std::map<uint32_t, std::vector<std::string>> acknowledged;
  wire::RecordSaveReply failed{};
  int i = 0;
  for (; i < kMaxSaves; ++i) {
    const wire::RecordSaveReply reply = saveNew(20, BigRecord(i));
    if (reply.status != static_cast<uint32_t>(kStatusOk)) {
      failed = reply;
      break;
    }
    ASSERT_EQ(acknowledged.count(reply.record), 0u) << reply.record;
    acknowledged[reply.record] = BigRecord(i);
    // A client searching meanwhile makes the engine apply the index
    // changes waiting for those words.
    if (i % 20 == 0) {
      EXPECT_EQ(recordsWith("w0x1", 1000 + 2 * static_cast<uint32_t>(i)),
                std::vector<uint32_t>{acknowledged.begin()->first});
    }
  }
  ASSERT_LT(i, kMaxSaves) << "the limit was never reached";
  EXPECT_GT(acknowledged.size(), 3u);
  EXPECT_EQ(failed.status, static_cast<uint32_t>(kStatusDiskFull));
  EXPECT_EQ(failed.record, wire::kNewRecordNumber);

  // A change to a stored record that needs more room than it had: the
  // record keeps either its old texts or the new ones, whole.
  const uint32_t changed = acknowledged.begin()->first;
  std::vector<std::string> longer = BigRecord(kMaxSaves);
  longer[1] += " " + longer[1];
  EXPECT_TRUE(SendCommand(link_, wire::BuildRecordSaveCommand(saveOf(20, changed, longer))));
  const wire::RecordSaveReply change = saved(repliesUntilSaved(link_, link_.receiveMessage()));
  EXPECT_EQ(change.record, changed);
  if (change.status == static_cast<uint32_t>(kStatusOk)) {
    acknowledged[changed] = longer;
  } else {
    EXPECT_EQ(change.status, static_cast<uint32_t>(kStatusDiskFull));
  }
  // The word index agrees with the texts the record kept.
  const auto firstWord = [](const std::string& text) { return text.substr(0, text.find(' ')); };
  const std::vector<uint32_t> oldWord = recordsWith(firstWord(acknowledged[changed][1]), 70);
  const std::vector<uint32_t> newWord = recordsWith(firstWord(longer[1]), 72);
  if (change.status == static_cast<uint32_t>(kStatusOk)) {
    EXPECT_EQ(oldWord, std::vector<uint32_t>{});
    EXPECT_EQ(newWord, std::vector<uint32_t>{changed});
  } else {
    EXPECT_EQ(oldWord, std::vector<uint32_t>{changed});
    EXPECT_EQ(newWord, std::vector<uint32_t>{});
  }
  // The full database is still read.
  const std::optional<wire::RecordHeaderReply> grownHeader = wire::ParseRecordHeaderReply(
      on(link_, wire::BuildRecordHeaderCommand({61, 21, acknowledged.rbegin()->first})));
  ASSERT_TRUE(grownHeader);
  EXPECT_EQ(grownHeader->fields.size(), 2u);

  // The small database still saves and reads.
  const wire::RecordSaveReply smallSave = saveNew(30, {"second", "S2"});
  ASSERT_EQ(smallSave.status, 0u);
  const std::optional<wire::RecordHeaderReply> header = wire::ParseRecordHeaderReply(
      on(link_, wire::BuildRecordHeaderCommand({60, 31, smallSave.record})));
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->fields.empty());

  endEngine(link_);
  EXPECT_EQ(EngineLogText().find("Start of Exception Report"), std::string::npos);

  // An engine without the limit opens the grown database again.
  {
    ProbeLink fresh;
    ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(fresh, 79, "after the full disk"));
    EXPECT_EQ(FileSizeLimitOf(fresh.enginePid()), "unlimited");
    openCards(fresh, grown_, 20);
    endEngine(fresh);
  }

  EXPECT_EQ(StoredCells(small_, smallSave.record, 2), (std::vector<std::string>{"second", "S2"}));
  const uint32_t warnings = OpeningWarnings(grown_);
  const bool marked = (warnings & (kWarningNeedsRebuild | kWarningWasInUse)) != 0;
  const std::vector<uint32_t> live = LiveRecords(grown_);
  for (const uint32_t record : live) {
    std::vector<std::string> cells;
    const Status read = ReadStoredCells(grown_, record, 2, &cells);
    EXPECT_TRUE(read == kStatusOk || marked) << record << " read " << read;
    const auto found = acknowledged.find(record);
    if (found != acknowledged.end()) {
      if (read == kStatusOk) {
        EXPECT_EQ(cells, found->second) << record;
      }
    } else if (cells != std::vector<std::string>{"seed", "first"}) {
      EXPECT_TRUE(marked) << "record " << record << " was never acknowledged";
    }
  }
  if (!marked) {
    EXPECT_EQ(live.size(), acknowledged.size() + 1);
  }
}

}  // namespace
}  // namespace norvane::probe
