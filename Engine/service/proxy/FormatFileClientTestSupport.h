#pragma once
// Test support for the requests on a format-file conversation: a format
// file created in a fresh folder and opened as the engine opens it, and
// clients of the engine, each with a recording link and one format-file
// conversation on such a file, that run commands through their queues.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/CommandDescriptor.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineClients.h"
#include "Engine/service/RecordingPort.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine::proxy_testing {

inline uint16_t NumberOf(const std::vector<uint8_t>& m) {
  return m.size() >= 8 ? getLe16(m.data() + 6) : 0;
}
inline int32_t FailCode(const std::vector<uint8_t>& m) {
  return NumberOf(m) == wire::S_FAIL && m.size() >= 18
             ? static_cast<int32_t>(getLe32(m.data() + 14))
             : -1;
}
// The messages of that number.
inline std::vector<std::vector<uint8_t>> Only(const std::vector<std::vector<uint8_t>>& messages,
                                              uint16_t number) {
  std::vector<std::vector<uint8_t>> out;
  for (const std::vector<uint8_t>& m : messages) {
    if (NumberOf(m) == number) out.push_back(m);
  }
  return out;
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A new format file at path with its first contents, open with one use.
inline FmtFile* CreateFormatFile(const std::string& path) {
  FmtFile* formatFile = nullptr;
  EXPECT_EQ(OpenFormatFile(&formatFile, path.c_str(), 0, true), kStatusOk) << path;
  return formatFile;
}

// One client with a format-file conversation on the format file. Without a
// rights word the format file counts as one without profiles.
struct FormatFileClient {
  FormatFileClient(uint16_t id, FmtFile* formatFile, uint32_t conversation = 5) {
    client = std::make_unique<Client>(id, handler, &port, &scheduler);
    client->setIdentity(0, 3200, 0);
    formatFileConversation = new ProxyFMTFILE(client.get(), conversation);
    formatFileConversation->profile_ = std::make_shared<FmtFileRef>(formatFile);
    formatFileConversation->profile_->profileNumber_ = -1;
  }
  ~FormatFileClient() { DestroyConversationsOf(client.get()); }

  // An admitted profile with only these rights.
  void restrictTo(uint32_t rightsWord) {
    const uint8_t fields[] = {0};
    formatFileConversation->profile_->setRights(1, rightsWord, fields, sizeof fields, false);
  }
  uint32_t number() const { return formatFileConversation->number(); }

  // Runs the command; the replies it gave to this client. Notices that
  // other clients' commands sent wait in port.replies until the next run.
  std::vector<std::vector<uint8_t>> run(std::vector<uint8_t> message) {
    port.replies.clear();
    wire::setClientId(message, client->clientId());
    DispatchCommand(*client, std::move(message));
    client->run();
    return std::move(port.replies);
  }
  // What arrived since the last run or take, emptied.
  std::vector<std::vector<uint8_t>> take() { return std::move(port.replies); }

  EngineClients handler;
  RecordingPort port;
  CountingScheduler scheduler;
  std::unique_ptr<Client> client;
  ProxyFMTFILE* formatFileConversation = nullptr;
};

}  // namespace norvane::engine::proxy_testing
