#include "Engine/service/LinkConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Engine/service/PollableItem.h"
#include "Engine/service/Poller.h"
#include "Engine/service/shared/MemoryCommunication.h"
#include "Engine/service/shared/MessageNumbers.h"
#include "Engine/service/shared/ReplyCache.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/PackedDate.h"
#include "Platform/core/TickCount.h"

namespace norvane::engine {
namespace {

std::vector<LinkConnection*>& links() {
  static std::vector<LinkConnection*> list;
  return list;
}

uint32_t nextLinkId = 1;

bool isCommandChunk(uint16_t number) {
  return number == wire::C_CHUNK_1 || number == wire::C_CHUNK_N || number == wire::C_CHUNK_CANCEL;
}

// Replies written while it lives wake the client once, after the last of
// them, on whichever way the writing ends. Holds nest.
class HeldWakeUps {
 public:
  explicit HeldWakeUps(link::MemoryCommunication* memory) : memory_(memory) {
    if (memory_ != nullptr) memory_->holdWakeUps();
  }
  ~HeldWakeUps() {
    if (memory_ != nullptr) memory_->releaseWakeUps();
  }
  HeldWakeUps(const HeldWakeUps&) = delete;
  HeldWakeUps& operator=(const HeldWakeUps&) = delete;

 private:
  link::MemoryCommunication* memory_;
};

}  // namespace

LinkConnection* LinkConnection::create(LinkClientHandler* handler) {
  auto* created = new (std::nothrow) LinkConnection(handler);
  if (created != nullptr) links().push_back(created);
  return created;
}

LinkConnection::LinkConnection(LinkClientHandler* handler)
    : id_(nextLinkId++),
      handler_(handler),
      lengthCheck_(handler != nullptr ? handler->lengthCheck() : &DefaultLengthCheck) {
  creationDate_ = GetPackedDate();
  creationTime_ = GetPackedTime();
}

const std::vector<LinkConnection*>& LinkConnection::all() { return links(); }

bool LinkConnection::attach(Poller* poller, std::unique_ptr<link::MemoryCommunication> memory,
                            std::string* errorText) {
  memory_ = std::move(memory);
  item_ = poller->createItem(this);
  if (!item_->create(memory_.get(), errorText)) {
    delete item_;
    item_ = nullptr;
    return false;
  }
  armIdleTimer();
  return true;
}

void LinkConnection::close() {
  if (item_ == nullptr) {
    destroy();
    return;
  }
  item_->markDead();
}

bool LinkConnection::closed() const { return item_ == nullptr || item_->dead(); }

void LinkConnection::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  queue_.clear();
  current_.reset();
  EngineLogPrintf(8, 0, "RemoveConnectionFromList(%X)", id_);
  auto& list = links();
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end())
    list.erase(it);
  else
    EngineLogPrintf(1, 0, "ERROR: RemoveConnectionFromList: connection %X not found!", id_);
  // Each client learns that its link is gone before the memory goes, so
  // that its goodbye comes before the peer sees the link closed.
  std::vector<LinkClient*> detached;
  detached.swap(clients_);
  for (LinkClient* client : detached) {
    client->link_ = nullptr;
    if (handler_ != nullptr) handler_->detached(*client);
  }
  memory_.reset();  // runs its close notification first
  if (item_ != nullptr) {
    item_->forgetOwner();
    delete item_;
    item_ = nullptr;
  }
  delete this;
}

LinkConnection::~LinkConnection() = default;

void LinkConnection::closeAll() {
  std::vector<LinkConnection*> open = links();
  for (LinkConnection* link : open) {
    if (link->memory_) link->memory_->setCloseNotification(nullptr);
    link->destroy();
  }
}

std::string LinkConnection::dump() const {
  char text[160];
  std::snprintf(text, sizeof text, "link %X: %zu clients, %zu queued, in %llu/%u, out %llu/%u", id_,
                clients_.size(), queue_.size(), static_cast<unsigned long long>(bytesIn_),
                messagesIn_, static_cast<unsigned long long>(bytesOut_), messagesOut_);
  return text;
}

std::string LinkConnection::name(uint16_t number) const {
  return handler_ != nullptr ? handler_->messageName(number) : DefaultMessageName(number);
}

void LinkConnection::armIdleTimer() {
  trafficSinceArm_ = false;
  if (item_ != nullptr) item_->setTimer(openEdits_ > 0 ? kBusyTimerMs : kIdleTimerMs);
}

void LinkConnection::armIdleTimerAfterTraffic() {
  if (trafficSinceArm_) armIdleTimer();
}

void LinkConnection::busy() {
  ++openEdits_;
  armIdleTimer();
}

