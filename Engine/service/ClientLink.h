#pragma once
// What a client session needs of the link that carries it and of the poller
// that runs it. ConnectionPort puts a LinkConnection behind the first and
// EngineClients the poller behind the second; tests put recording fakes in
// their place.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/service/MessageBuffer.h"

namespace norvane::engine {

class Client;

class ClientLink {
 public:
  virtual ~ClientLink() = default;

  // Appends a finished reply (client id already written) to the send queue;
  // with a cache key (20 bytes) the reply-cache check runs first.
  virtual void queueReply(MessagePtr message, const uint8_t* cacheKey) = 0;
  // A finished reply built whole, written from its own bytes when the link
  // can take it at once (nothing queued before it, room for it in the
  // ring); true when it took it, false when it is to be queued as usual
  // (the reply untouched).
  virtual bool sendAtOnce(std::vector<uint8_t>& /*reply*/, const uint8_t* /*cacheKey*/) {
    return false;
  }
  // Reads what has arrived (whole messages are handed to their clients).
  virtual void readIncoming() = 0;
  // Writes what is queued into the outgoing ring.
  virtual void sendQueued() = 0;
  // Flow control: stop and restart reading the incoming ring.
  virtual void suspendReading() = 0;
  virtual void resumeReading() = 0;

  virtual void addClient(Client* client) = 0;
  // Leaves the link's table; the link closes once its last client has left.
  virtual void removeClient(Client* client) = 0;
  // The first client with that id, or null.
  virtual Client* findClient(uint16_t clientId) = 0;

  // Open edits of the link's clients; they choose the idle timer.
  virtual void busy() = 0;
  virtual void idle() = 0;
  // Bit value 8 of a client's C_HALLO options goes to the link's options.
  virtual void addOptions(uint32_t options) = 0;
  // Closes the link once its send queue has drained.
  virtual void markClosing() = 0;
  // Closes the link at once (a protocol error of the peer).
  virtual void closeNow() = 0;

  // The peer's name: empty for shared-memory links.
  virtual std::string peerName() const { return {}; }
  // A value that names the link in log lines.
  virtual uintptr_t logId() const { return reinterpret_cast<uintptr_t>(this); }
};

class ClientScheduler {
 public:
  virtual ~ClientScheduler() = default;
  // Joins the circle of clients that the poller runs; the circle owns it
  // from then on and frees it once it is dead.
  virtual void addClient(Client* client) = 0;
  // Asks for a round of client runs soon (clients with a run requested).
  virtual void requestClientRun() = 0;
};

}  // namespace norvane::engine
