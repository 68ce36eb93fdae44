#pragma once
// The engine's clients above its links: the circle of Client sessions that
// the poller runs, and the handler through which every link hands over its
// C_HALLO and commands. ConnectionPort puts a LinkConnection behind the
// client's view of its link.
//
// REQUIRES: the engine's main thread only.

#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientLink.h"
#include "Engine/service/LinkClient.h"
#include "Engine/service/LinkConnection.h"
#include "Engine/service/Poller.h"

namespace norvane::engine {

class ConnectionPort final : public ClientLink {
 public:
  explicit ConnectionPort(LinkConnection* link) : link_(link) {}
  void queueReply(MessagePtr message, const uint8_t* cacheKey) override {
    link_->queue(std::move(message), cacheKey);
  }
  bool sendAtOnce(std::vector<uint8_t>& reply, const uint8_t* cacheKey) override {
    return link_->sendAtOnce(reply, cacheKey);
  }
  void readIncoming() override { link_->onReadable(); }
  void sendQueued() override { link_->onWritable(); }
  void suspendReading() override;
  void resumeReading() override;
  void addClient(Client* client) override { link_->addClient(client); }
  void removeClient(Client* client) override { link_->removeClient(client); }
  Client* findClient(uint16_t clientId) override;
  void busy() override { link_->busy(); }
  void idle() override { link_->idle(); }
  void addOptions(uint32_t options) override { link_->setLinkOptions(options); }
  // The link closes at once: with no client on it nothing else is queued.
  void markClosing() override { link_->close(); }
  void closeNow() override { link_->close(); }
  uintptr_t logId() const override { return link_->id(); }

 private:
  LinkConnection* link_;
};

class EngineClients final : public LinkClientHandler, public ClientRunner, public ClientScheduler {
 public:
  // Runs through this poller (null: ThePoller()).
  explicit EngineClients(Poller* poller = nullptr) : poller_(poller) {}
  ~EngineClients() override;

  // LinkClientHandler
  wire::LengthCheck lengthCheck() override { return &CheckCommandLengthRule; }
  void hello(LinkConnection& link, MessagePtr message) override;
  void dispatch(LinkClient& client, MessagePtr message) override;
  bool dispatchBytes(LinkClient& client, const uint8_t* bytes, size_t size) override;
  void detached(LinkClient& client) override;
  std::string messageName(uint16_t number) override;

  // ClientRunner
  bool empty() const override { return clients_.empty(); }
  void runRound() override;
  void removeDead() override;

  // ClientScheduler
  void addClient(Client* client) override { clients_.push_back(client); }
  void requestClientRun() override;

  size_t count() const { return clients_.size(); }

 private:
  static bool CheckCommandLengthRule(uint16_t number, uint32_t length);
  Poller* poller_;
  std::vector<Client*> clients_;
  // The room of runRound's copy of clients_, kept from round to round so
  // that a round allocates nothing; a round run within a round takes room
  // of its own.
  std::vector<Client*> roundRoom_;
};

}  // namespace norvane::engine
