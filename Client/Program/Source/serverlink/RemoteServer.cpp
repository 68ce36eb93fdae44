/*
 * Links the client to a remote server over a TCP socket that can be switched to TLS. The work is
 * split between two threads: RSERVER lives on the UI thread and holds the status, the queues and
 * the address, while RServerInThread does the lookup, connecting, reading and writing on one
 * connection thread shared by the servers. They talk through posted window messages, and a
 * connected socket leads to the hello, then sign-on, then the release of the held messages. The
 * connection points back to its server under an attach lock, so a server has to detach its
 * connection before it frees anything.
 */
#include "Client/Program/Source/serverlink/RemoteServer.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "Client/Program/Source/serverlink/LinkTransport.h"
#include "Client/Program/Source/serverlink/TlsClientContext.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/SharedFunctions.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowObject.h"
#include "Platform/net/NameLookup.h"
#include "Platform/net/SecureSocket.h"
#include "Platform/net/SocketErrors.h"

namespace norvane {
namespace {

constexpr const char* kServerWindowClass = "Norvane_RSERVER";
constexpr const char* kThreadWindowClass = "Norvane_RSERVER_Thread";
constexpr const char* kSocketWindowClass = "QvxCliWSock";
constexpr std::uint32_t kCategoryZero = 0x1;
constexpr std::uint32_t kMaskSocket = 0x80;
constexpr std::uint32_t kMaskCounts = 0x200;
constexpr const char* kUrlScheme = "norvane://";
// Length of kUrlScheme without its terminator; the two must be changed together.
constexpr std::size_t kUrlSchemeLength = 10;
// A port text of this length or longer is not parsed, and the default port stays in force.
constexpr std::size_t kLongPortText = 9;

// Thread window.
constexpr std::uint32_t kMsgStartConnection = 1025;
// Message numbers count per window: 1026 ends a connection on the thread window but reports a
// connect on a socket window.
constexpr std::uint32_t kMsgEndConnection = 1026;
// Socket window.
constexpr std::uint32_t kMsgLookupDone = 1025;
// socketWindowProc passes on just the range from kMsgLookupDone to kMsgSwitchToTls, so a new
// socket message needs a number between those two or a wider test there.
constexpr std::uint32_t kMsgSocketConnect = 1026;
constexpr std::uint32_t kMsgSocketEvent = 1027;
constexpr std::uint32_t kMsgBeginLookup = 1030;
constexpr std::uint32_t kMsgWriteQueue = 1031;
// The UI thread asks for TLS; the socket is the connection thread's.
constexpr std::uint32_t kMsgSwitchToTls = 1032;
// Server window.
constexpr std::uint32_t kMsgLinkStatus = 1027;
constexpr std::uint32_t kMsgRemoteReceived = 1028;
constexpr std::uint32_t kMsgTlsFinished = 1030;
constexpr std::uint32_t kMsgRemoteClose = 1032;
constexpr TimerId kSilenceTimer = 1;

constexpr std::uint32_t kStatusLookingUp = MakeStatus(0, kPhaseLookup, kStatePending);
// Stands for the host "*", which gets a window but no connection.
constexpr std::uint32_t kStatusIdleHost = MakeStatus(0, kPhaseLookup, kStateDone);
constexpr std::uint32_t kStatusConnecting = MakeStatus(0, kPhaseConnect, kStatePending);
constexpr std::uint32_t kStatusConnected = MakeStatus(0, kPhaseConnect, kStateDone);
constexpr std::uint32_t kStatusSocketUp = MakeStatus(0, kPhaseConnected, kStatePending);
constexpr std::uint32_t kSelectAll = net::kFdRead | net::kFdWrite | net::kFdClose;

RSERVER* g_remoteServers = nullptr;  // newest first (UI thread)

// The copy belongs to the caller and goes back with PrivateHeapFree. The text must not be null;
// the result is null when memory runs out.
char* copyText(const char* text) {
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(PrivateHeapAlloc(length + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text, length + 1);
  }
  return copy;
}

bool registerClass(const char* name, WindowProc proc) {
  WindowClass windowClass;
  windowClass.name = name;
  windowClass.proc = proc;
  // The one slot keeps the pointer to the object behind the window; clearing it cuts the window
  // off from the object.
  windowClass.dataSlots = 1;
  const PlatformStatus registered = RegisterClass(windowClass);
  // A class that exists already counts as success, since each connection registers the socket
  // class again.
  return registered == kPlatformOk || registered == kPlatformExists;
}

// The per-server settings key, or empty when the host cannot name one.
std::string settingsKeyOf(const char* host) {
  // A backslash in the host would be read as a further level of the key, so such a host gets no
  // settings of its own.
  if (host == nullptr || host[0] == '\0' || std::strchr(host, '\\') != nullptr) {
    return std::string();
  }
  return std::string(kServerSettingsKey) + "\\" + host;
}

// The connection thread's record.
struct ThreadRecord {
  std::mutex lock;
  bool running = false;
  HRESULT startResult = E_FAIL;
  ThreadId threadId = 0;
  std::atomic<WindowHandle> window{0};
};

ThreadRecord& threadRecord() {
  static ThreadRecord* record = new ThreadRecord;  // the thread outlives static destruction
  return *record;
}

}  // namespace

// One remote connection. Made on the UI thread; it lives while the
// RSERVER holds it or a message about it is posted to the connection
// thread, and is destroyed on that thread (or at once when the thread never
// got it). Everything but the attach state, the notification flag and the
// results for the UI thread is connection-thread data.
class RServerInThread final : private LinkWriter {
 public:
  RServerInThread(RSERVER* server, const std::string& host, std::uint16_t port,
                  net::TlsPeerCheck check)
      : server_(server), serverWindow_(0), host_(host), port_(port), check_(std::move(check)) {}

