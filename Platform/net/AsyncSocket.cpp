/*
 * Turns the readiness of sockets, watched by the thread's message loop, into messages posted to a
 * window. AsyncSelect records what a socket wants, updateWatch derives the poll events from that
 * record, and onReady posts what has happened. A read or write event is posted once and then stays
 * quiet until it is armed again: by SocketRecv for reading, by a SocketSend that would block for
 * writing, or by the Reenable calls. Calls that fail with -1 leave their code in the last socket
 * error.
 */
#include "Platform/net/AsyncSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "Platform/core/MessageLoop.h"
#include "Platform/core/SoftAssert.h"
#include "Platform/net/SocketErrors.h"

namespace norvane::net {
namespace {

// What one socket has asked for and which events are armed. Only the
// owning thread touches an entry; the lock guards the map itself.
struct Selection {
  WindowHandle window = 0;
  std::uint32_t message = 0;
  std::uint32_t events = 0;
  // While set, only POLLOUT is watched: reading and writing wait until the connection is settled.
  bool connecting = false;
  // True while one more kFdRead may be posted; onReady clears it and rearm sets it.
  bool readArmed = false;
  bool writeArmed = false;
  bool closed = false;  // kFdClose has been posted
};

// The map and its lock, never destroyed: a detached thread (the client's
// connection thread) may still close its sockets while the process's static
// objects are being destroyed at exit.
struct Selections {
  std::mutex lock;
  std::map<Socket, Selection> map;
};

Selections& selections() {
  static Selections* all = new Selections;
  return *all;
}

int fail(int error) {
  SetLastSocketError(error);
  return -1;
}

int failFromErrno() { return fail(SocketErrorFromErrno(errno)); }

void post(Socket socket, const Selection& selection, std::uint32_t event, int error) {
  // The event takes the low 16 bits and the error the high 16: event 1 with error 10 gives
  // 0x000A0001.
  const LParam lParam = static_cast<LParam>(event | (static_cast<std::uint32_t>(error) << 16));
  PostLocalMessage(selection.window, selection.message, static_cast<WParam>(socket), lParam);
}

// Reading SO_ERROR also clears it, so the result must be used at once; a second call would give 0.
int pendingError(Socket socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  return error == 0 ? 0 : SocketErrorFromErrno(error);
}

void onReady(Socket socket, short revents);

// Watches what the armed events need, or nothing.
void updateWatch(Socket socket, const Selection& s) {
  short events = 0;
  if (!s.closed) {
    if (s.connecting) events |= POLLOUT;
    if (!s.connecting && s.readArmed && (s.events & (kFdRead | kFdClose)) != 0)
      events |= POLLIN | POLLRDHUP;
    if (!s.connecting && s.writeArmed && (s.events & kFdWrite) != 0) events |= POLLOUT;
  }
  // With nothing armed the watch has to go: poll keeps reporting a state for as long as it lasts,
  // so data left unread would call onReady over and over.
  if (events == 0) {
    MessageLoop::unwatchFd(socket);
  } else {
    // Fails only for a closed descriptor or an empty callback.
    const PlatformStatus watched = MessageLoop::watchFd(socket, &onReady, events);
    NORVANE_ASSERT(watched == kPlatformOk, return );
  }
}

void onReady(Socket socket, short revents) {
  // Held to the end, through posting and updateWatch. The mutex is not recursive, so calling rearm
  // or AsyncSelect from here would deadlock.
  std::unique_lock<std::mutex> guard(selections().lock);
  auto found = selections().map.find(socket);
  if (found == selections().map.end()) {
    MessageLoop::unwatchFd(socket);
    return;
  }
  Selection& s = found->second;
  const bool broken = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  if (s.connecting) {
    s.connecting = false;
    const int error = pendingError(socket);
    // A connection that succeeded arms both directions, so the first kFdWrite follows as soon as
    // the socket is writable. A failed one is marked closed and gets kFdConnect with the error,
    // but no kFdClose.
    s.readArmed = s.writeArmed = error == 0;
    if ((s.events & kFdConnect) != 0) post(socket, s, kFdConnect, error);
    if (error != 0) s.closed = true;
    updateWatch(socket, s);
    return;
  }
  if ((revents & (POLLIN | POLLRDHUP)) != 0 || broken) {
    int unread = 0;
    if (::ioctl(socket, FIONREAD, &unread) != 0) unread = 0;
    const bool ended = (revents & POLLRDHUP) != 0 || broken;
    // If the peer sends 100 bytes and ends its side, unread is 100 and kFdRead is posted. After
    // SocketRecv has taken them and armed reading again, unread is 0 with POLLRDHUP set, and the
    // other branch posts kFdClose.
    if (unread > 0 || !ended) {
      // Data first: the close is reported once it has been read.
      if ((s.events & kFdRead) != 0 && s.readArmed) post(socket, s, kFdRead, 0);
      s.readArmed = false;
    } else {
      // An orderly end carries error 0; only a broken connection is asked for its error.
      if ((s.events & kFdClose) != 0) post(socket, s, kFdClose, broken ? pendingError(socket) : 0);
      s.closed = true;
    }
  }
  if (!s.closed && (revents & POLLOUT) != 0 && s.writeArmed) {
    if ((s.events & kFdWrite) != 0) post(socket, s, kFdWrite, 0);
    s.writeArmed = false;
  }
  if (broken && !s.closed) {
    // An error with nothing left to report still ends the watch.
    s.closed = true;
  }
  updateWatch(socket, s);
}

void rearm(Socket socket, bool read, bool write) {
  std::lock_guard<std::mutex> guard(selections().lock);
  auto found = selections().map.find(socket);
  // A socket without an entry is left alone, so SocketRecv and SocketSend also work on sockets
  // that never asked for events.
  if (found == selections().map.end()) return;
  Selection& s = found->second;
  if (read) s.readArmed = true;
  if (write) s.writeArmed = true;
  updateWatch(socket, s);
}

}  // namespace

void IgnoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // Only the default action is replaced; a handler the program has set stays in force.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

Socket OpenStreamSocket() {
  IgnoreBrokenPipes();
  const Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    failFromErrno();
    return kInvalidSocket;
  }
  return s;
}

