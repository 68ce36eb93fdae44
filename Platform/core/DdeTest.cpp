// DDE between processes: the initiate, blocks carried both ways, the limits
// on what a peer may hand over, and the removal of blocks nobody took. Each
// test forks its peers; ForkedPeer kills and reaps them even when a test
// fails. Waits end on what they wait for (or a 20 s watchdog), never on a
// guess at how long a peer takes.

#include "Platform/core/Dde.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/PostChannel.h"
#include "Platform/core/SharedMemory.h"
#include "Platform/core/TickCount.h"

namespace norvane {
namespace {

using testing_peer::ForkedPeer;
using testing_peer::ReadValue;
using testing_peer::WriteValue;

constexpr uint32_t kFnvBasis = 2166136261u;

uint32_t fnv(const uint8_t* bytes, size_t count) {
  uint32_t hash = kFnvBasis;
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// A DDEDATA block: flags, CF_TEXT, then count pattern bytes.
HGLOBAL dataBlock(size_t count, uint16_t flags, uint8_t seed) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 4 + count);
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  bytes[0] = static_cast<uint8_t>(flags);
  bytes[1] = static_cast<uint8_t>(flags >> 8);
  bytes[2] = 1;
  for (size_t i = 0; i < count; ++i) bytes[4 + i] = static_cast<uint8_t>(seed + i * 7 + (i >> 11));
  GlobalUnlock(block);
  return block;
}

uint32_t blockHash(HGLOBAL block) {
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  const uint32_t hash = fnv(bytes, GlobalSize(block));
  GlobalUnlock(block);
  return hash;
}

// What a window of the test heard.
struct Heard {
  std::vector<Msg> messages;
};
Heard* g_heard = nullptr;

LResult recordingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message >= WM_DDE_FIRST && message <= WM_DDE_LAST && g_heard != nullptr) {
    g_heard->messages.push_back(
        Msg{window, message, wParam, lParam, 0, InMessageFromOtherProcess()});
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class DdeTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mappings that earlier tests posted go at this process's next post
    // or when they are old; removed now, they cannot go during this test.
    RemoveUntakenDdeBlocks(UINT64_MAX);
    g_heard = &heard;
    PlatformStatus status = RegisterClass(WindowClass{"DdeTestHome", recordingProc, 1});
    ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    home = CreateWindow("DdeTestHome", "", nullptr);
    ASSERT_NE(home, 0u);
  }
  void TearDown() override {
    DestroyWindow(home);
    g_heard = nullptr;
  }

  // Dispatches until the home window heard message from another process;
  // false when the watchdog fires first.
  bool waitFor(uint32_t message, Msg* found) {
    const TimerId watchdog = SetTimer(0, 0, 20000);
    Msg msg;
    bool got = false;
    while (!got && GetMessage(&msg, 0, 0, 0) > 0) {
      if (msg.window == 0 && msg.message == kMsgTimer && msg.wParam == watchdog) break;
      DispatchMessage(&msg);
      for (const Msg& m : heard.messages) {
        if (m.message == message && m.fromOtherProcess) {
          *found = m;
          got = true;
        }
      }
    }
    KillTimer(0, watchdog);
    return got;
  }

  Heard heard;
  WindowHandle home = 0;
};

