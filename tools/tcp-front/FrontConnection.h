#pragma once
// One client connection of tcp-front, on a thread of its own: the socket's
// messages are joined, one whole message at a time, to a link of their own
// to the real engine (the client's shared-memory link), and the engine's
// replies go back the same way. S_HALLO is where the front adds what the
// engine does not do itself: the TLS offer (to clients that announce level
// 19), after which its side of the socket switches to TLS, and the
// keep-alive option with S_KEEPALIVE every interval.
//
// Notable events go to stdout as lines "connection N: ...".

#include <cstdint>

struct ssl_ctx_st;

namespace norvane::front {

struct FrontOptions {
  ssl_ctx_st* tls = nullptr;      // the server context when TLS is offered
  std::uint32_t keepAliveMs = 0;  // 0: no keep-alives
};

// Serves the accepted socket until either side closes; runs the calling
// thread's loop and closes the socket at the end.
void ServeConnection(int socket, int number, const FrontOptions& options);

// A line on stdout, whole, from any thread.
void PrintLine(const char* format, ...);

}  // namespace norvane::front
