// Posting, finding and session end between processes of the user. Each test
// forks its peers; ForkedPeer kills and reaps them even when a test fails.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/PostChannel.h"
#include "Platform/core/RuntimeFolder.h"
#include "Platform/core/WindowTable.h"

namespace norvane {
namespace {

using testing_peer::ForkedPeer;
using testing_peer::ReadValue;
using testing_peer::WriteValue;

// The ping test posts the first of these out and the second back; the origin test uses the first
// for its nested send.
constexpr uint32_t kSpaceFreed = 1124;
constexpr uint32_t kDataWritten = 1125;

LResult plainProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// An existing class is accepted because tests in one process may register the same name twice. The
// ASSERT leaves this helper alone, not the calling test.
void registerPlainClass(const char* name) {
  PlatformStatus status = RegisterClass(WindowClass{name, plainProc, 1});
  ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
}

// In a peer: a window of the class, reported to the test; exits 99 when it
// cannot be made.
WindowHandle makeReportedWindow(int reportFd, const char* className, const char* title) {
  // Leaves through _exit, so the forked copy of the test program runs no exit handlers and flushes
  // no inherited buffers.
  if (RegisterClass(WindowClass{className, plainProc, 1}) == kPlatformBadArgument) ::_exit(99);
  WindowHandle window = CreateWindow(className, title, nullptr);
  if (window == 0 || !WriteValue(reportFd, window)) ::_exit(99);
  return window;
}

// Fails the waiting loop instead of hanging when a peer stops answering.
class Watchdog {
 public:
  // The timer belongs to no window, so its message arrives in the waiting loop with window 0.
  // fired() also compares the id, which tells it from other timers.
  Watchdog() : id_(SetTimer(0, 0, 20000)) {}
  ~Watchdog() { KillTimer(0, id_); }
  bool fired(const Msg& msg) const {
    return msg.window == 0 && msg.message == kMsgTimer && msg.wParam == id_;
  }

 private:
  TimerId id_;
};

// Sends numbered posts out and expects the same numbers back, with a sliding window of unanswered
// posts. Both ends check the order: the peer through its exit code, the test through wParam.
TEST(CrossProcessPost, TwoProcessesExchangeTenThousandMessagesInOrder) {
  constexpr uint32_t kCount = 10000;
  constexpr uint32_t kInFlight = 8;  // below the kernel's datagram queue length
  registerPlainClass("PingHome");
  WindowHandle home = CreateWindow("PingHome", "", nullptr);
  ASSERT_NE(home, 0u);

  // The home handle is not captured: it reaches the peer in the lParam of each ping.
  ForkedPeer peer([](int reportFd, int) {
    makeReportedWindow(reportFd, "PingPeer", "");
    uint32_t expected = 0;
    Msg msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
      if (msg.message != kSpaceFreed) continue;
      if (msg.wParam != expected) return 3;  // out of order
      auto back = static_cast<WindowHandle>(msg.lParam);
      if (PostMessage(back, kDataWritten, msg.wParam, 0) != kPlatformOk) return 4;
      // Returns after the reply to number 9999, when expected becomes 10000, so the last answer is
      // already posted when the peer ends.
      if (++expected == kCount) return 0;
    }
    return 5;
  });
  uint32_t peerWindow = 0;
  // Blocks until the peer has its window, so no ping is posted to a handle that does not exist
  // yet.
  ASSERT_TRUE(peer.read(&peerWindow));

