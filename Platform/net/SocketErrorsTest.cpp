#include "Platform/net/SocketErrors.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace norvane::net {
namespace {

TEST(SocketErrors, ErrnoValuesMapToTheSocketInterfaceNumbers) {
  const struct {
    int system;
    int socket;
  } rows[] = {
      {ECONNREFUSED, 10061}, {ECONNRESET, 10054},  {ETIMEDOUT, 10060},    {EHOSTUNREACH, 10065},
      {EWOULDBLOCK, 10035},  {EINPROGRESS, 10035}, {ECONNABORTED, 10053}, {ENOBUFS, 10055},
      {EPIPE, 10054},        {EADDRINUSE, 10048},  {ENOTCONN, 10057},     {ENOENT, 10022},
  };
  for (const auto& row : rows)
    EXPECT_EQ(SocketErrorFromErrno(row.system), row.socket) << row.system;
}

TEST(SocketErrors, LookupCodesMapToTheHostErrors) {
  EXPECT_EQ(SocketErrorFromLookup(EAI_NONAME), 11001);
  EXPECT_EQ(SocketErrorFromLookup(EAI_AGAIN), 11002);
  EXPECT_EQ(SocketErrorFromLookup(EAI_FAIL), 11003);
  EXPECT_EQ(SocketErrorFromLookup(EAI_NODATA), 11004);
}

TEST(SocketErrors, SystemTextComesFromTheCodeOfOrigin) {
  EXPECT_EQ(std::string(SocketErrorSystemText(10061)), std::string(std::strerror(ECONNREFUSED)));
  EXPECT_EQ(std::string(SocketErrorSystemText(11001)), std::string(gai_strerror(EAI_NONAME)));
  EXPECT_EQ(std::string(SocketErrorSystemText(10092)), "");
}

}  // namespace
}  // namespace norvane::net
