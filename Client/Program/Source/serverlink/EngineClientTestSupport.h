#pragma once
// Tests against the real engine: one client's own link (its own LSERVER)
// to the engine, with a database and its format file opened and linked,
// and its records read whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::linktest {

// The built engine registered and a database "cards" that the engine probe
// loaded from the CSV text, in a fresh folder: its base path.
inline std::string LoadCardsIntoEngine(const std::string& csv, const std::string& options = "") {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  EXPECT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  MessageLoop::attachCurrentThread();
  const std::string folder = testing_env::makeTempFolder();
  std::ofstream(folder + "/rows.csv") << csv;
  const std::string base = folder + "/cards";
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  EXPECT_EQ(std::system(("'" + probe + "' load '" + base + ".fil' '" + folder + "/rows.csv'" +
                         options + " >/dev/null")
                            .c_str()),
            0);
  return base;
}

// One client: its link, the sample's format file and database, linked.
struct EngineClient {
  LSERVER* server = nullptr;
  RFORMATFILE* format = nullptr;
  ROpenDataFile* database = nullptr;

  void open(const std::string& base) {
    server = LSERVER::create();
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->open(), S_OK);
    ASSERT_TRUE(linktest::PumpUntil([&] { return server->status() == 0x402; }));
    ASSERT_EQ(RFORMATFILE::openOnServer(&format, server, base.c_str(), nullptr, 0, false, nullptr,
                                        nullptr),
              S_OK);
    ASSERT_EQ(WaitForConversation(format, nullptr), kStatusOk);
    DatabaseKey key;
    ASSERT_EQ(ROpenDataFile::openOnServer(&database, server, (base + ".fil").c_str(), 0,
                                          format->convId(), nullptr, key, nullptr),
              kStatusOk);
    ASSERT_EQ(WaitForConversation(database, nullptr), kStatusOk);
    const std::vector<std::uint8_t> link =
        wire::BuildFmtFileDatabaseLinkCommand(0, database->convId());
    ASSERT_EQ(format->sendBlock(wire::C_FMTFILE_DATABASE_LINK, link.data(), link.size(), 0), 1);
  }
  // Record `number` with every field fetched; null when it is no record.
  RRecord* read(std::int32_t number) {
    RRecord* record = nullptr;
    if (RRecord::open(&record, database, number) != kStatusOk) return nullptr;
    if (WaitForConversation(record, nullptr) != kStatusOk || record->recordStatus() != kStatusOk) {
      record->Release();
      return nullptr;
    }
    RRECREQUEST* requester = nullptr;
    EXPECT_EQ(record->newRequester(&requester, nullptr), kStatusOk);
    requester->wantAll();
    EXPECT_EQ(requester->requestMissing(), kStatusOk);
    if (StatusState(requester->status()) != kStateDone) {
      EXPECT_EQ(WaitForConversation(requester, nullptr), kStatusOk);
    }
    requester->Release();
    return record;
  }
  void close() {
    if (database != nullptr) database->Release();
    if (format != nullptr) format->Release();
    if (server != nullptr) IRServer::unlinkAndRelease(server, nullptr, "test");
  }
};

}  // namespace norvane::linktest
