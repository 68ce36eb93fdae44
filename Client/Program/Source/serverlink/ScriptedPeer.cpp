/*
 * Plays the far end of a server link inside the process, with a real connection thread between the
 * two sides. Queued commands leave through writeQueue and write into the peer's take, which
 * records them, joins chunks and runs the script on that same thread. Replies go the other way as
 * tasks posted to the connection thread, which hands them to the server's receive path. The peer's
 * lock guards its records, flags and server pointer, and is let go before a script runs or a task
 * is posted.
 */
#include "Client/Program/Source/serverlink/ScriptedPeer.h"

#include <cstring>
#include <future>
#include <string_view>

#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/SoftAssert.h"

namespace norvane {
namespace {

constexpr const char* kWindowClass = "NorvaneScriptedServer";

bool isChunk(std::uint16_t number) {
  return number == wire::C_CHUNK_1 || number == wire::C_CHUNK_N || number == wire::C_CHUNK_CANCEL;
}

}  // namespace

ScriptedPeer::ScriptedPeer(Script script) : script_(std::move(script)) {}

void ScriptedPeer::setScript(Script script) {
  std::lock_guard<std::mutex> guard(lock_);
  script_ = std::move(script);
}

std::vector<ScriptedPeer::Message> ScriptedPeer::written() const {
  std::lock_guard<std::mutex> guard(lock_);
  return written_;
}

std::vector<ScriptedPeer::Message> ScriptedPeer::commands() const {
  std::lock_guard<std::mutex> guard(lock_);
  return commands_;
}

std::vector<std::uint16_t> ScriptedPeer::commandNumbers() const {
  std::vector<std::uint16_t> numbers;
  for (const Message& command : commands()) {
    numbers.push_back(getLe16(command.data() + wire::kNumberOffset));
  }
  return numbers;
}

bool ScriptedPeer::serverDeleted() const {
  std::lock_guard<std::mutex> guard(lock_);
  return serverDeleted_;
}

void ScriptedPeer::attach(ScriptedServer* server) {
  std::lock_guard<std::mutex> guard(lock_);
  server_ = server;
  // Attaching null, as the server's destructor does, is what marks the server deleted; attaching
  // another one clears the mark.
  serverDeleted_ = server == nullptr;
}

long ScriptedPeer::take(const std::uint8_t* bytes, std::size_t size) {
  Message whole;
  Script script;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Broken is tested before full, so a link that is both returns -1 and not 0. Neither case
    // records the message.
    if (broken_) {
      return -1;
    }
    if (full_) {
      return 0;
    }
    written_.emplace_back(bytes, bytes + size);
    const std::uint16_t number = size >= wire::kHeadSize ? getLe16(bytes + wire::kNumberOffset) : 0;
    if (!isChunk(number)) {
      whole = written_.back();
    } else if (chunks_.accept(bytes, size, &whole) != wire::ChunkResult::kComplete) {
      whole.clear();
    }
    if (!whole.empty()) {
      commands_.push_back(whole);
      script = script_;
    }
  }
  // The script runs on a copy outside the lock because it usually calls reply, which takes the
  // same non-recursive mutex and would otherwise deadlock.
  if (script) {
    script(*this, whole);
  }
  return static_cast<long>(size);
}

void ScriptedPeer::reply(const Message& message) {
  ScriptedServer* server;
  {
    std::lock_guard<std::mutex> guard(lock_);
    server = server_;
  }
  if (server == nullptr) {
    return;
  }
  // The message is captured by value, since the caller's may be gone when the task runs.
  server->onConnectionThread([server, message] {
    if (ReceivedMessage* block = ReceiveCopy(message.data(), message.size())) {
      HandOverReceived(*server, block);
    }
  });
}

void ScriptedPeer::setFull(bool full) {
  ScriptedServer* server;
  {
    std::lock_guard<std::mutex> guard(lock_);
    full_ = full;
    server = server_;
  }
  // Clearing the flag writes nothing by itself; the notice makes the connection thread try the
  // send queue again.
  if (!full && server != nullptr) {
    server->notifySend();
  }
}

void ScriptedPeer::breakWrites() {
  std::lock_guard<std::mutex> guard(lock_);
  broken_ = true;
}

void ScriptedPeer::breakLink(std::uint32_t error) {
  ScriptedServer* server;
  {
    std::lock_guard<std::mutex> guard(lock_);
    server = server_;
  }
  if (server != nullptr) {
    server->onConnectionThread([server, error] { server->receiveQueue().postWake(error); });
  }
}

