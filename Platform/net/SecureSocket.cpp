/*
 * Carries a connection that starts in plain text and can switch to TLS on the same descriptor
 * through OpenSSL. The switch is only recorded at first; the handshake is then driven by recv,
 * each call going as far as the socket allows, until the mode becomes secure and the completion is
 * called. Failures come back as -1 with the socket layer's last error, and a failed handshake also
 * keeps the TLS details for the error text. The two buffers on top gather small reads and writes
 * and keep unsent bytes across a would-block.
 */
#include "Platform/net/SecureSocket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform/net/SocketErrors.h"

namespace norvane::net {
namespace {

long wouldBlock() {
  SetLastSocketError(kErrorWouldBlock);
  return -1;
}

long failWith(int error) {
  SetLastSocketError(error);
  return -1;
}

// A read (or the handshake) that must wait: for data, or (read-wants-write)
// for room to write. -1 with would-block, or 0 when the error is another.
long waitForSocket(int sslError, Socket socket, bool* readWantsWrite) {
  // No re-enabling is needed here: both callers have already re-enabled reading after their TLS
  // call.
  if (sslError == SSL_ERROR_WANT_READ) return wouldBlock();
  if (sslError != SSL_ERROR_WANT_WRITE) return 0;
  *readWantsWrite = true;
  ReenableWrite(socket);
  return wouldBlock();
}

}  // namespace

// Overwrites the socket and TLS handles without releasing them, so it is for an object that holds
// neither.
void QUASISOCKET::init() {
  readWantsWrite_ = false;
  writeWantsRead_ = false;
  socket_ = kInvalidSocket;
  completion_ = nullptr;
  argument_ = nullptr;
  mode_ = kPlain;
  tls_ = nullptr;
  pendingWrite_ = 0;
  context_ = nullptr;
  bindingLength_ = 0;
}

int QUASISOCKET::connect(std::uint32_t address, std::uint16_t port) {
  mode_ = kPlain;
  return ConnectSocket(socket_, address, port);
}

// Gives 1 when the request is taken and 0 when it is refused, which includes a second request
// during a switch. Nothing is sent yet, so the caller must go on calling recv. The context has to
// live until the first handshake step makes its session from it.
int QUASISOCKET::switchToSecureMode(ssl_ctx_st* context, const TlsPeerCheck& check, bool server,
                                    Completion completion, void* argument) {
  // Never a connection without a context: the switch is refused.
  if (context == nullptr || mode_ != kPlain) return 0;
  IgnoreBrokenPipes();
  context_ = context;
  check_ = check;
  server_ = server;
  completion_ = completion;
  argument_ = argument;
  mode_ = kSwitchRequested;
  return 1;
}

long QUASISOCKET::failHandshake() {
  lastTlsError_ = ERR_get_error();
  // The verify result belongs to the session and must be read before SSL_free.
  verifyResult_ = tls_ != nullptr ? SSL_get_verify_result(tls_) : X509_V_OK;
  ERR_clear_error();
  SSL_free(tls_);
  tls_ = nullptr;
  mode_ = kPlain;
  return failWith(kErrorTlsFailed);
}

long QUASISOCKET::handshake() {
  if (mode_ == kSwitchRequested) {
    ERR_clear_error();
    tls_ = SSL_new(context_);
    // BIO_NOCLOSE leaves the descriptor to this object, so SSL_free does not close it.
    BIO* bio = tls_ != nullptr ? BIO_new_socket(socket_, BIO_NOCLOSE) : nullptr;
    // A missing session also leaves bio null, so the peer check runs only on a real one. Until
    // SSL_set_bio hands the BIO over, it has to be freed separately.
    if (bio == nullptr || (!server_ && !ApplyPeerCheck(tls_, check_))) {
      BIO_free(bio);
      return failHandshake();
    }
    SSL_set_bio(tls_, bio, bio);
    // A repeated write may come from another address, as when SendBuffer moves its unsent bytes to
    // the front.
    SSL_set_mode(tls_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (server_) {
      SSL_set_accept_state(tls_);
    } else {
      SSL_set_connect_state(tls_);
    }
    mode_ = kHandshaking;
  }
  const int result = SSL_do_handshake(tls_);
  // The library reads the descriptor itself, so the read event has to be re-enabled by hand.
  ReenableRead(socket_);
  if (result > 0) {
    // Binding and mode are set before the callback, so finished() already answers inside it.
    bindingLength_ = ComputeChannelBinding(tls_, server_, binding_, sizeof binding_);
    mode_ = kSecure;
    if (completion_ != nullptr) completion_(argument_, 0);
    return 0;
  }
  if (waitForSocket(SSL_get_error(tls_, result), socket_, &readWantsWrite_) < 0) return -1;
  return failHandshake();
}

long QUASISOCKET::recv(void* buffer, std::size_t size) {
  if (mode_ == kSwitchRequested || mode_ == kHandshaking) {
    const long handshaken = handshake();
    if (handshaken < 0) return handshaken;
  }
  if (mode_ == kPlain) return SocketRecv(socket_, buffer, size);
  if (size == 0) return 0;
  const int wanted = static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF));
  const int n = SSL_read(tls_, buffer, wanted);
  ReenableRead(socket_);
  if (n > 0) return n;
  const int error = SSL_get_error(tls_, n);
  // The peer's TLS close notice is the orderly end of the stream; a connection that breaks off
  // without it ends below as aborted.
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  if (waitForSocket(error, socket_, &readWantsWrite_) < 0) return -1;
  ERR_clear_error();
  return failWith(kErrorConnectionAborted);
}