  Watchdog watchdog;
  uint32_t sent = 0;
  uint32_t received = 0;
  Msg msg;
  while (received < kCount) {
    // Numbers 0 to 7 go out at once; number 8 waits until reply 0 has raised received to 1. With
    // at most 8 unanswered, neither direction can fill its queue, so a post that fails is a real
    // error.
    while (sent < kCount && sent - received < kInFlight) {
      ASSERT_EQ(PostMessage(peerWindow, kSpaceFreed, sent, home), kPlatformOk);
      ++sent;
    }
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    ASSERT_FALSE(watchdog.fired(msg)) << "peer stopped answering after " << received;
    // Other messages may share the queue, and they must not count as replies.
    if (msg.message != kDataWritten) continue;
    ASSERT_EQ(msg.window, home);
    ASSERT_EQ(msg.wParam, received) << "replies out of order";
    ++received;
  }
  EXPECT_EQ(peer.wait(), 0);
  DestroyWindow(home);
}

// What a procedure saw of the "from another process" mark: for each
// message 1125, by its wParam, the mark during the call and during a
// nested SendMessage.
struct OriginSeen {
  // Keyed by wParam, so the number of entries tells the test how many different posts were
  // handled.
  std::map<WParam, std::pair<bool, bool>> marks;
  WindowHandle self = 0;
};
// A window procedure is a plain function without a context argument, so it finds the test's record
// here. It points at a local of the test and must be set before the first dispatch and cleared
// before that local goes.
OriginSeen* g_origin = nullptr;

LResult originProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kDataWritten) {
    const bool outer = InMessageFromOtherProcess();
    // The nested call answers with the mark it saw as its result, so a nonzero result means that
    // the mark leaked into our own send.
    const bool nested = SendMessage(window, kSpaceFreed, 0, 0) != 0;
    g_origin->marks[wParam] = {outer, nested};
    return 0;
  }
  // Reached through the nested SendMessage above; the return value carries the mark back to it.
  if (message == kSpaceFreed) return InMessageFromOtherProcess() ? 1 : 0;
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(CrossProcessPost, PostsFromAnotherProcessAreMarkedWhileDispatched) {
  OriginSeen seen;
  g_origin = &seen;
  PlatformStatus status = RegisterClass(WindowClass{"OriginHome", originProc, 1});
  ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
  WindowHandle home = CreateWindow("OriginHome", "", nullptr);
  ASSERT_NE(home, 0u);

  // The peer makes no window and runs no loop: it posts once and ends. Waiting for its exit puts
  // its post ahead of the test's own.
  ForkedPeer peer(
      [home](int, int) { return PostMessage(home, kDataWritten, 1, 0) == kPlatformOk ? 0 : 1; });
  ASSERT_EQ(peer.wait(), 0);
  ASSERT_EQ(PostMessage(home, kDataWritten, 2, 0), kPlatformOk);

  Watchdog watchdog;
  Msg msg;
  // Ends when both wParam 1 and 2 are recorded, whatever other messages are dispatched in between.
  while (seen.marks.size() < 2 && GetMessage(&msg, 0, 0, 0) > 0) {
    ASSERT_FALSE(watchdog.fired(msg));
    DispatchMessage(&msg);
  }
  ASSERT_EQ(seen.marks.size(), 2u);
  EXPECT_EQ(seen.marks[1], std::make_pair(true, false)) << "the peer's post; a nested send is ours";
  EXPECT_EQ(seen.marks[2], std::make_pair(false, false)) << "our own post";
  // Outside a dispatch the mark must be off again, or later code would take its own work for
  // another process's.
  EXPECT_FALSE(InMessageFromOtherProcess());
  DestroyWindow(home);
  g_origin = nullptr;
}

// Covers a handle in three states: owned by a living process, owned by a killed one, and given
// again to a newer process. Posts succeed in all three, but the last must reach the new owner.
TEST(CrossProcessPost, PostToWindowOfEndedProcessIsDroppedWithoutError) {
  ForkedPeer peer([](int reportFd, int commandFd) {
    makeReportedWindow(reportFd, "ShortLived", "");
    uint32_t ignored;
    ReadValue(commandFd, &ignored);  // blocks: the test kills the peer
    return 0;
  });
  uint32_t window = 0;
  ASSERT_TRUE(peer.read(&window));
  EXPECT_EQ(FindWindow("ShortLived", nullptr), window);
  EXPECT_EQ(PostMessage(window, kDataWritten, 1, 0), kPlatformOk);  // remembered as the peer's

  ::kill(peer.pid(), SIGKILL);
  // A peer ended by a signal is reported as 128 plus its number, here 128 + 9 = 137. Waiting also
  // makes sure that the process is gone before the next post.
  EXPECT_EQ(peer.wait(), 128 + SIGKILL);
  EXPECT_EQ(PostMessage(window, kDataWritten, 2, 0), kPlatformOk);
  EXPECT_EQ(FindWindow("ShortLived", nullptr), 0u) << "windows of ended processes are not found";
  EXPECT_EQ(PostMessage(0x7FFFFFF0u, kDataWritten, 3, 0), kPlatformOk) << "unknown handle";

  // A table that restarted gives the handle to a newer process: posts go to
  // it, not to the ended one remembered for the handle.
  std::string folder;
  ASSERT_EQ(RuntimeFolder(&folder), kPlatformOk);
  // Replaces the table with an empty one whose next handle is the dead peer's. The newer peer is
  // forked afterwards, so its first window gets that number, which the check on reused confirms.
  std::ofstream(folder + "/windows.table", std::ios::binary | std::ios::trunc)
      << WindowTable::serialize(window, {});
  ForkedPeer newer([](int reportFd, int) {
    makeReportedWindow(reportFd, "LongLived", "");
    Watchdog watchdog;
    Msg msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
      if (watchdog.fired(msg)) return 2;  // the post never came
      // The exit code is the wParam received, so 4 proves that the newer process got this very
      // post.
      if (msg.message == kDataWritten) return static_cast<int>(msg.wParam);
    }
    return 1;
  });
  uint32_t reused = 0;
  ASSERT_TRUE(newer.read(&reused));
  ASSERT_EQ(reused, window);
  EXPECT_EQ(PostMessage(window, kDataWritten, 4, 0), kPlatformOk);
  EXPECT_EQ(newer.wait(), 4);
}

