#pragma once
// What a link knows of its clients until the client objects take over: a
// client is a 16-bit id on one link with its own reassembly of chunked
// commands, and a LinkClientHandler does everything above the link (the
// hello exchange, dispatch, what becomes of a client whose link goes).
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

class LinkClient {
 public:
  // Chunked commands of the client are length-checked by the handler's rule.
  LinkClient(uint16_t id, LinkClientHandler& handler);
  virtual ~LinkClient() = default;
  LinkClient(const LinkClient&) = delete;
  LinkClient& operator=(const LinkClient&) = delete;

  uint16_t id() const { return id_; }
  // The link the client is on; null once it was detached.
  LinkConnection* link() const { return link_; }
  wire::CommandChunkAssembler& chunks() { return chunks_; }

 private:
  friend class LinkConnection;
  uint16_t id_;
  LinkConnection* link_ = nullptr;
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
  // The same for a command whose bytes the link holds only for this call:
  // the handler copies what it keeps. False when memory for the copy ran
  // out (the link then closes). By default a copy goes to dispatch.
  virtual bool dispatchBytes(LinkClient& client, const uint8_t* bytes, size_t size);
  // The link is being destroyed: the client has been detached from it.
  virtual void detached(LinkClient& client) = 0;
  // The name of a message number for log lines.
  virtual std::string messageName(uint16_t number) { return DefaultMessageName(number); }
};

}  // namespace norvane::engine
