// What a database keeps when the engine is killed (SIGKILL) while clients
// keep it busy, so that it never falls idle: every save acknowledged more
// than kBound before the kill is on disk, and a database with anything of
// the session on disk says at opening that it was in use, and its rebuild
// finds every record that reads back whole.
//
// The kill moments are random (NORVANE_KILL_SEED picks them again; the
// seed used is printed) or from a table; scripts/kill-trials.sh runs the
// random tests many times over.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/Poller.h"
#include "Engine/storage/DataFile.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RebuildProbe.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/SaveStream.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {
namespace kill_probe {

using Clock = std::chrono::steady_clock;

// The flush while work goes on comes at most about 2 s after a write, and
// takes a little while.
constexpr auto kBound = std::chrono::milliseconds(3000);
constexpr uint16_t kFields = 3;
constexpr size_t kWindow = 8;
constexpr uint32_t kRebuildNumbers = 50;
// Fills a record beyond a sector, so that the smallest cache must evict.
const std::string kNote(300, 'n');

std::vector<std::string> cellsOf(size_t client, size_t i) {
  return {"card " + std::to_string(client) + " " + std::to_string(i),
          UniqueWord(client * 1000000 + i) + " w", kNote};
}

uint32_t Seed() {
  const char* text = std::getenv("NORVANE_KILL_SEED");
  const uint32_t seed = text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
                                        : std::random_device{}();
  std::printf("NORVANE_KILL_SEED=%u\n", seed);
  return seed;
}

struct Acknowledged {
  Clock::time_point at;
  size_t client = 0;
  size_t index = 0;
};

class KillProbe : public ProbeSession {
 protected:
  void SetUp() override {
    UseSmallestPageCache();
    ProbeSession::SetUp();
  }
  void TearDown() override {
    for (auto& link : links_) link->close();
    again_.close();
    ProbeSession::TearDown();
  }

  // Streams saves from `clients` links (link_ and more of its own) into
  // base until `killAt` after the first save, then kills the engine; the
  // acknowledged saves by record number.
  std::map<uint32_t, Acknowledged> saveUntilKilled(const std::string& base, size_t clients,
                                                   Clock::duration killAt, bool create) {
    std::vector<std::unique_ptr<SaveStream>> streams;
    for (size_t c = 0; c < clients; ++c) {
      ProbeLink* link = &link_;
      if (c > 0) {
        links_.push_back(std::make_unique<ProbeLink>());
        link = links_.back().get();
        OpenAndSayHello(*link, 100 + static_cast<uint32_t>(c), "kill client",
                        static_cast<uint16_t>(1 + c));
      }
      streams.push_back(
          std::make_unique<SaveStream>(*link, static_cast<uint16_t>(1 + c), 20 + 2 * c));
      EXPECT_TRUE(streams.back()->open(base, create && c == 0)) << "client " << c;
    }
    std::map<uint32_t, Acknowledged> acknowledged;
    std::vector<size_t> sent(clients, 0);
    const pid_t engine = link_.enginePid();
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < killAt) {
      for (size_t c = 0; c < clients; ++c) {
        SaveStream& s = *streams[c];
        while (s.outstanding() < kWindow) {
          if (!s.post(cellsOf(c, sent[c]))) {
            ADD_FAILURE() << "client " << c << " could not send";
            return acknowledged;
          }
          ++sent[c];
          lastPostAt_ = Clock::now();
        }
        const std::optional<SaveAnswer> answer = s.next();
        if (!answer) {
          ADD_FAILURE() << "client " << c << " had no answer";
          return acknowledged;
        }
        EXPECT_EQ(answer->status, 0u);
        acknowledged[answer->record] = Acknowledged{Clock::now(), c, answer->index};
      }
    }
    EXPECT_EQ(::kill(engine, SIGKILL), 0);
    killedAt_ = Clock::now();
    EXPECT_TRUE(WaitForProcessEnd(engine, 30000));
    // The engine falls idle on its first tick without work, and an idle
    // engine flushes its files and marks them clean. Saves posted without
    // pause keep it from that, unless this process itself was held up for
    // a tick between its last save and the kill (a loaded machine): then
    // a clean file is what the engine should have left.
    mayHaveIdled_ = killedAt_ - lastPostAt_ >= std::chrono::milliseconds(engine::kPollerTimerMs);
    if (mayHaveIdled_) {
      std::printf("the last save went %lld ms before the kill: the engine may have fallen idle\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(killedAt_ - lastPostAt_)
                          .count()));
    }
    return acknowledged;
  }

  // Every save acknowledged kBound before the kill reads back whole; the
  // records that read back whole as they were saved.
  std::vector<uint32_t> expectOnDisk(const std::string& path,
                                     const std::map<uint32_t, Acknowledged>& acknowledged) {
    std::vector<uint32_t> whole;
    DatabaseReader reader(path);
    EXPECT_EQ(reader.status(), kStatusOk);
    if (reader.status() != kStatusOk) return whole;
    size_t old = 0;
    size_t lost = 0;
    for (const auto& [record, ack] : acknowledged) {
      const std::optional<std::vector<std::string>> cells = reader.cells(record, kFields);
      const bool intact = cells && *cells == cellsOf(ack.client, ack.index);
      if (intact) whole.push_back(record);
      if (killedAt_ - ack.at < kBound) continue;
      ++old;
      if (!intact) ++lost;
    }
    EXPECT_EQ(lost, 0u) << "of " << old << " saves acknowledged " << kBound.count()
                        << " ms before the kill; " << acknowledged.size() << " acknowledged";
    // Anything of the session on disk: the file says it was in use.
    if (!acknowledged.empty() && !mayHaveIdled_) {
      EXPECT_EQ(reader.warnings() & kWarningWasInUse, kWarningWasInUse);
    }
    return whole;
  }

  // Reopens base in a new engine: the open reply warns, the rebuild finds
  // every record that read back whole, and a search finds a sample of them
  // by their words.
  void expectRebuildRecovers(const std::string& base, const std::vector<uint32_t>& whole,
                             const std::map<uint32_t, Acknowledged>& acknowledged) {
    ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(again_, 90, "after the kill"));
    ASSERT_NO_FATAL_FAILURE(
        ExpectWarnedAndRebuilt(again_, base, whole.size(), kRebuildNumbers, mayHaveIdled_));
    const size_t step = std::max<size_t>(1, whole.size() / 25);
    for (size_t i = 0; i < whole.size(); i += step) {
      const Acknowledged& ack = acknowledged.at(whole[i]);
      SearchRequest request;
      request.database = kProbeDatabase;
      request.conversation = 10000 + 2 * static_cast<uint32_t>(i);
      request.bitmap = request.conversation + 1;
      request.field = 2;
      request.terms = {UniqueWord(ack.client * 1000000 + ack.index)};
      int32_t code = 0;
      const std::optional<std::vector<uint32_t>> found = RunSearch(again_, request, &code);
      ASSERT_TRUE(found.has_value()) << code;
      EXPECT_EQ(*found, std::vector<uint32_t>{whole[i]}) << request.terms[0];
    }
    const pid_t engine = again_.enginePid();
    again_.close();
    EXPECT_TRUE(WaitForProcessEnd(engine, 30000));
  }

  std::vector<std::unique_ptr<ProbeLink>> links_;
  ProbeLink again_;
  Clock::time_point lastPostAt_;
  Clock::time_point killedAt_;
  bool mayHaveIdled_ = false;
};

