// The mail exchangers of a domain asked of a dnsmasq on loopback, and of a
// server of the test's own whose answer breaks off.

#include "Platform/net/MailExchangers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Platform/net/MailExchangersTestSupport.h"

namespace norvane::net {
namespace {

using testing_support::BoundUdpSocket;
using testing_support::DnsmasqInstalled;

// Takes its teardown from the fixture, which puts the system's name server back even after the
// test that runs a server of its own.
class MailExchangers : public testing_support::DnsmasqTest {};

TEST_F(MailExchangers, TheLowestPreferenceComesFirst) {
  if (!DnsmasqInstalled()) GTEST_SKIP() << "dnsmasq-base is not installed";
  // Listed as 30, 10, 20, so the expected order differs from the order given here.
  startDnsmasq({"example.test,mx3.example.test,30", "example.test,mx1.example.test,10",
                "example.test,mx2.example.test,20"});
  std::vector<std::string> hosts;
  ASSERT_EQ(LookUpMailExchangers("example.test", &hosts), 0);
  EXPECT_EQ(hosts,
            (std::vector<std::string>{"mx1.example.test", "mx2.example.test", "mx3.example.test"}));

  // A list that already holds something shows that a failing lookup empties it.
  hosts = {"left over"};
  EXPECT_NE(LookUpMailExchangers("other.test", &hosts), 0);
  EXPECT_TRUE(hosts.empty());
}

// Answers every query with two MX records, the second cut off.
void AnswerBrokenOff(int fd) {
  unsigned char query[512];
  sockaddr_in from{};
  socklen_t size = sizeof from;
  const ssize_t got =
      ::recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
  // A DNS header is 12 bytes; anything shorter holds no query to copy.
  if (got < 12) return;
  std::vector<unsigned char> reply(query, query + got);
  // These bits turn the copied query into an authoritative response with code 0, so the resolver
  // passes it on as a success.
  reply[2] = 0x85;
  reply[3] = 0x80;
  reply[7] = 2;  // two answers
  const unsigned char whole[] = {0xC0, 0x0C, 0, 15, 0, 1,   0,   0,   0,    60,
                                 0,    9,    0, 10, 3, 'm', 'x', '1', 0xC0, 0x0C};
  reply.insert(reply.end(), whole, whole + sizeof whole);
  // Announces 9 bytes of data but ends after 4, inside a 3-letter label of which only one letter
  // is there.
  const unsigned char cut[] = {0xC0, 0x0C, 0, 15, 0, 1, 0, 0, 0, 60, 0, 9, 0, 20, 3, 'm'};
  reply.insert(reply.end(), cut, cut + sizeof cut);
  ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
}

TEST_F(MailExchangers, AnAnswerThatBreaksOffGivesAnErrorAndNoList) {
  std::uint16_t port = 0;
  const int fd = BoundUdpSocket(&port);
  ASSERT_GE(fd, 0);
  // The socket is bound already, so a query sent before the thread reads waits in its queue.
  std::thread server([fd] { AnswerBrokenOff(fd); });
  SetMailExchangerServer(htonl(INADDR_LOOPBACK), port);
  std::vector<std::string> hosts = {"left over"};
  EXPECT_EQ(LookUpMailExchangers("example.test", &hosts), kDnsBadPacket);
  EXPECT_TRUE(hosts.empty());
  server.join();
  ::close(fd);
}

}  // namespace
}  // namespace norvane::net