  // Takes no lock, so it has to be called before the connection is posted to its thread.
  void setServerWindow(WindowHandle window) { serverWindow_ = window; }
  void addRef() { ++references_; }
  void release() {
    if (--references_ == 0) {
      delete this;
    }
  }

  // UI thread: detaches from the server, then ends the connection.
  void stop() {
    {
      // Waits until a holder of the lock, such as onWritable, has finished with the server.
      // Whoever takes the lock later finds null.
      std::lock_guard<std::mutex> guard(attachLock_);
      server_ = nullptr;
      serverWindow_ = 0;
    }
    RServer::postEndConnection(this);
    // Gives back the server's reference. The posted end message holds its own, so the object
    // normally goes on the connection thread.
    release();
  }

  // UI thread.
  void notifySend() {
    const WindowHandle window = socketWindow_.load();
    // Many queued messages cause one post: the flag stays set until the connection thread takes
    // the message. Without a window the flag is left alone.
    if (window != 0 && !writeNotified_.exchange(true)) {
      PostLocalMessage(window, kMsgWriteQueue, 0, 0);
    }
  }
  // Posts a made-up read event with the current socket number, so that it passes the same checks
  // as a real one.
  void wake() {
    const WindowHandle window = socketWindow_.load();
    if (window != 0) {
      PostLocalMessage(window, kMsgSocketEvent, static_cast<WParam>(socketNumber_.load()),
                       net::kFdRead);
    }
  }
  void askForTls(ssl_ctx_st* context) {
    // Stored before the post, because the connection thread loads it when the message arrives.
    tlsContext_ = context;
    PostLocalMessage(socketWindow_.load(), kMsgSwitchToTls, 0, 0);
  }
  // Sign-on has ended: everything queued may go.
  void openWrites() {
    writesOpen_ = true;
    // Cleared so that notifySend posts even if an earlier notification is still marked; the
    // messages held back until now need a fresh run.
    writeNotified_ = false;
    notifySend();
  }
  bool hasSocketWindow() const { return socketWindow_.load() != 0; }
  std::uint32_t peerAddress() const { return address_.load(); }
  bool secure() const { return secure_.load(); }
  // The handshake's results, kept for the UI thread.
  void binding(const std::uint8_t** data, std::size_t* length) const {
    // The lock covers the reading of the length. The pointer handed out leads into binding_, so it
    // is good for as long as the connection lives.
    std::lock_guard<std::mutex> guard(resultLock_);
    *data = bindingLength_ > 0 ? binding_ : nullptr;
    *length = bindingLength_;
  }
  std::string tlsErrorText() const {
    std::lock_guard<std::mutex> guard(resultLock_);
    return tlsErrorText_.empty() ? std::string(net::TlsErrorText(net::QUASISOCKET()))
                                 : tlsErrorText_;
  }

  // Connection thread: 1025 and 1026 of the thread window.
  void begin();
  void disconnect();

 private:
  ~RServerInThread() override {
    TraceLog(kMaskCounts, 0, "RServerInThread::~RServerInThread()");
    if (lookup_ != 0) {
      net::CancelHostLookup(lookup_);
    }
    socket_.close();
    const WindowHandle window = socketWindow_.exchange(0);
    if (window != 0) {
      // Cleared before the window is destroyed, so that messages sent during destruction find no
      // object and take the default path.
      SetWindowData(window, 0, 0);
      DestroyWindow(window);
    }
  }

  static LResult socketWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                                  LParam lParam);
  void onSocketMessage(std::uint32_t message, WParam wParam, LParam lParam);

  // Posts a status to the server window: 0x202 (connected) becomes 0x301.
  void postStatus(std::uint32_t status);
  void fail(std::uint32_t error) { postStatus(MakeStatus(error, 0, kStateFailed)); }
  void startLookup();
  void onLookupDone(net::LookupHandle handle, std::uint32_t error);
  void connectTo(std::uint32_t address);
  void connected();
  void switchToTls();
  void onReadable(std::uint32_t error);
  void onWritable(std::uint32_t error);
  static void handshakeDone(void* argument, int code);

  static long readSocket(void* context, std::uint8_t* buffer, std::size_t size);
  static void handOver(void* context, ReceivedMessage* block);
  long write(const std::uint8_t* bytes, std::size_t size) override;
  bool holds(const std::uint8_t* message) const override;
  std::uint32_t brokenError() const override { return writeError_; }

  std::atomic<std::int32_t> references_{1};
  mutable std::mutex attachLock_;  // guards server_ and serverWindow_ against stop
  RSERVER* server_;
  WindowHandle serverWindow_;
  std::string host_;
  std::uint16_t port_;
  net::TlsPeerCheck check_;
  std::atomic<WindowHandle> socketWindow_{0};
  std::atomic<int> socketNumber_{net::kInvalidSocket};
  // All ones means that no address is known; disconnect puts this value back.
  std::atomic<std::uint32_t> address_{0xFFFFFFFFu};
  std::atomic<bool> writeNotified_{false};
  std::atomic<bool> writesOpen_{false};
  std::atomic<bool> secure_{false};
  std::atomic<ssl_ctx_st*> tlsContext_{nullptr};
  net::QUASISOCKET socket_;
  net::LookupHandle lookup_ = 0;
  net::RecvBuffer receiveBuffer_;
  net::SendBuffer sendBuffer_;
  ReadAssembly assembly_{static_cast<std::uint32_t>(wire::kEngineMessageLimit)};
  // Set once the socket is connected; until then socket events and writes are ignored.
  bool connected_ = false;
  // Set for good when the link has failed; reads and writes stop from then on.
  bool broken_ = false;
  bool refused_ = false;  // the receive queue refused a message
  // The cause behind a -1 from readSocket; onReadable puts it in place of the general reset that
  // the assembly reports.
  std::uint32_t readError_ = 0;
  // Gives brokenError a meaningful answer even when no write has recorded a code.
  std::uint32_t writeError_ = static_cast<uint32_t>(kStatusConnectionReset);
  mutable std::mutex resultLock_;
  std::uint8_t binding_[36] = {};
  std::size_t bindingLength_ = 0;
  std::string tlsErrorText_;
};

