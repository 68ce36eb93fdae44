#pragma once
// Test support for the conversations on open files: one client with a
// recording link, its format-file conversation (whose profile hides field
// 2) and its data-file conversation on a database, and a way to run one
// command through the client's queue.

#include <memory>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/CommandDescriptor.h"
#include "Engine/service/EngineClients.h"
#include "Engine/service/RecordingPort.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine::proxy_testing {

inline constexpr uint32_t kFormat = 5;
inline constexpr uint32_t kDatabase = 6;

// The message number of a recorded message.
inline uint16_t numberOf(const std::vector<uint8_t>& m) {
  return getLe16(m.data() + wire::kNumberOffset);
}

// One client of the engine with its format-file and data-file conversations
// on the fixture's database; the profile hides field 2.
struct TestClient {
  // formatFile may be null; it gets one use.
  TestClient(uint16_t id, uint32_t version, DataFile* file, FmtFile* formatFile = nullptr,
             uint32_t rightsWord = 0) {
    client = std::make_unique<Client>(id, handler, &port, &scheduler);
    client->setIdentity(0, version, 0);
    auto* format = new ProxyFMTFILE(client.get(), kFormat);
    format->profile_ = std::make_shared<FmtFileRef>(formatFile);
    const uint8_t rights[] = {0, 0, 2, 0};
    format->profile_->setRights(1, rightsWord, rights, sizeof rights, false);
    database = new ProxyLFCB(client.get(), kDatabase);
    file->addRef();
    database->dataFile_ = file;
    database->formatFile_ = format;
    format->database_ = database;
  }
  ~TestClient() { DestroyConversationsOf(client.get()); }

  // Runs the command; the replies it gave.
  std::vector<std::vector<uint8_t>> run(std::vector<uint8_t> message) {
    port.replies.clear();
    wire::setClientId(message, client->clientId());
    DispatchCommand(*client, std::move(message));
    client->run();
    return std::move(port.replies);
  }
  std::vector<std::vector<uint8_t>> openRecord(uint32_t conversation, uint32_t record) {
    return run(wire::BuildRecordHeaderCommand({conversation, kDatabase, record}));
  }

  EngineClients handler;
  RecordingPort port;
  CountingScheduler scheduler;
  std::unique_ptr<Client> client;
  ProxyLFCB* database = nullptr;
};

}  // namespace norvane::engine::proxy_testing