// Four clients saving without a pause never let the engine fall idle
// (unless the test itself is held up).
TEST_F(KillProbe, FourClientsSavingWithoutPauseKeepEverySaveOlderThanTheBound) {
  const std::string base = folder_ + "/cards";
  std::istringstream seed("title,word,note\nseed,first,x\n");
  std::string error;
  ASSERT_EQ(LoadCsv(link_, base, seed, {}, &error), 1) << error;
  std::mt19937 random(Seed());
  const auto killAt =
      std::chrono::milliseconds(std::uniform_int_distribution<int>(4500, 8000)(random));
  const std::map<uint32_t, Acknowledged> acknowledged = saveUntilKilled(base, 4, killAt, false);
  ASSERT_FALSE(HasFailure());
  const std::vector<uint32_t> whole = expectOnDisk(base + ".fil", acknowledged);
  ASSERT_NO_FATAL_FAILURE(expectRebuildRecovers(base, whole, acknowledged));
}

// A bulk load into a new database killed after killAt: it is never
// silently empty.
class BulkLoadKillProbe : public KillProbe, public ::testing::WithParamInterface<int> {
 protected:
  void killABulkLoad(Clock::duration killAt) {
    const std::string base = folder_ + "/fresh";
    ASSERT_EQ(CreateCardFormatFile(base, {"title", "word", "note"}), kStatusOk);
    const std::map<uint32_t, Acknowledged> acknowledged = saveUntilKilled(base, 1, killAt, true);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(acknowledged.empty());
    const std::vector<uint32_t> whole = expectOnDisk(base + ".fil", acknowledged);
    ASSERT_NO_FATAL_FAILURE(expectRebuildRecovers(base, whole, acknowledged));
  }
};

TEST_P(BulkLoadKillProbe, TheDatabaseHoldsWhatWasFlushedAndSaysItNeedsRebuilding) {
  killABulkLoad(std::chrono::milliseconds(GetParam()));
}

using RandomBulkLoadKillProbe = BulkLoadKillProbe;

TEST_F(RandomBulkLoadKillProbe, KilledAtARandomMomentItHoldsWhatWasFlushed) {
  std::mt19937 random(Seed());
  killABulkLoad(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 7000)(random)));
}

INSTANTIATE_TEST_SUITE_P(KillTimes, BulkLoadKillProbe, ::testing::Values(300, 1200, 2600, 4500),
                         [](const auto& info) { return "At" + std::to_string(info.param) + "ms"; });

}  // namespace kill_probe
}  // namespace norvane::probe
