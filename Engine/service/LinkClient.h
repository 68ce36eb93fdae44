#pragma once
// What a link knows of its clients until the client objects take over: a
// client is a 16-bit id on one link with its own reassembly of chunked
// commands, and a LinkClientHandler does everything above the link (the
// hello exchange, dispatch, disconnection, the end of conversations).
//
// REQUIRES: the engine's main thread.

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/service/MessageBuffer.h"
#include "Engine/service/shared/MessageChunks.h"

namespace norvane::engine {

class LinkConnection;
class LinkClientHandler;

// The length rule for numbers no descriptor names: at most 2,000 bytes, the
// longest message an engine or client writes unchunked into a ring.
inline constexpr uint32_t kUnknownMessageLimit = 2000;
bool DefaultLengthCheck(uint16_t number, uint32_t length);
// "[%d]" with the number, or the name of a message the link itself handles.
std::string DefaultMessageName(uint16_t number);

// Disconnection reason when a reply cannot be allocated.
inline constexpr int kDisconnectOutOfMemory = 1;

class LinkClient {
 public:
  // Chunked commands of the client are length-checked by the handler's rule.
  LinkClient(uint16_t id, LinkClientHandler& handler);
  virtual ~LinkClient() = default;
  LinkClient(const LinkClient&) = delete;
  LinkClient& operator=(const LinkClient&) = delete;

  uint16_t id() const { return id_; }
  LinkClientHandler& handler() const { return handler_; }
  // The link the client is on; null once it was detached.
  LinkConnection* link() const { return link_; }
  // Set while the client is being disconnected.
  bool disconnecting() const { return disconnecting_; }
  void setDisconnecting() { disconnecting_ = true; }
  wire::CommandChunkAssembler& chunks() { return chunks_; }

 private:
  friend class LinkConnection;
  uint16_t id_;
  LinkClientHandler& handler_;
  LinkConnection* link_ = nullptr;
  bool disconnecting_ = false;
  wire::CommandChunkAssembler chunks_;
};

class LinkClientHandler {
 public:
  virtual ~LinkClientHandler() = default;
  // The length rule of every message number (trailer not counted): the
  // command table's descriptors.
  virtual wire::LengthCheck lengthCheck() = 0;
  // A C_HALLO arrived on the link; the hello exchange may add a client.
  virtual void hello(LinkConnection& link, MessagePtr message) = 0;
  // A whole command for a client of the link (chunked ones reassembled).
  virtual void dispatch(LinkClient& client, MessagePtr message) = 0;
  // The link is being destroyed: the client has been detached from it.
  virtual void detached(LinkClient& client) = 0;
  // A reply for the client could not be allocated.
  virtual void disconnect(LinkClient& client, int reason) = 0;
  // A final reply (9000-9999) of the conversation was queued.
  virtual void finalReplySent(LinkClient& client, uint32_t conversation) = 0;
  // The name of a message number for log lines.
  virtual std::string messageName(uint16_t number) { return DefaultMessageName(number); }
};

}  // namespace norvane::engine
