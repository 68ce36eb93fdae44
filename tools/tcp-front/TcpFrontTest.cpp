// The client's remote link against tcp-front and the real engine.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/download/DownloadCommand.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/RemoteServer.h"
#include "Client/Program/Source/serverlink/RemoteTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/net/TestCertificates.h"
#include "Platform/net/TlsContexts.h"
#include "Platform/testing/TestEnvironment.h"

extern char** environ;

namespace norvane {
namespace {

using remotetest::pumpUntil;

// tcp-front as a child process; its stdout lines are collected by the
// test thread's loop.
class Front {
 public:
  explicit Front(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    const std::string program = testing_env::builtProgram("tools/tcp-front/tcp-front");
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
    const PlatformStatus watched = MessageLoop::watchFd(out_, [this](int fd, short revents) {
      char buffer[512];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0 || (revents & (POLLHUP | POLLERR)) != 0) {
        if (n > 0) text_.append(buffer, static_cast<std::size_t>(n));
        MessageLoop::unwatchFd(fd);
        ended_ = true;
        return;
      }
      text_.append(buffer, static_cast<std::size_t>(n));
      PostMessage(0, kMsgNull, 0, 0);  // wakes a waiting GetMessage
    });
    EXPECT_EQ(watched, kPlatformOk);
    if (watched != kPlatformOk) return;
    pumpUntil([&] { return ended_ || text_.find('\n') != std::string::npos; });
    const std::string prefix = "listening on 127.0.0.1:";
    if (text_.rfind(prefix, 0) == 0) port_ = std::atoi(text_.c_str() + prefix.size());
  }
  ~Front() {
    MessageLoop::unwatchFd(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  int port() const { return port_; }
  std::string address(const char* host = "127.0.0.1") const {
    return std::string(host) + ":" + std::to_string(port_);
  }
  // Runs the loop until the front has written a line holding text.
  bool waitForLine(const std::string& text) {
    pumpUntil([&] { return ended_ || text_.find(text) != std::string::npos; });
    return text_.find(text) != std::string::npos;
  }
  // The rest of the line that starts with text.
  std::string lineAfter(const std::string& text) const {
    const std::size_t at = text_.find(text);
    if (at == std::string::npos) return std::string();
    const std::size_t end = text_.find('\n', at);
    return text_.substr(at + text.size(), end - at - text.size());
  }
  std::size_t count(const std::string& text) const {
    std::size_t n = 0;
    for (std::size_t at = text_.find(text); at != std::string::npos; at = text_.find(text, at + 1))
      ++n;
    return n;
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  int port_ = 0;
  bool ended_ = false;
  std::string text_;
};

class TcpFront : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLoop::attachCurrentThread();
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  }
  void TearDown() override { remotetest::closeAll(nullptr); }

  // A request through the link that the engine answers with S_END.
  static void expectAnAnswer(IRServer* server) {
    auto* conversation = new linktest::RecordingConv(server);
    ASSERT_TRUE(conversation->start(wire::C_REQFILELIST));
    pumpUntil([&] { return StatusState(conversation->status()) != kStatePending; });
    ASSERT_FALSE(conversation->replies.empty());
    EXPECT_EQ(linktest::numberOf(conversation->replies.back()), wire::S_END);
    conversation->Release();
  }
};

TEST_F(TcpFront, PlainSignOnGoesThroughItsPhasesAndCarriesRequests) {
  Front front({});
  ASSERT_NE(front.port(), 0);
  const struct {
    const char* host;
    std::vector<std::uint32_t> statuses;
  } rows[] = {
      {"127.0.0.1", {0, 0x201, 0x301, 0x401, 0x402}},
      {"localhost", {0, 0x101, 0x201, 0x301, 0x401, 0x402}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    std::vector<std::uint32_t> statuses;
    IRServer* server = remotetest::openAndSettle(front.address(row.host), &statuses);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(statuses, row.statuses);
    EXPECT_EQ(server->securityLevel(), 0);
    EXPECT_GT(server->level(), 0u);
    // The plain S_HALLO names the product and build, not the engine's
    // system, build stamp or path.
    std::string text(server->serverText(nullptr), '\0');
    server->serverText(text.data());
    EXPECT_EQ(text.rfind("Norvane Engine Version", 0), 0u) << text;
    EXPECT_EQ(text.find_first_of("\r\n/"), std::string::npos) << text;
    expectAnAnswer(server);
    remotetest::closeAll(server);
  }
  EXPECT_TRUE(front.waitForLine("C_HALLO level 19"));
}

TEST_F(TcpFront, TlsOfferedInTheHelloSecuresTheLinkBoundToTheSameChannel) {
  net::testing::TestAuthority authority;
  ASSERT_TRUE(net::testing::MakeTestAuthority(testing_env::makeTempFolder("ca"), &authority));
  remotetest::trustForHost("127.0.0.1", authority.authorityFile);
  Front front({"--tls", authority.certificateFile, authority.keyFile});
  ASSERT_NE(front.port(), 0);
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(front.address(), &statuses);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, 0x201, 0x301, 0x401, 0x501, 0x502}));
  EXPECT_EQ(server->securityLevel(), 1);
  expectAnAnswer(server);
  ASSERT_TRUE(front.waitForLine("TLS TLSv1.3 binding "));
  const std::uint8_t* binding = nullptr;
  std::size_t length = 0;
  server->tlsFinished(&binding, &length);
  EXPECT_EQ(length, 32u);
  EXPECT_EQ(net::ChannelBindingText(binding, length), front.lineAfter("TLS TLSv1.3 binding "));
  EXPECT_EQ(front.count("C_HALLO"), 1u);  // not sent again after the switch
  remotetest::closeAll(server);
}