// ---------------------------------------------------------------------------
// The connection thread.

namespace {

LResult threadWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgStartConnection || message == kMsgEndConnection) {
    auto* connection = reinterpret_cast<RServerInThread*>(lParam);
    if (connection != nullptr) {
      if (message == kMsgStartConnection) {
        connection->begin();
      } else {
        connection->disconnect();
      }
      // Drops the reference that postToThread took for this message. If it was the last one, the
      // connection is destroyed here, on its own thread.
      connection->release();
    }
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void runConnectionThread(std::promise<void>* started) {
  ThreadRecord& record = threadRecord();
  SetThreadNameForDebugger("RServer");
  const ThreadId id = MessageLoop::attachCurrentThread();
  WindowHandle window = 0;
  if (registerClass(kThreadWindowClass, &threadWindowProc)) {
    window = CreateWindow(kThreadWindowClass, "", nullptr);
  }
  {
    std::lock_guard<std::mutex> guard(record.lock);
    record.startResult = window != 0 ? S_OK : E_FAIL;
    record.threadId = id;
    record.window = window;
    record.running = window != 0;
  }
  // The record is filled in before this, because start() reads it as soon as it wakes. The promise
  // lies on the stack of start(), so nothing after this line touches it.
  started->set_value();
  if (window == 0) {
    return;
  }
  try {
    Msg msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
      DispatchMessage(&msg);
    }
  } catch (...) {
    // An exception ends the thread, as any end of its loop does.
  }
  // Marks the thread as gone: the next start() makes a new one, and until then postToThread drops
  // its messages.
  std::lock_guard<std::mutex> guard(record.lock);
  record.running = false;
  record.window = 0;
}

void postToThread(std::uint32_t message, RServerInThread* connection) {
  // Taken before the post, since the thread may handle the message and release it before
  // PostMessage has even returned.
  connection->addRef();
  const WindowHandle window = threadRecord().window.load();
  if (window == 0 ||
      PostMessage(window, message, 0, reinterpret_cast<LParam>(connection)) != kPlatformOk) {
    connection->release();
  }
}

}  // namespace

