#pragma once
// QUASISOCKET: a socket that starts as plain TCP and can switch to TLS in
// the middle of the byte stream, with one receive and one send that behave
// alike in either mode (a count, 0 at the end of the stream for recv, or
// -1 with the error in LastSocketError(); kErrorWouldBlock means: repeat on
// the next notification). The handshake is driven by recv: every read or
// write notification after the switch calls it, and the two want-flags tell
// the caller that a write notification must resume a read or the other way
// round. Nothing is written while the handshake has not finished.
//
// RecvBuffer and SendBuffer are the read and write buffers of a link over
// such a socket.
//
// REQUIRES: one thread uses a socket and its buffers.

#include <cstddef>
#include <cstdint>

#include "Platform/net/AsyncSocket.h"
#include "Platform/net/TlsContexts.h"

namespace norvane::net {

class QUASISOCKET {
 public:
  enum Mode : std::uint32_t { kPlain = 0, kSecure = 1, kSwitchRequested = 2, kHandshaking = 3 };
  // Called once with (argument, 0) when the handshake has succeeded.
  using Completion = void (*)(void* argument, int code);

  QUASISOCKET() { init(); }
  ~QUASISOCKET() { close(); }
  QUASISOCKET(const QUASISOCKET&) = delete;
  QUASISOCKET& operator=(const QUASISOCKET&) = delete;

  // The closed state (frees nothing: call close first when open).
  void init();
  void setSocket(Socket socket) { socket_ = socket; }
  int setNoDelay() { return SetNoDelay(socket_); }
  // Back to plain mode, then ConnectSocket.
  int connect(std::uint32_t address, std::uint16_t port);

  // Asks for TLS from the next recv on: as the client of the peer check,
  // or (server true) as the server. 1, or 0 without a context, when
  // nothing changes.
  int switchToSecureMode(ssl_ctx_st* context, const TlsPeerCheck& check, bool server,
                         Completion completion, void* argument);

  long recv(void* buffer, std::size_t size);
  long send(const void* data, std::size_t size);
  void close();

  bool hasTls() const { return tls_ != nullptr; }
  // The channel binding of the established connection (TlsContexts.h),
  // kept from the end of the handshake; none before and in plain mode.
  void finished(const std::uint8_t** data, std::size_t* length) const;
  // The negotiated protocol ("TLSv1.3"), or "".
  const char* protocol() const;

  Socket socket() const { return socket_; }
  Mode mode() const { return mode_; }
  bool readWantsWrite() const { return readWantsWrite_; }
  bool writeWantsRead() const { return writeWantsRead_; }
  void clearReadWantsWrite() { readWantsWrite_ = false; }
  void clearWriteWantsRead() { writeWantsRead_ = false; }
  // The library's error of a failed handshake, and the certificate
  // check's result (0 when it passed or did not run).
  unsigned long lastTlsError() const { return lastTlsError_; }
  long verifyResult() const { return verifyResult_; }

 private:
  long handshake();
  long failHandshake();

  bool readWantsWrite_ = false;
  bool writeWantsRead_ = false;
  Socket socket_ = kInvalidSocket;
  unsigned long lastTlsError_ = 0;
  long verifyResult_ = 0;
  Completion completion_ = nullptr;
  void* argument_ = nullptr;
  Mode mode_ = kPlain;
  ssl_st* tls_ = nullptr;
  std::size_t pendingWrite_ = 0;
  ssl_ctx_st* context_ = nullptr;
  TlsPeerCheck check_;
  bool server_ = false;
  std::uint8_t binding_[36] = {};
  std::size_t bindingLength_ = 0;
};

// "%s (%s)": the reason and the library of the socket's last TLS error (or
// the certificate check's text), "reason(%lu)" and "func(%lu)" when the
// library has no text; a text of its own when no TLS error is recorded.
// The text lives in the calling thread's buffer until its next call.
const char* TlsErrorText(const QUASISOCKET& socket);

class RecvBuffer {
 public:
  static constexpr std::size_t kSize = 8000;
  // A count, 0 or -1 (as QUASISOCKET::recv). An empty buffer gives a
  // request of kSize or more straight to the socket; else it is refilled
  // with one recv of up to kSize bytes first.
  long read(QUASISOCKET& socket, void* destination, std::size_t size);
  std::size_t available() const { return end_ - position_; }

 private:
  std::uint8_t bytes_[kSize];
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

class SendBuffer {
 public:
  static constexpr std::size_t kSize = 4000;
  // size, 0 for size 0, or -1: flushes first when the bytes would not
  // fit; more than kSize bytes go straight to the socket (its result).
  long write(QUASISOCKET& socket, const void* data, std::size_t size);
  // 0, or -1 at the first send that fails (the rest stays buffered).
  int flush(QUASISOCKET& socket);
  std::size_t buffered() const { return end_ - start_; }

 private:
  std::uint8_t bytes_[kSize];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// The texts of the system-information display that no code here fills.
const char* WinsockDescription();
const char* WinsockSystemStatus();

}  // namespace norvane::net
