/*
 * Runs the message-driven sockets and the host lookup against real loopback connections. A window
 * of the test thread records each socket or lookup message, and a test pumps its own loop until
 * the number it needs has arrived, so an event that fails to come shows as a hang and not as a
 * failed comparison. Recorded events are read by position, which makes their order part of what is
 * checked. A connect may end at once or by message, so the tests that connect allow for both.
 */
#include "Platform/net/AsyncSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowObject.h"
#include "Platform/net/NameLookup.h"
#include "Platform/net/SocketErrors.h"

namespace norvane::net {
namespace {

constexpr std::uint32_t kSocketMessage = 1027;
constexpr std::uint32_t kLookupMessage = 1025;

// One posted message with lParam already split: the low 16 bits are the event, the next 16 the
// error. A lookup's message has no event bits, so event is 0 there.
struct Event {
  std::uint32_t message;
  WParam wParam;
  std::uint32_t event;
  std::uint32_t error;
};

// A window of the test thread that records what it is posted.
class Recorder {
 public:
  Recorder() {
    MessageLoop::attachCurrentThread();
    RegisterClassOnce({"NetTestRecorder", &proc, 1});
    // The recorder passes itself as the creation argument, which proc gets back from the window on
    // later messages.
    window_ = CreateWindow("NetTestRecorder", "", this);
  }
  ~Recorder() { DestroyWindow(window_); }
  WindowHandle window() const { return window_; }
  // Runs the loop until count events have come.
  const std::vector<Event>& waitFor(std::size_t count) {
    // count is a total since construction, so events already recorded return without pumping. The
    // result refers to the live list, which a later push may reallocate; copy an event that must
    // outlast the next wait.
    Msg msg;
    while (events_.size() < count && GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    return events_;
  }

 private:
  static LResult proc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
    if (message == kMsgNcCreate) return KeepCreationObject(window, lParam);
    // Null while the window has no recorder attached; such messages go on to the default handling.
    auto* self = CreationObject<Recorder>(window);
    if (self != nullptr && (message == kSocketMessage || message == kLookupMessage)) {
      self->events_.push_back({message, wParam, SelectEvent(lParam), SelectError(lParam)});
      return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }
  WindowHandle window_ = 0;
  std::vector<Event> events_;
};

// A loopback listener on a port of its own.
struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  Listener() {
    // sin_port stays 0, so bind takes a free port, and getsockname reads back which one.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(fd, 4);
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
  }
  ~Listener() { ::close(fd); }
};

std::uint32_t loopback() { return htonl(INADDR_LOOPBACK); }

TEST(AsyncSocket, ConnectReadAndPeerCloseArriveAsMessagesInTheirOrder) {
  Recorder recorder;
  Listener listener;
  const Socket s = OpenStreamSocket();
  ASSERT_NE(s, kInvalidSocket);
  ASSERT_EQ(AsyncSelect(s, recorder.window(), kSocketMessage, kFdConnect), 0);
  const int started = ConnectSocket(s, loopback(), listener.port);
  ASSERT_TRUE(started == 0 || LastSocketError() == kErrorWouldBlock);
  const int peer = ::accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  if (started != 0) {
    const auto& connected = recorder.waitFor(1);
    EXPECT_EQ(connected[0].event, kFdConnect);
    EXPECT_EQ(connected[0].error, 0u);
    EXPECT_EQ(connected[0].wParam, static_cast<WParam>(s));
  }
  // Index of the next event: 1 after a recorded connect message, 0 when the connection was made at
  // once and none was awaited.
  const std::size_t base = started != 0 ? 1 : 0;
  ASSERT_EQ(AsyncSelect(s, recorder.window(), kSocketMessage, kFdRead | kFdWrite | kFdClose), 0);
  // The peer has sent nothing yet, so a fresh connection can only report that it is writable.
  EXPECT_EQ(recorder.waitFor(base + 1)[base].event, kFdWrite);

  ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
  EXPECT_EQ(recorder.waitFor(base + 2)[base + 1].event, kFdRead);
  char buffer[8];
  EXPECT_EQ(SocketRecv(s, buffer, sizeof buffer), 3);
  // The second read finds the stream empty, which both checks the would-block error and leaves no
  // unread data to hold back kFdClose.
  EXPECT_EQ(SocketRecv(s, buffer, sizeof buffer), -1);
  EXPECT_EQ(LastSocketError(), kErrorWouldBlock);

  ::close(peer);
  const Event closed = recorder.waitFor(base + 3)[base + 2];
  EXPECT_EQ(closed.event, kFdClose);
  EXPECT_EQ(closed.error, 0u);
  CloseSocket(s);
}

TEST(AsyncSocket, RefusedConnectEndsWithItsError) {
  Recorder recorder;
  std::uint16_t port = 0;
  {
    Listener gone;  // a port that was just free and is closed again
    port = gone.port;
  }
  const Socket s = OpenStreamSocket();
  ASSERT_EQ(AsyncSelect(s, recorder.window(), kSocketMessage, kFdConnect), 0);
  // The system may report the refusal straight from the connect or later by message; the same
  // error is expected either way.
  if (ConnectSocket(s, loopback(), port) != 0 && LastSocketError() == kErrorWouldBlock) {
    const Event done = recorder.waitFor(1)[0];
    EXPECT_EQ(done.event, kFdConnect);
    EXPECT_EQ(done.error, static_cast<std::uint32_t>(kErrorConnectionRefused));
  } else {
    EXPECT_EQ(LastSocketError(), kErrorConnectionRefused);
  }
  CloseSocket(s);
}

TEST(AsyncSocket, ResetByThePeerIsACloseWithTheResetError) {
  Recorder recorder;
  Listener listener;
  const Socket s = OpenStreamSocket();
  ASSERT_EQ(AsyncSelect(s, recorder.window(), kSocketMessage, kFdConnect), 0);
  const int started = ConnectSocket(s, loopback(), listener.port);
  const int peer = ::accept(listener.fd, nullptr, nullptr);
  std::size_t seen = 0;
  if (started != 0) seen = recorder.waitFor(1).size();
  ASSERT_EQ(AsyncSelect(s, recorder.window(), kSocketMessage, kFdRead | kFdClose), 0);
  // Lingering switched on with a time of 0 makes close send a reset instead of an orderly end.
  const linger abort{1, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(peer);
  const Event closed = recorder.waitFor(seen + 1)[seen];
  EXPECT_EQ(closed.event, kFdClose);
  EXPECT_EQ(closed.error, static_cast<std::uint32_t>(kErrorConnectionReset));
  CloseSocket(s);
}

TEST(NameLookup, LocalhostIsLookedUpOnAWorkerAndPosted) {
  Recorder recorder;
  const LookupHandle handle = StartHostLookup(recorder.window(), kLookupMessage, "localhost");
  ASSERT_NE(handle, 0u);
  const Event done = recorder.waitFor(1)[0];
  EXPECT_EQ(done.wParam, handle);
  EXPECT_EQ(done.error, 0u);
  std::uint32_t address = 0;
  ASSERT_TRUE(TakeLookupAddress(handle, &address));
  EXPECT_TRUE(IsLoopbackIpv4(address));
  EXPECT_FALSE(TakeLookupAddress(handle, &address));  // taken once
}

TEST(Ipv4Text, ParsesFormatsAndKnowsLoopback) {
  std::uint32_t address = 0;
  ASSERT_TRUE(ParseIpv4("127.0.0.1", &address));
  char text[32];
  FormatIpv4(address, text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_TRUE(IsLoopbackIpv4(address));
  ASSERT_TRUE(ParseIpv4("10.1.2.3", &address));
  EXPECT_FALSE(IsLoopbackIpv4(address));
  EXPECT_FALSE(ParseIpv4("localhost", &address));
  EXPECT_FALSE(ParseIpv4("1.2.3", &address));
}

}  // namespace
}  // namespace norvane::net
