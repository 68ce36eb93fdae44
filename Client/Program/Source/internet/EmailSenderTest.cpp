/*
 * Runs the mail client against servers on this machine and compares what it sent, returned and
 * reported with what is expected. For the protocol tests, Opening and Then build the server's half
 * of the dialogue as a list of steps, Open connects a client to it, and the server's log shows
 * which commands arrived and in what order. Since creating the client already performs the whole
 * opening exchange, the steps must match its commands one for one: an extra or absent command
 * would receive the reply meant for another. The delivery tests use a real mail receiver instead
 * and compare the decoded parts of each message, found by counting messages on a single
 * connection.
 */
#include "Client/Program/Source/internet/EmailSender.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "Client/Program/Source/internet/ImageTestSupport.h"
#include "Client/Program/Source/internet/LoopbackServerTestSupport.h"
#include "Client/Program/Source/internet/SafetyLevelTestSupport.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/net/AsyncSocket.h"
#include "Platform/net/TestCertificates.h"

namespace norvane {
namespace {

using testing::LoopbackServer;
using Steps = std::vector<testing::ServerStep>;

// The server's side up to an open transaction: greeting, EHLO with the
// given reply, then (after steps) RSET and MAIL FROM accepted.
Steps Opening(const std::string& ehloReply, const Steps& between = {}) {
  // The first "line" step takes the client's EHLO, which ehloReply answers. Reply texts spell
  // their line ends as a backslash and a letter, so these strings hold no real CR or LF; the
  // server side has to turn them into line ends.
  Steps steps = {{"send", "220 mail.test ESMTP\\r\\n"}, {"line", ""}, {"send", ehloReply}};
  // These steps belong between the EHLO reply and RSET, the place where HELO, STARTTLS or AUTH
  // happens. With an empty list the client must go straight from EHLO to RSET.
  steps.insert(steps.end(), between.begin(), between.end());
  const Steps transaction = {
      {"line", ""}, {"send", "250 reset\\r\\n"}, {"line", ""}, {"send", "250 sender ok\\r\\n"}};
  steps.insert(steps.end(), transaction.begin(), transaction.end());
  return steps;
}

// Takes the first list by value and appends to that copy, so calls can be nested and the caller's
// list stays as it was.
Steps Then(Steps steps, const Steps& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

// The port comes from the running server, so the server must exist before the setup is made. The
// default host is loopback, where a password may go without TLS; tests about encryption pass
// another host.
EmailSenderSetup SetupFor(const LoopbackServer& server, const std::string& host = "127.0.0.1") {
  EmailSenderSetup setup;
  setup.server = host + ":" + std::to_string(server.port());
  setup.fromText = u"Ann <ann@example.org>";
  return setup;
}

// The result of creation goes to *hr and is not checked here, because some tests expect a failure.
// Connecting, login and the first MAIL FROM have all been tried by the time this returns.
Ref<MEmailSender> Open(const EmailSenderSetup& setup, HRESULT* hr) {
  MEmailSender* sender = nullptr;
  *hr = MEmailSender::create(setup, &sender);
  // The pointer started as null, so a failed create that stores nothing gives an empty reference.
  return Ref<MEmailSender>::adopt(sender);
}

// A null BSTR counts as the empty string, so it is turned into "" and not passed to the
// conversion.
std::string LastResponse(MEmailSender* sender) {
  ScopedBstr text;
  EXPECT_EQ(sender->get_LastResponse(text.put()), S_OK);
  return text.get() == nullptr ? "" : Utf16ToUtf8(text.get());
}

std::string ErrorText() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return "<none>";
  ScopedBstr description;
  info->GetDescription(description.put());
  info->Release();
  return description.get() == nullptr ? "" : Utf16ToUtf8(description.get());
}

// A port is cut off only when nothing but digits follows the colon. "host:2525" gives "host" and
// 2525, a bare "host:" loses its colon and gives 25, and "host:x1" stays whole with port 25.
TEST(SplitServerPort, TakesTheDigitsAfterTheLastColon) {
  struct Case {
    std::string text, server;
    std::uint16_t port;
  };
  const Case cases[] = {{"host:2525", "host", 2525},
                        {"host:", "host", 25},
                        {"host", "host", 25},
                        {"host:x1", "host:x1", 25},
                        {"a@b.c:587", "a@b.c", 587}};
  for (const Case& c : cases) {
    std::string server = c.text;
    EXPECT_EQ(SplitServerPort(&server), c.port) << c.text;
    EXPECT_EQ(server, c.server) << c.text;
  }
}

// One list covers five forms: an angle address after a name, a quoted name containing a comma and
// followed by a comment, a "mailto:" prefix, a comma escaped by a backslash, and an address after
// a line break. The loop ends only when the cursor reaches the closing zero, so each call has to
// move it forward.
TEST(ParseMailAddress, TakesOneAddressOfAList) {
  const std::string list =
      "Ann <ann@x.org>, \"Lee, Bob\" <bob@y.org> (work), mailto:c@z, d\\,e@w,\r\n<f@v>";
  const char* cursor = list.c_str();
  std::vector<std::string> addresses;
  while (*cursor != 0) addresses.push_back(ParseMailAddress(&cursor));
  EXPECT_EQ(addresses, (std::vector<std::string>{"ann@x.org", "bob@y.org", "c@z", "d,e@w", "f@v"}));
}

TEST(EmailSender, AnEhloRefusedFallsBackToHelo) {
  LoopbackServer server(
      Then(Opening("502 no EHLO here\\r\\n", {{"line", ""}, {"send", "250 hello\\r\\n"}}),
           {{"hold", ""}}));
  HRESULT hr = E_FAIL;
  Ref<MEmailSender> sender = Open(SetupFor(server), &hr);
  ASSERT_EQ(hr, S_OK) << ErrorText();
  const std::string log = server.logOnceItHolds("got MAIL");
  EXPECT_NE(log.find("got EHLO "), std::string::npos) << log;
  EXPECT_NE(log.find("got HELO "), std::string::npos) << log;
  EXPECT_NE(log.find("got RSET\ngot MAIL FROM:<ann@example.org>\n"), std::string::npos) << log;
}

// With LOGIN and PLAIN both offered, PLAIN is chosen. When CRAM-MD5 is the only offer, the client
// sends no AUTH at all and still opens the transaction, so a user name that cannot be used for
// login is not an error here.
TEST(EmailSender, AuthenticationChoosesPlainAndNeverCramMd5) {
  struct Case {
    const char* offer;
    bool authenticates;
  };
  const Case cases[] = {{"250-mail.test\\r\\n250 AUTH LOGIN PLAIN\\r\\n", true},
                        {"250-mail.test\\r\\n250 AUTH CRAM-MD5\\r\\n", false}};
  for (const Case& c : cases) {
    // The script gets the AUTH exchange only where one is expected; otherwise the next line it
    // reads has to be RSET.
    const Steps auth = c.authenticates ? Steps{{"line", ""}, {"send", "235 ok\\r\\n"}} : Steps{};
    LoopbackServer server(Then(Opening(c.offer, auth), {{"hold", ""}}));
    EmailSenderSetup setup = SetupFor(server);
    setup.userName = "ann";
    setup.password = "pw";
    HRESULT hr = E_FAIL;
    Ref<MEmailSender> sender = Open(setup, &hr);
    ASSERT_EQ(hr, S_OK) << c.offer << ": " << ErrorText();
    const std::string log = server.logOnceItHolds("got MAIL");
    // base64 of NUL "ann" NUL "pw"
    EXPECT_EQ(log.find("got AUTH PLAIN AGFubgBwdw==\n") != std::string::npos, c.authenticates)
        << log;
    EXPECT_EQ(log.find("got AUTH") != std::string::npos, c.authenticates) << log;
  }
}

// A refused login makes creation itself fail, with the reply line, code included, as the error
// description. The same run is traced to check that the command is recorded with its argument
// masked.
TEST(EmailSender, ARefusedLoginGivesTheServersTextAndTheTraceHidesTheCredentials) {
  LoopbackServer server(Steps{{"send", "220 mail.test\\r\\n"},
                              {"line", ""},
                              {"send", "250-mail.test\\r\\n250 AUTH PLAIN\\r\\n"},
                              {"line", ""},
                              {"send", "535 5.7.8 Authentication credentials invalid\\r\\n"},
                              {"hold", ""}});
  const char* tmp = std::getenv("TMPDIR");
  // The process id in the name keeps test processes running at the same time from writing to one
  // file.
  const std::string tracePath =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/smtp-trace-" + std::to_string(::getpid());
  ASSERT_NE(StartTraceLog(tracePath.c_str(), 0), nullptr);
  SetTraceLogMasks(0x2000000, 0);
  EmailSenderSetup setup = SetupFor(server);
  setup.userName = "ann";
  setup.password = "secret";
  HRESULT hr = S_OK;
  Ref<MEmailSender> sender = Open(setup, &hr);
  EXPECT_EQ(hr, kHresultServerRefused);
  EXPECT_EQ(ErrorText(), "535 5.7.8 Authentication credentials invalid");
  TraceLog(0, 0, nullptr);
  StopTraceLog();
  std::ifstream file(tracePath);
  std::stringstream trace;
  trace << file.rdbuf();
  // The masked command must be present as well as the encoded texts absent; otherwise a trace that
  // recorded nothing would pass.
  EXPECT_NE(trace.str().find("AUTH PLAIN ********"), std::string::npos) << trace.str();
  EXPECT_EQ(trace.str().find("c2VjcmV0"), std::string::npos);
  EXPECT_EQ(trace.str().find("AGFubgBzZWNyZXQ="), std::string::npos) << trace.str();
  std::remove(tracePath.c_str());
}

// The script answers three RCPT lines, for a, b and c, with accepted, refused and accepted.
// AddRecipient sends them at once, and the later Send with no address goes straight to DATA for
// the recipients already taken.
TEST(EmailSender, RecipientsAreOfferedAtOnceAndOnlyAcceptedTextsJoinTheHeader) {
  LoopbackServer server(Then(Opening("250 mail.test\\r\\n"),
                             {{"line", ""},
                              {"send", "250 ok\\r\\n"},
                              {"line", ""},
                              {"send", "550 5.1.1 no such user\\r\\n"},
                              {"line", ""},
                              {"send", "250-first\\r\\n250-second\\r\\n250 third\\r\\n"},
                              {"line", ""},
                              {"send", "354 go on\\r\\n"},
                              {"data", ""},
                              {"send", "250 queued\\r\\n"},
                              {"hold", ""}}));
  HRESULT hr = E_FAIL;
  Ref<MEmailSender> sender = Open(SetupFor(server), &hr);
  ASSERT_EQ(hr, S_OK) << ErrorText();
  ScopedBstr two(SysAllocString(u"a@x.org, b@y.org"));
  VARIANT_BOOL accepted = VARIANT_TRUE;
  ASSERT_EQ(sender->AddRecipient(two.get(), 1, &accepted), S_OK);
  EXPECT_EQ(accepted, VARIANT_FALSE);
  EXPECT_EQ(LastResponse(sender.get()), "550 5.1.1 no such user");
  ScopedBstr one(SysAllocString(u"Cy <c@z.org>"));
  ASSERT_EQ(sender->AddRecipient(one.get(), 2, &accepted), S_OK);
  EXPECT_EQ(accepted, VARIANT_TRUE);
  // A reply of several lines is kept whole, joined by CR LF with none after the last, while the
  // number is the shared code 250.
  EXPECT_EQ(LastResponse(sender.get()), "250-first\r\n250-second\r\n250 third");
  std::int32_t number = 0;
  EXPECT_EQ(sender->get_LastResponseNumber(&number), S_OK);
  EXPECT_EQ(number, 250);
  ScopedBstr subject(SysAllocString(u"Hi"));
  sender->put_Subject(subject.get());
  VARIANT_BOOL sent = VARIANT_FALSE;
  ASSERT_EQ(sender->Send(nullptr, VARIANT_TRUE, &sent), S_OK) << ErrorText();
  EXPECT_EQ(sent, VARIANT_TRUE);
  const std::string log = server.logOnceItHolds("data X-Mailer");
  EXPECT_NE(log.find("got RCPT TO:<a@x.org>\ngot RCPT TO:<b@y.org>\ngot RCPT TO:<c@z.org>\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("data To:  Cy <c@z.org>\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("data Cc:"), std::string::npos) << log;
}

// Here Send offers the address itself, so the script expects RCPT and then DATA. The refusal of
// DATA shows up only in the false result and in LastResponse; the call returns S_OK and leaves no
// error object.
TEST(EmailSender, ARefusedDataGivesFalseAndNoErrorUnlessErrorsAreSignalled) {
  LoopbackServer server(
      Then(Opening("250 mail.test\\r\\n"), {{"line", ""},
                                            {"send", "250 ok\\r\\n"},
                                            {"line", ""},
                                            {"send", "554 5.3.0 no mail today\\r\\n"},
                                            {"hold", ""}}));
  HRESULT hr = E_FAIL;
  Ref<MEmailSender> sender = Open(SetupFor(server), &hr);
  ASSERT_EQ(hr, S_OK) << ErrorText();
  ScopedBstr to(SysAllocString(u"a@x.org"));
  VARIANT_BOOL sent = VARIANT_TRUE;
  EXPECT_EQ(sender->Send(to.get(), VARIANT_FALSE, &sent), S_OK);
  EXPECT_EQ(sent, VARIANT_FALSE);
  EXPECT_EQ(ErrorText(), "<none>");
  EXPECT_EQ(LastResponse(sender.get()), "554 5.3.0 no mail today");
}

TEST(EmailSender, TooManyRecipientsSendsToThoseSoFarAndOffersTheNextAgain) {
  LoopbackServer server(
      Then(Opening("250 mail.test\\r\\n"), {{"line", ""},
                                            {"send", "250 ok\\r\\n"},
                                            {"line", ""},
                                            {"send", "452 4.5.3 too many recipients\\r\\n"},
                                            {"line", ""},
                                            {"send", "354 go on\\r\\n"},
                                            {"data", ""},
                                            {"send", "250 queued\\r\\n"},
                                            {"line", ""},
                                            {"send", "250 reset\\r\\n"},
                                            {"line", ""},
                                            {"send", "250 sender ok\\r\\n"},
                                            {"line", ""},
                                            {"send", "250 ok\\r\\n"},
                                            {"hold", ""}}));
  HRESULT hr = E_FAIL;
  Ref<MEmailSender> sender = Open(SetupFor(server), &hr);
  ASSERT_EQ(hr, S_OK) << ErrorText();
  VARIANT_BOOL accepted = VARIANT_FALSE;
  ScopedBstr first(SysAllocString(u"a@x.org"));
  ASSERT_EQ(sender->AddRecipient(first.get(), 0, &accepted), S_OK);
  ScopedBstr second(SysAllocString(u"b@x.org"));
  ASSERT_EQ(sender->AddRecipient(second.get(), 0, &accepted), S_OK) << ErrorText();
  // The result tells of the second offer, answered with 250, and not of the 452 before it.
  EXPECT_EQ(accepted, VARIANT_TRUE);
  const std::string log = server.logOnceItHolds("got RCPT TO:<b@x.org>\ngot DATA");
  EXPECT_NE(log.find("got RCPT TO:<b@x.org>\ngot DATA\n"), std::string::npos) << log;
  const std::string again =
      server.logOnceItHolds("got RSET\ngot MAIL FROM:<ann@example.org>\ngot RCPT TO:<b@x.org>");
  EXPECT_NE(again.find("got RSET\ngot MAIL FROM:<ann@example.org>\ngot RCPT TO:<b@x.org>\n"),
            std::string::npos)
      << again;
}

// The two setters depend on order: setting the HTML also rewrites the plain text, while setting
// the plain text leaves the HTML alone. To send both forms, set the HTML first.
TEST(EmailSender, MessageHtmlReplacesTheMessageAndALaterMessageKeepsBoth) {
  LoopbackServer server(Then(Opening("250 mail.test\\r\\n"), {{"hold", ""}}));
  HRESULT hr = E_FAIL;
  Ref<MEmailSender> sender = Open(SetupFor(server), &hr);
  ASSERT_EQ(hr, S_OK) << ErrorText();
  ScopedBstr html(SysAllocString(u"<p>Hello<br>there</p>"));
  ASSERT_EQ(sender->put_MessageHTML(html.get()), S_OK);
  ScopedBstr text;
  ASSERT_EQ(sender->get_Message(text.put()), S_OK);
  // The opening paragraph tag and the line break each become CR LF and the closing tag adds
  // nothing, which is why the text begins with a line end.
  EXPECT_EQ(Utf16ToUtf8(text.get()), "\r\nHello\r\nthere");
  ScopedBstr plain(SysAllocString(u"plain"));
  ASSERT_EQ(sender->put_Message(plain.get()), S_OK);
  ASSERT_EQ(sender->get_Message(text.put()), S_OK);
  EXPECT_EQ(Utf16ToUtf8(text.get()), "plain");
  ASSERT_EQ(sender->get_MessageHTML(text.put()), S_OK);
  EXPECT_EQ(Utf16ToUtf8(text.get()), "<p>Hello<br>there</p>");
}

// The part before the @ plays no role in connecting: the lookup receives "example.net" and the
// port after the address applies to its exchangers. The first one cannot be resolved, since names
// under .invalid never exist, so success proves that the next one is tried.
TEST(EmailSender, AMailAddressAsServerTakesItsDomainsExchangers) {
  static int port = 0;
  LoopbackServer server(Then(Opening("250 mail.test\\r\\n"), {{"hold", ""}}));
  port = server.port();
  // The lookup is a plain function pointer, so the lambda may not capture anything.
  SetMailExchangerLookup([](const std::string& domain) {
    return domain == "example.net" ? std::vector<std::string>{"mx0.invalid", "localhost"}
                                   : std::vector<std::string>{};
  });
  EmailSenderSetup setup;
  setup.server = "bob@example.net:" + std::to_string(port);
  setup.fromText = u"ann@example.org";
  HRESULT hr = E_FAIL;
  Ref<MEmailSender> sender = Open(setup, &hr);
  EXPECT_EQ(hr, S_OK) << ErrorText();
  // A user name together with a mail address as server is refused as an invalid argument.
  setup.userName = "ann";
  Ref<MEmailSender> refused = Open(setup, &hr);
  EXPECT_EQ(hr, E_INVALIDARG);
  // The lookup stays installed beyond this sender, so it is removed for the tests that follow. The
  // checks above use EXPECT, which does not leave the test, so this line is reached even when one
  // fails.
  SetMailExchangerLookup(nullptr);
}

// A server behind STARTTLS with a certificate for localhost from an
// authority of the test's own.
class SecureEmailSenderTest : public ::testing::Test {
 protected:
  // Creates the authority, certificate and key files afresh for each test, with the process id in
  // their names; TearDown deletes the three files again.
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    ASSERT_TRUE(net::testing::MakeTestAuthority(tmp != nullptr ? tmp : "/tmp", &authority_,
                                                "smtp-" + std::to_string(::getpid()) + "-"));
  }
  void TearDown() override {
    std::remove(authority_.authorityFile.c_str());
    std::remove(authority_.certificateFile.c_str());
    std::remove(authority_.keyFile.c_str());
  }
  // The steps for moving to TLS: the STARTTLS line and its 220, the handshake with
  // "certificate;key", then a second EHLO with its own reply. The client must wait for the 220
  // before it begins the handshake.
  Steps startTls() const {
    return {{"line", ""},
            {"send", "220 go ahead\\r\\n"},
            {"tls", authority_.certificateFile + ";" + authority_.keyFile},
            {"line", ""},
            {"send", "250-mail.test\\r\\n250 AUTH PLAIN\\r\\n"}};
  }
  net::testing::TestAuthority authority_;
};

// AUTH PLAIN is already offered in the clear, next to STARTTLS, so a client that logged in at the
// first chance would be caught by the order in the log. The host is "localhost" because the
// certificate is checked against that name.
TEST_F(SecureEmailSenderTest, ThePasswordGoesOnlyAfterStartTls) {
  Steps between = startTls();
  between.push_back({"line", ""});
  between.push_back({"send", "235 ok\\r\\n"});
  LoopbackServer server(
      Then(Opening("250-mail.test\\r\\n250-STARTTLS\\r\\n250 AUTH PLAIN\\r\\n", between),
           {{"hold", ""}}));
  EmailSenderSetup setup = SetupFor(server, "localhost");
  setup.userName = "ann";
  setup.password = "pw";
  // Names the test's own authority as the one to trust; without it the handshake fails, as the
  // next test shows.
  setup.trustedCertificateFile = authority_.authorityFile;
  HRESULT hr = E_FAIL;
  Ref<MEmailSender> sender = Open(setup, &hr);
  ASSERT_EQ(hr, S_OK) << ErrorText();
  EXPECT_TRUE(sender->connection()->secure());
  const std::string log = server.logOnceItHolds("got MAIL");
  EXPECT_NE(log.find("got STARTTLS\ngot EHLO "), std::string::npos) << log;
  EXPECT_LT(log.find("got STARTTLS"), log.find("got AUTH PLAIN"));
}

// Leaves trustedCertificateFile empty, so the chain is checked against the system's store, which
// does not know the test's authority. The client must give up with the TLS error and not continue
// in the clear.
TEST_F(SecureEmailSenderTest, AnUntrustedCertificateGetsNoLogin) {
  LoopbackServer server(
      Then(Opening("250-mail.test\\r\\n250-STARTTLS\\r\\n250 AUTH PLAIN\\r\\n", startTls()),
           {{"hold", ""}}));
  EmailSenderSetup setup = SetupFor(server, "localhost");
  setup.userName = "ann";
  setup.password = "pw";
  HRESULT hr = S_OK;
  Ref<MEmailSender> sender = Open(setup, &hr);
  EXPECT_EQ(hr, HresultFromWin32(net::kErrorTlsFailed));
  EXPECT_EQ(server.log().find("AUTH"), std::string::npos) << server.log();
}

// One of this machine's IPv4 addresses that is not loopback, or "".
std::string OtherLocalAddress() {
  // Returns the first suitable address, and an empty text both when the list cannot be read and
  // when there is none; the caller then skips its test.
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
    // An interface may have no address at all, so null is tested before the family is read. The
    // family in turn has to be AF_INET before the cast below is valid.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const std::uint32_t address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    if (net::IsLoopbackIpv4(address)) continue;
    char text[32];
    net::FormatIpv4(address, text, sizeof text);
    found = text;
  }
  ::freeifaddrs(list);
  return found;
}

// Uses an address of this machine that is not loopback, which the client treats like another
// machine. The two rounds differ only in allowUnencryptedLogin and in whether the script has an
// AUTH exchange.
TEST(EmailSender, NoPasswordGoesToAnotherMachineWithoutEncryption) {
  const std::string address = OtherLocalAddress();
  if (address.empty()) GTEST_SKIP() << "no address of this machine but loopback";
  for (bool allowed : {false, true}) {
    const Steps auth = allowed ? Steps{{"line", ""}, {"send", "235 ok\\r\\n"}} : Steps{};
    LoopbackServer server(
        Then(Opening("250-mail.test\\r\\n250 AUTH PLAIN\\r\\n", auth), {{"hold", ""}}), false,
        address);
    EmailSenderSetup setup = SetupFor(server, address);
    setup.userName = "ann";
    setup.password = "pw";
    setup.allowUnencryptedLogin = allowed;
    HRESULT hr = E_FAIL;
    Ref<MEmailSender> sender = Open(setup, &hr);
    if (allowed) {
      EXPECT_EQ(hr, S_OK) << ErrorText();
      EXPECT_NE(server.logOnceItHolds("got AUTH").find("got AUTH PLAIN"), std::string::npos);
    } else {
      // The client itself stops here, before sending AUTH, yet uses the same code as for a refusal
      // by the server; only the description tells the two apart.
      EXPECT_EQ(hr, kHresultServerRefused);
      EXPECT_NE(ErrorText().find("no encryption"), std::string::npos) << ErrorText();
      EXPECT_EQ(server.log().find("AUTH"), std::string::npos) << server.log();
    }
  }
}

// Level 3 is one below the level needed, so this checks the boundary. The result pointer must
// still be null after the refusal.
TEST(ScriptingEmailSender, NeedsAHighlyTrustedMacro) {
  testing::SafetyLevelScripting trusted(3);
  ScopedNeighbour<ScriptingServices> installed(&trusted);
  automation::EmailSender* sender = nullptr;
  EXPECT_EQ(ScriptingEmailSender(nullptr, nullptr, nullptr, nullptr, &sender),
            kHresultUntrustedMacro);
  EXPECT_EQ(sender, nullptr);
}

// Debian's aiosmtpd on loopback, which logs every message it receives as
// Python's email package reads it: the raw bytes, then each leaf part's
// type, charset, transfer encoding, format and decoded bytes, in hex.
constexpr const char* kMailReceiverScript = R"PY(
import asyncio, email, sys
from aiosmtpd.smtp import SMTP
log = open(sys.argv[3], 'a', buffering=1)
class Handler:
    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        message = email.message_from_bytes(raw)
        log.write('message raw=%s\n' % raw.hex())
        for part in message.walk():
            if part.is_multipart():
                continue
            log.write('part type=%s charset=%s cte=%s format=%s payload=%s\n' % (
                part.get_content_type(), part.get_content_charset(),
                part.get('Content-Transfer-Encoding'), part.get_param('format'),
                (part.get_payload(decode=True) or b'').hex()))
        log.write('end\n')
        return '250 OK'
async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(Handler()), sys.argv[4], 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()
asyncio.run(main())
)PY";