int SetNoDelay(Socket socket) {
  const int on = 1;
  return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : failFromErrno();
}

int SetOobInline(Socket socket) {
  const int on = 1;
  return ::setsockopt(socket, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on) == 0 ? 0 : failFromErrno();
}

int BindAnyAddress(Socket socket) {
  // The port stays 0, which lets the system choose a free one.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 ? 0
                                                                                  : failFromErrno();
}

// address is in network byte order already, port in the host's order.
int ConnectSocket(Socket socket, std::uint32_t address, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = htons(port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    rearm(socket, true, true);
    return 0;
  }
  const int error = SocketErrorFromErrno(errno);
  if (error == kErrorWouldBlock) {
    std::lock_guard<std::mutex> guard(selections().lock);
    // Makes the entry if AsyncSelect has not been called yet. A later AsyncSelect fills in window
    // and events and leaves connecting as it is.
    Selection& s = selections().map[socket];
    s.connecting = true;
    updateWatch(socket, s);
  }
  // A connection under way also returns -1; the caller tells it from a failure by
  // kErrorWouldBlock.
  return fail(error);
}

int AsyncSelect(Socket socket, WindowHandle window, std::uint32_t message, std::uint32_t events) {
  if (socket < 0) return fail(10038);
  std::lock_guard<std::mutex> guard(selections().lock);
  // The new selection replaces the earlier events rather than adding to them, and events of 0 end
  // the watch. closed is not reset, so a socket whose end was reported stays quiet.
  Selection& s = selections().map[socket];
  s.window = window;
  s.message = message;
  s.events = events;
  // As with the socket interface, a new selection reports what is ready now.
  s.readArmed = true;
  s.writeArmed = true;
  updateWatch(socket, s);
  return 0;
}

long SocketRecv(Socket socket, void* buffer, std::size_t size) {
  const ssize_t n = ::recv(socket, buffer, size, 0);
  // Taken before rearm, whose calls may change errno.
  const int error = n < 0 ? SocketErrorFromErrno(errno) : 0;
  // Armed after each read, even a partial one: with 100 bytes waiting and 40 read, the remaining
  // 60 cause another kFdRead.
  rearm(socket, true, false);
  if (n < 0) return fail(error);
  return static_cast<long>(n);
}

long SocketSend(Socket socket, const void* data, std::size_t size) {
  const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
  // A short count is returned without arming kFdWrite. The caller goes on sending the rest until a
  // call would block, and only that arms the event.
  if (n >= 0) return static_cast<long>(n);
  const int error = SocketErrorFromErrno(errno);
  if (error == kErrorWouldBlock) rearm(socket, false, true);
  return fail(error);
}

// For a reader that stops without calling SocketRecv: data still waiting is reported again.
void ReenableRead(Socket socket) { rearm(socket, true, false); }

void ReenableWrite(Socket socket) { rearm(socket, false, true); }

// The peer sees the end of the stream, while this side can still receive.
void ShutdownSend(Socket socket) { ::shutdown(socket, SHUT_WR); }

void ShutdownBoth(Socket socket) { ::shutdown(socket, SHUT_RDWR); }

int SetSocketBlocking(Socket socket, bool blocking) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0) return failFromErrno();
  // Starts from the current flags, so that the others are kept.
  const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  return ::fcntl(socket, F_SETFL, wanted) == 0 ? 0 : failFromErrno();
}

void CloseSocket(Socket socket) {
  if (socket < 0) return;
  {
    // Entry and watch go before the descriptor is closed, because the system may give the same
    // number to the next socket, which would then inherit them.
    std::lock_guard<std::mutex> guard(selections().lock);
    selections().map.erase(socket);
  }
  MessageLoop::unwatchFd(socket);
  ::close(socket);
}

void FormatIpv4(std::uint32_t address, char* buffer, std::size_t size) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  // Cuts the text to fit and ends it with a null whenever size is not 0.
  std::snprintf(buffer, size, "%s", text);
}

// Takes four decimal parts only; shortened forms are refused, and address is then left unchanged.
bool ParseIpv4(const char* text, std::uint32_t* address) {
  in_addr in{};
  if (text == nullptr || ::inet_pton(AF_INET, text, &in) != 1) return false;
  *address = in.s_addr;
  return true;
}

// Covers the whole loopback block: 0x7F000001 in host order shifts down to 0x7F, which is 127.
bool IsLoopbackIpv4(std::uint32_t address) { return (ntohl(address) >> 24) == 127; }

bool PeerAddress(Socket socket, std::uint32_t* address) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      peer.sin_family != AF_INET) {
    return false;
  }
  *address = peer.sin_addr.s_addr;
  return true;
}

std::string LocalHostName() {
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  // gethostname need not end a name it had to cut, so the last byte is set here.
  name[sizeof name - 1] = 0;
  return name;
}

}  // namespace norvane::net
