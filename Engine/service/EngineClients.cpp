#include "Engine/service/EngineClients.h"

#include <algorithm>

#include "Engine/service/CommandDescriptor.h"
#include "Engine/service/HelloExchange.h"
#include "Engine/service/PollableItem.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::engine {

void ConnectionPort::suspendReading() {
  if (link_->item() != nullptr) link_->item()->suspend();
}

void ConnectionPort::resumeReading() {
  if (link_->item() != nullptr) link_->item()->resumeReading();
}

Client* ConnectionPort::findClient(uint16_t clientId) {
  return static_cast<Client*>(link_->findClient(clientId));
}

EngineClients::~EngineClients() {
  for (Client* client : clients_) delete client;
}

bool EngineClients::CheckCommandLengthRule(uint16_t number, uint32_t length) {
  return CheckCommandLength(number, length);
}

void EngineClients::hello(LinkConnection& link, MessagePtr message) {
  if (!message) return;
  OnHello(std::make_unique<ConnectionPort>(&link), *this, this, message->bytes);
}

// Every client of a link is a Client: only the hello exchange adds them.
void EngineClients::dispatch(LinkClient& client, MessagePtr message) {
  if (!message) return;
  DispatchCommand(static_cast<Client&>(client), std::move(message->bytes));
}

void EngineClients::detached(LinkClient& client) { static_cast<Client&>(client).detach(); }

std::string EngineClients::messageName(uint16_t number) { return wire::MessageName(number); }

void EngineClients::runRound() {
  // A copy: a client run may add or remove clients.
  std::vector<Client*> circle;
  circle.swap(roundRoom_);
  circle.assign(clients_.begin(), clients_.end());
  for (Client* client : circle) {
    if (client->runRequested() && !client->dead()) client->run();
  }
  circle.clear();
  circle.swap(roundRoom_);
}

void EngineClients::removeDead() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    Client* client = *it;
    if (!client->dead()) {
      ++it;
      continue;
    }
    it = clients_.erase(it);
    client->removeDead();
    delete client;
  }
}

void EngineClients::requestClientRun() {
  (poller_ != nullptr ? *poller_ : ThePoller()).requestClientRun();
}

}  // namespace norvane::engine