// Two windows of one class in another process show which one a search picks, by age, by title, and
// after the older one is destroyed.
TEST(CrossProcessPost, FindWindowFindsWindowOfAnotherProcessButNotADestroyedOne) {
  ForkedPeer peer([](int reportFd, int commandFd) {
    WindowHandle alpha = makeReportedWindow(reportFd, "FindMe", "alpha");
    makeReportedWindow(reportFd, "FindMe", "beta");
    uint32_t command = 0;
    if (!ReadValue(commandFd, &command)) return 1;
    DestroyWindow(alpha);
    // Tells the test that the destroy is done; without this answer the searches below could still
    // run before it.
    WriteValue(reportFd, 1);
    // Keeps the process, and with it beta, alive while the test searches.
    ReadValue(commandFd, &command);
    return 0;
  });
  uint32_t alpha = 0;
  uint32_t beta = 0;
  ASSERT_TRUE(peer.read(&alpha));
  ASSERT_TRUE(peer.read(&beta));

  EXPECT_EQ(FindWindow("findme", nullptr), alpha) << "the oldest, class case ignored";
  EXPECT_EQ(FindWindow("FindMe", "BETA"), beta);
  EXPECT_EQ(FindWindow("FindMe", "gamma"), 0u);
  int seen = 0;
  // The enumeration covers the windows of other processes too, so the count is limited to this
  // class. Returning true asks for the next window.
  EnumWindows([&](const WindowInfo& w) {
    if (w.className == "FindMe") {
      EXPECT_EQ(w.pid, peer.pid());
      ++seen;
    }
    return true;
  });
  EXPECT_EQ(seen, 2);

  ASSERT_TRUE(peer.command(1));
  uint32_t done = 0;
  ASSERT_TRUE(peer.read(&done));
  EXPECT_EQ(FindWindow("FindMe", nullptr), beta);
  EXPECT_EQ(FindWindow("FindMe", "alpha"), 0u);
}

TEST(CrossProcessPost, FullQueueMakesPostMessageFailWithoutBlocking) {
  // The window exists but its process never fetches a message, so posts pile up until no more fit.
  ForkedPeer peer([](int reportFd, int commandFd) {
    makeReportedWindow(reportFd, "NeverReads", "");
    uint32_t ignored;
    ReadValue(commandFd, &ignored);  // never runs its loop
    return 0;
  });
  uint32_t window = 0;
  ASSERT_TRUE(peer.read(&window));
  PlatformStatus status = kPlatformOk;
  int posted = 0;
  // The limit ends the loop even if posts never fail. The status is assigned inside the condition,
  // so after the loop it holds the failure that stopped it, which posted does not count.
  while (posted < 100000 && (status = PostMessage(window, kDataWritten, 0, 0)) == kPlatformOk) {
    ++posted;
  }
  EXPECT_EQ(status, kPlatformQueueFull);
  EXPECT_GT(posted, 0);
}

// Sends raw bytes to a process's post socket from a fresh socket; with uid
// not 0, the sending process first becomes that user.
void sendRaw(pid_t to, const std::string& bytes, uid_t asUser = 0) {
  std::string path;
  ASSERT_EQ(PostChannel::socketPath(to, &path), kPlatformOk);
  ForkedPeer sender([&](int, int) {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies one byte less than the field holds; the zeroed structure supplies the terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Connects before changing user, because connecting needs rights on the socket's path that the
    // other user may lack. The send then happens under the new identity.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    if (asUser != 0 && ::setresuid(asUser, asUser, asUser) != 0) return 2;
    return ::send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) ? 0 : 3;
  });
  // Exit code 1 means that the connect failed, 2 the change of user and 3 the send.
  ASSERT_EQ(sender.wait(), 0);
}

