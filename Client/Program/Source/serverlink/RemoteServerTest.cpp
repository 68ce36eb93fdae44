// The remote link against a scripted TCP peer of the test: address rules,
// statuses of the connection phases, what is written when, and the ends of
// a connection.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/RemoteServer.h"
#include "Client/Program/Source/serverlink/RemoteTestSupport.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

using linktest::Message;
using remotetest::hello;
using remotetest::PeerSide;
using remotetest::pumpUntil;
using remotetest::TcpPeer;

// A loopback port that refuses connections for as long as the object
// lives: its socket is bound and never listens. Holding the port keeps
// other processes' listeners off it, and the client's own socket from
// being given it (a connect to one's own port would succeed).
class RefusingPort {
 public:
  RefusingPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
  }
  ~RefusingPort() { ::close(socket_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

// C_HALLO's protocol level: after the name, its zero byte and the version.
std::uint32_t helloLevelOf(const Message& m) {
  return getLe32(m.data() + 22 + getLe16(m.data() + 20) + 5);
}

// Reads C_HALLO, answers with S_HALLO (options), then every request with
// S_END until C_GOODBYE or the end; records the codes read.
std::function<void(PeerSide&)> signOnScript(std::vector<Message>* read, std::uint32_t options,
                                            Message after = {}) {
  return [read, options, after](PeerSide& peer) {
    Message m = peer.read();
    if (m.empty()) return;
    read->push_back(m);
    Message answer = hello(m, options);
    answer.insert(answer.end(), after.begin(), after.end());
    peer.send(answer);
    while (!(m = peer.read()).empty()) {
      read->push_back(m);
      if (linktest::numberOf(m) == wire::C_GOODBYE) return;
      if (linktest::numberOf(m) == wire::C_REQFILELIST) {
        peer.send(linktest::replyTo(linktest::at14(m), wire::S_END));
      }
    }
  };
}

std::vector<std::uint16_t> codesOf(const std::vector<Message>& messages) {
  std::vector<std::uint16_t> codes;
  for (const Message& m : messages) codes.push_back(linktest::numberOf(m));
  return codes;
}

// The settings the remote-link tests change. The tests of a test program
// share one configuration folder, so a test that leaves one set changes how
// every later test connects (a required secure connection fails sign-on, a
// switched-off security announces another protocol level).
void ForgetRemoteLinkSettings() {
  SetRegistryDword("Servers\\127.0.0.1", kRequireSecureSetting, 0, 0);
  const std::string ini = GetPrivateIniPath();
  WriteIniString("Debug", "Security", nullptr, ini);
  WriteIniString("Network", nullptr, nullptr, ini);
}

class RemoteLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetRemoteLinkSettings();
    MessageLoop::attachCurrentThread();
  }
  void TearDown() override {
    remotetest::closeAll(nullptr);
    ForgetRemoteLinkSettings();
  }
};

TEST(RemoteAddress, BlanksPortsAndLongPortTexts) {
  const struct {
    const char* address;
    const char* host;
    std::uint16_t port;
  } rows[] = {
      {"cards", "cards", 3105},
      {"my cards host", "my_cards_host", 3105},
      {"cards:3200", "cards", 3200},
      {"my host:3200", "my_host", 3200},
      {"cards:00003200", "cards", 3200},   // 8 characters: still a port
      {"cards:000003200", "cards", 3105},  // 9 characters: the port stays
      {"cards:", "cards", 0},
  };
  for (const auto& row : rows) {
    std::uint16_t port = 1;
    EXPECT_EQ(SplitRemoteAddress(row.address, &port), row.host) << row.address;
    EXPECT_EQ(port, row.port) << row.address;
  }
}

// The progress is the library's text, the address and the library's blank.
TEST_F(RemoteLink, ProgressNamesTheServerBetweenTheLibrarysTexts) {
  uitest::LibraryStrings strings;
  std::vector<std::uint32_t> idle;
  IRServer* server = remotetest::openAndSettle("*", &idle);
  ASSERT_NE(server, nullptr);
  const struct {
    std::uint32_t phase;
    const char16_t* progress;
  } rows[] = {
      {kPhaseLookup, u"Looking up server * "},
      {kPhaseSignOn, u"Signing on to server * "},
      {kPhaseSecure, u"Making the connection secure to server * "},
      {kPhaseConnect, u"Connecting to server * "},
      {kPhaseConnected, u""},
  };
  for (const auto& row : rows) {
    server->setStatus(MakeStatus(0, row.phase, kStatePending));
    SharedText* text = server->progressText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text->text() != nullptr ? text->text() : u""), row.progress)
        << row.phase;
    text->release();
  }
  server->setStatus(idle.back());
  remotetest::closeAll(server);
}