void LinkConnection::idle() {
  if (openEdits_ > 0) --openEdits_;
  armIdleTimer();
}

void LinkConnection::addClient(LinkClient* client) {
  client->link_ = this;
  clients_.push_back(client);
}

LinkClient* LinkConnection::findClient(uint16_t id) const {
  for (LinkClient* client : clients_) {
    if (client->id() == id) return client;
  }
  return nullptr;
}

size_t LinkConnection::clientCount() const { return clients_.size(); }

void LinkConnection::removeClient(LinkClient* client) {
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it == clients_.end()) return;
  clients_.erase(it);
  client->link_ = nullptr;
  // Replies still queued for the client go, except a head partly in the ring.
  const uint16_t id = client->id();
  for (auto at = queue_.begin(); at != queue_.end();) {
    const bool partlyWritten = at == queue_.begin() && written_ > 0;
    if (!partlyWritten && getLe16((*at)->data() + wire::kClientIdOffset) == id) {
      at = queue_.erase(at);
    } else {
      ++at;
    }
  }
  if (!clients_.empty()) return;
  closing_ = true;
  if (queue_.empty()) close();
}

void LinkConnection::queue(MessagePtr reply, const uint8_t* cacheKey) {
  if (!reply) return;
  if (cacheKey != nullptr) wire::applyReplyCache(reply->bytes, cacheKey);
  const bool wasEmpty = queue_.empty();
  if (writesAtOnce() && reply->size() <= wire::kEngineMessageLimit &&
      writeAtOnce(reply->data(), reply->size()))
    return;
  queue_.push_back(std::move(reply));
  if (wasEmpty && item_ != nullptr) item_->markWantsWrite();
}

bool LinkConnection::sendAtOnce(std::vector<uint8_t>& reply, const uint8_t* cacheKey) {
  if (!writesAtOnce()) return false;
  // The check only ever shortens the reply, and only this side writes:
  // room seen for the reply is there for what is written.
  if (reply.size() > wire::kEngineMessageLimit ||
      memory_->outgoingRoom() < static_cast<int64_t>(reply.size()))
    return false;
  if (cacheKey != nullptr) wire::applyReplyCache(reply, cacheKey);
  if (writeAtOnce(reply.data(), reply.size())) return true;
  // A ring the peer spoiled meanwhile: what is left waits as the send
  // leaves a reply, or the link ends when it cannot.
  MessagePtr rest = NewMessageBuffer(std::move(reply));
  if (!rest) {
    close();
    return true;
  }
  queue_.push_back(std::move(rest));
  item_->markWantsWrite();
  return true;
}

bool LinkConnection::writesAtOnce() const {
  return queue_.empty() && item_ != nullptr && !closing_ && !item_->dead() && item_->writable();
}

bool LinkConnection::writeAtOnce(const uint8_t* bytes, size_t size) {
  const int count = memory_->write(bytes, static_cast<int>(size));
  if (count < 0) {
    peerClosed();
    return true;
  }
  if (count > 0) {
    trafficSinceArm_ = true;
    bytesOut_ += static_cast<uint64_t>(count);
  }
  if (static_cast<size_t>(count) == size) {
    ++messagesOut_;
    // Within a read, the read's end starts the idle timer again.
    if (!reading_) armIdleTimerAfterTraffic();
    return true;
  }
  // The rest waits for room, as the send leaves a reply the ring could not
  // take whole; a ring found full waits for the reader's 1124.
  written_ = static_cast<size_t>(count);
  if (count == 0) item_->clearWritable();
  return false;
}

void LinkConnection::logInvalidLength(uint16_t number, int64_t length) {
  EngineLogPrintf(1, 0, "ERROR: Invalid message length: link=%X, msg=%s, length=%d", id_,
                  name(number).c_str(), static_cast<int>(length));
}

inline bool LinkConnection::readEnds(int count) {
  if (count < 0) {
    close();
    return true;
  }
  if (count > 0) return false;
  item_->clearReadable();
  armIdleTimerAfterTraffic();
  return true;
}