TEST(CrossProcessPost, MalformedAndForeignDatagramsAreDropped) {
  ForkedPeer peer([](int reportFd, int) {
    makeReportedWindow(reportFd, "Picky", "");
    Msg msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
      // Reports the first message addressed to a window and stops, so a wrongly accepted datagram
      // would show up as 99 or 66 in place of 42.
      if (msg.window != 0) {
        WriteValue(reportFd, static_cast<uint32_t>(msg.wParam));
        return 0;
      }
    }
    return 1;
  });
  uint32_t window = 0;
  ASSERT_TRUE(peer.read(&window));

  // A valid datagram as the base: each variant made from it spoils one thing, its length, its
  // first byte or its byte 4.
  std::string good = PostChannel::encode(PostDatagram{window, kDataWritten, 99, 0});
  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string badVersion = good;
  badVersion[4] = 2;
  std::string noTarget = PostChannel::encode(PostDatagram{0, kDataWritten, 99, 0});
  for (const std::string& bytes :
       {std::string("short"), good + "x", good.substr(0, 31), badMagic, badVersion, noTarget}) {
    sendRaw(peer.pid(), bytes);
  }
  // Changing to another user needs root, so without it the foreign sender is not tried.
  if (::getuid() == 0) {
    sendRaw(peer.pid(), PostChannel::encode(PostDatagram{window, kDataWritten, 66, 0}), 65534);
  }
  // The valid post goes last. The socket keeps its order, so once 42 is reported, everything sent
  // before it has been read and dropped.
  ASSERT_EQ(PostMessage(window, kDataWritten, 42, 0), kPlatformOk);
  uint32_t first = 0;
  ASSERT_TRUE(peer.read(&first));
  EXPECT_EQ(first, 42u) << "a bad or foreign datagram was taken as a message";
  EXPECT_EQ(peer.wait(), 0);
}

// Stand-ins for processes: sockets bound where processes with ids above the
// kernel's limit would have theirs.
class FakeProcesses {
 public:
  // Binds one socket per id, at the path a channel would compute for it. A leftover file is
  // unlinked first, since bind fails on a path that exists.
  FakeProcesses(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = kFirstId + i;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = PostChannel::socketPathIn(folder, pid);
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      ::unlink(path.c_str());
      // Nonblocking, so that received() ends at an empty queue instead of waiting.
      const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      sockets_.push_back({pid, fd, path});
    }
  }
  ~FakeProcesses() {
    for (const Socket& s : sockets_) {
      ::close(s.fd);
      ::unlink(s.path.c_str());
    }
  }
  static pid_t id(int i) { return kFirstId + i; }
  // The targets of what came to process i, in order.
  std::vector<uint32_t> received(int i) const {
    // Reading empties the socket: a second call returns just what came since the first. The check
    // after the folder change relies on that.
    std::vector<uint32_t> targets;
    char data[64];
    PostDatagram post;
    for (ssize_t got; (got = ::recv(sockets_[i].fd, data, sizeof data, 0)) > 0;) {
      if (PostChannel::decode(data, static_cast<size_t>(got), &post))
        targets.push_back(post.target);
    }
    return targets;
  }

 private:
  // 1 << 23 is 8388608, above 4194304, the highest process id limit Linux allows, so no real
  // process can own these paths.
  static constexpr pid_t kFirstId = 1 << 23;
  struct Socket {
    pid_t pid;
    int fd;
    std::string path;
  };
  std::vector<Socket> sockets_;
};

