#pragma once
// Socket error numbers as the system's statuses carry them (the numbers of
// the Windows socket interface, 10000 to 11099), mapped from errno and from
// the name lookup's codes, and the per-thread last socket error that every
// call of this layer sets when it fails.

#include <cstdint>

namespace norvane::net {

inline constexpr int kSocketErrorBase = 10000;
inline constexpr int kErrorWouldBlock = 10035;  // EWOULDBLOCK: repeat on the next notification
inline constexpr int kErrorInProgress = 10036;
inline constexpr int kErrorConnectionAborted = 10053;
inline constexpr int kErrorConnectionReset = 10054;
inline constexpr int kErrorNoBuffers = 10055;
inline constexpr int kErrorNotConnected = 10057;
inline constexpr int kErrorTimedOut = 10060;
inline constexpr int kErrorConnectionRefused = 10061;
inline constexpr int kErrorHostUnreachable = 10065;
inline constexpr int kErrorHostNotFound = 11001;  // EAI_NONAME
inline constexpr int kErrorTryAgain = 11002;      // EAI_AGAIN
inline constexpr int kErrorNoRecovery = 11003;
inline constexpr int kErrorNoData = 11004;
// Not from the socket interface: a TLS handshake that failed.
inline constexpr int kErrorTlsFailed = 11200;

// The socket error for an errno value (EAGAIN and EINPROGRESS both give
// 10035, as a non-blocking call reports them); an errno without a socket
// meaning gives 10022 (EINVAL).
int SocketErrorFromErrno(int error);
// The socket error for a getaddrinfo result (EAI_*); EAI_SYSTEM reads errno.
int SocketErrorFromLookup(int lookupError);
// The system's own text for a socket error (strerror or gai_strerror of the
// code it came from); empty for codes of no system origin.
const char* SocketErrorSystemText(int socketError);

// The calling thread's last socket error, as WSAGetLastError gives it.
int LastSocketError();
void SetLastSocketError(int error);

}  // namespace norvane::net
