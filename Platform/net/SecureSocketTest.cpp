#include "Platform/net/SecureSocket.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "Platform/net/SocketErrors.h"
#include "Platform/net/TestCertificates.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::net {
namespace {

// Two connected non-blocking sockets of this process.
struct Pair {
  int fds[2] = {-1, -1};
  Pair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds); }
};

// Drives both handshakes until each has ended (secure, or failed with an
// error other than would-block); the results of the last recv of each side.
void handshake(QUASISOCKET& client, QUASISOCKET& server, int* clientError, int* serverError) {
  *clientError = *serverError = kErrorWouldBlock;
  char byte;
  while (*clientError == kErrorWouldBlock || *serverError == kErrorWouldBlock) {
    if (*clientError == kErrorWouldBlock) {
      *clientError = client.recv(&byte, 0) >= 0 ? 0 : LastSocketError();
    }
    if (*serverError == kErrorWouldBlock) {
      *serverError = server.recv(&byte, 0) >= 0 ? 0 : LastSocketError();
    }
    if (*clientError == kErrorWouldBlock || *serverError == kErrorWouldBlock) {
      pollfd fds[2] = {{client.socket(), POLLIN, 0}, {server.socket(), POLLIN, 0}};
      ::poll(fds, 2, 1000);
    }
  }
}

class SecureSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_env::makeTempFolder("tls");
    ASSERT_TRUE(testing::MakeTestAuthority(folder_, &authority_));
    clientContext_ = CreateTlsClientContext();
    ASSERT_NE(clientContext_, nullptr);
    serverContext_ =
        CreateTlsServerContext(authority_.certificateFile.c_str(), authority_.keyFile.c_str());
    ASSERT_NE(serverContext_, nullptr);
  }
  void TearDown() override {
    FreeTlsContext(clientContext_);
    FreeTlsContext(serverContext_);
  }

  // Connects a client that checks `check` with a server on `context`.
  void run(ssl_ctx_st* context, const TlsPeerCheck& check, int* clientError, int* serverError) {
    client_.setSocket(pair_.fds[0]);
    server_.setSocket(pair_.fds[1]);
    ASSERT_EQ(client_.switchToSecureMode(clientContext_, check, false, &onDone, &clientDone_), 1);
    ASSERT_EQ(server_.switchToSecureMode(context, {}, true, &onDone, &serverDone_), 1);
    handshake(client_, server_, clientError, serverError);
  }

  TlsPeerCheck trusting(const std::string& host) const { return {host, authority_.authorityFile}; }

  static void onDone(void* argument, int code) { *static_cast<int*>(argument) = code + 1; }

  std::string folder_;
  testing::TestAuthority authority_;
  ssl_ctx_st* clientContext_ = nullptr;
  ssl_ctx_st* serverContext_ = nullptr;
  Pair pair_;
  QUASISOCKET client_;
  QUASISOCKET server_;
  int clientDone_ = 0;
  int serverDone_ = 0;
};

std::vector<std::uint8_t> bindingOf(const QUASISOCKET& socket) {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  socket.finished(&data, &length);
  return std::vector<std::uint8_t>(data, data + length);
}

TEST_F(SecureSocket, HandshakeWithATrustedAuthorityBindsBothEndsToTheSameBytes) {
  for (const int version : {TLS1_3_VERSION, TLS1_2_VERSION}) {
    SCOPED_TRACE(version);
    Pair pair;
    pair_ = pair;
    client_.init();
    server_.init();
    clientDone_ = serverDone_ = 0;
    SSL_CTX_set_max_proto_version(serverContext_, version);
    int clientError = -1;
    int serverError = -1;
    run(serverContext_, trusting("localhost"), &clientError, &serverError);
    EXPECT_EQ(clientError, 0);
    EXPECT_EQ(serverError, 0);
    EXPECT_EQ(clientDone_, 1);  // the completion ran once with code 0
    EXPECT_EQ(serverDone_, 1);
    EXPECT_EQ(client_.mode(), QUASISOCKET::kSecure);
    EXPECT_TRUE(client_.hasTls());
    const std::vector<std::uint8_t> binding = bindingOf(client_);
    EXPECT_EQ(binding.size(), version == TLS1_3_VERSION ? 32u : 12u);
    EXPECT_EQ(binding, bindingOf(server_));
    EXPECT_STREQ(client_.protocol(), version == TLS1_3_VERSION ? "TLSv1.3" : "TLSv1.2");

    // Records go both ways.
    EXPECT_EQ(client_.send("ping", 4), 4);
    char text[8] = {};
    long n = -1;
    while ((n = server_.recv(text, sizeof text)) < 0 && LastSocketError() == kErrorWouldBlock) {
      pollfd fd{server_.socket(), POLLIN, 0};
      ::poll(&fd, 1, 1000);
    }
    EXPECT_EQ(std::string(text, n > 0 ? n : 0), "ping");
    client_.close();
    server_.close();
  }
}