TEST(CrossProcessPost, PostsAlternatingOverManyProcessesReachEachOneAndFollowTheRuntimeFolder) {
  // A channel of its own binds this process's socket, so it runs in a child.
  ForkedPeer child([](int, int) {
    std::string folder;
    if (RuntimeFolder(&folder) != kPlatformOk) return 10;
    constexpr int kProcesses = 20;  // more than the addresses a channel keeps
    FakeProcesses processes(folder, kProcesses);
    PostChannel channel;
    // Going round all the processes three times makes the channel come back to addresses it may
    // have dropped meanwhile.
    for (uint32_t round = 1; round <= 3; ++round) {
      for (int i = 0; i < kProcesses; ++i) {
        const uint32_t target = round * 100 + static_cast<uint32_t>(i);
        if (channel.send(FakeProcesses::id(i), PostDatagram{target, kDataWritten, 0, 0}) !=
            kPlatformOk)
          return 11;
      }
    }
    // Process 5, for example, must hold exactly 105, 205 and 305, which shows that nothing was
    // lost, swapped or sent to a neighbour.
    for (int i = 0; i < kProcesses; ++i) {
      const uint32_t at = static_cast<uint32_t>(i);
      if (processes.received(i) != std::vector<uint32_t>{100 + at, 200 + at, 300 + at}) return 12;
    }
    // Another runtime folder: the address kept for the last process (the
    // one posted to last, so surely among those kept) is not used.
    const std::string other = folder + "-other";
    ::mkdir(other.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    // Needed between changing the variable and asking for the folder again. The change stays in
    // this child and does not reach the test process.
    ForgetRuntimeSetting();
    std::string otherFolder;
    if (RuntimeFolder(&otherFolder) != kPlatformOk) return 13;
    // Carries the outcome past the cleanup. The block below closes before the folders are removed,
    // because rmdir fails while the sockets of moved are still in them.
    int result = 0;
    {
      const int last = kProcesses - 1;
      FakeProcesses moved(otherFolder, kProcesses);
      // The old sockets are still bound, so a stale address would deliver 7 there without an
      // error; both places are therefore checked.
      if (channel.send(FakeProcesses::id(last), PostDatagram{7, kDataWritten, 0, 0}) != kPlatformOk)
        result = 14;
      else if (moved.received(last) != std::vector<uint32_t>{7} ||
               !processes.received(last).empty())
        result = 15;
    }
    ::rmdir(otherFolder.c_str());
    ::rmdir(other.c_str());
    return result;
  });
  // Codes 10 and 13 stand for a folder not found, 11 and 14 for a failed send, 12 and 15 for posts
  // in the wrong place.
  EXPECT_EQ(child.wait(), 0);
}

TEST(CrossProcessPost, SessionEndSignalsArriveAsAMessage) {
  struct Case {
    int signal;
    bool withWindow;
  };
  // One case has a window to receive the message; the other has none, so the message must come
  // with window 0.
  for (Case c : {Case{SIGTERM, true}, Case{SIGHUP, false}}) {
    SCOPED_TRACE(c.signal);
    ForkedPeer peer([&](int reportFd, int) {
      // Must come before the report: the test sends the signal as soon as it reads it, and an
      // unwatched signal would end the process.
      if (MessageLoop::watchSessionEnd() != kPlatformOk) return 1;
      WindowHandle window = c.withWindow ? makeReportedWindow(reportFd, "Ending", "") : 0;
      // The value means nothing here; it just releases the test's read.
      if (!c.withWindow) WriteValue(reportFd, 0);
      Msg msg;
      while (GetMessage(&msg, 0, 0, 0) > 0) {
        if (msg.message == kMsgEndSession && msg.window == window && msg.wParam == 1) {
          WriteValue(reportFd, static_cast<uint32_t>(msg.lParam));
          return 0;
        }
      }
      return 2;
    });
    uint32_t ready = 0;
    ASSERT_TRUE(peer.read(&ready));
    ASSERT_EQ(::kill(peer.pid(), c.signal), 0);
    uint32_t signal = 0;
    ASSERT_TRUE(peer.read(&signal));
    // The lParam of the message carries the signal's number.
    EXPECT_EQ(signal, static_cast<uint32_t>(c.signal));
    EXPECT_EQ(peer.wait(), 0) << "the peer ended by itself, not by the signal";
  }
}

// The peer asks for a name new to both and for one the test already has in other letter case.
// Agreement is checked in both directions.
TEST(CrossProcessPost, RegisteredMessageNumbersAgreeBetweenProcesses) {
  uint32_t alpha = RegisterWindowMessage("NorvaneSharedAlpha");
  ASSERT_NE(alpha, 0u);
  ForkedPeer peer([](int reportFd, int) {
    WriteValue(reportFd, RegisterWindowMessage("NorvaneSharedBeta"));
    WriteValue(reportFd, RegisterWindowMessage("NORVANESHAREDALPHA"));
    return 0;
  });
  uint32_t beta = 0;
  uint32_t alphaThere = 0;
  ASSERT_TRUE(peer.read(&beta));
  ASSERT_TRUE(peer.read(&alphaThere));
  EXPECT_EQ(alphaThere, alpha);
  EXPECT_NE(beta, alpha);
  // Asked here after the peer registered it, so this must return the peer's number and not a new
  // one.
  EXPECT_EQ(RegisterWindowMessage("NorvaneSharedBeta"), beta);
}

}  // namespace
}  // namespace norvane