void LinkConnection::onReadable() {
  // The replies of commands that run as they are read go into the ring as
  // they are made; the client is woken once for them all.
  const HeldWakeUps held(memory_.get());
  struct Reading {
    bool& flag;
    explicit Reading(bool& f) : flag(f) { flag = true; }
    ~Reading() { flag = false; }
  } reading(reading_);
  while (!closed() && !item_->suspended()) {
    if (!current_ && received_ == 0) {
      // A message whose bytes the inbox holds whole is checked and handed
      // on from the inbox itself: a command is copied only into what runs
      // it, without a buffer of its own first.
      const int held = inbox_.fill(*memory_);
      if (readEnds(held)) return;
      const uint8_t* at = inbox_.heldBytes();
      if (static_cast<size_t>(held) >= wire::kHeadSize &&
          static_cast<size_t>(held) >= getLe32(at + wire::kTotalLengthOffset)) {
        if (!checkHead(at)) return;
        const size_t size = getLe32(at + wire::kTotalLengthOffset);
        inbox_.take(size);
        bytesIn_ += size;
        deliver(at, size, nullptr);
        // The read took all the ring held: a read now would find it empty.
        // What comes meanwhile is the spin's or the writer's wake-up's.
        if (inbox_.held() == 0 && inbox_.drained() && !closed()) {
          readEnds(0);
          return;
        }
        continue;
      }
    }
    uint8_t* target = current_ ? current_->data() : head_;
    const size_t wanted = current_ ? current_->size() : wire::kHeadSize;
    if (received_ < wanted) {
      const size_t missing = std::min<size_t>(wanted - received_, 0x7FFFFFFF);
      const int count = inbox_.read(*memory_, target + received_, missing);
      if (readEnds(count)) return;
      bytesIn_ += static_cast<uint64_t>(count);
      received_ += static_cast<size_t>(count);
      if (received_ < wanted) continue;
    }
    if (!current_) {
      if (!startMessage()) return;
    } else {
      MessagePtr message = std::move(current_);
      received_ = 0;
      const uint8_t* bytes = message->data();
      const size_t size = message->size();
      deliver(bytes, size, &message);
    }
  }
}

bool LinkConnection::checkHead(const uint8_t* bytes) {
  const wire::MessageHead head = *wire::parseHead(bytes, wire::kHeadSize);
  const bool trailer = (head.flags & wire::kFlagTrailer) != 0;
  const int64_t checked =
      static_cast<int64_t>(head.totalLength) - (trailer ? wire::kTrailerSize : 0);
  const bool plausible =
      head.totalLength >= wire::kCommandHeaderSize + (trailer ? wire::kTrailerSize : 0) &&
      head.totalLength <= kMaxIncomingMessage;
  if (!plausible || !lengthCheck_(head.number, static_cast<uint32_t>(checked))) {
    logInvalidLength(head.number, checked);
    close();
    return false;
  }
  return true;
}

void LinkConnection::noMemoryFor(size_t size) {
  EngineLogPrintf(1, 0, "ERROR: cannot allocate memory for %d bytes for incoming message",
                  static_cast<int>(size));
  close();
}

bool LinkConnection::startMessage() {
  if (!checkHead(head_)) return false;
  const uint32_t total = getLe32(head_ + wire::kTotalLengthOffset);
  current_ = NewMessageBuffer(total);
  if (!current_) {
    noMemoryFor(total);
    return false;
  }
  std::memcpy(current_->data(), head_, sizeof head_);
  return true;
}

void LinkConnection::deliver(const uint8_t* bytes, size_t size, MessagePtr* owned) {
  ++messagesIn_;
  trafficSinceArm_ = true;
  const wire::MessageHead head = *wire::parseHead(bytes, size);
  LinkClient* client = head.number == wire::C_HALLO ? nullptr : findClient(head.clientId);
  if (head.number != wire::C_HALLO && client == nullptr) {
    EngineLogPrintf(1, 0, "ERROR: %s invalid client ID %d, closing connection",
                    name(head.number).c_str(), head.clientId);
    close();
    return;
  }
  if (client != nullptr && !isCommandChunk(head.number) && owned == nullptr) {
    // The bytes stay the inbox's: the handler copies them.
    if (!handler_->dispatchBytes(*client, bytes, size)) {
      noMemoryFor(size);
      return;
    }
  } else {
    MessagePtr message = owned != nullptr ? std::move(*owned) : NewMessageBuffer(bytes, size);
    if (!message) {
      noMemoryFor(size);
      return;
    }
    if (client == nullptr) {
      if (handler_ != nullptr)
        handler_->hello(*this, std::move(message));
      else
        EngineLogPrintf(1, 0, "C_HALLO on link %X: no hello exchange, dropped", id_);
    } else if (isCommandChunk(head.number)) {
      deliverChunk(*client, std::move(message));
    } else {
      handler_->dispatch(*client, std::move(message));
    }
  }
  if (closing_) close();
}

