#pragma once
// Helpers of the remote link's tests: a scripted TCP peer on loopback, a
// loop that runs until a condition holds (every change the tests wait for
// comes as a message, so the loop waits in GetMessage and no test depends
// on time), a status recorder, and the trust settings of a test authority.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/RemoteServer.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::remotetest {

using Message = std::vector<std::uint8_t>;

// The peer's end of one accepted connection, blocking.
struct PeerSide {
  int fd = -1;

  // The next whole message, or empty at the end of the stream.
  Message read() {
    Message m(6);
    if (!readAll(m.data(), 6)) return {};
    const std::uint32_t length = getLe32(m.data() + wire::kTotalLengthOffset);
    if (length < 6 || length > 100000) return {};
    m.resize(length);
    if (!readAll(m.data() + 6, length - 6)) return {};
    return m;
  }
  void send(const Message& m) const { ::send(fd, m.data(), m.size(), MSG_NOSIGNAL); }
  bool readAll(std::uint8_t* into, std::size_t size) const {
    while (size > 0) {
      const ssize_t n = ::recv(fd, into, size, 0);
      if (n <= 0) return false;
      into += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
};

// A loopback listener that runs a script with the first connection on a
// thread of its own.
class TcpPeer {
 public:
  explicit TcpPeer(std::function<void(PeerSide&)> script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener_, 4);
    socklen_t length = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this, script] {
      PeerSide side;
      side.fd = ::accept(listener_, nullptr, nullptr);
      if (side.fd < 0) return;
      script(side);
      ::close(side.fd);
    });
  }
  ~TcpPeer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends an accept that still waits
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  // Waits until the script has ended, so that what it recorded may be
  // read; only once its connection was accepted.
  void waitForScript() {
    if (thread_.joinable()) thread_.join();
  }
  std::string address(const char* host = "127.0.0.1") const {
    return std::string(host) + ":" + std::to_string(port_);
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// S_HALLO answering the C_HALLO (its hello number at 10).
inline Message hello(const Message& request, std::uint32_t options, std::uint32_t level = 22) {
  const std::string banner = "Scripted peer";
  return wire::MessageWriter::reply(wire::S_HALLO,
                                    getLe32(request.data() + wire::kCommandConversationOffset))
      .u32(static_cast<std::uint32_t>(banner.size()))
      .cString(banner)
      .u32(level)
      .u32(options)
      .u32(0)
      .finish();
}

template <typename Ready>
void pumpUntil(Ready ready) {
  Msg msg;
  while (!ready() && GetMessage(&msg, 0, 0, 0) > 0) {
    DispatchMessage(&msg);
  }
}

inline void recordStatus(void* user, std::uint32_t status) {
  static_cast<std::vector<std::uint32_t>*>(user)->push_back(status);
}

// True once the status is one sign-on ends with (signed on, failed, idle).
inline bool settled(std::uint32_t status) {
  return status == 0x402 || status == 0x502 || status == 0x102 ||
         StatusState(status) == kStateFailed;
}

// Opens the server of address, recording its statuses, and runs the loop
// until sign-on has ended.
inline IRServer* openAndSettle(const std::string& address, std::vector<std::uint32_t>* statuses) {
  IRServer* server = nullptr;
  ServerCallbackNode* node = nullptr;
  if (FAILED(IRServer::open(&server, address.c_str(), &node, &recordStatus, statuses)) ||
      server == nullptr) {
    return nullptr;
  }
  pumpUntil([&] { return settled(server->status()); });
  return server;
}

// Releases the server and runs the loop until every remote server has gone.
inline void closeAll(IRServer* server) {
  if (server != nullptr) {
    server->releaseTraced(nullptr, "test");
  }
  pumpUntil([] { return RSERVER::firstRemote() == nullptr; });
}

// Trusts the certificate file for the host (the per-server setting).
inline void trustForHost(const std::string& host, const std::string& certificateFile) {
  SetRegistryString((std::string(kServerSettingsKey) + "\\" + host).c_str(),
                    kTrustedCertificateSetting, certificateFile.c_str(), "");
}

}  // namespace norvane::remotetest
