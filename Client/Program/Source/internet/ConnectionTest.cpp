/*
 * Drives MConnection through real sockets against loopback servers that play a list of scripted
 * steps, and checks the text, the result codes and the TimedOut flag that come back. The fixture
 * holds one macro-style connection, and its helpers turn BSTR results into UTF-8 so that a test
 * reads as a dialogue. Tests of the internal behaviour make a second object of their own. The TLS
 * fixture builds on the first one, adding a certificate authority and the plain-text exchange that
 * leads up to the switch. Several tests depend on pauses in the server's script or on a short
 * Timeout, so their order of steps and their delays matter.
 */
#include "Client/Program/Source/internet/Connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Client/Program/Source/internet/LoopbackServerTestSupport.h"
#include "Client/Program/Source/internet/SafetyLevelTestSupport.h"
#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/core/Ref.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/net/SocketErrors.h"
#include "Platform/net/TestCertificates.h"

namespace norvane {
namespace {

using testing::LoopbackServer;
using testing::ServerStep;
using Steps = std::vector<ServerStep>;

// A macro's connection to a loopback server, released at the end.
class ConnectionTest : public ::testing::Test {
 protected:
  // The false argument asks for a macro's object, whose ReadLine answers a time-out with S_OK and
  // no text. The internal variant is made separately where a test needs it.
  void SetUp() override { connection_ = Ref<MConnection>::adopt(MConnection::create(false)); }

  HRESULT connect(const LoopbackServer& server, const char16_t* host = u"127.0.0.1") {
    ScopedBstr address(SysAllocString(host));
    return connection_->Connect(address.get(), server.port());
  }
  // The line as UTF-8, "<null>" for a null BSTR; *hr gets the result.
  std::string readLine(HRESULT* hr = nullptr) {
    BSTR line = nullptr;
    const HRESULT result = connection_->ReadLine(&line);
    if (hr != nullptr) *hr = result;
    // An empty line also arrives as a null BSTR, so "<null>" alone does not tell an empty line
    // from a time-out. Tests that care ask timedOut() as well.
    std::string text = line == nullptr ? "<null>" : Utf16ToUtf8(line);
    SysFreeString(line);
    return text;
  }
  HRESULT writeLine(const char16_t* text) {
    ScopedBstr line(SysAllocString(text));
    return connection_->WriteLine(line.get());
  }
  bool timedOut() {
    VARIANT_BOOL value = VARIANT_FALSE;
    EXPECT_EQ(connection_->get_TimedOut(&value), S_OK);
    return value == VARIANT_TRUE;
  }