void LinkConnection::deliverChunk(LinkClient& client, MessagePtr chunk) {
  std::vector<uint8_t> whole;
  wire::ChunkResult result;
  try {
    result = client.chunks().accept(chunk->data(), chunk->size(), &whole);
  } catch (const std::bad_alloc&) {
    EngineLogPrintf(1, 0, "ERROR: cannot allocate memory for %d bytes for incoming message",
                    static_cast<int>(wire::MessageReader(chunk->data(), chunk->size())
                                         .u32(wire::kCommandChunkTotalOffset)
                                         .value_or(0)));
    close();
    return;
  }
  const uint16_t number = getLe16(chunk->data() + wire::kNumberOffset);
  switch (result) {
    case wire::ChunkResult::kPending:
      return;
    case wire::ChunkResult::kComplete: {
      MessagePtr command = NewMessageBuffer(std::move(whole));
      if (!command) {
        EngineLogPrintf(1, 0, "ERROR: cannot allocate memory for %d bytes for incoming message",
                        static_cast<int>(whole.size()));
        close();
        return;
      }
      handler_->dispatch(client, std::move(command));
      return;
    }
    case wire::ChunkResult::kIgnored:
      if (number != wire::C_CHUNK_CANCEL) {
        EngineLogPrintf(2, 0, "%s: chunk %u of no open command on link %X, dropped",
                        name(number).c_str(),
                        getLe32(chunk->data() + wire::kCommandChunkNumberOffset), id_);
      }
      return;
    case wire::ChunkResult::kRefused: {
      // A damaged first chunk, a whole length its descriptor refuses, or
      // more open or held chunked commands than one client may have.
      const bool first =
          number == wire::C_CHUNK_1 && chunk->size() >= wire::kCommandChunkTotalOffset + 4;
      logInvalidLength(
          number, first ? getLe32(chunk->data() + wire::kCommandChunkTotalOffset) : chunk->size());
      close();
      return;
    }
  }
}

void LinkConnection::peerClosed() {
  if (!peerClosed_) {
    peerClosed_ = true;
    EngineLogPrintf(1, 0, "SendFromQueue: error writing to channel: code=%d", kConnectionResetCode);
  }
  // Nobody reads the replies any more, but every command the peer wrote
  // before it closed is still taken in and carried out: its last commands
  // (a setting saved, an edit ended) come just before its close, often with
  // nothing awaited, and the send after the commands of one read meets the
  // close before the next read has taken the rest. The read that finds the
  // ring closed and empty ends the link. The ring holds little, so it is
  // read to its end even while the clients have reading held back.
  queue_.clear();
  written_ = 0;
  item_->clearWantsWrite();
  if (closing_) {
    close();
    return;
  }
  item_->resumeReading();
  item_->markReadable(true);
}

void LinkConnection::SendFromQueue() {
  if (closed()) return;
  if (memory_->isClosed()) {
    peerClosed();
    return;
  }
  if (queue_.empty()) {
    // Nothing to write (a client's run asks once more after its last
    // reply went): no wake-up to hold and release.
    item_->clearWantsWrite();
    if (closing_) close();
    return;
  }
  // Every reply queued goes into the ring before the client is woken once
  // for them all, on whichever way the send ends. A close() below only
  // marks the link dead (it has its poll item, checked above), so the
  // memory outlives the send.
  const HeldWakeUps held(memory_.get());
  bool wroteSome = false;
  while (!queue_.empty()) {
    MessageBuffer& head = *queue_.front();
    if (head.size() > wire::kEngineMessageLimit) {
      // Long replies go as chunks, cut one at a time in front of the queue.
      const bool remains = head.chunked < head.size();
      MessagePtr chunk;
      if (remains) {
        try {
          auto bytes = wire::nextReplyChunk(head.bytes, &head.chunked);
          if (bytes) chunk = NewMessageBuffer(std::move(*bytes));
        } catch (const std::bad_alloc&) {
        }
        if (!chunk) {
          EngineLogPrintf(1, 0, "**ERROR**: cannot format message %s (%d bytes)",
                          name(getLe16(head.data() + wire::kNumberOffset)).c_str(),
                          static_cast<int>(head.size()));
        }
      }
      if (!chunk) {
        queue_.pop_front();
        continue;
      }
      queue_.push_front(std::move(chunk));
      continue;
    }
    const size_t remaining = head.size() - written_;
    const int count = memory_->write(head.data() + written_, static_cast<int>(remaining));
    if (count < 0) {
      peerClosed();
      return;
    }
    if (count == 0) {
      // The ring is full; the reader's 1124 resumes the send.
      item_->clearWritable();
      if (wroteSome) item_->cancelTimer();
      return;
    }
    wroteSome = true;
    trafficSinceArm_ = true;
    bytesOut_ += static_cast<uint64_t>(count);
    written_ += static_cast<size_t>(count);
    if (written_ < head.size()) continue;
    ++messagesOut_;
    queue_.pop_front();
    written_ = 0;
  }
  armIdleTimerAfterTraffic();
  item_->clearWantsWrite();
  if (closing_) close();
}

}  // namespace norvane::engine