// Writes two lower-case digits for each byte, matching the output of Python's hex(). The byte E9
// gives 14 and 9, hence "e9"; masking with 15 keeps each index inside the table.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kDigits[(static_cast<unsigned char>(c) >> 4) & 15];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// The log's lines of the n-th message received (from 1).
std::vector<std::string> ReceivedMessage(const LoopbackServer& server, int n) {
  // The receiver writes its log independently of the client, so the log is read again until it
  // holds n closing "end" lines. At 25 ms a round, 1200 rounds wait at least 30 seconds; after
  // that, whatever has arrived is used and the caller's check of the line count fails.
  std::string log;
  for (int i = 0; i < 1200; ++i) {
    log = server.log();
    std::size_t ends = 0;
    for (std::size_t at = log.find("end\n"); at != std::string::npos;
         at = log.find("end\n", at + 1)) {
      ++ends;
    }
    if (ends >= static_cast<std::size_t>(n)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Lines are taken while the count of "message " lines equals n. The result has the raw message
  // first and then one line for each leaf part, so a message with three parts gives four lines.
  std::vector<std::string> lines;
  std::istringstream text(log);
  std::string line;
  int seen = 0;
  while (std::getline(text, line)) {
    if (line.rfind("message ", 0) == 0) ++seen;
    if (seen == n && line != "end") lines.push_back(line);
  }
  return lines;
}

// Holds one receiver and one client for a whole test, so every message after the first also checks
// that a new transaction opens on the same connection.
class MailDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<LoopbackServer>(kMailReceiverScript, "");
    ASSERT_GT(server_->port(), 0) << "python3-aiosmtpd is needed";
    EmailSenderSetup setup = SetupFor(*server_);
    HRESULT hr = E_FAIL;
    sender_ = Open(setup, &hr);
    ASSERT_EQ(hr, S_OK) << ErrorText();
  }
  // Sends the message as set and returns what the receiver read of it.
  std::vector<std::string> send() {
    ScopedBstr to(SysAllocString(u"bob@example.org"));
    VARIANT_BOOL sent = VARIANT_FALSE;
    EXPECT_EQ(sender_->Send(to.get(), VARIANT_TRUE, &sent), S_OK) << ErrorText();
    // The counter is raised before use because messages are numbered from 1. It must match the
    // number of messages delivered, so a test should send only through this method.
    return ReceivedMessage(*server_, ++sent_);
  }
  void setMessage(const std::u16string& text) {
    ScopedBstr value(SysAllocString(text.c_str()));
    sender_->put_Message(value.get());
  }

  std::unique_ptr<LoopbackServer> server_;
  Ref<MEmailSender> sender_;
  int sent_ = 0;
};

