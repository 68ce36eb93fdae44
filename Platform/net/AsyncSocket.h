#pragma once
// Non-blocking TCP sockets whose readiness arrives as window messages, the
// way the socket interface's asynchronous select delivers it: AsyncSelect
// names a window, a message and the events wanted; each event is posted as
// (message, wParam = the socket, lParam = event | error << 16).
//
// Events and their re-enabling, as callers of that interface expect:
// - kFdConnect once, when a connect in progress has ended (error 0 or why
//   it failed);
// - kFdRead once data (or the end of the stream) can be read, and again
//   only after the next SocketRecv (or ReenableRead);
// - kFdWrite once the socket can be written after AsyncSelect or after a
//   send that gave kErrorWouldBlock (or ReenableWrite);
// - kFdClose once, when the peer has closed (error 0) or reset (its error)
//   the connection and no unread data is left.
//
// REQUIRES: the thread that owns the window calls AsyncSelect and every
// later call for that socket; the events come from inside that thread's
// GetMessage/PeekMessage. Calls fail with the error in LastSocketError().

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/core/WindowMessages.h"

namespace norvane::net {

using Socket = int;
inline constexpr Socket kInvalidSocket = -1;

inline constexpr std::uint32_t kFdRead = 0x01;
inline constexpr std::uint32_t kFdWrite = 0x02;
inline constexpr std::uint32_t kFdConnect = 0x10;
inline constexpr std::uint32_t kFdClose = 0x20;

inline constexpr std::uint32_t SelectEvent(LParam lParam) {
  return static_cast<std::uint32_t>(lParam) & 0xFFFF;
}
inline constexpr std::uint32_t SelectError(LParam lParam) {
  return (static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF;
}

// A non-blocking IPv4 stream socket; kInvalidSocket on failure.
Socket OpenStreamSocket();
// A write to a connection the peer has closed fails with an error, as on
// the socket interface, instead of ending the process with SIGPIPE (the
// TLS library writes to the descriptor itself). Once per process; leaves a
// handler the program has installed alone. Called by this layer.
void IgnoreBrokenPipes();
// TCP_NODELAY, SO_OOBINLINE and the bind to any local address and port;
// 0 or -1.
int SetNoDelay(Socket socket);
int SetOobInline(Socket socket);
int BindAnyAddress(Socket socket);
// Starts the connection to an IPv4 address (network order) and port: 0 when
// connected at once, else -1 with kErrorWouldBlock while it goes on (the
// end comes as kFdConnect) or the error that refused it.
int ConnectSocket(Socket socket, std::uint32_t address, std::uint16_t port);

// Asks for events (0: none, and the socket stays as it is); 0 or -1.
int AsyncSelect(Socket socket, WindowHandle window, std::uint32_t message, std::uint32_t events);

// recv and send: a count, 0 at the end of the stream (recv), or -1.
long SocketRecv(Socket socket, void* buffer, std::size_t size);
long SocketSend(Socket socket, const void* data, std::size_t size);
// For readers and writers that reach the socket another way (a TLS layer
// over the descriptor): the same re-enabling as SocketRecv and a send that
// would block.
void ReenableRead(Socket socket);
void ReenableWrite(Socket socket);

void ShutdownSend(Socket socket);
// Both directions, as before a close that must not linger.
void ShutdownBoth(Socket socket);
// Switches a socket between blocking and non-blocking calls (a blocking
// connect on a worker thread, then polled reads); 0 or -1.
int SetSocketBlocking(Socket socket, bool blocking);
// Ends the events and closes the descriptor.
void CloseSocket(Socket socket);

// The dotted text of an IPv4 address in network order ("127.0.0.1").
void FormatIpv4(std::uint32_t address, char* buffer, std::size_t size);
// The address of a dotted text, or false.
bool ParseIpv4(const char* text, std::uint32_t* address);
// True for 127.0.0.0/8.
bool IsLoopbackIpv4(std::uint32_t address);
// The IPv4 address (network order) of a connected socket's peer; false
// when it has none.
bool PeerAddress(Socket socket, std::uint32_t* address);
// This machine's host name ("" when the system gives none).
std::string LocalHostName();

}  // namespace norvane::net
