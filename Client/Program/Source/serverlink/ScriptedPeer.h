#pragma once
// An in-process peer for tests of the server link: a server object whose
// connection thread is a real thread with its own message loop, writing
// into a peer that records every message, puts chunked commands back
// together with the shared assembler and answers each whole command
// through a script. Replies travel as on every link: read by the
// connection thread, queued, posted to the server window and dispatched on
// the UI thread, which must pump its messages.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Client/Program/Source/serverlink/LinkTransport.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Thread.h"

namespace norvane {

class ScriptedServer;

class ScriptedPeer {
 public:
  using Message = std::vector<std::uint8_t>;
  // Called on the connection thread for every whole command.
  using Script = std::function<void(ScriptedPeer& peer, const Message& command)>;

  explicit ScriptedPeer(Script script = {});
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  void setScript(Script script);
  // Every message as it left the link (chunks as chunks), and the whole
  // commands they carried.
  std::vector<Message> written() const;
  std::vector<Message> commands() const;
  // The numbers of the whole commands, in order.
  std::vector<std::uint16_t> commandNumbers() const;

  // A reply from the server, read by the connection thread as from the
  // link. Any thread.
  void reply(const Message& message);
  // While full the link takes nothing; clearing it lets the writing go on.
  void setFull(bool full);
  // From now on every write fails as on a broken link.
  void breakWrites();
  // The link breaks with that error: the UI thread learns it through
  // the server window.
  void breakLink(std::uint32_t error);

  // An S_HALLO for the server: banner, level and options, cut to
  // `length` bytes when it is non-zero.
  static Message helloReply(std::uint32_t serverId, const char* banner, std::uint32_t level,
                            std::uint32_t options, std::size_t length = 0);
  // A script that answers C_HALLO with that S_HALLO.
  static Script signOn(std::uint32_t level = 19, std::uint32_t options = 0);

  bool serverDeleted() const;

 private:
  friend class ScriptedServer;

  long take(const std::uint8_t* bytes, std::size_t size);
  void attach(ScriptedServer* server);

  mutable std::mutex lock_;
  Script script_;
  std::vector<Message> written_;
  std::vector<Message> commands_;
  wire::CommandChunkAssembler chunks_{nullptr};
  bool full_ = false;
  bool broken_ = false;
  bool serverDeleted_ = false;
  ScriptedServer* server_ = nullptr;
};

class ScriptedServer final : public IRServer, private LinkWriter {
 public:
  // A server with an id from NextSerialNumber on the peer; null when out
  // of memory. UI thread.
  static ScriptedServer* create(ScriptedPeer* peer, const char* address = "");

  // Creates the server window, starts the connection thread and reports
  // the link up (sendHello 0x202, which queues C_HALLO). 0 or 245.
  [[nodiscard]] Status open();

  const char* name() const override { return "SCRIPTED"; }
  void close() override;
  void wake() override {}
  int securityLevel() const override { return securityLevel_; }
  void tlsFinished(const std::uint8_t** data, std::size_t* length) const override {
    *data = channelBinding_.data();
    *length = channelBinding_.size();
  }
  const char* address() const override { return address_; }
  std::size_t linkUrl(char* buffer) const override;
  SimpleWString urlText() const override { return SimpleWString(); }
  void notifySend() override;
  bool isConnected() const override { return window_ != 0; }

  // Posts a task to the connection thread.
  void onConnectionThread(std::function<void()> task);

  // The link as a remote one: its security level (3, the local engine's,
  // until set) and its channel-binding bytes (none until set).
  void setSecurityLevel(int level) { securityLevel_ = level; }
  void setChannelBinding(std::vector<std::uint8_t> bytes) { channelBinding_ = std::move(bytes); }

 private:
  ScriptedServer(ScriptedPeer* peer, std::uint32_t serverId, const char* address);
  ~ScriptedServer() override;

  long write(const std::uint8_t* bytes, std::size_t size) override;
  void writeQueue();
  void stopThread();

  ScriptedPeer* peer_;
  char address_[64] = {};
  int securityLevel_ = 3;
  std::vector<std::uint8_t> channelBinding_;
  WindowHandle window_ = 0;
  ThreadId mainThread_ = 0;
  std::atomic<ThreadId> linkThread_{0};
  platform::Thread thread_;
};

}  // namespace norvane