// Each case has one part, hence two lines, and the payload shows the line end added after the last
// line. The expected "None" is what Python prints for a parameter that is absent.
TEST_F(MailDeliveryTest, PlainTextsArriveAsTheirCharsetSays) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string part;
  };
  // The two lengths lie on either side of the limit: 76 characters go out unchanged, 77 are marked
  // as flowed.
  const std::u16string line76(76, u'x');
  const std::u16string line77(77, u'x');
  // The leading dot checks that the doubling SMTP requires on the wire is undone at the far end.
  // The last three cases show how the charset is chosen: the accent and the euro sign each fit in
  // one byte, E9 and 80, while U+0100 does not and moves the text to UTF-8 as C4 80.
  const Case cases[] = {
      {"76 characters stay normalised", line76,
       "part type=text/plain charset=us_ascii cte=7bit format=None payload=" +
           Hex(std::string(76, 'x') + "\r\n")},
      {"77 characters are flowed", line77,
       "part type=text/plain charset=us_ascii cte=7bit format=flowed payload=" +
           Hex(std::string(77, 'x') + "\r\n")},
      {"line ends and a leading dot", u"a\nb\r\n.c",
       "part type=text/plain charset=us_ascii cte=7bit format=None payload=" +
           Hex("a\r\nb\r\n.c\r\n")},
      {"Latin accents", u"caf\u00e9",
       "part type=text/plain charset=iso-8859-1 cte=8bit format=None payload=" +
           Hex("caf\xE9\r\n")},
      {"the euro sign keeps it", u"5\u20ac",
       "part type=text/plain charset=iso-8859-1 cte=8bit format=None payload=" + Hex("5\x80\r\n")},
      {"U+0100 makes it UTF-8", u"\u0100",
       "part type=text/plain charset=utf-8 cte=8bit format=None payload=" + Hex("\xC4\x80\r\n")},
  };
  for (const Case& c : cases) {
    setMessage(c.text);
    const std::vector<std::string> lines = send();
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[1], c.part) << c.name;
  }
}

