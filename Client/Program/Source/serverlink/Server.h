#pragma once
// The client's end of one connection to a server: the base of the local
// link to the engine and of the remote link. It owns the send and receive
// queues, routes every received message to itself (hello, goodbye,
// keep-alive, link failures) or to the conversation it names, answers
// messages for forgotten conversations with one cancel, keeps the status
// word of the connection and decides when the connection closes.
//
// UI thread, except what a connection thread does through the queues,
// findConversation and the reference count (which is atomic for that).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/ImageTileQueue.h"
#include "Client/Program/Source/serverlink/LinkQueues.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/text/WideString.h"
#include "Platform/com/Bstr.h"

namespace norvane {

// Connection phases (byte 1 of the status word).
inline constexpr std::uint32_t kPhaseLookup = 1;
inline constexpr std::uint32_t kPhaseConnect = 2;
inline constexpr std::uint32_t kPhaseConnected = 3;
inline constexpr std::uint32_t kPhaseSignOn = 4;
inline constexpr std::uint32_t kPhaseSecure = 5;

inline constexpr std::uint32_t kClientVersion = 4276;
// From this S_HALLO level on, requests may carry their 20-byte trailer.
inline constexpr std::uint32_t kTrailerLevel = 19;
// S_HALLO options.
inline constexpr std::uint32_t kOptionTls = 0x1;
inline constexpr std::uint32_t kOptionKeepAlive = 0x10;
// The keep-alive answer, a header-only message without a name.
inline constexpr std::uint16_t kKeepAliveAnswer = 109;

using ServerCallback = void (*)(void* user, std::uint32_t status);

struct ServerCallbackNode {
  ServerCallbackNode* next;
  ServerCallback function;
  void* user;
};

class IRServer {
 public:
  static constexpr int kRingSize = 64;
  // Close flags.
  static constexpr std::uint32_t kCloseWhenDrained = 0x1;
  static constexpr std::uint32_t kClosing = 0x2;
  static constexpr std::uint32_t kDeleteWhenUnwound = 0x4;
  // Link flags.
  static constexpr std::uint32_t kSignedOn = 0x1;
  static constexpr std::uint32_t kGoodbyeSent = 0x2;

  explicit IRServer(std::uint32_t serverId);

  // The server for an address, its count raised, with the status
  // callback added (node and function optional; the function is called
  // at once with the current status). An empty address is the local
  // engine (LocalServer.h); any other is a remote server (RemoteServer.h),
  // reused while it has not failed or started closing. On failure *server
  // is null and the function has been called with 0xF20003.
  [[nodiscard]] static HRESULT open(IRServer** server, const char* address,
                                    ServerCallbackNode** node, ServerCallback function, void* user);
  // The local engine's server: the one that is open (also when it has
  // failed) unless it has started closing, else a new one, connected
  // and signing on.
  [[nodiscard]] static HRESULT openLServer(IRServer** server, ServerCallbackNode** node,
                                           ServerCallback function, void* user);
  IRServer(const IRServer&) = delete;
  IRServer& operator=(const IRServer&) = delete;

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  virtual const char* name() const;
  virtual void close() = 0;
  virtual void wake() = 0;
  virtual int securityLevel() const = 0;
  // The TLS finished message of the connection; none in the base.
  virtual void tlsFinished(const std::uint8_t** data, std::size_t* length) const;
  // Switches the connection to TLS; 0 (not done) in the base.
  virtual int startSecure();
  virtual const char* address() const = 0;
  // The link's name ("norvane://" and the address, or empty); with a null
  // buffer only its length.
  virtual std::size_t linkUrl(char* buffer) const = 0;
  // The same as wide text.
  virtual SimpleWString urlText() const = 0;
  // The server text from S_HALLO with its line ends as CR LF (below).
  virtual std::size_t serverText(char* buffer) const;
  // Tells the connection thread that the send queue has data; called
  // with the send queue's lock held, so it only posts.
  virtual void notifySend() = 0;
  virtual bool isConnected() const = 0;
  // What a progress display shows for the connection; the shared empty
  // text in the base. The caller releases it.
  virtual SharedText* progressText();
  // The text of a failed status (a new BSTR in *out) and its help
  // context: a socket error's own text, else the automation error text
  // of the status. Not failed: null and 0.
  virtual std::uint32_t errorText(BSTR* out);
  // The protocol level C_HALLO offers: 19 when the client can do TLS.
  virtual std::uint32_t helloLevel() const;
  // True when sign-on must not end without TLS: an S_HALLO that offers
  // none (or a switch that cannot start) then fails the server with
  // 11200 before any request goes out. False in the base.
  virtual bool requiresSecureConnection() const;

