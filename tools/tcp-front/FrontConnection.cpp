/*
 * Relays one client's traffic between a socket and an engine link, driven by a window's message
 * loop on the calling thread. Commands go from fromClient through onCommand into toEngineBytes_
 * and on to the engine; replies go from fromEngine through onReply into toClient_ and out through
 * flushToClient. Neither side has to accept everything at once: what is left stays buffered until
 * the next socket or link message. The S_HALLO reply is rebuilt on the way, and it fixes the point
 * in toClient_ where plain bytes end and TLS begins.
 */
#include "tools/tcp-front/FrontConnection.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Client/Program/Source/serverlink/LinkTransport.h"
#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/LinkLayout.h"
#include "Engine/service/shared/MemoryCommunication.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/com/Com.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowObject.h"
#include "Platform/net/SecureSocket.h"
#include "Platform/net/SocketErrors.h"

namespace norvane::front {
namespace {

constexpr const char* kWindowClass = "TcpFrontConnection";
// Posted to the window for the socket's events, with the event in lParam.
constexpr std::uint32_t kMsgSocket = 1027;
constexpr TimerId kKeepAliveTimer = 1;
// The number of the client's message that onCommand keeps from the engine.
constexpr std::uint16_t kKeepAliveAnswer = 109;
constexpr std::uint32_t kOptionTls = 0x1;
constexpr std::uint32_t kOptionKeepAlive = 0x10;
constexpr std::uint32_t kTlsLevel = 19;

class Connection {
 public:
  Connection(int socket, int number, const FrontOptions& options)
      : number_(number), options_(options) {
    socket_.setSocket(socket);
  }

  // The window has to exist before the link and the socket, since both report to it. If the window
  // or the link fails, the loop is skipped but the same cleanup runs.
  void run() {
    MessageLoop::attachCurrentThread();
    CoInitialize(nullptr);
    WindowClass windowClass;
    windowClass.name = kWindowClass;
    windowClass.proc = &windowProc;
    // The one slot holds the Connection pointer that windowProc looks up.
    windowClass.dataSlots = 1;
    RegisterClassOnce(windowClass);
    window_ = CreateWindow(kWindowClass, "", this);
    engine_ = std::make_unique<link::MemoryCommunication>();
    std::uint32_t counter = 0;
    const HRESULT started = window_ != 0 ? probe::StartClientLink(*engine_, &counter) : E_FAIL;
    if (FAILED(started)) {
      PrintLine("connection %d: the engine cannot be reached (0x%08X)", number_,
                static_cast<unsigned>(started));
    } else {
      engine_->setWindow(window_);
      net::AsyncSelect(socket_.socket(), window_, kMsgSocket,
                       net::kFdRead | net::kFdWrite | net::kFdClose);
      Msg msg;
      // Handlers only set ended_, so the connection is taken down here and not underneath a
      // callback that still uses it.
      while (!ended_ && GetMessage(&msg, 0, 0, 0) > 0) {
        DispatchMessage(&msg);
      }
    }
    PrintLine("connection %d: closed", number_);
    engine_.reset();
    socket_.close();
    if (window_ != 0) {
      // Clears the pointer first, so that messages sent during destruction go to DefWindowProc and
      // not to this object.
      SetWindowData(window_, 0, 0);
      DestroyWindow(window_);
    }
    CoUninitialize();
  }

 private:
  static LResult windowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
    if (message == kMsgNcCreate) return KeepCreationObject(window, lParam);
    auto* self = CreationObject<Connection>(window);
    if (self == nullptr) return DefWindowProc(window, message, wParam, lParam);
    if (message == kMsgSocket) {
      self->onSocket(net::SelectEvent(lParam));
    } else if (message == link::kMsgClearToRead || message == link::kMsgClearToSend) {
      // Either link message serves both directions; a direction with nothing to do returns
      // quickly.
      self->fromEngine();
      self->toEngine();
    } else if (message == kMsgTimer && wParam == kKeepAliveTimer) {
      self->sendKeepAlive();
    } else {
      return DefWindowProc(window, message, wParam, lParam);
    }
    return 0;
  }

  void end() { ended_ = true; }

  void onSocket(std::uint32_t event) {
    if (event == net::kFdClose) {
      end();
      return;
    }
    // A TLS read can stall until the socket is writable, so a write event may have to resume the
    // read. The mark is cleared first so that the new read can set it again.
    if (event == net::kFdRead || socket_.readWantsWrite()) {
      socket_.clearReadWantsWrite();
      fromClient();
    }
    flushToClient();
  }

