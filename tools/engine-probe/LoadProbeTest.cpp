// Eight clients, each on its own link and thread, saving into one database
// and searching it at once; every search finds the client's own saved
// record, and afterwards every acknowledged save is there, once, whole and
// indexed, and the record count is exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/service/shared/HelloMessage.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/SaveStream.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {
namespace {

constexpr size_t kClients = 8;
constexpr size_t kSavesPerClient = 60;
constexpr size_t kLoadWindow = 8;
constexpr size_t kSavesPerRound = 20;
constexpr uint16_t kLoadFields = 2;
constexpr uint32_t kLoadFormat = 20;

std::vector<std::string> cellsOf(size_t client, size_t i) {
  return {"client " + std::to_string(client) + " card " + std::to_string(i),
          UniqueWord(client * 1000 + i)};
}

// What one client saw: the record number of each save it had acknowledged
// (0 for a save not acknowledged with status 0), and its first failure.
struct ClientRun {
  std::vector<uint32_t> records;
  size_t searches = 0;
  std::string failure;
};

// A client process brings up one link; the threads of this one take turns
// at bringing theirs up and down, as the client side's choice of a free
// link name is not made for two threads of one process at once.
std::mutex linkSetUp;

void runClient(const std::string& db, size_t client, ClientRun* run) {
  CoInitialize(nullptr);
  run->records.assign(kSavesPerClient, 0);
  {
    std::unique_lock<std::mutex> setUp(linkSetUp);
    // Under load a set-up was seen refused now and then with 800700B7 (the
    // client mutex's name taken); it is tried again then.
    std::unique_ptr<ProbeLink> owned;
    HRESULT opened = E_FAIL;
    for (int attempt = 0; attempt < 3 && opened != S_OK; ++attempt) {
      owned = std::make_unique<ProbeLink>();
      opened = owned->open();
    }
    ProbeLink& link = *owned;
    SaveStream stream(link, 1, kLoadFormat);
    if (opened != S_OK) {
      char text[40];
      std::snprintf(text, sizeof text, "no link (%08X)", static_cast<unsigned>(opened));
      run->failure = text;
    } else if (!link.sendMessage(wire::BuildHelloCommand(1, static_cast<uint32_t>(100 + client),
                                                         "loader", 3200)) ||
               !wire::ParseHelloReply(link.receiveMessage()).has_value()) {
      run->failure = "no hello";
    } else if (!stream.open(db)) {
      run->failure = "database not opened";
    }
    setUp.unlock();
    // Rounds of streamed saves, each followed by a search for the word of
    // the round's first save, which the search must find although other
    // clients keep saving meanwhile.
    size_t sent = 0;
    uint32_t search = 0;
    for (size_t answered = 0; run->failure.empty() && answered < kSavesPerClient;) {
      const size_t roundEnd = std::min(kSavesPerClient, sent + kSavesPerRound);
      const size_t roundStart = sent;
      while (run->failure.empty() && answered < roundEnd) {
        while (sent < roundEnd && stream.outstanding() < kLoadWindow &&
               stream.post(cellsOf(client, sent)))
          ++sent;
        const std::optional<SaveAnswer> answer = stream.next();
        if (!answer)
          run->failure = "no answer after " + std::to_string(answered);
        else if (answer->status != 0)
          run->failure = "save refused with " + std::to_string(answer->status);
        else
          run->records[answer->index] = answer->record;
        ++answered;
      }
      if (!run->failure.empty()) break;
      SearchRequest request;
      request.database = kLoadFormat + 1;
      request.conversation = 500 + search;
      request.bitmap = 600 + search++;
      request.terms = {UniqueWord(client * 1000 + roundStart)};
      request.field = 2;
      int32_t code = 0;
      const std::optional<std::vector<uint32_t>> found = RunSearch(link, request, &code);
      if (!found)
        run->failure = "search failed with " + std::to_string(code);
      else if (*found != std::vector<uint32_t>{run->records[roundStart]})
        run->failure = "search missed its record";
      else
        ++run->searches;
    }
    setUp.lock();
    link.close();
  }
  CoUninitialize();
}

class LoadProbe : public ProbeSession {};

TEST_F(LoadProbe, EightClientsSavingAndSearchingAtOnceLoseNothingAndCountExactly) {
  const std::string db = folder_ + "/cards";
  std::istringstream seed("title,word\nseed,first\n");
  std::string error;
  ASSERT_EQ(LoadCsv(link_, db, seed, {}, &error), 1) << error;

  std::vector<ClientRun> runs(kClients);
  std::vector<std::thread> threads;
  for (size_t c = 0; c < kClients; ++c) threads.emplace_back(runClient, db, c, &runs[c]);
  for (std::thread& t : threads) t.join();
  // The fixture's link is the last one: the engine ends with it.
  const pid_t engine = link_.enginePid();
  link_.close();
  ASSERT_TRUE(WaitForProcessEnd(engine, 30000));

  std::set<uint32_t> acknowledged;
  for (size_t c = 0; c < kClients; ++c) {
    EXPECT_EQ(runs[c].failure, "") << "client " << c;
    EXPECT_EQ(runs[c].searches, kSavesPerClient / kSavesPerRound) << "client " << c;
    for (const uint32_t r : runs[c].records) {
      if (r == 0) continue;
      EXPECT_TRUE(acknowledged.insert(r).second) << "record " << r << " given twice";
    }
  }
  EXPECT_EQ(acknowledged.size(), kClients * kSavesPerClient);

  DatabaseReader reader(db + ".fil");
  ASSERT_EQ(reader.status(), kStatusOk);
  EXPECT_EQ(reader.warnings(), 0u);
  // The live records are the seed record and exactly the saves.
  const std::vector<uint32_t> live = reader.live();
  std::set<uint32_t> unsaved(live.begin(), live.end());
  for (const uint32_t r : acknowledged)
    EXPECT_EQ(unsaved.erase(r), 1u) << "record " << r << " missing";
  EXPECT_EQ(unsaved.size(), 1u);
  for (size_t c = 0; c < kClients; ++c) {
    for (size_t i = 0; i < kSavesPerClient; ++i) {
      const uint32_t r = runs[c].records[i];
      if (r == 0) continue;
      EXPECT_EQ(reader.cells(r, kLoadFields), cellsOf(c, i)) << "record " << r;
      EXPECT_TRUE(reader.indexedForOnly(2, UniqueWord(c * 1000 + i), r)) << "record " << r;
    }
  }
}

}  // namespace
}  // namespace norvane::probe
