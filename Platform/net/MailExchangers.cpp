/*
 * Sends an MX query through a resolver state made for the call, parses the answer into pairs of
 * preference and name, and gives the names sorted. The caller's list is filled only after the
 * whole answer section has been parsed, so a damaged record leaves it empty.
 */
#include "Platform/net/MailExchangers.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace norvane::net {

namespace {

std::atomic<std::uint32_t> g_serverAddress{0};
std::atomic<std::uint16_t> g_serverPort{0};

int StatusOfFailedQuery(int error) {
  switch (error) {
    case HOST_NOT_FOUND:
      return kDnsNameError;
    // The name exists but has no MX record.
    case NO_DATA:
      return kDnsNoRecords;
    case TRY_AGAIN:
      return kDnsTimeout;
    default:
      return kDnsServerFailure;
  }
}

// The MX records of an answer, or a status.
int ReadExchangers(const unsigned char* answer, int length,
                   std::vector<std::pair<std::uint16_t, std::string>>* found) {
  ns_msg message;
  if (ns_initparse(answer, length, &message) < 0) return kDnsBadPacket;
  const int count = ns_msg_count(message, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, i, &record) < 0) return kDnsBadPacket;
    // An answer may carry other types, such as the CNAME that led to the MX records.
    if (ns_rr_type(record) != ns_t_mx) continue;
    // Two bytes of preference and at least one of name; the bytes 0, 10 read as preference 10.
    if (ns_rr_rdlen(record) < 3) return kDnsBadPacket;
    const unsigned char* data = ns_rr_rdata(record);
    char name[NS_MAXDNAME];
    // A name may point back into earlier parts of the packet, so the expansion needs the bounds of
    // the entire message.
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 2, name, sizeof name) < 0) {
      return kDnsBadPacket;
    }
    found->emplace_back(static_cast<std::uint16_t>(ns_get16(data)), name);
  }
  return found->empty() ? kDnsNoRecords : 0;
}

}  // namespace

void SetMailExchangerServer(std::uint32_t address, std::uint16_t port) {
  // Stored before the port, which is what switches the override on: a lookup that sees the port
  // newly set also finds the address.
  g_serverAddress = address;
  g_serverPort = port;
}

int LookUpMailExchangers(const std::string& domain, std::vector<std::string>* hosts) {
  hosts->clear();
  struct __res_state state {};
  if (res_ninit(&state) != 0) return kDnsServerFailure;
  if (const std::uint16_t port = g_serverPort.load(); port != 0) {
    state.nscount = 1;
    state.nsaddr_list[0] = sockaddr_in{};
    state.nsaddr_list[0].sin_family = AF_INET;
    state.nsaddr_list[0].sin_port = htons(port);
    state.nsaddr_list[0].sin_addr.s_addr = g_serverAddress.load();
    state.retrans = 2;
    state.retry = 2;
  }
  unsigned char answer[NS_MAXMSG];
  const int length =
      res_nquery(&state, domain.c_str(), ns_c_in, ns_t_mx, answer, static_cast<int>(sizeof answer));
  const int error = state.res_h_errno;
  res_nclose(&state);
  if (length < 0) return StatusOfFailedQuery(error);
  std::vector<std::pair<std::uint16_t, std::string>> found;
  if (int status = ReadExchangers(answer, length, &found); status != 0) return status;
  // Stable, so that equal preferences keep the answer's order; 30, 10, 20 becomes 10, 20, 30.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [preference, host] : found) hosts->push_back(std::move(host));
  return 0;
}

}  // namespace norvane::net
