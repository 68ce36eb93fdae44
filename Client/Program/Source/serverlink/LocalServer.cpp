#include "Client/Program/Source/serverlink/LocalServer.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <new>

#include "Client/Program/Source/serverlink/LinkTransport.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/service/shared/LinkInbox.h"
#include "Engine/service/shared/LinkLayout.h"
#include "Engine/service/shared/MemoryCommunication.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Platform/com/Com.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/SoftAssert.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowObject.h"
#include "Platform/core/WindowTable.h"

namespace norvane {

namespace {

constexpr const char* kServerWindowClass = "QvxCliMem";
constexpr const char* kThreadWindowClass = "Norvane_LSERVER_Thread";
constexpr std::uint32_t kCategoryZero = 0x1;
constexpr std::uint32_t kMaskServer = 0x10;
constexpr std::uint32_t kMaskCounts = 0x200;
// The engine and the client both run the link with either class context.
constexpr DWORD kEngineClassContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// The process-wide list of local servers, newest first (UI thread).
LSERVER* g_localServers = nullptr;
// Whether the main frame window exists; null until the frame installs it.
MainFrameQuery g_mainFrameQuery = nullptr;
std::int32_t g_linkMessageNesting = 0;

HRESULT hresultOfSystem(platform::SystemError error) {
  return error == 0 ? E_FAIL : static_cast<HRESULT>(link::hresultFromSystemError(error));
}

const char* stepText(probe::LinkStartStep step) {
  switch (step) {
    case probe::LinkStartStep::kClientMutex:
      return "initClient";
    case probe::LinkStartStep::kActivation:
      return "CoCreateInstance";
    case probe::LinkStartStep::kInvoke:
      return "Invoke";
    case probe::LinkStartStep::kSharedMemory:
      return "initClient2";
  }
  return "";
}

// A UI string as a new BSTR; null when there is none.
BSTR uiStringBstr(std::uint32_t id) {
  char16_t text[512];
  if (LoadInstalledUiStringW(id, text, 512) <= 0) {
    return nullptr;
  }
  return SysAllocString(text);
}

}  // namespace

// The connection of one LSERVER: its thread, that thread's window and the
// shared memory. Created on the UI thread; after start it lives on its
// thread, which deletes it once stop has asked it to end.
class LServerInThread final : private LinkWriter {
 public:
  explicit LServerInThread(LSERVER* server)
      : receiveQueue_(&server->receiveQueue()),
        sendQueue_(&server->sendQueue()),
        server_(server),
        observer_(server->writeObserver_) {}

  // Starts the thread and waits until the connection attempt has ended;
  // the attempt's result.
  HRESULT start(platform::Thread& thread) {
    std::future<void> ended = started_.get_future();
    platform::ThreadOptions options;
    options.name = "LServer";
    const platform::SystemError error = thread.start([this] { run(); }, options);
    if (error != 0) {
      return hresultOfSystem(error);
    }
    ended.wait();
    return connectResult_;
  }

  // Detaches from the server and ends the thread, which then deletes the
  // object; without a thread window the object goes at once.
  void stop() {
    receiveQueue_.store(nullptr);
    sendQueue_.store(nullptr);
    server_.store(nullptr);
    if (window_ != 0) {
      // The thread made its window, so it has a queue until it ends.
      const PlatformStatus posted = MessageLoop::postTask(threadId_, [] { PostQuitMessage(0); });
      NORVANE_ASSERT(posted == kPlatformOk, return );
    } else {
      delete this;
    }
  }

  // UI thread (after the send queue's lock): tells the thread once.
  void notifySend() {
    if (window_ != 0 && !sendNotified_.exchange(true)) {
      PostLocalMessage(window_, link::kMsgClearToSend, 0, 0);
    }
  }

  pid_t enginePid() const { return enginePid_.load(); }
  // False when the thread ended before it had a window.
  bool hasWindow() const { return window_ != 0; }