  // References. The traced forms write a line at mask 0x200 while the
  // count is below 10; release from 1 to 0 starts closing.
  void addRefTraced(const IRConv* conversation, const char* traceName);
  void releaseTraced(const IRConv* conversation, const char* traceName);
  void addRef();
  void release();
  std::int32_t refCount() const { return refCount_.load(); }
  void addLife();
  void releaseLife();

  // The conversation list (under the lock).
  void addConversation(IRConv* conversation);
  void removeConversation(IRConv* conversation);
  // The conversation with that number, its count raised, or null. Any thread.
  IRConv* findConversation(ConversationNumber number);
  // The same for a conversation that takes replies on the link thread;
  // null (and no count touched) for any other.
  IRConv* findLinkThreadConversation(ConversationNumber number);
  std::recursive_mutex& lock() { return lock_; }

  // Status: ignored once frozen; tells every status callback; a failure
  // fails every open conversation.
  void setStatus(std::uint32_t status);
  std::uint32_t status() const { return status_.load(); }
  bool frozen() const { return frozen_; }
  void failWithReason(std::uint32_t state, std::uint32_t code);
  ServerCallbackNode* addStatusCallback(ServerCallbackNode** node, ServerCallback function,
                                        void* user);
  void removeStatusCallback(ServerCallbackNode* node);
  static void unlinkAndRelease(IRServer* server, ServerCallbackNode* node, const char* traceName);
  void failConversations(std::uint32_t status);
  void wakeRequest();
  // The link broke (the receive queue's break listener, on the thread that
  // saw it): the onLinkBroken of every conversation that takes replies on
  // the link thread, before the UI thread hears.
  void tellLinkBroken(std::uint32_t error);
  // True once the link broke or the server failed. Any thread.
  bool linkBroken() const {
    return receiveQueue_.brokenError() != 0 || StatusState(status_.load()) == kStateFailed;
  }

  // Sending. queueMessage zeroes the fields at 0 and 10 and, when a
  // trailer is given and the level is 19 or higher, appends it (flag
  // 0x02, length + 20); 1 when queued, 0 when not (the block stays the
  // caller's). queueGlobal queues a copy of a ready message without
  // trailer.
  int queueMessage(std::uint8_t* message, QueuePosition position, const std::uint8_t* trailer);
  int queueGlobal(const std::vector<std::uint8_t>& message, QueuePosition position);
  // Called by the link with its progress: connected (0x202 local, 0x301
  // remote) sends C_HALLO at the head of the queue, opens the queue for
  // writing and sets 0x401; any other status is set unchanged.
  void sendHello(std::uint32_t status);
  void sendGoodbye();
  // 1 when a C_CONV_CANCEL was queued for a number not in the ring.
  int cancelUnknown(ConversationNumber number);

  // The silence deadline (UI thread). While the server has agreed to
  // keep-alives, sign-on runs or a conversation awaits an answer
  // (IRConv::awaitsReply), a server that sends nothing for the limit has
  // lost its link: checkSilence fails it with 1305, which fails every
  // conversation on it. The links call checkSilence from a timer of their
  // window every silenceCheckInterval. The limit is process-wide, 60 s
  // unless set.
  static void setSilenceLimit(std::uint32_t milliseconds);
  static std::uint32_t silenceLimit();
  static std::uint32_t silenceCheckInterval();
  void checkSilence(std::uint32_t now);

  // Receiving (UI thread).
  void dispatchMessage(const std::uint8_t* message, std::size_t size);
  // The number of messages dispatched.
  std::size_t drainReceiveQueue(std::uint32_t error);

