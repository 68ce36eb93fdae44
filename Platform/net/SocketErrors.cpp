#include "Platform/net/SocketErrors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace norvane::net {
namespace {

struct ErrnoRow {
  int socketError;
  int systemError;
};

// Socket error and errno of the same meaning; searched both ways.
constexpr ErrnoRow kErrnoRows[] = {
    {10004, EINTR},           {10009, EBADF},        {10013, EACCES},
    {10014, EFAULT},          {10022, EINVAL},       {10024, EMFILE},
    {10035, EWOULDBLOCK},     {10036, EINPROGRESS},  {10037, EALREADY},
    {10038, ENOTSOCK},        {10039, EDESTADDRREQ}, {10040, EMSGSIZE},
    {10041, EPROTOTYPE},      {10042, ENOPROTOOPT},  {10043, EPROTONOSUPPORT},
    {10044, ESOCKTNOSUPPORT}, {10045, EOPNOTSUPP},   {10046, EPFNOSUPPORT},
    {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},   {10049, EADDRNOTAVAIL},
    {10050, ENETDOWN},        {10051, ENETUNREACH},  {10052, ENETRESET},
    {10053, ECONNABORTED},    {10054, ECONNRESET},   {10055, ENOBUFS},
    {10056, EISCONN},         {10057, ENOTCONN},     {10058, ESHUTDOWN},
    {10059, ETOOMANYREFS},    {10060, ETIMEDOUT},    {10061, ECONNREFUSED},
    {10062, ELOOP},           {10063, ENAMETOOLONG}, {10064, EHOSTDOWN},
    {10065, EHOSTUNREACH},    {10066, ENOTEMPTY},    {10068, EUSERS},
    {10069, EDQUOT},          {10070, ESTALE},       {10071, EREMOTE},
};

struct LookupRow {
  int socketError;
  int lookupError;
};

constexpr LookupRow kLookupRows[] = {
    {11001, EAI_NONAME},     {11002, EAI_AGAIN},  {11003, EAI_FAIL},   {11004, EAI_NODATA},
    {11004, EAI_ADDRFAMILY}, {10055, EAI_MEMORY}, {10047, EAI_FAMILY},
};

thread_local int t_lastError = 0;

}  // namespace

int SocketErrorFromErrno(int error) {
  if (error == EAGAIN || error == EINPROGRESS) return kErrorWouldBlock;
  // Writing to a connection the peer has reset.
  if (error == EPIPE) return kErrorConnectionReset;
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.systemError == error) return row.socketError;
  }
  return 10022;
}

int SocketErrorFromLookup(int lookupError) {
  if (lookupError == EAI_SYSTEM) return SocketErrorFromErrno(errno);
  for (const LookupRow& row : kLookupRows) {
    if (row.lookupError == lookupError) return row.socketError;
  }
  return kErrorNoRecovery;
}

const char* SocketErrorSystemText(int socketError) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.socketError == socketError) return std::strerror(row.systemError);
  }
  for (const LookupRow& row : kLookupRows) {
    if (row.socketError == socketError) return gai_strerror(row.lookupError);
  }
  return "";
}

int LastSocketError() { return t_lastError; }

void SetLastSocketError(int error) { t_lastError = error; }

}  // namespace norvane::net