 private:
  ~LServerInThread() override {
    TraceLog(kMaskCounts, 0, "LServerInThread::~LServerInThread()");
    link_.reset();
    if (window_ != 0) {
      SetWindowData(window_, 0, 0);
      DestroyWindow(window_);
    }
  }

  void run() {
    threadId_ = MessageLoop::attachCurrentThread();
    CoInitialize(nullptr);
    WindowClass windowClass;
    windowClass.name = kThreadWindowClass;
    windowClass.proc = &threadWindowProc;
    windowClass.dataSlots = 1;
    const PlatformStatus registered = RegisterClass(windowClass);
    window_ = registered == kPlatformOk || registered == kPlatformExists
                  ? CreateWindow(kThreadWindowClass, "", this)
                  : 0;
    if (window_ == 0) {
      connectResult_ = E_FAIL;
      started_.set_value();
      CoUninitialize();
      return;  // the starter stops the connection, which then deletes it
    }
    try {
      connectResult_ = connectToServer();
    } catch (...) {
      connectResult_ = E_FAIL;  // the starter must hear of the attempt's end whatever happens
    }
    started_.set_value();
    Msg msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    delete this;
    CoUninitialize();
  }

  HRESULT connectToServer() {
    link_.reset(new (std::nothrow) link::MemoryCommunication());
    if (!link_) {
      return E_OUTOFMEMORY;
    }
    std::uint32_t counter = 0;
    probe::LinkStartStep step = probe::LinkStartStep::kClientMutex;
    const HRESULT result = probe::StartClientLink(*link_, &counter, kEngineClassContext, &step);
    if (FAILED(result)) {
      TraceLog(kCategoryZero, 0, "LServerInThread::connectToServer - %s failed: code = %08lX",
               stepText(step), static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
      return result;
    }
    WindowInfo info;
    if (WindowTable::find(link_->peerWindow(), &info)) {
      enginePid_ = info.pid;
    }
    // What the thread's own spin finds goes to the handlers at once, as
    // 1124 and 1125 would after their post and dispatch.
    link_->setOwnWakeHandler([this](bool readable, bool writable) {
      if (writable) onWritable();
      if (readable) onReadable();
    });
    link_->setWindow(window_);
    return S_OK;
  }

  static LResult threadWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                                  LParam lParam) {
    if (message == kMsgNcCreate) return KeepCreationObject(window, lParam);
    auto* self = CreationObject<LServerInThread>(window);
    if (self != nullptr && message == link::kMsgClearToSend) {
      self->onWritable();
      return 0;
    }
    if (self != nullptr && message == link::kMsgClearToRead) {
      self->onReadable();
      return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }

  void onWritable() {
    sendNotified_ = false;
    LSERVER* server = server_.load();
    if (server != nullptr && link_ && !broken_ && !writesEnded_) {
      if (WriteSendQueue(*server, *this) == LinkWriteResult::kBroken) {
        if (engineClosedFirst_) {
          // What the engine wrote before it closed (a goodbye giving its
          // reason) is still read; the read that finds the ring closed and
          // drained tells the break.
          writesEnded_ = true;
          onReadable();
        } else {
          broken_ = true;
        }
      }
    }
  }

  void onReadable() {
    LSERVER* server = server_.load();
    if (server == nullptr || !link_ || broken_) {
      return;
    }
    const std::uint32_t error = assembly_.readAvailable(&readLink, this, &handOver, server);
    if (error != 0) {
      broken_ = true;
      server->receiveQueue().postWake(error);
    }
  }

  // The ring is drained whole at each read (LinkInbox), so an engine that
  // filled it is let go on once for all the room.
  static long readLink(void* context, std::uint8_t* buffer, std::size_t size) {
    auto* self = static_cast<LServerInThread*>(context);
    const long taken = self->inbox_.read(*self->link_, buffer, size);
    // An answer came: the next ones (of requests sent together) follow it
    // within the thread's spin window, which learns how soon they come.
    if (taken > 0) MessageLoop::setReplyDue(false);
    return taken;
  }

  static void handOver(void* context, ReceivedMessage* block) {
    HandOverReceived(*static_cast<LSERVER*>(context), block);
  }

  long write(const std::uint8_t* bytes, std::size_t size) override {
    const int taken = link_->write(bytes, static_cast<int>(size));
    // A request went out: its answer is due, and the thread's waits spin
    // for it before they sleep until some answer has come.
    if (taken > 0) MessageLoop::setReplyDue(true);
    if (taken < 0) engineClosedFirst_ = link_->isClosed();
    if (taken > 0 && static_cast<std::size_t>(taken) == size && observer_) {
      observer_(bytes - (writtenOfMessage_), writtenOfMessage_ + size);
    }
    // The observer sees whole messages: remember what of this one has
    // gone when it went in parts.
    if (taken > 0) {
      writtenOfMessage_ = static_cast<std::size_t>(taken) == size ? 0 : writtenOfMessage_ + taken;
    }
    return taken;
  }
  // A write refused because the engine closed its side tells nothing yet.
  std::uint32_t brokenError() const override {
    return engineClosedFirst_ ? 0 : LinkWriter::brokenError();
  }

  std::atomic<ReceiveQueue*> receiveQueue_;
  std::atomic<SendQueue*> sendQueue_;
  std::atomic<LSERVER*> server_;
  std::promise<void> started_;
  ThreadId threadId_ = 0;
  WindowHandle window_ = 0;
  HRESULT connectResult_ = E_FAIL;
  std::unique_ptr<link::MemoryCommunication> link_;
  ReadAssembly assembly_{static_cast<std::uint32_t>(wire::kEngineMessageLimit)};
  std::atomic<bool> sendNotified_{false};
  bool broken_ = false;
  bool engineClosedFirst_ = false;  // the last refused write found the ring closed
  bool writesEnded_ = false;        // nothing more is written; reading goes on
  std::atomic<pid_t> enginePid_{0};
  std::function<void(const std::uint8_t*, std::size_t)> observer_;
  std::size_t writtenOfMessage_ = 0;
  link::LinkInbox inbox_;
};

HRESULT IRServer::openLServer(IRServer** server, ServerCallbackNode** node, ServerCallback function,
                              void* user) {
  if (node != nullptr) {
    *node = nullptr;
  }
  LSERVER* first = LSERVER::firstLocal();
  if (first != nullptr && (first->closeFlags() & kClosing) == 0) {
    first->addRefTraced(nullptr, "IRServer::openLServer");
    if (node != nullptr) {
      first->addStatusCallback(node, function, user);
    }
    *server = first;
    return S_OK;
  }
  *server = nullptr;
  LSERVER* created = LSERVER::create();
  if (created == nullptr) {
    if (function != nullptr) {
      function(user, FailedStatus(kStatusFailed));
    }
    return E_OUTOFMEMORY;
  }
  ServerCallbackNode* added =
      node != nullptr ? created->addStatusCallback(node, function, user) : nullptr;
  const HRESULT result = created->open();
  if (SUCCEEDED(result)) {
    *server = created;
    return S_OK;
  }
  created->removeStatusCallback(added);
  if (node != nullptr) {
    *node = nullptr;
  }
  created->releaseTraced(nullptr, "IRServer::openLServer");
  if (function != nullptr) {
    function(user, FailedStatus(kStatusFailed));
  }
  return result;
}

LSERVER* LSERVER::create() { return new LSERVER(NextSerialNumber()); }

LSERVER* LSERVER::firstLocal() { return g_localServers; }

bool LSERVER::anyReferenced() {
  for (const LSERVER* server = g_localServers; server != nullptr; server = server->nextLocal_) {
    if ((server->closeFlags() & kClosing) == 0) {
      return true;
    }
  }
  return false;
}

LSERVER::LSERVER(std::uint32_t serverId) : IRServer(serverId) {
  nextLocal_ = g_localServers;
  g_localServers = this;
}

LSERVER::~LSERVER() {
  TraceLog(kMaskServer, 0, "LSERVER::~LSERVER()");
  addRef();  // nothing below starts closing again
  for (LSERVER** link = &g_localServers; *link != nullptr; link = &(*link)->nextLocal_) {
    if (*link == this) {
      *link = nextLocal_;
      break;
    }
  }
  stopConnection();
  receiveQueue().setTarget(0, 0, 0);
  DestroyServerWindow(window_);
  window_ = 0;
  TraceLog(kMaskServer, 0, "LSERVER::~LSERVER() ends");
}

void LSERVER::stopConnection() {
  if (connection_ != nullptr) {
    connection_->stop();
    connection_ = nullptr;
  }
  if (thread_.started()) {
    thread_.wait(UINT32_MAX);
  }
}

HRESULT LSERVER::open() {
  MessageLoop::attachCurrentThread();
  window_ = CreateServerWindow(this, kServerWindowClass, &LSERVER::windowProc);
  if (window_ == 0) {
    return E_OUTOFMEMORY;
  }
  const std::uint32_t cannotConnect =
      MakeStatus(kStatusConnectionRefused, kPhaseConnect, kStateFailed);
  auto* connection = new (std::nothrow) LServerInThread(this);
  if (connection == nullptr) {
    sendHello(cannotConnect);
    return E_OUTOFMEMORY;
  }
  const HRESULT result = connection->start(thread_);
  if (FAILED(result)) {
    if (!connection->hasWindow() && thread_.started()) {
      thread_.wait(UINT32_MAX);  // the thread has ended; the object is ours to delete
    }
    connection->stop();
    if (thread_.started()) {
      thread_.wait(UINT32_MAX);
    }
    sendHello(cannotConnect);
    return result;
  }
  connection_ = connection;
  sendHello(MakeStatus(0, kPhaseConnect, kStateDone));
  return S_OK;
}

void LSERVER::close() {
  if (connection_ != nullptr && window_ != 0) {
    PostLocalMessage(window_, kMsgServerClose, 0, 0);
  } else {
    closeNow();
  }
}

void InstallMainFrameQuery(MainFrameQuery query) { g_mainFrameQuery = query; }

std::int32_t LinkMessageNesting() { return g_linkMessageNesting; }

void LSERVER::closeNow() {
  if (window_ == 0) {
    releaseLife();
    return;
  }
  // The window procedure deletes the object once it has unwound from
  // every message it is handling.
  setCloseFlags(kDeleteWhenUnwound);
  (void)PostMessage(window_, kMsgNull, 0, 0);
  // Inside the procedure a wait could never end: the unwinding frees the
  // object. With the frame there, its loop dispatches the message above.
  if (windowNesting_ > 0 || (g_mainFrameQuery != nullptr && g_mainFrameQuery())) {
    return;
  }
  waitFlags_ |= kWaitClosing;
  Msg msg;
  bool quit = false;
  int quitCode = 0;
  while ((waitFlags_ & kWaitClosing) != 0) {
    const int got = GetMessage(&msg, 0, 0, 0);
    if (got > 0) {
      (void)TranslateMessage(&msg);
      (void)DispatchMessage(&msg);
      continue;
    }
    if (got == 0 && !quit) {
      // Kept for the outer loop; the server window's own messages are
      // still handled here without waiting.
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      while ((waitFlags_ & kWaitClosing) != 0 && PeekMessage(&msg, window_, 0, 0, kPeekRemove)) {
        (void)DispatchMessage(&msg);
      }
    }
    break;
  }
  if (quit) {
    PostQuitMessage(quitCode);
  }
  if ((waitFlags_ & kWaitClosing) != 0) {
    // The loop ended before the procedure could run: the destructor takes
    // the window with it.
    waitFlags_ &= ~kWaitClosing;
    SetWindowData(window_, 0, 0);
  }
  releaseLife();
}

void LSERVER::wake() { PostLocalMessage(window_, link::kMsgClearToRead, 0, 0); }

std::size_t LSERVER::linkUrl(char* buffer) const {
  if (buffer != nullptr) {
    buffer[0] = '\0';
  }
  return 0;
}

SharedText* LSERVER::progressText() {
  std::uint32_t id = 0;
  switch (StatusPhase(status())) {
    case kPhaseConnect:
      id = kStringConnectingEngine;
      break;
    case kPhaseConnected:
    case kPhaseSignOn:
      id = kStringSigningOnEngine;
      break;
    default:
      return SharedText::empty();
  }
  char16_t text[256];
  if (LoadInstalledUiStringW(id, text, 256) <= 0) {
    return SharedText::empty();
  }
  return SharedText::create(text);
}

std::uint32_t LSERVER::errorText(BSTR* out) {
  const std::uint32_t current = status();
  if (StatusState(current) == kStateFailed) {
    const std::uint32_t error = StatusError(current);
    const std::uint32_t id =
        error == static_cast<uint32_t>(kStatusConnectionReset)     ? kStringEngineStopped
        : error == static_cast<uint32_t>(kStatusConnectionRefused) ? kStringEngineUnreachable
                                                                   : 0;
    if (id != 0) {
      if (BSTR text = uiStringBstr(id)) {
        *out = text;
        return 0;
      }
    }
  }
  return IRServer::errorText(out);
}

void LSERVER::notifySend() {
  if (connection_ != nullptr) {
    connection_->notifySend();
  }
}

pid_t LSERVER::enginePid() const { return connection_ != nullptr ? connection_->enginePid() : 0; }

void LSERVER::setWriteObserver(std::function<void(const std::uint8_t*, std::size_t)> observer) {
  writeObserver_ = std::move(observer);
}

bool LSERVER::pumpLinks() {
  bool handled = false;
  for (LSERVER* server = g_localServers; server != nullptr;) {
    server->addRef();
    server->addLife();
    if (server->connection_ != nullptr) {
      handled = server->drainReceiveQueue(0) > 0 || handled;
    }
    LSERVER* next = server->nextLocal_;
    server->release();
    server->releaseLife();
    server = next;
  }
  return handled;
}

bool LSERVER::finishClosing(std::uint32_t timeoutMs) {
  const std::uint64_t deadline = MonotonicMilliseconds() + timeoutMs;
  Msg msg;
  while (g_localServers != nullptr && !anyReferenced()) {
    if (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
      if (msg.message == kMsgQuit) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      (void)TranslateMessage(&msg);
      (void)DispatchMessage(&msg);
      continue;
    }
    const std::uint64_t now = MonotonicMilliseconds();
    if (now >= deadline) {
      break;
    }
    MessageLoop::waitForMessages(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline - now, 50)), false);
  }
  return g_localServers == nullptr;
}

LResult LSERVER::windowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  if (message == kMsgNcCreate) return KeepCreationObject(window, lParam);
  auto* server = CreationObject<LSERVER>(window);
  if (server == nullptr) {
    return DefWindowProc(window, message, wParam, lParam);
  }
  return server->onWindowMessage(window, message, wParam, lParam);
}

LResult LSERVER::onWindowMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                                 LParam lParam) {
  addRef();
  ++windowNesting_;
  ++g_linkMessageNesting;
  LResult result = 0;
  addLife();
  if (message == kMsgServerReceived) {
    if (connection_ != nullptr) {
      drainReceiveQueue(static_cast<std::uint32_t>(wParam));
    }
  } else if (message == kMsgServerClose) {
    closeNow();
  } else {
    result = DefWindowProc(window, message, wParam, lParam);
  }
  releaseLife();
  --g_linkMessageNesting;
  if (--windowNesting_ == 0 && (closeFlags() & kDeleteWhenUnwound) != 0) {
    SetWindowData(window, 0, 0);
    if ((waitFlags_ & kWaitClosing) != 0) {
      waitFlags_ &= ~kWaitClosing;
    } else {
      releaseLife();
    }
  } else {
    release();
  }
  return result;
}

}  // namespace norvane