ScriptedPeer::Message ScriptedPeer::helloReply(std::uint32_t serverId, const char* banner,
                                               std::uint32_t level, std::uint32_t options,
                                               std::size_t length) {
  Message m = wire::BuildHelloReply({serverId, banner, level, options});
  // The length field is rewritten to match the new size, so a length of 20 gives a 20-byte message
  // that also says 20. A non-zero length must at least cover that four-byte field.
  if (length != 0) {
    m.resize(length);
    putLe32(m.data() + wire::kTotalLengthOffset, static_cast<std::uint32_t>(length));
  }
  return m;
}

ScriptedPeer::Script ScriptedPeer::signOn(std::uint32_t level, std::uint32_t options) {
  return [level, options](ScriptedPeer& peer, const Message& command) {
    if (wire::messageNumber(command) == wire::C_HALLO) {
      // The reply carries the hello number parsed from the command. Other commands get no answer
      // from this script.
      peer.reply(helloReply(wire::ParseHelloCommand(command.data(), command.size()).helloNumber,
                            "Scripted peer", level, options));
    }
  };
}

ScriptedServer* ScriptedServer::create(ScriptedPeer* peer, const char* address) {
  auto* server = new ScriptedServer(peer, NextSerialNumber(), address);
  if (server != nullptr) {
    peer->attach(server);
  }
  return server;
}

ScriptedServer::ScriptedServer(ScriptedPeer* peer, std::uint32_t serverId, const char* address)
    : IRServer(serverId), peer_(peer) {
  // At most 63 characters are copied into the zero-filled 64-byte array, so a longer address is
  // cut but still terminated.
  std::strncpy(address_, address != nullptr ? address : "", sizeof(address_) - 1);
}

ScriptedServer::~ScriptedServer() {
  // The thread is stopped first because its tasks use this object. The receive queue then loses
  // its target before the window is destroyed, and detaching makes later replies return early.
  stopThread();
  receiveQueue().setTarget(0, 0, 0);
  DestroyServerWindow(window_);
  window_ = 0;
  peer_->attach(nullptr);
}

Status ScriptedServer::open() {
  // This must run on the UI thread: the id kept here is where close posts its work.
  mainThread_ = MessageLoop::attachCurrentThread();
  window_ = CreateServerWindow(this, kWindowClass);
  if (window_ == 0) {
    sendHello(MakeStatus(kStatusConnectionRefused, kPhaseConnect, kStateFailed));
    return kStatusNoServer;
  }
  std::promise<ThreadId> started;
  std::future<ThreadId> id = started.get_future();
  platform::ThreadOptions options;
  options.name = "ScriptedLink";
  const platform::SystemError error = thread_.start(
      [&started] {
        started.set_value(MessageLoop::attachCurrentThread());
        Msg msg;
        while (GetMessage(&msg, 0, 0, 0) > 0) {
          DispatchMessage(&msg);
        }
      },
      options);
  if (error != 0) {
    sendHello(MakeStatus(kStatusConnectionRefused, kPhaseConnect, kStateFailed));
    return kStatusNoServer;
  }
  // Waits until the new thread has attached its message loop. The id must be stored before
  // sendHello reports the link up, because onConnectionThread drops tasks while it is 0.
  linkThread_ = id.get();
  sendHello(MakeStatus(0, kPhaseConnect, kStateDone));
  return kStatusOk;
}

void ScriptedServer::stopThread() {
  // Swapping in 0 makes a second call do nothing and turns away tasks offered from now on.
  const ThreadId thread = linkThread_.exchange(0);
  // A thread that no longer takes tasks is not waited for: it would never
  // be told to end.
  if (thread != 0 && MessageLoop::postTask(thread, [] { PostQuitMessage(0); }) == kPlatformOk) {
    thread_.wait(UINT32_MAX);
  }
}

std::size_t ScriptedServer::linkUrl(char* buffer) const {
  if (buffer != nullptr) {
    buffer[0] = '\0';
  }
  return 0;
}

void ScriptedServer::onConnectionThread(std::function<void()> task) {
  const ThreadId thread = linkThread_.load();
  if (thread != 0) {
    // A link thread that has just ended runs no more tasks: its link is
    // gone with it, so the task has nothing left to do.
    (void)MessageLoop::postTask(thread, std::move(task));
  }
}

void ScriptedServer::notifySend() {
  onConnectionThread([this] { writeQueue(); });
}

// The server passes itself in two roles: as the owner of the queue and as the LinkWriter whose
// write receives the bytes.
void ScriptedServer::writeQueue() { WriteSendQueue(*this, *this); }

long ScriptedServer::write(const std::uint8_t* bytes, std::size_t size) {
  return peer_->take(bytes, size);
}

void ScriptedServer::close() {
  // The link closes on the UI thread, whichever thread asks.
  const PlatformStatus posted = MessageLoop::postTask(mainThread_, [this] { releaseLife(); });
  NORVANE_ASSERT(posted == kPlatformOk, return );
}

}  // namespace norvane
