#pragma once
// Shared by the tests of mail exchangers: a dnsmasq on a free loopback
// port that answers the MX records it is given, asked in place of the
// system's name server while the fixture lives. The fixture asks it
// nothing before it has said it started: dnsmasq logs "started" only once
// its listening socket is bound.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
    stopDnsmasq();
  }
  // A dnsmasq answering only for the MX records given ("domain,host,preference"),
  // listening when this returns. A port taken by another process between
  // the probe and dnsmasq's bind ends dnsmasq; then another port is tried.
  void startDnsmasq(const std::vector<std::string>& mxHosts) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::uint16_t port = 0;
      const int probe = BoundUdpSocket(&port);
      ASSERT_GE(probe, 0);
      ::close(probe);
      if (startDnsmasqOn(port, mxHosts)) {
        SetMailExchangerServer(htonl(INADDR_LOOPBACK), port);
        return;
      }
      stopDnsmasq();
    }
    FAIL() << "dnsmasq did not start listening on a free loopback port";
  }

 private:
  // Starts dnsmasq with its log on a pipe and reads the log until it says
  // "started"; false when dnsmasq ended first (its output closed). The
  // bound only guards against a dnsmasq that hangs.
  bool startDnsmasqOn(std::uint16_t port, const std::vector<std::string>& mxHosts) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    log_ = pipeFds[0];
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
                                      "--log-facility=/dev/stdout"};
    for (const std::string& mx : mxHosts) words.push_back("--mx-host=" + mx);
    ProgramStartOptions options;
    options.outputFd = pipeFds[1];
    options.discardErrors = true;
    dnsmasq_ = StartProgram(words, options);
    ::close(pipeFds[1]);
    if (dnsmasq_ <= 0) return false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string said;
    while (said.find("started, version") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          giveUp - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{log_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const ssize_t got = ::read(log_, buffer, sizeof buffer);
      if (got <= 0) return false;  // dnsmasq ended: its output closed
      said.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  void stopDnsmasq() {
    if (dnsmasq_ > 0) {
      ::kill(dnsmasq_, SIGTERM);
      int status = 0;
      ::waitpid(dnsmasq_, &status, 0);
      dnsmasq_ = 0;
    }
    // Open while dnsmasq runs: it may log on.
    if (log_ >= 0) ::close(log_);
    log_ = -1;
  }

 protected:
  pid_t dnsmasq_ = 0;
  int log_ = -1;
};

}  // namespace norvane::net::testing_support