long QUASISOCKET::send(const void* data, std::size_t size) {
  if (mode_ == kPlain) return SocketSend(socket_, data, size);
  // During the switch nothing may leave in plain text, so data is turned away until recv has
  // finished the handshake.
  if (mode_ != kSecure) return wouldBlock();
  // After a would-block the caller must offer the same bytes again, at least as many as before. If
  // 100 bytes were held up and 150 are offered now, only the first 100 are written and the count
  // tells the caller to send the other 50 again.
  if (pendingWrite_ != 0) {
    // The library wants a repeated write with the same length.
    size = pendingWrite_;
    pendingWrite_ = 0;
  }
  if (size == 0) return 0;
  const int n = SSL_write(tls_, data, static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)));
  if (n > 0) return n;
  switch (SSL_get_error(tls_, n)) {
    case SSL_ERROR_WANT_READ:
      writeWantsRead_ = true;
      ReenableRead(socket_);
      pendingWrite_ = size;
      return wouldBlock();
    case SSL_ERROR_WANT_WRITE:
      ReenableWrite(socket_);
      pendingWrite_ = size;
      return wouldBlock();
    default:
      ERR_clear_error();
      return failWith(kErrorConnectionAborted);
  }
}

void QUASISOCKET::close() {
  if (socket_ != kInvalidSocket) {
    CloseSocket(socket_);
    socket_ = kInvalidSocket;
  }
  if (tls_ != nullptr) {
    SSL_free(tls_);
    tls_ = nullptr;
  }
  bindingLength_ = 0;
}

// The pointer leads into this object and holds no copy; before the handshake is done, or without a
// binding, the result is null and 0.
void QUASISOCKET::finished(const std::uint8_t** data, std::size_t* length) const {
  const bool known = tls_ != nullptr && mode_ == kSecure && bindingLength_ > 0;
  *data = known ? binding_ : nullptr;
  *length = known ? bindingLength_ : 0;
}

const char* QUASISOCKET::protocol() const { return mode_ == kSecure ? TlsVersionName(tls_) : ""; }

// The text sits in a buffer of the calling thread and lasts until its next call. A certificate
// failure is named first, ahead of any queued library error.
const char* TlsErrorText(const QUASISOCKET& socket) {
  thread_local char text[256];
  const unsigned long error = socket.lastTlsError();
  if (socket.verifyResult() != X509_V_OK) {
    std::snprintf(text, sizeof text, "%s (%s)",
                  X509_verify_cert_error_string(socket.verifyResult()), "certificate verification");
  } else if (error == 0) {
    std::snprintf(text, sizeof text, "%s", "The server offers no secure connection");
  } else {
    const char* reason = ERR_reason_error_string(error);
    const char* library = ERR_lib_error_string(error);
    char reasonText[32];
    char libraryText[32];
    if (reason == nullptr) {
      std::snprintf(reasonText, sizeof reasonText, "reason(%lu)", error & 0xFFF);
      reason = reasonText;
    }
    if (library == nullptr) {
      std::snprintf(libraryText, sizeof libraryText, "func(%lu)", (error >> 12) & 0xFFF);
      library = libraryText;
    }
    std::snprintf(text, sizeof text, "%s (%s)", reason, library);
  }
  return text;
}

long RecvBuffer::read(QUASISOCKET& socket, void* destination, std::size_t size) {
  if (position_ == end_) {
    // Reached only with the buffer empty, so reading past it directly keeps the bytes in order and
    // saves a copy.
    if (size >= kSize) return socket.recv(destination, size);
    position_ = end_ = 0;
    const long n = socket.recv(bytes_, kSize);
    if (n <= 0) return n;
    end_ = static_cast<std::size_t>(n);
  }
  // May give less than asked: with 10 bytes held and 50 wanted it returns 10 and leaves the socket
  // alone.
  const std::size_t taken = std::min(size, end_ - position_);
  std::memcpy(destination, bytes_ + position_, taken);
  position_ += taken;
  return static_cast<long>(taken);
}

long SendBuffer::write(QUASISOCKET& socket, const void* data, std::size_t size) {
  if (size == 0) return 0;
  // When this flush fails, none of the new data has been taken and the caller must offer it again.
  if (buffered() + size > kSize && flush(socket) < 0) return -1;
  // The flush above has emptied the buffer, so order is kept. The socket may take only part of the
  // data.
  if (size > kSize) return socket.send(data, size);
  // Moves the unsent bytes to the front to make room: start_ 40 and end_ 100 become 0 and 60.
  if (start_ > 0 && end_ + size > kSize) {
    std::memmove(bytes_, bytes_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  std::memcpy(bytes_ + end_, data, size);
  end_ += size;
  return static_cast<long>(size);
}

int SendBuffer::flush(QUASISOCKET& socket) {
  while (start_ < end_) {
    const long n = socket.send(bytes_ + start_, end_ - start_);
    if (n < 0) return -1;
    // Advances only past what was taken, so after a failure the next flush goes on at the first
    // unsent byte.
    start_ += static_cast<std::size_t>(n);
  }
  start_ = end_ = 0;
  return 0;
}

const char* WinsockDescription() { return ""; }
const char* WinsockSystemStatus() { return ""; }

}  // namespace norvane::net