HRESULT RServer::start() {
  ThreadRecord& record = threadRecord();
  {
    std::lock_guard<std::mutex> guard(record.lock);
    // A running thread is shared, so just the first server, or the first after the thread has
    // ended, pays for a start.
    if (record.running) {
      return S_OK;
    }
    record.startResult = E_FAIL;
  }
  std::promise<void> started;
  std::future<void> done = started.get_future();
  try {
    std::thread(runConnectionThread, &started).detach();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // Blocks until the thread's window exists or has failed, so that a connection posted right
  // afterwards finds its target.
  done.wait();
  std::lock_guard<std::mutex> guard(record.lock);
  return record.startResult;
}

void RServer::postStartConnection(RServerInThread* connection) {
  postToThread(kMsgStartConnection, connection);
}

void RServer::postEndConnection(RServerInThread* connection) {
  postToThread(kMsgEndConnection, connection);
}

// ---------------------------------------------------------------------------
// RServerInThread on the connection thread.

void RServerInThread::postStatus(std::uint32_t status) {
  if (status == kStatusConnected) {
    status = kStatusSocketUp;
  }
  // Held across the post, so that stop() can't take the window away between the test and the use.
  std::lock_guard<std::mutex> guard(attachLock_);
  if (serverWindow_ != 0) {
    PostLocalMessage(serverWindow_, kMsgLinkStatus, 0, static_cast<LParam>(status));
  }
}

void RServerInThread::begin() {
  if (!registerClass(kSocketWindowClass, &socketWindowProc)) {
    return;
  }
  // The object is passed along as creation data, which the window procedure stores on
  // kMsgNcCreate.
  const WindowHandle window = CreateWindow(kSocketWindowClass, "", this);
  if (window == 0) {
    return;
  }
  socketWindow_ = window;
  if (host_ == "*") {
    postStatus(kStatusIdleHost);
    return;
  }
  const std::string target = host_ == "." ? std::string("127.0.0.1") : host_;
  std::uint32_t address = 0;
  if (net::ParseIpv4(target.c_str(), &address)) {
    connectTo(address);
  } else {
    // Posted and not called, so that the lookup starts from the window's own message and passes
    // the test for a detached server.
    PostLocalMessage(window, kMsgBeginLookup, 0, 0);
  }
}

void RServerInThread::startLookup() {
  lookup_ = net::StartHostLookup(socketWindow_.load(), kMsgLookupDone, host_.c_str());
  if (lookup_ == 0) {
    // A lookup that couldn't even start has no error of its own and is reported as lack of
    // buffers.
    postStatus(MakeStatus(net::kErrorNoBuffers, kPhaseLookup, kStateFailed));
    return;
  }
  postStatus(kStatusLookingUp);
}

void RServerInThread::onLookupDone(net::LookupHandle handle, std::uint32_t error) {
  // Ignores an answer that doesn't belong to the lookup now running.
  if (handle != lookup_ || handle == 0) {
    return;
  }
  // Cleared first, so that the destructor doesn't cancel a lookup that has finished.
  lookup_ = 0;
  std::uint32_t address = 0;
  if (error == 0 && net::TakeLookupAddress(handle, &address)) {
    connectTo(address);
    return;
  }
  // A lookup can end without an error and still yield no address; that is reported as "no data",
  // so that the failed status carries a code.
  postStatus(MakeStatus(error != 0 ? error : static_cast<std::uint32_t>(net::kErrorNoData),
                        kPhaseLookup, kStateFailed));
}

void RServerInThread::connectTo(std::uint32_t address) {
  // Published before the socket is opened, because the UI thread shows it in the progress text and
  // uses it to judge whether the peer is loopback.
  address_ = address;
  const net::Socket s = net::OpenStreamSocket();
  if (s != net::kInvalidSocket) {
    socket_.setSocket(s);
    socketNumber_ = s;
  }
  // The tests run in order and stop at the first failure, whose socket error is then reported. The
  // connect event is selected before connect is called, so its outcome has a window to go to.
  if (s == net::kInvalidSocket || socket_.setNoDelay() != 0 || net::SetOobInline(s) != 0 ||
      net::BindAnyAddress(s) != 0 ||
      net::AsyncSelect(s, socketWindow_.load(), kMsgSocketConnect, net::kFdConnect) != 0) {
    postStatus(MakeStatus(static_cast<std::uint32_t>(net::LastSocketError()), kPhaseConnect,
                          kStateFailed));
    return;
  }
  // Posted ahead of connect, so that the server sees "connecting" before any result.
  postStatus(kStatusConnecting);
  if (socket_.connect(address, port_) == 0) {
    connected();
    return;
  }
  const int error = net::LastSocketError();
  // Would-block is the normal case: the outcome arrives later as kMsgSocketConnect. Any other
  // error is final.
  if (error != net::kErrorWouldBlock) {
    postStatus(MakeStatus(static_cast<std::uint32_t>(error), kPhaseConnect, kStateFailed));
  }
}

// Reached from an immediate connect or from the connect event. It moves the socket from the
// connect event to read, write and close; the status it posts is what makes the UI thread send the
// hello.
void RServerInThread::connected() {
  net::AsyncSelect(socket_.socket(), socketWindow_.load(), kMsgSocketEvent, kSelectAll);
  connected_ = true;
  postStatus(kStatusConnected);
}

void RServerInThread::switchToTls() {
  ssl_ctx_st* context = tlsContext_.load();
  // A return of 0 means the switch failed before any handshake. Otherwise handshakeDone is called
  // with this object when the handshake completes.
  if (socket_.switchToSecureMode(context, check_, false, &handshakeDone, this) == 0) {
    fail(static_cast<uint32_t>(kStatusTlsFailed));
    return;
  }
  onReadable(0);  // the forced read that starts the handshake
}

void RServerInThread::handshakeDone(void* argument, int code) {
  auto* self = static_cast<RServerInThread*>(argument);
  TraceLog(kCategoryZero, 0, "SSL_connect() succeeded.");
  {
    std::lock_guard<std::mutex> guard(self->resultLock_);
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    self->socket_.finished(&data, &length);
    // A value that doesn't fit the 36 bytes counts as none and is not cut short: 12 bytes are kept
    // as they are, 48 would leave the length at 0.
    self->bindingLength_ = length <= sizeof self->binding_ ? length : 0;
    if (self->bindingLength_ > 0) {
      std::memcpy(self->binding_, data, self->bindingLength_);
    }
  }
  // Set, like the binding above, before the message is posted, so that the UI thread finds both
  // when it handles kMsgTlsFinished.
  self->secure_ = true;
  std::lock_guard<std::mutex> guard(self->attachLock_);
  if (self->serverWindow_ != 0) {
    PostLocalMessage(self->serverWindow_, kMsgTlsFinished, 0, static_cast<LParam>(code));
  }
}

LResult RServerInThread::socketWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                                          LParam lParam) {
  if (message == kMsgNcCreate) {
    return KeepCreationObject(window, lParam);
  }
  auto* self = CreationObject<RServerInThread>(window);
  // A window without an object, before creation or during destruction, is left to the default
  // procedure.
  if (self == nullptr || message < kMsgLookupDone || message > kMsgSwitchToTls) {
    return DefWindowProc(window, message, wParam, lParam);
  }
  self->onSocketMessage(message, wParam, lParam);
  return 0;
}

void RServerInThread::onSocketMessage(std::uint32_t message, WParam wParam, LParam lParam) {
  // A detached connection's events reach nothing: its server may be gone.
  RSERVER* server;
  {
    std::lock_guard<std::mutex> guard(attachLock_);
    server = server_;
  }
  if (server == nullptr) {
    return;
  }
  switch (message) {
    case kMsgBeginLookup:
      startLookup();
      return;
    case kMsgLookupDone:
      onLookupDone(static_cast<net::LookupHandle>(wParam), net::SelectError(lParam));
      return;
    case kMsgSocketConnect:
      if (static_cast<int>(wParam) == socket_.socket() &&
          net::SelectEvent(lParam) == net::kFdConnect) {
        const std::uint32_t error = net::SelectError(lParam);
        if (error != 0) {
          postStatus(MakeStatus(error, kPhaseConnect, kStateFailed));
        } else {
          connected();
        }
      }
      return;
    case kMsgWriteQueue:
      // Cleared before writing, not after: a message queued while onWritable runs then posts a new
      // notification and isn't left waiting.
      writeNotified_ = false;
      onWritable(0);
      return;
    case kMsgSwitchToTls:
      switchToTls();
      return;
    default:
      break;
  }
  // kMsgSocketEvent; none is taken once the server has failed: a link
  // given up (silent, or past a queue's bound) reads no more.
  if (static_cast<int>(wParam) != socket_.socket() || broken_ || !connected_ ||
      StatusState(server->status()) == kStateFailed) {
    return;
  }
  const std::uint32_t error = net::SelectError(lParam);
  switch (net::SelectEvent(lParam)) {
    case net::kFdWrite:
      // TLS may need to send in order to go on reading. A read that stopped for that reason is
      // resumed as soon as the socket can be written.
      if (socket_.readWantsWrite()) {
        socket_.clearReadWantsWrite();
        onReadable(0);
      }
      onWritable(error);
      return;
    case net::kFdRead:
      // The reverse case: a write that was waiting for incoming TLS data goes on before the normal
      // read.
      if (socket_.writeWantsRead()) {
        socket_.clearWriteWantsRead();
        onWritable(0);
      }
      onReadable(error);
      return;
    case net::kFdClose: {
      // The block ends the lock before fail() is called, because postStatus takes the same mutex
      // and it is not recursive.
      std::lock_guard<std::mutex> guard(attachLock_);
      if (server_ != nullptr) {
        TraceLog(kMaskSocket, 0, "FD_CLOSE: %s", server_->address());
      }
    }
      broken_ = true;
      // A close without an error code is an orderly end by the server and gets its own status, so
      // that the failure isn't reported with code 0.
      fail(error != 0 ? error : static_cast<std::uint32_t>(kStatusClosedByServer));
      return;
    default:
      return;
  }
}

