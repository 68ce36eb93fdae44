#pragma once
// The mail exchangers of a domain: its MX records asked of the name server
// through the resolver library (res_nquery), the host names in the order
// of their preference, lowest first. Tests may name the server asked.
//
// Any thread; the call blocks until the server answers or gives up.

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::net {

// The status numbers of the lookup, those of the system's DNS interface.
inline constexpr int kDnsServerFailure = 9002;
inline constexpr int kDnsNameError = 9003;
inline constexpr int kDnsNoRecords = 9501;
inline constexpr int kDnsBadPacket = 9502;
inline constexpr int kDnsTimeout = 1460;

// 0 with *hosts the exchangers (lowest preference first, equal ones in the
// server's order), or a status above with *hosts empty: nothing of an
// answer that cannot be read whole is kept.
int LookUpMailExchangers(const std::string& domain, std::vector<std::string>* hosts);

// The name server (an IPv4 address in network order and a port) asked from
// now on in place of the system's; port 0 puts the system's back.
void SetMailExchangerServer(std::uint32_t address, std::uint16_t port);

}  // namespace norvane::net