TEST_F(RemoteLink, DotConnectsToLoopbackWithoutALookupAndStarStaysIdle) {
  std::vector<Message> read;
  TcpPeer peer(signOnScript(&read, 0));
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(peer.address("."), &statuses);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, 0x201, 0x301, 0x401, 0x402}));
  EXPECT_EQ(static_cast<RSERVER*>(server)->host(), std::string("."));
  remotetest::closeAll(server);

  std::vector<std::uint32_t> idle;
  server = remotetest::openAndSettle("*", &idle);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(idle, (std::vector<std::uint32_t>{0, 0x102}));
  EXPECT_FALSE(server->isConnected() && server->status() != 0x102);
  remotetest::closeAll(server);
}

TEST_F(RemoteLink, AHostListedUnderNetworkConnectsToTheListedValue) {
  const std::string ini = GetPrivateIniPath();
  ASSERT_EQ(std::system(("mkdir -p '" + ini.substr(0, ini.rfind('/')) + "'").c_str()), 0);
  ASSERT_TRUE(WriteIniString("Network", "cards_alias", "127.0.0.1", ini));
  std::vector<Message> read;
  TcpPeer peer(signOnScript(&read, 0));
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(peer.address("cards alias"), &statuses);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, 0x201, 0x301, 0x401, 0x402}));  // no lookup
  // C_HALLO names the address as it was given.
  ASSERT_FALSE(read.empty());
  const std::string sent(reinterpret_cast<const char*>(read[0].data()) + 22,
                         getLe16(read[0].data() + 20));
  EXPECT_EQ(sent, peer.address("cards alias"));
  remotetest::closeAll(server);
}

TEST_F(RemoteLink, ARefusedConnectionFailsWithItsSocketErrorAndText) {
  const RefusingPort refusing;
  const std::string address = refusing.address();
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(address, &statuses);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->status(), MakeStatus(10061, kPhaseConnect, kStateFailed));
  BSTR text = nullptr;
  server->errorText(&text);
  ASSERT_NE(text, nullptr);
  const std::u16string wide(text);
  SysFreeString(text);
  const std::u16string ending = u"(ECONNREFUSED: 10061).";
  ASSERT_GE(wide.size(), ending.size());
  EXPECT_EQ(wide.substr(wide.size() - ending.size()), ending);
  // A failed server is not reused.
  IRServer* again = nullptr;
  ASSERT_EQ(IRServer::open(&again, address.c_str(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_NE(again, server);
  server->releaseTraced(nullptr, "test");
  remotetest::closeAll(again);
}

TEST_F(RemoteLink, APeerThatClosesFailsTheServerAsTheEventOrderGivesIt) {
  TcpPeer peer([](PeerSide& side) { side.read(); });  // reads C_HALLO and closes
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(peer.address(), &statuses);
  ASSERT_NE(server, nullptr);
  const std::uint32_t status = server->status();
  EXPECT_TRUE(status == MakeStatus(10054, 0, kStateFailed) ||
              status == MakeStatus(11201, 0, kStateFailed))
      << std::hex << status;
  remotetest::closeAll(server);
}

TEST_F(RemoteLink, AReceivedLengthOutsideTheMessageLimitsBreaksTheLink) {
  for (const std::uint32_t length : {13u, 2001u}) {
    SCOPED_TRACE(length);
    TcpPeer peer([length](PeerSide& side) {
      side.read();
      Message header = wire::MessageWriter::reply(wire::S_END, 0).finish();
      putLe32(header.data() + wire::kTotalLengthOffset, length);
      side.send(header);
      side.read();  // until the client closes
    });
    std::vector<std::uint32_t> statuses;
    IRServer* server = remotetest::openAndSettle(peer.address(), &statuses);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->status(), MakeStatus(10053, 0, kStateFailed));
    remotetest::closeAll(server);
  }
}

TEST_F(RemoteLink, CommandsQueuedEarlyGoAfterSignOnAndKeepAlivesAreAnsweredOnlyWhenAsked) {
  for (const std::uint32_t options : {0u, 0x10u}) {
    SCOPED_TRACE(options);
    std::vector<Message> read;
    const Message keepAlive = wire::MessageWriter::reply(wire::S_KEEPALIVE, 0).finish();
    std::uint32_t firstNumber = 0;
    std::uint32_t secondNumber = 0;
    {
      TcpPeer peer(signOnScript(&read, options, keepAlive));
      IRServer* server = nullptr;
      ASSERT_EQ(IRServer::open(&server, peer.address().c_str(), nullptr, nullptr, nullptr), S_OK);
      auto* first = new linktest::RecordingConv(server);
      auto* second = new linktest::RecordingConv(server);
      ASSERT_TRUE(first->start(wire::C_REQFILELIST));  // queued before the connection is up
      ASSERT_TRUE(second->start(wire::C_REQFILELIST));
      pumpUntil([&] {
        return StatusState(first->status()) != kStatePending &&
               StatusState(second->status()) != kStatePending;
      });
      EXPECT_EQ(server->status(), 0x402u);
      EXPECT_EQ(first->status() & 0xFF, kStateDone);
      firstNumber = first->drawnId();
      secondNumber = second->drawnId();
      first->Release();
      second->Release();
      remotetest::closeAll(server);  // C_GOODBYE ends the peer's script
    }
    // The peer's thread has ended with its scope, so what it read is whole.
    {
      std::vector<Message> requests;
      std::size_t answers = 0;
      for (std::size_t i = 1; i < read.size(); ++i) {
        if (linktest::numberOf(read[i]) == 109) {
          EXPECT_EQ(read[i].size(), 18u);
          ++answers;
        } else {
          requests.push_back(read[i]);
        }
      }
      ASSERT_FALSE(read.empty());
      EXPECT_EQ(linktest::numberOf(read[0]), wire::C_HALLO);
      EXPECT_EQ(helloLevelOf(read[0]), 19u);
      EXPECT_EQ(codesOf(requests), (std::vector<std::uint16_t>{
                                       wire::C_REQFILELIST, wire::C_REQFILELIST, wire::C_GOODBYE}));
      ASSERT_EQ(requests.size(), 3u);
      EXPECT_EQ(linktest::at14(requests[0]), firstNumber);
      EXPECT_EQ(linktest::at14(requests[1]), secondNumber);
      EXPECT_EQ(answers, options == 0x10 ? 1u : 0u);
    }
  }
}

TEST_F(RemoteLink, ARequiredSecureConnectionThatIsNotOfferedFailsBeforeAnyRequestGoesOut) {
  SetRegistryDword("Servers\\127.0.0.1", kRequireSecureSetting, 1, 0);
  std::vector<Message> read;
  TcpPeer peer(signOnScript(&read, 0));
  std::vector<std::uint32_t> statuses;
  IRServer* server = nullptr;
  ASSERT_EQ(IRServer::open(&server, peer.address().c_str(), nullptr, &remotetest::recordStatus,
                           &statuses),
            S_OK);
  auto* request = new linktest::RecordingConv(server);
  ASSERT_TRUE(request->start(wire::C_REQFILELIST));
  pumpUntil([&] { return remotetest::settled(server->status()); });
  EXPECT_EQ(server->status(), MakeStatus(kStatusTlsFailed, kPhaseSignOn, kStateFailed));
  EXPECT_EQ(StatusError(request->status()), static_cast<std::uint32_t>(kStatusTlsFailed));
  request->Release();
  remotetest::closeAll(server);
  peer.waitForScript();
  // The peer read until the client closed: C_HALLO and nothing else.
  EXPECT_EQ(codesOf(read), (std::vector<std::uint16_t>{wire::C_HALLO}));
}

TEST_F(RemoteLink, WithSecurityOffHelloAnnouncesLevel16AndNoSwitchIsMade) {
  ASSERT_EQ(WritePrivateProfileInt("Debug", "Security", 0, nullptr), 1);
  std::vector<Message> read;
  TcpPeer peer(signOnScript(&read, kOptionTls));
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(peer.address(), &statuses);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->status(), 0x402u);  // loopback: no secure connection required
  EXPECT_EQ(server->securityLevel(), 0);
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(helloLevelOf(read[0]), 16u);
  remotetest::closeAll(server);
}