// Feeds the assembly. A positive result is a byte count, 0 means nothing more for now and -1 means
// the link has ended, with the reason in readError_.
long RServerInThread::readSocket(void* context, std::uint8_t* buffer, std::size_t size) {
  auto* self = static_cast<RServerInThread*>(context);
  if (self->refused_) {
    return -1;
  }
  const long n = self->receiveBuffer_.read(self->socket_, buffer, size);
  if (n > 0) {
    return n;
  }
  // The socket's 0 means the peer has closed, while 0 from this function means "try later", so it
  // must be turned into -1 here.
  if (n == 0) {
    self->readError_ =
        static_cast<uint32_t>(kStatusConnectionReset);  // the server closed the connection
    return -1;
  }
  const int error = net::LastSocketError();
  if (error == net::kErrorWouldBlock) {
    return 0;
  }
  self->readError_ = static_cast<std::uint32_t>(error);
  return -1;
}

// Takes over the block: it goes on to the server's queue or, when the server has detached, is
// freed here. The lock keeps the server attached during the handover.
void RServerInThread::handOver(void* context, ReceivedMessage* block) {
  auto* self = static_cast<RServerInThread*>(context);
  std::lock_guard<std::mutex> guard(self->attachLock_);
  if (self->server_ != nullptr) {
    if (!HandOverReceived(*self->server_, block)) {
      self->refused_ = true;  // the queue has broken the link: read no more
    }
  } else {
    ReceiveFree(block);
  }
}

void RServerInThread::onReadable(std::uint32_t error) {
  if (broken_) {
    return;
  }
  if (error != 0) {
    broken_ = true;
    fail(error);
    return;
  }
  // Noted before reading, because the read itself may finish the handshake and change the mode.
  const bool wasSecure = socket_.hasTls() && socket_.mode() == net::QUASISOCKET::kSecure;
  // Events are switched off while the loop reads. They come back at the end if the link is still
  // good; the failing paths return with them off.
  net::AsyncSelect(socket_.socket(), socketWindow_.load(), kMsgSocketEvent, 0);
  std::uint32_t ended = assembly_.readAvailable(&readSocket, this, &handOver, this);
  if (refused_) {
    broken_ = true;  // the receive queue has told the server
    return;
  }
  if (ended == static_cast<uint32_t>(kStatusConnectionReset) && readError_ != 0) {
    ended = readError_;
  }
  // A TLS failure before secure mode was reached is a failed handshake. Its text is saved now,
  // while the socket still knows it, for errorText on the UI thread.
  if (ended == static_cast<std::uint32_t>(net::kErrorTlsFailed) && !wasSecure) {
    std::lock_guard<std::mutex> guard(resultLock_);
    tlsErrorText_ = net::TlsErrorText(socket_);
  }
  if (ended != 0) {
    broken_ = true;
    fail(ended);
    return;
  }
  net::AsyncSelect(socket_.socket(), socketWindow_.load(), kMsgSocketEvent, kSelectAll);
}

bool RServerInThread::holds(const std::uint8_t* message) const {
  // Until writes are opened just C_HALLO may pass; a save queued before sign-on has ended, for
  // example, stays in the queue until openWrites.
  return !writesOpen_.load() && getLe16(message + wire::kNumberOffset) != wire::C_HALLO;
}

// Follows the same convention as readSocket: 0 when the socket takes nothing now, so the message
// can go on later, and -1 when the link is broken.
long RServerInThread::write(const std::uint8_t* bytes, std::size_t size) {
  const long n = sendBuffer_.write(socket_, bytes, size);
  if (n >= 0) {
    return n;
  }
  const int error = net::LastSocketError();
  if (error == net::kErrorWouldBlock) {
    return 0;
  }
  writeError_ = static_cast<std::uint32_t>(error);
  return -1;
}

void RServerInThread::onWritable(std::uint32_t error) {
  // Nothing is written before the connection is made.
  if (!connected_ || broken_) {
    return;
  }
  // Held to the end of the method, since the send queue belongs to the server. For that reason
  // failures below go through the receive queue and not through fail(), which would lock the same
  // mutex again.
  std::lock_guard<std::mutex> guard(attachLock_);
  if (server_ == nullptr) {
    return;
  }
  SendQueue& queue = server_->sendQueue();
  if (error != 0) {
    // An error event empties the queue. Each node's progress is set back to 0 before it is
    // removed, so no half-sent count stays behind.
    while (SendQueue::Node* node = queue.head()) {
      node->sent = 0;
      queue.remove(node);
    }
    return;
  }
  // Bytes left from an earlier write go first; otherwise newer messages would overtake them in the
  // stream. Would-block is no failure here, as the rest waits for the next write event.
  if (sendBuffer_.flush(socket_) < 0 && net::LastSocketError() != net::kErrorWouldBlock) {
    broken_ = true;
    server_->receiveQueue().postWake(static_cast<std::uint32_t>(net::LastSocketError()));
    return;
  }
  if (WriteSendQueue(*server_, *this) == LinkWriteResult::kBroken) {
    broken_ = true;
    return;
  }
  // Pushes out what the queue run has just left in the buffer, so that it needn't wait for another
  // event.
  if (sendBuffer_.flush(socket_) < 0 && net::LastSocketError() != net::kErrorWouldBlock) {
    broken_ = true;
    server_->receiveQueue().postWake(static_cast<std::uint32_t>(net::LastSocketError()));
  }
}