TEST_F(SecureSocket, TheServerAddressIsCheckedAgainstTheCertificateAddress) {
  int clientError = -1;
  int serverError = -1;
  run(serverContext_, trusting("127.0.0.1"), &clientError, &serverError);
  EXPECT_EQ(clientError, 0);
}

TEST_F(SecureSocket, PeersThatCannotBeTrustedFailWithTheTlsError) {
  testing::TestAuthority other;
  ASSERT_TRUE(testing::MakeTestAuthority(folder_, &other, "other-"));
  const struct {
    const char* name;
    TlsPeerCheck check;
  } rows[] = {
      {"another authority", {"localhost", other.authorityFile}},
      {"the system store only", {"localhost", ""}},
      {"a name the certificate does not hold", {"elsewhere.example", authority_.authorityFile}},
      {"an address the certificate does not hold", {"127.0.0.2", authority_.authorityFile}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pair pair;
    pair_ = pair;
    client_.init();
    server_.init();
    int clientError = -1;
    int serverError = -1;
    run(serverContext_, row.check, &clientError, &serverError);
    EXPECT_EQ(clientError, kErrorTlsFailed);
    EXPECT_EQ(client_.mode(), QUASISOCKET::kPlain);
    EXPECT_FALSE(client_.hasTls());
    EXPECT_NE(std::string(TlsErrorText(client_)).find("(certificate verification)"),
              std::string::npos)
        << TlsErrorText(client_);
    client_.close();
    server_.close();
  }
}

// A server context of the kind the client must refuse, made directly.
ssl_ctx_st* weakServer(const testing::TestAuthority& authority, int maxVersion,
                       const char* ciphers) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
  SSL_CTX_set_max_proto_version(context, maxVersion);
  SSL_CTX_set_cipher_list(context, ciphers);
  SSL_CTX_use_certificate_chain_file(context, authority.certificateFile.c_str());
  SSL_CTX_use_PrivateKey_file(context, authority.keyFile.c_str(), SSL_FILETYPE_PEM);
  return context;
}