  Ref<MConnection> connection_;
};

// The 300 ms pause makes the CR the last byte received when the first line is returned. Its LF
// comes later and must be swallowed, otherwise the second read would give an empty line instead of
// "def". In the rest, LF followed by CR is no pair: the LF ends "a" and the CR ends an empty line
// of its own.
TEST_F(ConnectionTest, LinesEndAtCrLfOrCrLfAndTheLfAfterACrThatEndedTheDataIsDropped) {
  LoopbackServer server(
      {{"send", "abc\\r"}, {"sleep", "300"}, {"send", "\\ndef\\na\\n\\rb\\n"}, {"hold", ""}});
  ASSERT_EQ(connect(server), S_OK);
  EXPECT_EQ(readLine(), "abc");
  EXPECT_EQ(readLine(), "def");
  EXPECT_EQ(readLine(), "a");
  HRESULT hr = E_FAIL;
  EXPECT_EQ(readLine(&hr), "<null>");  // the empty line between LF and CR
  EXPECT_EQ(hr, S_OK);
  // This is what marks the null above as an empty line and not as a read that ran out of time.
  EXPECT_FALSE(timedOut());
  EXPECT_EQ(readLine(), "b");
}

// The LF left over from a split CR LF must not count as data for ReadBytes either: with it, the
// five bytes would be LF and "HELL".
TEST_F(ConnectionTest, ReadBytesAfterALineEndingOnACrDropsTheLeadingLf) {
  LoopbackServer server(
      {{"send", "line\\r"}, {"sleep", "300"}, {"send", "\\nHELLO"}, {"hold", ""}});
  ASSERT_EQ(connect(server), S_OK);
  EXPECT_EQ(readLine(), "line");
  BSTR bytes = nullptr;
  ASSERT_EQ(connection_->ReadBytes(5, &bytes), S_OK);
  EXPECT_EQ(Utf16ToUtf8(bytes), "HELLO");
  SysFreeString(bytes);
  // The variable still holds the freed pointer here, so finding null afterwards shows that a count
  // of 0 overwrites the result.
  EXPECT_EQ(connection_->ReadBytes(0, &bytes), S_OK);
  EXPECT_EQ(bytes, nullptr);
}

TEST_F(ConnectionTest, ASilentServerEndsAReadAfterTheTimeout) {
  LoopbackServer server(Steps{{"hold", ""}});
  ASSERT_EQ(connect(server), S_OK);
  ASSERT_EQ(connection_->put_Timeout(500), S_OK);
  const auto start = std::chrono::steady_clock::now();
  // Starting from a failure code proves that the S_OK below was written by the call.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(readLine(&hr), "<null>");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(timedOut());
  // The lower bound lies 50 ms under the Timeout to allow for coarse timers, and the upper one is
  // wide enough for a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(450));
  EXPECT_LT(waited, std::chrono::seconds(10));

  BSTR bytes = nullptr;
  // The same silence is an error for ReadBytes, even on a macro's object where ReadLine answers
  // S_OK.
  EXPECT_EQ(connection_->ReadBytes(3, &bytes), kHresultTimeout);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_TRUE(timedOut());
}

// Timeout keeps its default here, so it is the server's closing that ends both reads.
TEST_F(ConnectionTest, AServerThatClosesEndsReadsLikeATimeout) {
  LoopbackServer server(Steps{{"close", ""}});
  ASSERT_EQ(connect(server), S_OK);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(readLine(&hr), "<null>");
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(timedOut());
  BSTR bytes = nullptr;
  EXPECT_EQ(connection_->ReadBytes(5, &bytes), kHresultTimeout);
  EXPECT_TRUE(timedOut());
}

// Repeats the closing server with an object made by create(true). Both the line read and the
// dot-terminated read must then report the time-out as an error, which the internet objects built
// on it rely on to notice a lost server.
TEST_F(ConnectionTest, AnInternalConnectionAnswersATimeoutWithItsError) {
  LoopbackServer server(Steps{{"close", ""}});
  Ref<MConnection> internal;
  internal = Ref<MConnection>::adopt(MConnection::create(true));
  ScopedBstr address(SysAllocString(u"127.0.0.1"));
  ASSERT_EQ(internal->Connect(address.get(), server.port()), S_OK);
  BSTR line = nullptr;
  EXPECT_EQ(internal->ReadLine(&line), kHresultTimeout);
  std::string reply;
  EXPECT_EQ(internal->readDotTerminated(&reply), kHresultTimeout);
}

// The same word is written before and after UTF8 is turned on: its last letter travels first as
// the single byte E9, then as the two bytes C3 A9. The null BSTR between them must send a bare CR
// LF, seen in the log as an empty "got" line.
TEST_F(ConnectionTest, WrittenLinesEndInCrLfInTheChosenEncoding) {
  LoopbackServer server({{"line", ""}, {"line", ""}, {"line", ""}, {"hold", ""}});
  ASSERT_EQ(connect(server), S_OK);
  EXPECT_EQ(writeLine(u"caf\u00e9"), S_OK);
  EXPECT_EQ(connection_->WriteLine(nullptr), S_OK);
  ASSERT_EQ(connection_->put_UTF8(VARIANT_TRUE), S_OK);
  EXPECT_EQ(writeLine(u"caf\u00e9"), S_OK);
  connection_.reset();  // closes, so the server has read everything
  // Asks for the line written last, so the two earlier ones stand before it in the log.
  const std::string log = server.logOnceItHolds("got caf\xC3\xA9");
  // The server logs the bytes as they came.
  EXPECT_NE(log.find("got caf\xE9\ngot \ngot caf\xC3\xA9\n"), std::string::npos) << log;
}

// Each server greets a new connection with a running number, so the greeting shows whether Connect
// opened a socket or kept the old one.
TEST_F(ConnectionTest, AStorageResponseReadToItsEndKeepsTheSocketForTheSameHostAndPort) {
  LoopbackServer server(Steps{{"hold", ""}}, /*greet=*/true);
  LoopbackServer other(Steps{{"hold", ""}}, /*greet=*/true);
  ASSERT_EQ(connect(server, u"localhost"), S_OK);
  EXPECT_EQ(readLine(), "n1");
  connection_->setReusable(true);
  // The different spelling of the host shows that names are compared without regard to case.
  ASSERT_EQ(connect(server, u"LocalHost"), S_OK);
  // The same socket: nothing new arrives on it.
  ASSERT_EQ(connection_->put_Timeout(300), S_OK);
  // A new connection would have brought "n2" here.
  EXPECT_EQ(readLine(), "<null>");
  EXPECT_TRUE(timedOut());
  ASSERT_EQ(connection_->put_Timeout(10000), S_OK);
  // Not reusable any more: a new connection.
  ASSERT_EQ(connect(server, u"localhost"), S_OK);
  // One setReusable(true) serves one Connect: the previous call used it up.
  EXPECT_EQ(readLine(), "n2");
  // Reusable, but another port.
  connection_->setReusable(true);
  // The second server counts for itself, so its first connection is again "n1".
  ASSERT_EQ(connect(other, u"localhost"), S_OK);
  EXPECT_EQ(readLine(), "n1");
}

TEST_F(ConnectionTest, BeforeConnectOnlyTheSettingsAnswer) {
  std::int32_t timeout = 0;
  EXPECT_EQ(connection_->get_Timeout(&timeout), S_OK);
  EXPECT_EQ(timeout, -1);
  // A negative value is stored as -1, the default, so -5 reads back as -1.
  EXPECT_EQ(connection_->put_Timeout(-5), S_OK);
  EXPECT_EQ(connection_->get_Timeout(&timeout), S_OK);
  EXPECT_EQ(timeout, -1);
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(connection_->get_UTF8(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_FALSE(timedOut());

  BSTR text = nullptr;
  EXPECT_EQ(connection_->ReadLine(&text), kHresultNotConnected);
  EXPECT_EQ(connection_->ReadBytes(4, &text), kHresultNotConnected);
  EXPECT_EQ(writeLine(u"x"), kHresultNotConnected);
  std::string bytes;
  EXPECT_EQ(connection_->sendLine("x"), kHresultNotConnected);
  EXPECT_EQ(connection_->readExact(1, &bytes), kHresultNotConnected);
  EXPECT_EQ(connection_->readDotTerminated(&bytes), kHresultNotConnected);
  // The null pointer is reported although the object is not connected either, so the argument
  // check comes first.
  EXPECT_EQ(connection_->ReadLine(nullptr), E_POINTER);
  EXPECT_EQ(connection_->get_Timeout(nullptr), E_POINTER);
}

TEST_F(ConnectionTest, ARefusedConnectionGivesTheSocketErrorAndLeavesTheObjectUnconnected) {
  int port = 0;
  {
    // The server lives just for this block. Its port was in use a moment ago and has no listener
    // once it is destroyed, which makes the refusal below predictable.
    LoopbackServer gone(Steps{{"close", ""}});
    port = gone.port();
  }
  ScopedBstr address(SysAllocString(u"127.0.0.1"));
  // 10061 is the Winsock code for a refused connection, expected on every platform.
  EXPECT_EQ(connection_->Connect(address.get(), port), HresultFromWin32(10061));
  EXPECT_FALSE(connection_->connected());
  BSTR line = nullptr;
  EXPECT_EQ(connection_->ReadLine(&line), kHresultNotConnected);
}

TEST_F(ConnectionTest, AnInterruptEndsABlockedReadLine) {
  LoopbackServer server(Steps{{"hold", ""}});
  ASSERT_EQ(connect(server), S_OK);
  platform::Event interrupt(platform::Event::Reset::kManual);
  // The event is registered for the calling thread, the one that blocks in ReadLine, while the
  // helper thread sets it.
  ThreadLocal::setInterruptEvent(&interrupt);
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    interrupt.set();
  });
  HRESULT hr = S_OK;
  readLine(&hr);
  interrupter.join();
  // The event is a local variable, so the thread must let go of it before the test returns.
  ThreadLocal::setInterruptEvent(nullptr);
  EXPECT_EQ(hr, kHresultCancelled);
}

TEST_F(ConnectionTest, DotTerminatedRepliesAreUnstuffedAndJoined) {
  LoopbackServer server({{"send", "one\\r\\n..two\\r\\n.\\r\\nafter\\r\\n"}, {"hold", ""}});
  Ref<MConnection> internal;
  internal = Ref<MConnection>::adopt(MConnection::create(true));
  ScopedBstr address(SysAllocString(u"127.0.0.1"));
  ASSERT_EQ(internal->Connect(address.get(), server.port()), S_OK);
  // The old content proves that the target is emptied and not appended to.
  std::string reply = "old";
  ASSERT_EQ(internal->readDotTerminated(&reply), S_OK);
  // The doubled dot loses one dot, the line with the single dot ends the reply, and no CR LF
  // follows the last line.
  EXPECT_EQ(reply, "one\r\n.two");
  BSTR line = nullptr;
  // Text after the terminating dot stays buffered for the next read.
  ASSERT_EQ(internal->ReadLine(&line), S_OK);
  EXPECT_EQ(Utf16ToUtf8(line), "after");
  SysFreeString(line);
}

TEST(ScriptingConnection, NeedsAHighlyTrustedMacro) {
  testing::SafetyLevelScripting trusted(3);
  {
    ScopedNeighbour<ScriptingServices> installed(&trusted);
    // A non-null start value shows that a refusal also clears the result.
    automation::Connection* connection = reinterpret_cast<automation::Connection*>(1);
    EXPECT_EQ(ScriptingConnection(&connection), kHresultUntrustedMacro);
    EXPECT_EQ(connection, nullptr);
  }
  testing::SafetyLevelScripting highlyTrusted(4);
  ScopedNeighbour<ScriptingServices> installed(&highlyTrusted);
  automation::Connection* connection = nullptr;
  ASSERT_EQ(ScriptingConnection(&connection), S_OK);
  ASSERT_NE(connection, nullptr);
  // A count of 0 means the caller got the sole reference.
  EXPECT_EQ(connection->Release(), 0u);
  EXPECT_EQ(ScriptingConnection(nullptr), E_POINTER);
}

// A server that switches to TLS after "STARTTLS", with a certificate for
// localhost from an authority of the test's own.
class SecureConnectionTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::string(tmp != nullptr ? tmp : "/tmp");
    // The process id in the file names keeps test runs that share the folder apart.
    ASSERT_TRUE(net::testing::MakeTestAuthority(folder_, &authority_,
                                                "internet-" + std::to_string(::getpid()) + "-"));
  }
  void TearDown() override {
    std::remove(authority_.authorityFile.c_str());
    std::remove(authority_.certificateFile.c_str());
    std::remove(authority_.keyFile.c_str());
  }
  // afterGo travels in the same send as the "220 go" line, so it reaches the client unprotected,
  // ahead of the handshake.
  std::vector<ServerStep> steps(const char* afterGo = "") const {
    return {{"send", "220 ready\\r\\n"},
            {"line", ""},
            {"send", std::string("220 go\\r\\n") + afterGo},
            {"tls", authority_.certificateFile + ";" + authority_.keyFile},
            {"send", "250 secure\\r\\n"},
            {"hold", ""}};
  }
  // Stops just short of the handshake, with the server's go-ahead read, so that each test makes
  // its own startTls call.
  void startTlsDialogue(const LoopbackServer& server) {
    ASSERT_EQ(connect(server), S_OK);
    EXPECT_EQ(readLine(), "220 ready");
    ASSERT_EQ(writeLine(u"STARTTLS"), S_OK);
    EXPECT_EQ(readLine(), "220 go");
  }