void RServerInThread::disconnect() {
  if (socket_.socket() != net::kInvalidSocket) {
    const net::Socket s = socket_.socket();
    // Events are stopped first, so that closing the socket raises no further messages for it.
    net::AsyncSelect(s, socketWindow_.load(), kMsgSocketEvent, 0);
    net::ShutdownSend(s);
    // What the server still sends is read and dropped: a blocking wait
    // is not wanted here, so only what has come already.
    char drop[1000];
    // Ends at 0 or at any error, would-block included, so it can't wait for a server that sends
    // nothing.
    while (socket_.recv(drop, sizeof drop) > 0) {
    }
    socket_.close();
    socket_.init();
  }
  // With the number gone, a late wake() carries an invalid socket.
  socketNumber_ = net::kInvalidSocket;
  address_ = 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// RSERVER on the UI thread.

std::string SplitRemoteAddress(const char* address, std::uint16_t* port) {
  // A null address is treated as an empty one and gives an empty host with the default port.
  std::string host = address != nullptr ? address : "";
  for (char& c : host) {
    if (c == ' ') {
      c = '_';
    }
  }
  *port = kDefaultRemotePort;
  // The part after the first colon is the port: "my box:1234" gives the host "my_box" and port
  // 1234.
  const std::size_t colon = host.find(':');
  if (colon != std::string::npos) {
    const std::string portText = host.substr(colon + 1);
    if (portText.size() < kLongPortText) {
      *port = static_cast<std::uint16_t>(std::atoi(portText.c_str()));
    }
    host.resize(colon);
  }
  return host;
}

HRESULT RSERVER::open(IRServer** server, const char* address, ServerCallbackNode** node,
                      ServerCallback function, void* user) {
  if (node != nullptr) {
    *node = nullptr;
  }
  *server = nullptr;
  MessageLoop::attachCurrentThread();
  for (RSERVER* found = g_remoteServers; found != nullptr; found = found->nextRemote_) {
    // Shares an open server when the address texts match without regard to case. The port is part
    // of the text, so the same host with and without a port makes two servers. Closing or failed
    // ones are passed over, which lets a retry make a new connection.
    if (strcasecmp(found->address(), address) == 0 && (found->closeFlags() & kClosing) == 0 &&
        StatusState(found->status()) != kStateFailed) {
      found->addRefTraced(nullptr, "IRServer::open");
      if (node != nullptr) {
        found->addStatusCallback(node, function, user);
      }
      *server = found;
      return S_OK;
    }
  }
  auto* created = new RSERVER(NextSerialNumber());
  HRESULT result = E_OUTOFMEMORY;
  ServerCallbackNode* added = nullptr;
  if (created != nullptr) {
    TraceLog(kMaskCounts, 0, "RSERVER created at %08lX",
             static_cast<unsigned long>(created->serverId()));
    // The connection thread has to run before connect() posts to it.
    result = RServer::start();
    if (SUCCEEDED(result)) {
      // Added ahead of connect(), so that the caller misses no status change.
      added = node != nullptr ? created->addStatusCallback(node, function, user) : nullptr;
      result = created->connect(address);
    }
  }
  TraceLog(kMaskCounts, 0, "ROpenServer retcode = %08lX, object = %08lX",
           static_cast<unsigned long>(static_cast<std::uint32_t>(result)),
           static_cast<unsigned long>(created != nullptr ? created->serverId() : 0));
  if (SUCCEEDED(result)) {
    *server = created;
    return S_OK;
  }
  if (created != nullptr) {
    // The node is taken off before the server is let go, because the caller gets null in its place
    // and hears of the failure through the direct call below.
    created->removeStatusCallback(added);
    created->releaseTraced(nullptr, "IRServer::open");
  }
  if (node != nullptr) {
    *node = nullptr;
  }
  // Called whenever a function was given, even if the caller asked for no node.
  if (function != nullptr) {
    function(user, FailedStatus(kStatusFailed));
  }
  return result;
}

RSERVER* RSERVER::firstRemote() { return g_remoteServers; }

RSERVER::RSERVER(std::uint32_t serverId) : IRServer(serverId) {
  // Puts itself at the head of the list; the destructor takes it out again. The list has no lock
  // and is kept on the UI thread.
  nextRemote_ = g_remoteServers;
  g_remoteServers = this;
}

RSERVER::~RSERVER() {
  TraceLog(kMaskCounts, 0, "RSERVER::~RSERVER()");
  addRef();  // nothing below starts closing again
  // The connection is detached first: until then the connection thread may
  // read this server (its address, its queues) under the attach lock.
  if (connection_ != nullptr) {
    connection_->stop();
    connection_ = nullptr;
  }
  PrivateHeapFree(address_);
  address_ = nullptr;
  TraceLog(
      kMaskCounts, 0, "Deleting %08lX: pServerChain = %08lX",
      static_cast<unsigned long>(serverId()),
      static_cast<unsigned long>(g_remoteServers != nullptr ? g_remoteServers->serverId() : 0));
  // Walks over the links and not the servers, so that the head and a later entry are unlinked in
  // the same way.
  for (RSERVER** link = &g_remoteServers; *link != nullptr; link = &(*link)->nextRemote_) {
    if (*link == this) {
      *link = nextRemote_;
      break;
    }
  }
  PrivateHeapFree(host_);
  host_ = nullptr;
  // The queue loses its target before the window is destroyed, so it posts no wake to a dead
  // window.
  receiveQueue().setTarget(0, 0, 0);
  DestroyServerWindow(window_);
  window_ = 0;
  TraceLog(kMaskCounts, 0, "RSERVER::~RSERVER() ends");
}

HRESULT RSERVER::connect(const char* address) {
  window_ = CreateServerWindow(this, kServerWindowClass, &RSERVER::windowProc);
  if (window_ == 0) {
    return E_OUTOFMEMORY;
  }
  // Set before the connection starts, so that the first received message already has a window to
  // wake.
  receiveQueue().setTarget(window_, kMsgRemoteReceived, 0);
  SetTimer(window_, kSilenceTimer, silenceCheckInterval());
  std::uint16_t port = kDefaultRemotePort;
  const std::string host = SplitRemoteAddress(address, &port);
  address_ = copyText(address);
  host_ = copyText(host.c_str());
  port_ = port;
  // Failing halfway frees nothing here: open() releases the server, and its destructor clears up
  // what has been made.
  if (address_ == nullptr || host_ == nullptr) {
    return E_OUTOFMEMORY;
  }
  // setHost: [Network] may name another host to connect to.
  char mapped[256] = "";
  ReadIniString("Network", host.c_str(), "", mapped, sizeof mapped, GetPrivateIniPath());
  // The mapped name decides where to connect and which host the TLS check expects, while address_
  // and host_ keep what the caller wrote.
  const std::string target = mapped[0] != '\0' ? std::string(mapped) : host;
  net::TlsPeerCheck check;
  check.host = target == "." ? std::string("127.0.0.1") : target;
  // The key is built from the caller's host and not from the mapped one; requiresSecureConnection
  // looks under the same key.
  const std::string key = settingsKeyOf(host_);
  if (!key.empty()) {
    char file[1024] = "";
    GetRegistryString(key.c_str(), kTrustedCertificateSetting, "", file, sizeof file);
    check.trustedCertificateFile = file;
  }
  connection_ = new (std::nothrow) RServerInThread(this, target, port, std::move(check));
  if (connection_ == nullptr) {
    return E_OUTOFMEMORY;
  }
  // Must come before the post, because begin() reports its first status to this window.
  connection_->setServerWindow(window_);
  RServer::postStartConnection(connection_);
  // Success means no more than that the start was requested; how it went arrives later as
  // kMsgLinkStatus.
  return S_OK;
}

void RSERVER::close() {
  if (window_ != 0) {
    // With a window the server may be inside its own message handling, so it is just marked. The
    // posted message makes sure that the window procedure runs once more and can finish the job.
    setCloseFlags(kDeleteWhenUnwound);
    PostLocalMessage(window_, kMsgRemoteClose, 0, 0);
  } else {
    releaseLife();
  }
}

void RSERVER::wake() {
  if (connection_ != nullptr) {
    connection_->wake();
  }
}

int RSERVER::securityLevel() const {
  return connection_ != nullptr && connection_->secure() ? 1 : 0;
}

void RSERVER::tlsFinished(const std::uint8_t** data, std::size_t* length) const {
  *data = nullptr;
  *length = 0;
  if (connection_ != nullptr) {
    connection_->binding(data, length);
  }
}

int RSERVER::startSecure() {
  ssl_ctx_st* context = TlsContext::get();
  // Without a context no connection is ever built: sign-on goes on plain
  // (or fails, when a secure connection is required).
  if (connection_ == nullptr || context == nullptr) {
    return 0;
  }
  connection_->askForTls(context);
  // 1 says that the switch has been asked for, not done: the result comes as kMsgTlsFinished or as
  // a failed status.
  return 1;
}

// Returns the length without the terminator, and with a null buffer does nothing but count. For
// the address "box:1234" that is 18, so the buffer needs 19 bytes.
std::size_t RSERVER::linkUrl(char* buffer) const {
  const std::size_t length = address_ != nullptr ? std::strlen(address_) : 0;
  if (length == 0) {
    if (buffer != nullptr) {
      buffer[0] = '\0';
    }
    return 0;
  }
  if (buffer != nullptr) {
    std::memcpy(buffer, kUrlScheme, kUrlSchemeLength);
    std::memcpy(buffer + kUrlSchemeLength, address_, length + 1);
  }
  return length + kUrlSchemeLength;
}

SimpleWString RSERVER::urlText() const {
  if (address_ == nullptr || address_[0] == '\0') {
    return SimpleWString();
  }
  return SimpleWString(AnsiToUtf16Text(std::string(kUrlScheme) + address_).c_str());
}

SharedText* RSERVER::progressText() {
  std::uint32_t first = 0;
  // Each phase has two strings with neighbouring numbers, the text before the address and the text
  // after it, so a new phase needs such a pair. Phases without one give the empty text.
  switch (StatusPhase(status())) {
    case kPhaseLookup:
      first = kStringLookingUp;
      break;
    case kPhaseSignOn:
      first = kStringSigningOnServer;
      break;
    case kPhaseSecure:
      first = kStringSecuringServer;
      break;
    case kPhaseConnect:
      first = kStringConnectingServer;
      break;
    default:
      return SharedText::empty();
  }
  char16_t part[256];
  std::u16string text;
  if (LoadInstalledUiStringW(first, part, 256) > 0) {
    text += part;
  }
  text += AnsiToUtf16Text(address());
  const std::uint32_t peer = connection_ != nullptr ? connection_->peerAddress() : 0xFFFFFFFFu;
  if (first == kStringConnectingServer && peer != 0xFFFFFFFFu) {
    char dotted[32];
    net::FormatIpv4(peer, dotted, sizeof dotted);
    text += AnsiToUtf16Text(std::string(" (") + dotted + ")");
  }
  if (LoadInstalledUiStringW(first + 1, part, 256) > 0) {
    text += part;
  }
  return SharedText::create(text.c_str());
}

std::uint32_t RSERVER::errorText(BSTR* out) {
  const std::uint32_t current = status();
  // A failed TLS handshake has a text of its own, kept by the connection; other errors are left to
  // the base class.
  if (connection_ != nullptr && StatusState(current) == kStateFailed &&
      StatusError(current) == static_cast<uint32_t>(kStatusTlsFailed)) {
    *out = SysAllocString(AnsiToUtf16Text(connection_->tlsErrorText()).c_str());
    return 0;
  }
  return IRServer::errorText(out);
}

void RSERVER::notifySend() {
  if (connection_ != nullptr) {
    connection_->notifySend();
  }
}

bool RSERVER::isConnected() const {
  // True from the moment the socket window exists, which is before the lookup and the connect have
  // finished.
  return connection_ != nullptr && connection_->hasSocketWindow();
}

std::uint32_t RSERVER::helloLevel() const {
  // The level sent in the hello depends on whether a TLS context can be had on this machine.
  return TlsContext::get() != nullptr ? kTrailerLevel : wire::kHelloOptionsLocal;
}

bool RSERVER::requiresSecureConnection() const {
  const std::uint32_t peer = connection_ != nullptr ? connection_->peerAddress() : 0xFFFFFFFFu;
  const bool loopback = peer != 0xFFFFFFFFu && net::IsLoopbackIpv4(peer);
  const std::string key = settingsKeyOf(host_);
  // A loopback peer may stay plain by default. An unknown address counts as remote and so requires
  // TLS; a value in the server's settings overrides either default.
  const std::uint32_t byDefault = loopback ? 0 : 1;
  return (key.empty() ? byDefault
                      : GetRegistryDword(key.c_str(), kRequireSecureSetting, byDefault)) != 0;
}

void RSERVER::openWritesWhenSignedOn() {
  // Called after each drain and after the handshake; the flag makes sure that the connection is
  // told once, and not before sign-on is complete.
  if (!writesOpened_ && connection_ != nullptr && (linkFlags() & kSignedOn) != 0) {
    writesOpened_ = true;
    connection_->openWrites();
  }
}

bool RSERVER::pumpAll() {
  bool handled = false;
  for (RSERVER* server = g_remoteServers; server != nullptr;) {
    // Both holds are needed while messages are dispatched, since a handler may close the server
    // that this loop is working on.
    server->addRef();
    server->addLife();
    Msg msg;
    while (server->window_ != 0 && PeekMessage(&msg, server->window_, 0, 0, kPeekRemove)) {
      TraceLog(kCategoryZero, 0, "RSERVER::ProcessWindowsMessages has handled a message.");
      DispatchMessage(&msg);
      handled = true;
    }
    // Read before the holds are dropped, because the server may be deleted and unlinked by the
    // lines that follow.
    RSERVER* next = server->nextRemote_;
    server->release();
    server->releaseLife();
    server = next;
  }
  return handled;
}

LResult RSERVER::windowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  if (message == kMsgNcCreate) {
    return KeepCreationObject(window, lParam);
  }
  auto* server = CreationObject<RSERVER>(window);
  if (server == nullptr) {
    return DefWindowProc(window, message, wParam, lParam);
  }
  return server->onWindowMessage(window, message, wParam, lParam);
}

