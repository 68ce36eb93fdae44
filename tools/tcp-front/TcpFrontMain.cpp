// tcp-front: serves the real engine's protocol over TCP on loopback, the
// remote server's stand-in for tests. Each accepted connection gets a link
// of its own to the engine (started through activation when it does not
// run) and a thread of its own.
//
//   tcp-front [--port N] [--tls CERT KEY] [--keepalive MS]
//
//   --port N        the loopback port (0, the default: any free one)
//   --tls CERT KEY  offers TLS in S_HALLO with the PEM chain and key
//   --keepalive MS  asks for keep-alive answers and sends S_KEEPALIVE
//
// The first line on stdout is "listening on 127.0.0.1:PORT".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Platform/core/MessageLoop.h"
#include "Platform/net/TlsContexts.h"
#include "tools/tcp-front/FrontConnection.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: tcp-front [--port N] [--tls CERT KEY] [--keepalive MS]\n");
  return 2;
}

int listenOnLoopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(s, 16) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

int boundPort(int s) {
  sockaddr_in at{};
  socklen_t length = sizeof at;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
  return ntohs(at.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  norvane::front::FrontOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (argument == "--keepalive" && i + 1 < argc) {
      options.keepAliveMs = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (argument == "--tls" && i + 2 < argc) {
      options.tls = norvane::net::CreateTlsServerContext(argv[i + 1], argv[i + 2]);
      if (options.tls == nullptr) {
        std::fprintf(stderr, "tcp-front: the certificate or key cannot be used\n");
        return 1;
      }
      i += 2;
    } else {
      return usage();
    }
  }
  const int listener = listenOnLoopback(port);
  if (listener < 0) {
    std::fprintf(stderr, "tcp-front: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  norvane::front::PrintLine("listening on 127.0.0.1:%d", boundPort(listener));
  int number = 0;
  for (;;) {
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted < 0) continue;
    const int connection = ++number;
    norvane::front::PrintLine("connection %d: accepted", connection);
    std::thread([accepted, connection, options] {
      norvane::front::ServeConnection(accepted, connection, options);
    }).detach();
  }
}