TEST_F(TcpFront, AnUntrustedFrontFailsTheServerWithTheTlsError) {
  net::testing::TestAuthority authority;
  ASSERT_TRUE(net::testing::MakeTestAuthority(testing_env::makeTempFolder("ca"), &authority));
  Front front({"--tls", authority.certificateFile, authority.keyFile});
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(front.address(), &statuses);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->status(), MakeStatus(kStatusTlsFailed, 0, kStateFailed));
  BSTR text = nullptr;
  server->errorText(&text);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::u16string(text).find(u"certificate verification"), std::u16string::npos);
  SysFreeString(text);
  remotetest::closeAll(server);
}

TEST_F(TcpFront, KeepAlivesOfTheFrontAreAnswered) {
  Front front({"--keepalive", "20"});
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(front.address(), &statuses);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->status(), 0x402u);
  EXPECT_NE(server->options() & kOptionKeepAlive, 0u);
  EXPECT_TRUE(front.waitForLine("keep-alive answered"));
  remotetest::closeAll(server);
}

TEST_F(TcpFront, ClientProbeRunsItsVerbsOverTheRemoteLink) {
  Front front({});
  ASSERT_NE(front.port(), 0);
  const std::string command = "'" + testing_env::builtProgram("tools/client-probe/client-probe") +
                              "' --server " + front.address() + " hello";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_NE(output.find("server: Norvane Engine"), std::string::npos) << output;
  EXPECT_NE(output.find("level: "), std::string::npos) << output;
  EXPECT_TRUE(front.waitForLine("C_HALLO level 19"));
}

// A download through the front: the engine serves none, so its refusal
// comes back as the command's error, and the chosen file stays as it was.
TEST_F(TcpFront, DownloadRefusedByTheEngineLeavesTheLocalFileUntouched) {
  const std::string base = formattest::WriteSampleForEngine();
  Front front({});
  ASSERT_NE(front.port(), 0);
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(front.address(), &statuses);
  ASSERT_NE(server, nullptr);
  DatabaseKey key;
  ROpenDataFile* file = nullptr;
  ASSERT_EQ(ROpenDataFile::openOnServer(&file, server, (base + ".fil").c_str(), 0, 0, nullptr, key,
                                        nullptr),
            kStatusOk);
  pumpUntil([&] { return StatusState(file->status()) >= kStateDone; });
  auto* database = new selection::LFCB();
  database->conversation = file;
  database->addRef();

  const std::string path = testing_env::makeTempFolder("download") + "/copy.fil";
  const std::string mine = "the local copy, older than the server's";
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs(mine.c_str(), out);
    std::fclose(out);
  }
  class Quiet final : public CommandSink {
   public:
    void onCommandComplete(Command*) override {}
    bool canInteract() override { return false; }
  } sink;
  auto* command = new DownloadCommand(database, false);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  command->setSink(&sink);
  (void)command->run();
  pumpUntil([&] { return command->status() != COMMAND_PENDING; });
  // The engine's answer to an opening command it does not serve.
  EXPECT_EQ(command->status(), hresultFrom(0x80048000u + 229u));
  std::string now;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[128];
    now.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
    std::fclose(in);
  }
  EXPECT_EQ(now, mine);
  EXPECT_NE(::access(command->copyPath().c_str(), F_OK), 0);
  command->setSink(nullptr);
  command->Release();
  database->release();
  remotetest::closeAll(server);
}

}  // namespace
}  // namespace norvane