TEST_F(RemoteLink, TheSecuritySwitchIsReadForEveryConnection) {
  // The TLS context outlives the connection that made it; whether a
  // connection uses it is decided by the switch as it stands then.
  const struct {
    int security;
    std::uint32_t level;
  } rows[] = {{1, 19}, {0, 16}, {1, 19}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.security);
    ASSERT_EQ(WritePrivateProfileInt("Debug", "Security", row.security, nullptr), 1);
    std::vector<Message> read;
    TcpPeer peer(signOnScript(&read, 0));
    std::vector<std::uint32_t> statuses;
    IRServer* server = remotetest::openAndSettle(peer.address(), &statuses);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->status(), 0x402u);
    remotetest::closeAll(server);
    peer.waitForScript();
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(helloLevelOf(read[0]), row.level);
  }
}

TEST_F(RemoteLink, AServerReleasedWhileItsPeerStillTalksIgnoresTheLateEvents) {
  TcpPeer peer([](PeerSide& side) {
    // The client may close before it has written anything.
    const Message request = side.read();
    if (request.empty()) return;
    side.send(hello(request, 0));
    side.send(linktest::replyTo(77, wire::S_END));
  });
  IRServer* server = nullptr;
  ASSERT_EQ(IRServer::open(&server, peer.address().c_str(), nullptr, nullptr, nullptr), S_OK);
  remotetest::closeAll(server);  // gone before the peer has even been reached
  EXPECT_EQ(RSERVER::firstRemote(), nullptr);
}

}  // namespace
}  // namespace norvane
