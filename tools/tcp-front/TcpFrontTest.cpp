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
#include "Client/Program/Source/serverlink/TcpFrontTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/net/TestCertificates.h"
#include "Platform/net/TlsContexts.h"
#include "Platform/testing/TestEnvironment.h"

// Each test starts its own tcp-front process and works through it to the engine that the fixture
// registers. Five of them open a link inside the test process, let it settle and compare the
// status codes collected on the way; the sixth runs the client-probe program instead. What the
// front prints is the second witness: tests wait for its lines to learn what it saw. Links rest on
// the message loop of the test's thread, so waiting is done by pumping, not by blocking.
extern char** environ;

namespace norvane {
namespace {

using remotetest::pumpUntil;

using Front = remotetest::TcpFrontProcess;

class TcpFront : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against an engine that
  // failed to register.
  void SetUp() override {
    MessageLoop::attachCurrentThread();
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  }
  // gtest calls this even after a fatal assertion has left the test body early, so links the test
  // did not reach closing are closed here.
  void TearDown() override { remotetest::closeAll(nullptr); }

  // A request through the link that the engine answers with S_END.
  static void expectAnAnswer(IRServer* server) {
    auto* conversation = new linktest::RecordingConv(server);
    ASSERT_TRUE(conversation->start(wire::C_REQFILELIST));
    // The replies arrive while the loop is pumped; leaving the pending state is the sign that the
    // last one is in.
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
    // The expected codes in order. The host given by name passes through 0x101 first, which the
    // numeric address skips; from 0x201 on both rows agree.
    std::vector<std::uint32_t> statuses;
  } rows[] = {
      {"127.0.0.1", {0, 0x201, 0x301, 0x401, 0x402}},
      {"localhost", {0, 0x101, 0x201, 0x301, 0x401, 0x402}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    // Declared inside the loop so that the second host's codes are not appended to the first's.
    std::vector<std::uint32_t> statuses;
    IRServer* server = remotetest::openAndSettle(front.address(row.host), &statuses);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(statuses, row.statuses);
    EXPECT_EQ(server->securityLevel(), 0);
    EXPECT_GT(server->level(), 0u);
    // The plain S_HALLO names the product and build, not the engine's
    // system, build stamp or path.
    std::string text(server->serverText(nullptr), '\0');
    // The call with null above gave only the length; this one fills the string sized by it.
    server->serverText(text.data());
    // rfind from position 0 can match only at the start, so this is a prefix check.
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
  // Must come before the link is opened. The next test leaves this step out and gets the TLS
  // failure.
  remotetest::trustForHost("127.0.0.1", authority.authorityFile);
  Front front({"--tls", authority.certificateFile, authority.keyFile});
  ASSERT_NE(front.port(), 0);
  std::vector<std::uint32_t> statuses;
  IRServer* server = remotetest::openAndSettle(front.address(), &statuses);
  ASSERT_NE(server, nullptr);
  // After 0x401 the secured link goes on to 0x501 and 0x502, where a plain one ends at 0x402.
  EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, 0x201, 0x301, 0x401, 0x501, 0x502}));
  EXPECT_EQ(server->securityLevel(), 1);
  expectAnAnswer(server);
  ASSERT_TRUE(front.waitForLine("TLS TLSv1.3 binding "));
  const std::uint8_t* binding = nullptr;
  std::size_t length = 0;
  server->tlsFinished(&binding, &length);
  EXPECT_EQ(length, 32u);
  // Both ends derive this value from their own TLS session, so equal text shows that client and
  // front share one channel with nothing terminating TLS between them.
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
  // Fatal, because the u16string built below cannot take a null pointer.
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::u16string(text).find(u"certificate verification"), std::u16string::npos);
  // The text belongs to the caller once errorText has handed it over.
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
  // The quotes keep a program path with spaces in one piece, as popen passes the command to a
  // shell.
  const std::string command = "'" + testing_env::builtProgram("tools/client-probe/client-probe") +
                              "' --server " + front.address() + " hello";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // The output has been read to its end by now, so the probe cannot be stuck on a full pipe. Zero
  // means it exited normally with code 0.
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
  // This reference is paired with the release near the end, so the database outlives the command
  // that works on it.
  database->addRef();

  const std::string path = testing_env::makeTempFolder("download") + "/copy.fil";
  const std::string mine = "the local copy, older than the server's";
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs(mine.c_str(), out);
    std::fclose(out);
  }
  // Refuses interaction and ignores completion; the test watches the command's status instead.
  class Quiet final : public CommandSink {
   public:
    void onCommandComplete(Command*) override {}
    bool canInteract() override { return false; }
  } sink;
  auto* command = new DownloadCommand(database, false);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  command->setSink(&sink);
  (void)command->run();
  // The result of run is dropped above because the outcome is read from the status once it is no
  // longer pending.
  pumpUntil([&] { return command->status() != COMMAND_PENDING; });
  // The engine's answer to an opening command it does not serve.
  EXPECT_EQ(command->status(), hresultFrom(0x80048000u + 229u));
  // Stays empty if the file has vanished, so the comparison below fails for a deleted file as well
  // as a changed one.
  std::string now;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[128];
    now.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
    std::fclose(in);
  }
  EXPECT_EQ(now, mine);
  // A nonzero result means the path does not exist: the refused download left no working copy
  // behind. Asked before Release, while the command can still name the path.
  EXPECT_NE(::access(command->copyPath().c_str(), F_OK), 0);
  // The sink lives on this function's stack, so the command must let go of it before the test
  // returns.
  command->setSink(nullptr);
  command->Release();
  database->release();
  remotetest::closeAll(server);
}

}  // namespace
}  // namespace norvane
