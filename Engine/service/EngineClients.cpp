#include "Engine/service/EngineClients.h"

#include <algorithm>
#include <new>

#include "Engine/service/CommandDescriptor.h"
#include "Engine/service/HelloExchange.h"
#include "Engine/service/PollableItem.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/AllocationFault.h"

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
// A command that finds its client idle runs as it arrives.
void EngineClients::dispatch(LinkClient& client, MessagePtr message) {
  if (!message) return;
  RunCommand(static_cast<Client&>(client), std::move(message->bytes));
}

// A command read whole from the ring is copied into room a message done
// with left, without a buffer of its own first.
bool EngineClients::dispatchBytes(LinkClient& client, const uint8_t* bytes, size_t size) {
  if (AllocationFault::shouldFail()) return false;
  std::vector<uint8_t> message = wire::TakeMessageRoom(size);
  try {
    message.assign(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  RunCommand(static_cast<Client&>(client), std::move(message));
  return true;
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
