#pragma once
// Test doubles of the server link's tests: a conversation that records its
// replies, a server without a link whose send queue the test reads, and
// message builders.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::linktest {

using Message = std::vector<std::uint8_t>;

inline std::uint16_t numberOf(const Message& m) { return getLe16(m.data() + wire::kNumberOffset); }
// The packed wire body of a set of records (as S_BITMAP_DATA and
// S_RECORDS_ADDED carry it); empty when a record cannot be set.
inline Message PackedBody(const std::vector<std::uint32_t>& records) {
  RecordBitmap bitmap;
  for (std::uint32_t record : records) {
    int state = 1;
    if (RecordBitmap::set(&bitmap, record, &state) != kStatusOk) return {};
  }
  BitmapBodyHeader header;
  Message body(PackBitmapBody(nullptr, &header, &bitmap));
  if (PackBitmapBody(body.data(), &header, &bitmap) != 0) return {};
  return body;
}
inline std::uint32_t at14(const Message& m) {
  return getLe32(m.data() + wire::kCommandConversationOffset);
}

// Records every reply; S_FILESIZE needs its 32-bit size at 14 (a handler
// that reads a field), S_END finishes the conversation.
class RecordingConv : public IRConv {
 public:
  explicit RecordingConv(IRServer* server, bool* deleted = nullptr)
      : IRConv(server, "RECORDING"), deleted_(deleted) {}

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override {
    replies.emplace_back(message.data(), message.data() + message.size());
    if (code == wire::S_FILESIZE) {
      const std::optional<std::uint32_t> size = message.u32(14);
      if (!size) {
        failNotUnderstood();
        return;
      }
      fileSize = *size;
    } else if (code == wire::S_END) {
      setStatus(kStateDone);
    }
  }
  const char* name() const override { return "RECORDING"; }

  // Sends a header-only command and becomes pending.
  bool start(std::uint16_t code = wire::C_FILESIZE_GET) {
    if (sendEmpty(code) == 0) {
      return false;
    }
    setStatus(kStatePending);
    return true;
  }

  std::vector<Message> replies;
  std::uint32_t fileSize = 0;

 protected:
  ~RecordingConv() override {
    if (deleted_ != nullptr) {
      *deleted_ = true;
    }
  }

 private:
  bool* deleted_;
};

// A server without a link: its queue is opened by sendHello and read by
// the test; closing deletes it at once.
class QueueServer final : public IRServer {
 public:
  static QueueServer* create(bool* deleted = nullptr) {
    return new QueueServer(NextSerialNumber(), deleted);
  }

  void close() override { releaseLife(); }
  void wake() override {}
  int securityLevel() const override { return 3; }
  const char* address() const override { return "queue"; }
  std::size_t linkUrl(char* buffer) const override {
    if (buffer != nullptr) {
      buffer[0] = '\0';
    }
    return 0;
  }
  SimpleWString urlText() const override { return SimpleWString(); }
  void notifySend() override { ++notified; }
  bool isConnected() const override { return false; }

  // Takes every message queued so far.
  std::vector<Message> takeSent() {
    std::vector<Message> sent;
    while (SendQueue::Node* node = sendQueue().head()) {
      const std::uint32_t length = getLe32(node->message + wire::kTotalLengthOffset);
      sent.emplace_back(node->message, node->message + length);
      sendQueue().remove(node);
    }
    return sent;
  }
  // Connected and signed on with the level and options of the S_HALLO.
  void signOn(std::uint32_t level = 19, std::uint32_t options = 0);
  void dispatch(const Message& m) { dispatchMessage(m.data(), m.size()); }

  int notified = 0;

 private:
  QueueServer(std::uint32_t id, bool* deleted) : IRServer(id), deleted_(deleted) {}
  ~QueueServer() override {
    if (deleted_ != nullptr) {
      *deleted_ = true;
    }
  }
  bool* deleted_;
};

// A reply of that number to conversation `number`, its body the bytes.
inline Message replyTo(std::uint32_t number, std::uint16_t code, const Message& body = {}) {
  return wire::MessageWriter::reply(code, number).bytes(body.data(), body.size()).finish();
}

inline void QueueServer::signOn(std::uint32_t level, std::uint32_t options) {
  sendHello(MakeStatus(0, kPhaseConnect, kStateDone));
  dispatch(ScriptedPeer::helloReply(serverId(), "Test server", level, options));
}

// A queue server signed on at level 19, for fuzz targets; null when out of memory.
inline QueueServer* CreateSignedOnServer() {
  QueueServer* server = QueueServer::create();
  if (server != nullptr) {
    server->signOn();
  }
  return server;
}

// Sends a reply as the engine does: in chunks when it is longer than the
// engine writes into a ring at once.
inline void ReplyAsEngine(ScriptedPeer& peer, const Message& reply) {
  if (reply.size() <= wire::kEngineMessageLimit) {
    peer.reply(reply);
    return;
  }
  std::uint32_t chunked = 0;
  while (auto chunk = wire::nextReplyChunk(reply, &chunked)) {
    peer.reply(*chunk);
  }
}

// Pumps the UI thread's messages and tasks until `done`; gives up after
// a generous number of rounds (of at least a millisecond each) so that a
// fault fails the test, not the run.
inline bool PumpUntil(const std::function<bool()>& done, int rounds = 20000) {
  for (int round = 0; round < rounds; ++round) {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
      DispatchMessage(&msg);
    }
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The messages of a fuzz input from `pos` on, each a 16-bit length and
// that many bytes: given the conversation's number at 10 (when long
// enough), dispatched on the server, then `after` runs and the sent
// messages are dropped.
inline void DispatchFuzzRecords(QueueServer* server, IRConv* conversation, const std::uint8_t* data,
                                std::size_t size, std::size_t pos,
                                const std::function<void()>& after = {}) {
  while (pos + 2 <= size) {
    const std::size_t length = data[pos] | (std::size_t{data[pos + 1]} << 8);
    pos += 2;
    if (length > size - pos) {
      break;
    }
    Message message(data + pos, data + pos + length);
    pos += length;
    if (message.size() >= 14) {
      putLe32(message.data() + 10, conversation->convId());
    }
    server->dispatch(message);
    if (after) {
      after();
    }
    server->takeSent();
  }
}

}  // namespace norvane::linktest