TEST_F(MailDeliveryTest, HtmlAndAttachmentsDecodeToWhatWasGiven) {
  // Includes an equals sign and an accent, which quoted-printable must encode, and a run of 200
  // letters, which it must break with soft line ends that vanish on decoding.
  const std::u16string html = u"<p>a=b caf\u00e9</p>" + std::u16string(200, u'h');
  ScopedBstr value(SysAllocString(html.c_str()));
  sender_->put_MessageHTML(value.get());
  // Has to come after the HTML is set, as setting the HTML replaces the plain text.
  setMessage(u"plain");
  const char* tmp = std::getenv("TMPDIR");
  const std::string path =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/attach-" + std::to_string(::getpid()) + ".PDF";
  std::string bytes;
  // Multiples of 7 cut to one byte give 100 different values, among them zero and bytes above 127,
  // so a text conversion on the way would show.
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 7);
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is attached.
  std::ofstream(path, std::ios::binary) << bytes;
  ScopedBstr file(SysAllocString(Utf8ToUtf16(path).c_str()));
  // No MIME type is given, so the expected application/pdf has to be found from the file, whose
  // name ends in upper-case ".PDF".
  ASSERT_EQ(sender_->AttachFile(file.get(), nullptr), S_OK);
  // The line end before a boundary belongs to the boundary.
  std::vector<std::string> lines = send();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1],
            "part type=text/plain charset=us_ascii cte=7bit format=None payload=" + Hex("plain"));
  EXPECT_EQ(lines[2],
            "part type=text/html charset=utf-8 cte=quoted-printable format=None payload=" +
                Hex(Utf16ToUtf8(html)));
  EXPECT_EQ(lines[3],
            "part type=application/pdf charset=None cte=base64 format=None "
            "payload=" +
                Hex(bytes));
  // Looks at the raw bytes, since decoding hides the encoding: "=" travels as =3D and the accent
  // as its two UTF-8 bytes, =C3=A9.
  EXPECT_NE(lines[0].find(Hex("a=3Db caf=C3=A9")), std::string::npos);
  sender_->RemoveAttachments();
  std::remove(path.c_str());
  EXPECT_EQ(sender_->AttachFile(file.get(), nullptr), HresultFromWin32(2));  // gone now

  // HTML alone ends with CR LF before the final dot.
  sender_->put_MessageHTML(value.get());
  // Setting the HTML has just filled in a plain text too; emptying it leaves a single HTML part
  // and no boundary.
  setMessage(u"");
  lines = send();
  ASSERT_EQ(lines.size(), 2u);
  // Fifty letters and CR LF are 52 bytes, or 104 hex digits, compared with the end of the raw
  // line. The last line after soft breaks must therefore still hold at least 50 letters.
  const std::string tail = Hex(std::string(50, 'h') + "\r\n");
  EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
}

// The image is written to a temporary file, which must already exist with mode 0600 before the
// image writes to it, so that other users cannot read the picture at any moment.
TEST_F(MailDeliveryTest, APictureGoesThroughAnOwnerOnlyFileThatIsGoneOnceOpen) {
  testing::WritingImage gif(2, "GIF89a-bytes");
  ScopedBstr name(SysAllocString(u"chart.gif"));
  ASSERT_EQ(sender_->AttachImage(&gif, name.get()), S_OK);
  EXPECT_EQ(gif.writeOptions, 9);
  EXPECT_EQ(gif.modeBefore, 0600u);
  // The file's name is already gone after AttachImage, yet the bytes arrive below: on POSIX
  // systems an open file keeps its content after its name is removed.
  struct stat st {};
  EXPECT_NE(::stat(gif.writtenTo.c_str(), &st), 0) << gif.writtenTo;
  setMessage(u"see the chart");
  const std::vector<std::string> lines = send();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "part type=image/gif charset=None cte=base64 format=None payload=" +
                          Hex("GIF89a-bytes"));
  sender_->RemoveAttachments();
}

}  // namespace
}  // namespace norvane
