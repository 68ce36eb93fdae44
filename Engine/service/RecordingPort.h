#pragma once
// Test stand-ins for a client's link and its poller: the link keeps every
// reply with the tick it was queued at, and counts suspends, resumes and
// removals; the scheduler counts run requests.

#include <cstdint>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientLink.h"

namespace norvane::engine {

class RecordingPort final : public ClientLink {
 public:
  void queueReply(MessagePtr message, const uint8_t*) override {
    replies.push_back(std::move(message->bytes));
    replyTicks.push_back(ClientTicks());
  }
  void readIncoming() override {}
  void sendQueued() override {}
  void suspendReading() override { ++suspends; }
  void resumeReading() override { ++resumes; }
  void addClient(Client*) override {}
  void removeClient(Client*) override { ++removed; }
  Client* findClient(uint16_t) override { return nullptr; }
  void busy() override {}
  void idle() override {}
  void addOptions(uint32_t) override {}
  void markClosing() override {}
  void closeNow() override {}

  std::vector<std::vector<uint8_t>> replies;
  std::vector<uint32_t> replyTicks;
  int suspends = 0;
  int resumes = 0;
  int removed = 0;
};

class CountingScheduler final : public ClientScheduler {
 public:
  void addClient(Client*) override {}
  void requestClientRun() override { ++requests; }
  int requests = 0;
};

}  // namespace norvane::engine