TEST_F(SecureSocket, OldProtocolsAndAnonymousSuitesAreRefused) {
  const struct {
    const char* name;
    int maxVersion;
    const char* ciphers;
  } rows[] = {
      {"TLS 1.0 only", TLS1_VERSION, "ALL:@SECLEVEL=0"},
      {"TLS 1.1 only", TLS1_1_VERSION, "ALL:@SECLEVEL=0"},
      {"anonymous suites only", TLS1_2_VERSION, "aNULL:@SECLEVEL=0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pair pair;
    pair_ = pair;
    client_.init();
    server_.init();
    ssl_ctx_st* weak = weakServer(authority_, row.maxVersion, row.ciphers);
    int clientError = -1;
    int serverError = -1;
    run(weak, trusting("localhost"), &clientError, &serverError);
    EXPECT_EQ(clientError, kErrorTlsFailed);
    EXPECT_FALSE(client_.hasTls());
    client_.close();
    server_.close();
    FreeTlsContext(weak);
  }
}

TEST_F(SecureSocket, NothingIsWrittenWhileTheHandshakeRuns) {
  client_.setSocket(pair_.fds[0]);
  ASSERT_EQ(
      client_.switchToSecureMode(clientContext_, trusting("localhost"), false, nullptr, nullptr),
      1);
  SendBuffer buffer;
  ASSERT_EQ(buffer.write(client_, "0123456789", 10), 10);
  EXPECT_EQ(client_.send("x", 1), -1);
  EXPECT_EQ(LastSocketError(), kErrorWouldBlock);
  EXPECT_EQ(buffer.flush(client_), -1);
  EXPECT_EQ(LastSocketError(), kErrorWouldBlock);
  EXPECT_EQ(buffer.buffered(), 10u);
  char byte;
  EXPECT_EQ(client_.recv(&byte, 1), -1);  // starts the handshake: now it is under way
  EXPECT_EQ(client_.mode(), QUASISOCKET::kHandshaking);
  EXPECT_EQ(client_.send("x", 1), -1);
  EXPECT_EQ(LastSocketError(), kErrorWouldBlock);
  char seen[64];
  // The peer has only the handshake's first record, none of the bytes.
  const long n = ::recv(pair_.fds[1], seen, sizeof seen, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<unsigned char>(seen[0]), 0x16);  // a handshake record
}

TEST_F(SecureSocket, WithoutAContextTheSwitchIsRefused) {
  client_.setSocket(pair_.fds[0]);
  EXPECT_EQ(client_.switchToSecureMode(nullptr, trusting("localhost"), false, nullptr, nullptr), 0);
  EXPECT_EQ(client_.mode(), QUASISOCKET::kPlain);
  EXPECT_EQ(client_.send("x", 1), 1);
}

// Everything the peer end of a pair has received.
std::string drain(int fd) {
  std::string got;
  char buffer[9000];
  long n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) got.append(buffer, n);
  return got;
}

TEST(SendBuffer, FlushesFirstWhenTheBytesWouldNotFitAndSendsLongWritesDirectly) {
  Pair pair;
  QUASISOCKET socket;
  socket.setSocket(pair.fds[0]);
  SendBuffer buffer;
  const std::string small(2000, 'a');
  const std::string medium(3000, 'b');
  const std::string large(4001, 'c');
  ASSERT_EQ(buffer.write(socket, small.data(), small.size()), 2000);
  EXPECT_EQ(drain(pair.fds[1]), "");  // buffered
  ASSERT_EQ(buffer.write(socket, medium.data(), medium.size()), 3000);
  EXPECT_EQ(drain(pair.fds[1]), small);  // flushed first, the 3,000 buffered
  EXPECT_EQ(buffer.buffered(), 3000u);
  ASSERT_EQ(buffer.write(socket, large.data(), large.size()), 4001);
  EXPECT_EQ(buffer.buffered(), 0u);
  EXPECT_EQ(drain(pair.fds[1]), medium + large);
  EXPECT_EQ(buffer.write(socket, "", 0), 0);
}

TEST(RecvBuffer, ALargeReadIntoAnEmptyBufferGoesStraightToTheDestination) {
  Pair pair;
  QUASISOCKET socket;
  socket.setSocket(pair.fds[0]);
  const std::string sent(9000, 'z');
  ASSERT_EQ(::send(pair.fds[1], sent.data(), sent.size(), 0), 9000);
  RecvBuffer buffer;
  std::vector<char> into(8000);
  const long n = buffer.read(socket, into.data(), into.size());
  EXPECT_GT(n, 0);
  EXPECT_EQ(buffer.available(), 0u);  // nothing went through the buffer
  char some[10];
  EXPECT_EQ(buffer.read(socket, some, sizeof some), 10);
  EXPECT_EQ(buffer.available(), 9000u - static_cast<std::size_t>(n) - 10);
  ::close(pair.fds[1]);
  std::vector<char> rest(9000);
  while (buffer.available() > 0) buffer.read(socket, rest.data(), rest.size());
  EXPECT_EQ(buffer.read(socket, rest.data(), rest.size()), 0);  // the end of the stream as it came
}

TEST(OpenSslVersionText, IsTheLibrarysOwnVersion) {
  const std::string text = OpenSslVersionText();
  EXPECT_EQ(text.rfind("OpenSSL 3", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace
}  // namespace norvane::net