  // The pacing of picture tile requests (ImageTileQueue.h), shared by
  // every image conversation on the server.
  int requestImageTile(std::int32_t conversation, std::int16_t tile, std::uint32_t extra) {
    return imageTiles_.requestImageTile(conversation, tile, extra);
  }
  int sendTileRequest(std::int32_t conversation, std::int16_t tile, std::uint32_t extra) {
    return imageTiles_.sendTileRequest(conversation, tile, extra);
  }
  void onImageTileReceived(std::int32_t conversation, std::int16_t tile) {
    imageTiles_.onImageTileReceived(conversation, tile);
  }
  void forgetImageTileRequests(std::int32_t conversation) {
    imageTiles_.forgetImageTileRequests(conversation);
  }
  void flushImageTileSendQueue() { imageTiles_.flushImageTileSendQueue(); }
  ImageTileQueue& imageTiles() { return imageTiles_; }

  SendQueue& sendQueue() { return sendQueue_; }
  ReceiveQueue& receiveQueue() { return receiveQueue_; }
  std::uint32_t serverId() const { return serverId_; }
  std::uint32_t level() const { return level_; }
  std::uint32_t options() const { return options_; }
  std::uint32_t linkFlags() const { return linkFlags_; }
  std::uint32_t closeFlags() const { return closeFlags_.load(); }
  bool closesWhenDrained() const { return (closeFlags_.load() & kCloseWhenDrained) != 0; }
  // close(), at most once per object: the drained send queue and the
  // start of closing may both ask for it.
  void closeOnce();
  const char* storedServerText() const { return serverText_; }

  // The process-wide list of server objects, newest first.
  static IRServer* firstServer();
  IRServer* nextServer() const { return nextServer_; }
  static std::mutex& serverListLock();

 protected:
  virtual ~IRServer();
  void setCloseFlags(std::uint32_t bits) { closeFlags_.fetch_or(bits); }
  void setLinkFlags(std::uint32_t bits) { linkFlags_ |= bits; }

 private:
  void startClosing();
  IRConv* find(ConversationNumber number, bool linkThreadOnly);
  void onServerMessage(std::uint16_t code, const wire::MessageReader& message);
  void onHello(const wire::MessageReader& message);
  void onGoodbye(std::uint32_t reason);
  void dispatchToConversation(IRConv* conversation, std::uint16_t code,
                              const wire::MessageReader& message);
  void dispatchUnknown(ConversationNumber number, std::uint16_t code,
                       const wire::MessageReader& message);
  void traceReceived(ConversationNumber number, std::uint16_t code,
                     const wire::MessageReader& message);
  bool inRing(ConversationNumber number) const;
  bool anyAwaitsReply();
  void traceCount(const IRConv* conversation, const char* traceName, const char* direction,
                  std::int32_t count);

  ConversationNumber recent_[kRingSize] = {};
  int ringPosition_ = 0;
  std::atomic<std::int32_t> refCount_{1};
  std::atomic<std::uint32_t> closeFlags_{0};
  std::atomic<bool> closeCalled_{false};
  std::uint32_t wakeLatch_ = 0;
  std::uint32_t wakeSwitch_ = 0;
  std::atomic<std::int32_t> lifeCount_{1};
  std::recursive_mutex lock_;
  std::uint32_t serverId_;
  std::atomic<std::uint32_t> status_{0};
  bool frozen_ = false;
  std::uint32_t level_ = 0;
  std::uint32_t options_ = 0;
  std::uint32_t linkFlags_ = 0;
  // The tick since which the server has been silent while watched.
  std::uint32_t silentSince_ = 0;
  char* serverText_ = nullptr;
  SendQueue sendQueue_;
  ReceiveQueue receiveQueue_;
  ServerCallbackNode* statusCallbacks_ = nullptr;
  IRConv* conversations_ = nullptr;
  IRServer* nextServer_ = nullptr;
  ImageTileQueue imageTiles_{this};
};

// The server text with its line ends rewritten as CR LF: a run of CR and LF
// counts as as many line ends as the larger of its two counts; line ends
// before the first other character and at the end are dropped. With a
// buffer (room for the result and a NUL) it is written there; returns its
// length either way.
std::size_t NormaliseServerText(const char* text, char* buffer);

}  // namespace norvane