  // The socket's bytes, as whole messages.
  void fromClient() {
    const std::uint32_t error = assembly_.readAvailable(&readSocket, this, &takeCommand, this);
    if (error != 0) end();
  }

  // Returns the byte count, 0 when nothing is there for now, or -1 when the stream is over. A recv
  // of 0, the peer's orderly close, therefore becomes -1, not 0.
  static long readSocket(void* context, std::uint8_t* buffer, std::size_t size) {
    auto* self = static_cast<Connection*>(context);
    // The mode is taken before recv because recv can move the handshake on. In between before the
    // call and plain after it means that the handshake failed.
    const bool handshaking = self->socket_.mode() != net::QUASISOCKET::kPlain &&
                             self->socket_.mode() != net::QUASISOCKET::kSecure;
    const long n = self->socket_.recv(buffer, size);
    if (handshaking && self->socket_.mode() == net::QUASISOCKET::kPlain) {
      PrintLine("connection %d: TLS failed: %s", self->number_, net::TlsErrorText(self->socket_));
    }
    if (n > 0) return n;
    if (n < 0 && net::LastSocketError() == net::kErrorWouldBlock) return 0;
    return -1;
  }

  // The block is this function's to free; onCommand has copied what it needs by then.
  static void takeCommand(void* context, ReceivedMessage* block) {
    auto* self = static_cast<Connection*>(context);
    self->onCommand(block->bytes(), block->size);
    ReceiveFree(block);
  }

  void onCommand(const std::uint8_t* message, std::size_t size) {
    const std::uint16_t code = getLe16(message + wire::kNumberOffset);
    if (code == kKeepAliveAnswer) {
      PrintLine("connection %d: keep-alive answered", number_);
      return;
    }
    if (code == wire::C_HALLO) {
      // onReply decides on the TLS offer from this level, so it has to be noted before the command
      // reaches the engine.
      clientLevel_ = wire::ParseHelloCommand(message, size).options;
      PrintLine("connection %d: C_HALLO level %u", number_, static_cast<unsigned>(clientLevel_));
    }
    // Queued behind bytes the engine has not yet taken, which keeps the commands in order.
    toEngineBytes_.append(reinterpret_cast<const char*>(message), size);
    toEngine();
  }

  void toEngine() {
    while (!toEngineBytes_.empty()) {
      const int n = engine_->write(toEngineBytes_.data(), static_cast<int>(toEngineBytes_.size()));
      if (n < 0) {
        end();
        return;
      }
      if (n == 0) return;  // the ring is full: 1124 comes when it has room
      // A write may be partial: if 60 of 100 bytes are taken, the other 40 move to the front and
      // are tried at once.
      toEngineBytes_.erase(0, static_cast<std::size_t>(n));
    }
  }

  // The engine's bytes, passed on message by message.
  void fromEngine() {
    char buffer[4096];
    for (;;) {
      const int n = engine_->read(buffer, sizeof buffer);
      if (n < 0) {
        end();
        return;
      }
      if (n == 0) break;
      fromEngineBytes_.append(buffer, static_cast<std::size_t>(n));
    }
    while (fromEngineBytes_.size() >= wire::kReplyHeaderSize) {
      const auto* head = reinterpret_cast<const std::uint8_t*>(fromEngineBytes_.data());
      const std::uint32_t length = getLe32(head + wire::kTotalLengthOffset);
      // A length below the header size could be 0, which would take nothing from the buffer and
      // loop forever. The upper limit stops a bad length from making the buffer grow while it
      // waits.
      if (length < wire::kReplyHeaderSize || length > wire::kEngineMessageLimit) {
        end();
        return;
      }
      // With 700 bytes buffered and a length of 500, one reply is passed on and 200 bytes stay as
      // the start of the next.
      if (fromEngineBytes_.size() < length) break;
      std::string message = fromEngineBytes_.substr(0, length);
      fromEngineBytes_.erase(0, length);
      onReply(&message);
    }
    flushToClient();
  }