LResult RSERVER::onWindowMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                                 LParam lParam) {
  addRef();
  // Counts how deep the procedure is nested: a handler can pump messages and so enter it again for
  // the same server.
  ++windowNesting_;
  addLife();
  LResult result = 0;
  switch (message) {
    case kMsgLinkStatus: {
      // The connected status is reported before C_HALLO turns it into 0x401.
      const auto linkStatus = static_cast<std::uint32_t>(lParam);
      if (linkStatus == kStatusIdleHost) {
        setStatus(linkStatus);  // the host "*": no connection, no sign-on
        break;
      }
      if (linkStatus == kStatusSocketUp) {
        setStatus(linkStatus);
      }
      // Pending and failed statuses come here as well as the connected one, so sendHello has to
      // tell them apart.
      sendHello(linkStatus);
      break;
    }
    case kMsgRemoteReceived:
      drainReceiveQueue(static_cast<std::uint32_t>(wParam));
      // The messages just drained may have completed sign-on, so the held writes are looked at
      // again.
      openWritesWhenSignedOn();
      break;
    case kMsgTlsFinished:
      // A handshake result that comes after the link has failed must not turn the failure into
      // success.
      if (StatusState(status()) != kStateFailed) {
        // Set first, because openWritesWhenSignedOn tests this flag.
        setLinkFlags(kSignedOn);
        setStatus(MakeStatus(static_cast<std::uint32_t>(lParam), kPhaseSecure, kStateDone));
        openWritesWhenSignedOn();
      }
      break;
    case kMsgRemoteClose:
      break;  // the object goes below once the procedure has unwound
    case kMsgTimer:
      if (wParam == kSilenceTimer) {
        checkSilence(GetTickCount());
      }
      break;
    default:
      result = DefWindowProc(window, message, wParam, lParam);
      break;
  }
  releaseLife();
  // The outermost run on a server marked by close() ends its life here. The window is cut off from
  // the object first, so that later messages don't reach it, and the reference taken on entry is
  // not given back in this branch.
  if (--windowNesting_ == 0 && (closeFlags() & kDeleteWhenUnwound) != 0) {
    SetWindowData(window, 0, 0);
    releaseLife();
  } else {
    release();
  }
  // The server may be gone by now, so nothing but a local is used.
  return result;
}

}  // namespace norvane
