#pragma once
// The engine's end of one shared-memory link: reads whole messages out of
// the incoming ring and hands them to the link's clients (putting chunked
// commands back together), queues replies and writes them into the outgoing
// ring, cutting replies longer than 2,000 bytes into chunks as the ring has
// room. One link may carry several clients, each with its own 16-bit id.
//
// Every message read is checked before its bytes are taken in: its total
// length must hold a command head (and the trailer when flagged), stay
// within the largest command any descriptor allows and pass the handler's
// length rule; a message that fails, or whose buffer cannot be allocated,
// closes the link. A command the inbox holds whole is handed to the handler
// in place, which copies it only into what runs it; otherwise only the
// 10-byte head is staged and the rest is read straight into the message's
// own buffer.
//
// Everything a peer wrote before it closed its side is read and handed on:
// a send that meets the close first only drops the replies, and the read
// that finds the ring closed and drained ends the link.
//
// REQUIRES: the engine's main thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/LinkClient.h"
#include "Engine/service/MessageBuffer.h"
#include "Engine/service/Pollable.h"
#include "Engine/service/shared/LinkInbox.h"
#include "Engine/service/shared/Message.h"

namespace norvane::link {
class MemoryCommunication;
}

namespace norvane::engine {

class Poller;
class PollableItem;

// The longest command a descriptor may allow (16 MiB) and its trailer.
inline constexpr uint32_t kMaxIncomingMessage = (16u << 20) + wire::kTrailerSize;
// The link's idle timer: while an edit is open, and otherwise.
inline constexpr uint32_t kBusyTimerMs = 120000;
inline constexpr uint32_t kIdleTimerMs = 300000;
// The error code logged when the peer has gone.
inline constexpr int kConnectionResetCode = 10054;

class LinkConnection final : public Pollable {
 public:
  // A new link in the engine's list of links. Without a handler every
  // message but C_HALLO finds no client, and C_HALLO is dropped.
  static LinkConnection* create(LinkClientHandler* handler);

  // Takes the shared memory, asks the poller for an item and lets it make
  // the listener window bound to the memory. On failure *errorText says why
  // and the caller destroys the link.
  bool attach(Poller* poller, std::unique_ptr<link::MemoryCommunication> memory,
              std::string* errorText);

  // Appends a reply; with a cache key (the request's trailer) the reply
  // cache check runs first. A reply with nothing queued before it is
  // written into the ring at once, as far as the ring has room.
  void queue(MessagePtr reply, const uint8_t* cacheKey = nullptr);

  // A reply built whole, written into the ring from its own bytes when
  // nothing is queued before it and the ring has room for all of it (the
  // reply cache check run first, with a key); false, with the reply as it
  // was, when it is to be queued.
  bool sendAtOnce(std::vector<uint8_t>& reply, const uint8_t* cacheKey);

  void onReadable() override;
  void onWritable() override { SendFromQueue(); }
  void SendFromQueue();
  // Marks the item dead so that the poller destroys the link; without an
  // item the link is destroyed at once.
  void close();
  void destroy() override;
  std::string dump() const override;

  void addClient(LinkClient* client);
  void removeClient(LinkClient* client);
  LinkClient* findClient(uint16_t id) const;
  size_t clientCount() const;

  // Open edits choose the idle timer.
  void busy();
  void idle();

  void setLinkOptions(uint32_t options) { linkOptions_ |= options; }
  uint32_t linkOptions() const { return linkOptions_; }

  LinkClientHandler* handler() const { return handler_; }
  PollableItem* item() const { return item_; }
  link::MemoryCommunication* memory() const { return memory_.get(); }
  bool closing() const { return closing_; }
  bool closed() const;
  uint32_t id() const { return id_; }
  size_t queuedCount() const { return queue_.size(); }
  uint64_t bytesIn() const { return bytesIn_; }
  uint64_t bytesOut() const { return bytesOut_; }
  uint32_t messagesIn() const { return messagesIn_; }
  uint32_t messagesOut() const { return messagesOut_; }

  // The open links, oldest first.
  static const std::vector<LinkConnection*>& all();
  // Destroys every open link at the end of the process, without their close
  // notifications (the process gives nothing back as it ends).
  static void closeAll();

 private:
  explicit LinkConnection(LinkClientHandler* handler);
  ~LinkConnection() override;

  std::string name(uint16_t number) const;
  void armIdleTimer();
  // The idle timer starts again once the link has read or written a
  // message since it was last armed: an empty look at the ring after a
  // request (the link reads until the ring is empty, and a client's run
  // looks once more) or a send with nothing queued leaves it as it is.
  void armIdleTimerAfterTraffic();
  // Checks a message's head against the length rules; false when the
  // link was closed.
  bool checkHead(const uint8_t* bytes);
  // Checks the staged head and makes the message's buffer; false when the
  // link was closed.
  bool startMessage();
  // Hands a whole message on: C_HALLO to the hello exchange, chunks to
  // their client's reassembly, a command to the handler. Bytes not `owned`
  // are the inbox's, copied only where they are kept.
  void deliver(const uint8_t* bytes, size_t size, MessagePtr* owned);
  void noMemoryFor(size_t size);
  // What a read of the inbox gave: true when the reading ends here, the
  // link closed (-1) or the ring empty (0: the idle timer starts again).
  bool readEnds(int count);
  // The send found the peer gone: the replies go, the link stays until
  // what the peer wrote before its close has been read.
  void peerClosed();
  // Whether a reply may go into the ring at once: nothing queued before
  // it, the ring not waiting for room, the link open.
  bool writesAtOnce() const;
  // The lone reply's write: true when it is done with (in the ring whole,
  // or dropped as the peer has gone); false when it is to be queued, with
  // the bytes it got into the ring counted as written.
  bool writeAtOnce(const uint8_t* bytes, size_t size);
  void deliverChunk(LinkClient& client, MessagePtr chunk);
  void logInvalidLength(uint16_t number, int64_t length);

  uint32_t id_;
  LinkClientHandler* handler_;
  // The handler's length rule, taken once: every message read is checked.
  wire::LengthCheck lengthCheck_;
  bool trafficSinceArm_ = false;  // a message read or written since the idle timer was armed
  bool reading_ = false;          // onReadable runs
  PollableItem* item_ = nullptr;
  std::unique_ptr<link::MemoryCommunication> memory_;
  uint32_t creationDate_ = 0;
  uint32_t creationTime_ = 0;
  uint64_t bytesOut_ = 0;
  uint64_t bytesIn_ = 0;
  uint32_t messagesOut_ = 0;
  uint32_t messagesIn_ = 0;
  std::deque<MessagePtr> queue_;
  size_t written_ = 0;  // bytes of the queue's head already in the ring
  uint32_t linkOptions_ = 0;
  int openEdits_ = 0;
  std::vector<LinkClient*> clients_;
  bool closing_ = false;
  bool peerClosed_ = false;  // a send found the peer gone (logged once)
  bool destroyed_ = false;
  uint8_t head_[wire::kHeadSize] = {};
  size_t received_ = 0;
  MessagePtr current_;
  link::LinkInbox inbox_;  // what a read took from the ring beyond the message at hand
};

}  // namespace norvane::engine