// The peer's side: a window whose procedure the body gives, reported to the
// test; then its loop until the window goes. Exits 99 when it cannot start.
using PeerProc = LResult (*)(WindowHandle, uint32_t, WParam, LParam);
int runPeerWindow(int reportFd, const char* className, PeerProc proc) {
  if (RegisterClass(WindowClass{className, proc, 1}) == kPlatformBadArgument) return 99;
  WindowHandle window = CreateWindow(className, "", nullptr);
  if (window == 0 || !WriteValue(reportFd, window)) return 99;
  Msg msg;
  while (IsWindow(window) && GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}

int g_peerReport = -1;
Atom g_peerApplication = 0;

// Answers an initiate for its application and echoes blocks: a data block
// comes back as a new one of the same bytes (its hash and size reported),
// an execute's commands are reported and acknowledged with their handle.
LResult echoServerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  const auto client = static_cast<WindowHandle>(wParam);
  switch (message) {
    case WM_DDE_INITIATE:
      if (static_cast<Atom>(lParam & 0xFFFF) == g_peerApplication) {
        // The peer's answer goes to the test's process; one lost fails
        // the test's wait for it.
        (void)PostMessage(client, WM_DDE_ACK, window, lParam);
      }
      return 0;
    case WM_DDE_DATA: {
      uint32_t value = 0;
      uint32_t item = 0;
      UnpackDDElParam(message, lParam, &value, &item);
      HGLOBAL block = GlobalFromHandleValue(value);
      WriteValue(g_peerReport, static_cast<uint32_t>(GlobalSize(block)));
      WriteValue(g_peerReport, block == nullptr ? 0 : blockHash(block));
      const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
      HGLOBAL echo = GlobalFromBytes(bytes, GlobalSize(block));
      GlobalUnlock(block);
      GlobalFree(block);
      if (PostMessage(client, WM_DDE_DATA, window,
                      PackDDElParam(message, GlobalHandleValue(echo), item)) != kPlatformOk) {
        GlobalFree(echo);
      }
      return 0;
    }
    case WM_DDE_EXECUTE: {
      HGLOBAL commands = GlobalFromHandleValue(static_cast<uint32_t>(lParam));
      const auto* text = static_cast<const char*>(GlobalLock(commands));
      WriteValue(g_peerReport, text != nullptr && std::strcmp(text, "[open(\"x\")]") == 0 ? 1 : 0);
      GlobalUnlock(commands);
      (void)PostMessage(client, WM_DDE_ACK, window,  // as for the initiate's
                        PackDDElParam(WM_DDE_ACK, 0x8000, static_cast<uint32_t>(lParam)));
      return 0;
    }
    case WM_DDE_TERMINATE:
      DestroyWindow(window);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

ForkedPeer echoServer(Atom application) {
  return ForkedPeer([application](int reportFd, int) {
    g_peerReport = reportFd;
    g_peerApplication = application;
    return runPeerWindow(reportFd, "DdeEchoServer", echoServerProc);
  });
}

TEST(DdeParam, PacksTwoHalvesWithoutLoss) {
  struct Case {
    uint32_t low;
    uint32_t high;
  };
  for (const Case& c :
       {Case{0, 0}, Case{0x8000, 0xC001}, Case{0xFFFFFFFFu, 1}, Case{1, 0xFFFFFFFFu}}) {
    const LParam packed = PackDDElParam(WM_DDE_ACK, c.low, c.high);
    uint32_t low = 7;
    uint32_t high = 7;
    EXPECT_TRUE(UnpackDDElParam(WM_DDE_ACK, packed, &low, &high));
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    EXPECT_TRUE(FreeDDElParam(WM_DDE_ACK, packed));
  }
  // An execute carries its command block alone, as the plain parameter.
  const LParam execute = PackDDElParam(WM_DDE_EXECUTE, 0, 0x1234);
  EXPECT_EQ(execute, 0x1234);
  uint32_t low = 7;
  uint32_t high = 7;
  UnpackDDElParam(WM_DDE_EXECUTE, execute, &low, &high);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 0x1234u);
}

TEST(DdeAtoms, AnAtomGivesBackItsNameAsFirstSpelt) {
  const Atom atom = GlobalAddAtom("Name  Town");
  ASSERT_NE(atom, 0);
  EXPECT_EQ(GlobalAddAtom("name  town"), atom);
  char name[32];
  EXPECT_EQ(GlobalGetAtomName(atom, name, sizeof name), 10);
  EXPECT_STREQ(name, "Name  Town");
  EXPECT_EQ(GlobalGetAtomName(atom, name, 5), 4) << "cut to the buffer";
  EXPECT_STREQ(name, "Name");
  EXPECT_EQ(GlobalGetAtomName(0xFFFF, name, sizeof name), 0) << "an atom nobody made";
  EXPECT_STREQ(name, "");
  EXPECT_EQ(GlobalGetAtomName(0x1234, name, sizeof name), 0);
}

TEST_F(DdeTransport, InitiateReachesAPeerOfTheApplicationAndItsAckIsDispatched) {
  const Atom application = GlobalAddAtom(("DdeTestApp" + std::to_string(::getpid())).c_str());
  const Atom topic = GlobalAddAtom("Some topic");
  ForkedPeer peer = echoServer(application);
  uint32_t server = 0;
  ASSERT_TRUE(peer.read(&server));

  bool acked = false;
  const size_t acks = DdeInitiate(home, application, topic, 20000, [&] {
    for (const Msg& m : heard.messages) acked = acked || m.message == WM_DDE_ACK;
    return acked;
  });
  ASSERT_EQ(acks, 1u);
  ASSERT_EQ(heard.messages.size(), 1u);
  const Msg& ack = heard.messages[0];
  EXPECT_EQ(ack.wParam, server);
  EXPECT_TRUE(ack.fromOtherProcess);
  EXPECT_EQ(static_cast<Atom>(ack.lParam & 0xFFFF), application);
  EXPECT_EQ(static_cast<Atom>((ack.lParam >> 16) & 0xFFFF), topic);
  heard.messages.clear();

  // Another application: nobody answers, and the wait ends at its limit.
  EXPECT_EQ(DdeInitiate(home, GlobalAddAtom("DdeNobody"), topic, 50), 0u);
  EXPECT_TRUE(heard.messages.empty());
}

TEST_F(DdeTransport, AMegabyteDataBlockArrivesByteIdenticalBothWays) {
  ForkedPeer peer = echoServer(0);
  uint32_t server = 0;
  ASSERT_TRUE(peer.read(&server));

  constexpr size_t kMegabyte = size_t{1} << 20;
  HGLOBAL block = dataBlock(kMegabyte, kDdeReleaseBit, 3);
  ASSERT_NE(block, nullptr);
  const uint32_t hash = blockHash(block);
  const uint32_t value = GlobalHandleValue(block);
  const Atom item = GlobalAddAtom("Name Town");
  ASSERT_EQ(PostMessage(server, WM_DDE_DATA, home, PackDDElParam(WM_DDE_DATA, value, item)),
            kPlatformOk);
  EXPECT_EQ(GlobalFromHandleValue(value), nullptr) << "released to the receiver";

  uint32_t size = 0;
  uint32_t peerHash = 0;
  ASSERT_TRUE(peer.read(&size));
  ASSERT_TRUE(peer.read(&peerHash));
  EXPECT_EQ(size, 4 + kMegabyte);
  EXPECT_EQ(peerHash, hash);

  Msg echo;
  ASSERT_TRUE(waitFor(WM_DDE_DATA, &echo));
  uint32_t echoValue = 0;
  uint32_t echoItem = 0;
  UnpackDDElParam(WM_DDE_DATA, echo.lParam, &echoValue, &echoItem);
  EXPECT_EQ(echoItem, item);
  HGLOBAL back = GlobalFromHandleValue(echoValue);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(GlobalSize(back), 4 + kMegabyte);
  EXPECT_EQ(blockHash(back), hash);
  GlobalFree(back);
  RemoveUntakenDdeBlocks(MonotonicMilliseconds());
  EXPECT_EQ(PendingDdeBlocks(), 0u) << "the taken mapping goes";
}

TEST_F(DdeTransport, BlocksTooBigOrUnknownAreNotPosted) {
  ForkedPeer peer = echoServer(0);
  uint32_t server = 0;
  ASSERT_TRUE(peer.read(&server));
  const size_t pending = PendingDdeBlocks();

  HGLOBAL big = dataBlock(17u << 20, kDdeReleaseBit, 1);
  ASSERT_NE(big, nullptr);
  const uint32_t value = GlobalHandleValue(big);
  EXPECT_EQ(PostMessage(server, WM_DDE_DATA, home, PackDDElParam(WM_DDE_DATA, value, 0)),
            kPlatformBadArgument);
  EXPECT_EQ(GlobalFromHandleValue(value), big) << "still the sender's to free";
  GlobalFree(big);
  EXPECT_EQ(PostMessage(server, WM_DDE_DATA, home, PackDDElParam(WM_DDE_DATA, value, 0)),
            kPlatformBadArgument)
      << "a freed block";
  EXPECT_EQ(PendingDdeBlocks(), pending);
}

TEST_F(DdeTransport, AnExecutesCommandsComeBackAsTheSendersOwnHandle) {
  ForkedPeer peer = echoServer(0);
  uint32_t server = 0;
  ASSERT_TRUE(peer.read(&server));

  const char command[] = "[open(\"x\")]";
  HGLOBAL commands = GlobalFromBytes(command, sizeof command);
  const uint32_t value = GlobalHandleValue(commands);
  ASSERT_EQ(PostMessage(server, WM_DDE_EXECUTE, home, static_cast<LParam>(value)), kPlatformOk);
  uint32_t understood = 0;
  ASSERT_TRUE(peer.read(&understood));
  EXPECT_EQ(understood, 1u);

  Msg ack;
  ASSERT_TRUE(waitFor(WM_DDE_ACK, &ack));
  uint32_t status = 0;
  uint32_t handed = 0;
  UnpackDDElParam(WM_DDE_ACK, ack.lParam, &status, &handed);
  EXPECT_EQ(status, 0x8000u);
  EXPECT_EQ(handed, value);
  EXPECT_EQ(GlobalFromHandleValue(handed), commands) << "kept by the client until acknowledged";
  GlobalFree(commands);
}

// A peer that hands over raw datagrams: it names a mapping by its own pid
// and a serial without posting through the loop.
TEST_F(DdeTransport, AMappingTooBigOrNotThePeersIsRefusedAndTheMessageDropped) {
  struct Case {
    const char* what;
    size_t size;
    bool peerMakesIt;
  };
  for (const Case& c :
       {Case{"over the cap", 8 + (17u << 20), true}, Case{"made by another process", 64, false}}) {
    SCOPED_TRACE(c.what);
    const pid_t self = ::getpid();
    const WindowHandle target = home;
    platform::SharedMemory ours;
    ForkedPeer peer([&](int reportFd, int commandFd) {
      platform::SharedMemory mapping;
      if (c.peerMakesIt && mapping.create("dde-" + std::to_string(::getpid()) + "-7", c.size) !=
                               platform::kErrorSuccess) {
        return 2;
      }
      WriteValue(reportFd, 1);
      uint32_t go = 0;
      if (!ReadValue(commandFd, &go)) return 3;
      PostChannel channel;
      if (channel.open() != kPlatformOk) return 4;
      const PostDatagram data{target, WM_DDE_DATA, 0x55, 7};
      const PostDatagram after{target, WM_DDE_TERMINATE, 0x55, 0};
      if (channel.send(self, data) != kPlatformOk || channel.send(self, after) != kPlatformOk) {
        return 5;
      }
      WriteValue(reportFd, 2);
      ReadValue(commandFd, &go);  // holds the mapping until the test is done
      return 0;
    });
    uint32_t ready = 0;
    ASSERT_TRUE(peer.read(&ready));
    if (!c.peerMakesIt) {
      ASSERT_EQ(ours.create("dde-" + std::to_string(peer.pid()) + "-7", c.size),
                platform::kErrorSuccess);
    }
    ASSERT_TRUE(peer.command(1));
    ASSERT_TRUE(peer.read(&ready));

    Msg terminate;
    ASSERT_TRUE(waitFor(WM_DDE_TERMINATE, &terminate));
    // The terminate came after the data from the same sender: the data
    // were dropped, not delayed.
    for (const Msg& m : heard.messages) EXPECT_NE(m.message, WM_DDE_DATA);
    if (c.peerMakesIt) {
      platform::SharedMemory still;
      EXPECT_EQ(still.open("dde-" + std::to_string(peer.pid()) + "-7",
                           platform::SharedMemory::Access::kReadOnly),
                platform::kErrorSuccess)
          << "not taken";
    }
    peer.command(2);
  }
}

TEST_F(DdeTransport, ABlockTheDeadPeerNeverTookIsRemovedAfterThirtySeconds) {
  ForkedPeer peer([](int reportFd, int commandFd) {
    if (RegisterClass(WindowClass{"DdeSleeper", DefWindowProc, 1}) == kPlatformBadArgument) {
      return 99;
    }
    WindowHandle window = CreateWindow("DdeSleeper", "", nullptr);
    if (window == 0 || !WriteValue(reportFd, window)) return 99;
    uint32_t ignored = 0;
    ReadValue(commandFd, &ignored);  // never reads its posts: the test kills it
    return 0;
  });
  uint32_t sleeper = 0;
  ASSERT_TRUE(peer.read(&sleeper));
  RemoveUntakenDdeBlocks(MonotonicMilliseconds());
  const size_t pending = PendingDdeBlocks();

  const uint64_t before = MonotonicMilliseconds();
  HGLOBAL block = dataBlock(1024, kDdeReleaseBit, 9);
  ASSERT_EQ(PostMessage(sleeper, WM_DDE_DATA, home,
                        PackDDElParam(WM_DDE_DATA, GlobalHandleValue(block), 0)),
            kPlatformOk);
  const uint64_t after = MonotonicMilliseconds();
  ::kill(peer.pid(), SIGKILL);
  peer.wait();

  EXPECT_EQ(PendingDdeBlocks(), pending + 1);
  EXPECT_EQ(RemoveUntakenDdeBlocks(before + kDdeUntakenBlockMs - 1), 0u) << "not yet";
  EXPECT_EQ(PendingDdeBlocks(), pending + 1);
  EXPECT_EQ(RemoveUntakenDdeBlocks(after + kDdeUntakenBlockMs), 1u);
  EXPECT_EQ(PendingDdeBlocks(), pending);
}

}  // namespace
}  // namespace norvane