  std::string folder_;
  net::testing::TestAuthority authority_;
};

TEST_F(SecureConnectionTest, TheConnectionSwitchesToTlsMidStream) {
  LoopbackServer server(steps());
  startTlsDialogue(server);
  ASSERT_EQ(connection_->startTls("localhost", authority_.authorityFile), S_OK);
  EXPECT_TRUE(connection_->secure());
  EXPECT_EQ(readLine(), "250 secure");
  ASSERT_EQ(writeLine(u"hello"), S_OK);
  connection_.reset();
  const std::string log = server.logOnceItHolds("got hello");
  EXPECT_NE(log.find("got STARTTLS\ngot hello\n"), std::string::npos) << log;
}

// The authority is the right one, so the host name is the sole reason for the refusal.
TEST_F(SecureConnectionTest, AServerThatIsNotTheNamedHostIsRefused) {
  LoopbackServer server(steps());
  startTlsDialogue(server);
  ASSERT_EQ(connection_->put_Timeout(10000), S_OK);
  EXPECT_EQ(connection_->startTls("mail.example.org", authority_.authorityFile),
            HresultFromWin32(net::kErrorTlsFailed));
  EXPECT_FALSE(connection_->connected());
}

TEST_F(SecureConnectionTest, BytesThatCameBeforeTheSwitchRefuseIt) {
  LoopbackServer server(steps("250 injected\\r\\n"));
  startTlsDialogue(server);
  // Both lines arrived together; the second must not pass for a protected one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Host and authority are those of the successful test, which leaves the waiting bytes as the
  // cause.
  EXPECT_EQ(connection_->startTls("localhost", authority_.authorityFile),
            HresultFromWin32(net::kErrorTlsFailed));
  EXPECT_FALSE(connection_->connected());
}

}  // namespace
}  // namespace norvane