  // Replies other than S_HALLO, and an S_HALLO that does not parse, pass unchanged.
  void onReply(std::string* message) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message->data());
    const std::vector<std::uint8_t> reply(bytes, bytes + message->size());
    std::optional<wire::HelloReply> hello;
    if (wire::messageNumber(reply) == wire::S_HALLO) hello = wire::ParseHelloReply(reply);
    if (!hello) {
      toClient_.append(*message);
      return;
    }
    // S_HALLO goes out before any TLS, to whoever connected.
    hello->banner = wire::PlainLinkBanner(hello->banner);
    const bool offerTls = options_.tls != nullptr && clientLevel_ >= kTlsLevel;
    if (offerTls) hello->options |= kOptionTls;
    if (options_.keepAliveMs != 0) hello->options |= kOptionKeepAlive;
    const std::uint16_t clientId = wire::parseHead(bytes, reply.size())->clientId;
    const std::vector<std::uint8_t> rewritten = wire::BuildHelloReply(*hello, clientId);
    toClient_.append(reinterpret_cast<const char*>(rewritten.data()), rewritten.size());
    // S_HALLO goes out plain; the switch follows right after it.
    switchPending_ = offerTls;
    // Counts everything queued, not just this reply: 40 bytes still waiting plus a 120-byte
    // S_HALLO give 160 to send before the switch.
    plainBytes_ = toClient_.size();
    startKeepAlives();
  }

  // Sends in three phases: plain bytes up to the mark, nothing during the handshake, then the rest
  // over TLS. onSocket calls this after each read, which restarts sending once the handshake is
  // through.
  void flushToClient() {
    for (;;) {
      if (switchPending_ && plainBytes_ == 0) {
        // plainBytes_ stays 0 from here on, so a flag left set would start the switch again at the
        // next flush.
        switchPending_ = false;
        socket_.switchToSecureMode(options_.tls, {}, true, &handshakeDone, this);
        fromClient();  // the client's hello may be there already
        return;
      }
      const net::QUASISOCKET::Mode mode = socket_.mode();
      if (toClient_.empty() || mode == net::QUASISOCKET::kSwitchRequested ||
          mode == net::QUASISOCKET::kHandshaking) {
        return;
      }
      // Until the switch only the bytes up to S_HALLO's end go, plain.
      const std::size_t size = switchPending_ ? plainBytes_ : toClient_.size();
      const long n = socket_.send(toClient_.data(), size);
      if (n < 0) {
        // A full socket is no error: the bytes stay in toClient_ until the next write event.
        if (net::LastSocketError() != net::kErrorWouldBlock) end();
        return;
      }
      toClient_.erase(0, static_cast<std::size_t>(n));
      // The mark moves with the erased bytes: after 100 of 160 are sent, the next send is limited
      // to 60.
      if (switchPending_) plainBytes_ -= static_cast<std::size_t>(n);
    }
  }

  static void handshakeDone(void* argument, int) {
    auto* self = static_cast<Connection*>(argument);
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    self->socket_.finished(&data, &length);
    PrintLine("connection %d: TLS %s binding %s", self->number_, self->socket_.protocol(),
              net::ChannelBindingText(data, length).c_str());
  }

  void startKeepAlives() {
    if (options_.keepAliveMs != 0) SetTimer(window_, kKeepAliveTimer, options_.keepAliveMs);
  }

  // Goes through toClient_, so it cannot land inside a half-sent reply, and it waits while a
  // handshake runs.
  void sendKeepAlive() {
    std::vector<std::uint8_t> message = wire::MessageWriter::reply(wire::S_KEEPALIVE, 0).finish();
    toClient_.append(message.begin(), message.end());
    flushToClient();
  }

  int number_;
  FrontOptions options_;
  WindowHandle window_ = 0;
  net::QUASISOCKET socket_;
  std::unique_ptr<link::MemoryCommunication> engine_;
  // Joins socket reads into whole commands, with the client message limit as its bound.
  ReadAssembly assembly_{static_cast<std::uint32_t>(wire::kClientMessageLimit)};
  std::string toEngineBytes_;
  // May end in an incomplete reply, which waits here for its remaining bytes.
  std::string fromEngineBytes_;
  std::string toClient_;
  std::uint32_t clientLevel_ = 0;
  bool switchPending_ = false;
  // Has a meaning only while switchPending_ is set.
  std::size_t plainBytes_ = 0;
  bool ended_ = false;
};

}  // namespace

// Blocks until the connection has ended, so the object can live on this thread's stack.
void ServeConnection(int socket, int number, const FrontOptions& options) {
  Connection connection(socket, number, options);
  connection.run();
}

// One lock for all threads covers the text and its newline, so lines do not mix. The flush lets a
// reader on a pipe see each line at once.
void PrintLine(const char* format, ...) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace norvane::front
