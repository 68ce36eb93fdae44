#pragma once
// Shared by the tests of mail exchangers: a dnsmasq on a free loopback
// port that answers the MX records it is given, asked in place of the
// system's name server while the fixture lives.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/core/ProgramStart.h"
#include "Platform/net/MailExchangers.h"

namespace norvane::net::testing_support {

inline constexpr char kDnsmasq[] = "/usr/sbin/dnsmasq";

// A UDP socket on a free loopback port.
inline int BoundUdpSocket(std::uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  *port = ntohs(address.sin_port);
  return fd;
}

inline bool DnsmasqInstalled() { return ::access(kDnsmasq, X_OK) == 0; }

class DnsmasqTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetMailExchangerServer(0, 0);
    if (dnsmasq_ > 0) {
      ::kill(dnsmasq_, SIGTERM);
      int status = 0;
      ::waitpid(dnsmasq_, &status, 0);
    }
  }
  // A dnsmasq answering only for the MX records given ("domain,host,preference").
  void startDnsmasq(const std::vector<std::string>& mxHosts) {
    std::uint16_t port = 0;
    const int probe = BoundUdpSocket(&port);
    ASSERT_GE(probe, 0);
    ::close(probe);
    std::vector<std::string> words = {kDnsmasq,
                                      "--keep-in-foreground",
                                      "--port=" + std::to_string(port),
                                      "--listen-address=127.0.0.1",
                                      "--bind-interfaces",
                                      "--no-resolv",
                                      "--no-hosts",
                                      "--conf-file=/dev/null",
                                      "--user=root",
                                      "--pid-file=",
                                      "--log-facility=/dev/null"};
    for (const std::string& mx : mxHosts) words.push_back("--mx-host=" + mx);
    dnsmasq_ = StartProgram(words);
    ASSERT_GT(dnsmasq_, 0);
    SetMailExchangerServer(htonl(INADDR_LOOPBACK), port);
  }
  // Asks until the server listens (each try waits for its answer).
  static int lookUpWhenListening(const std::string& domain, std::vector<std::string>* hosts) {
    int status = -1;
    for (int tries = 0; tries < 50; ++tries) {
      status = LookUpMailExchangers(domain, hosts);
      if (status == 0) break;
      ::usleep(100000);
    }
    return status;
  }

  pid_t dnsmasq_ = 0;
};

}  // namespace norvane::net::testing_support
