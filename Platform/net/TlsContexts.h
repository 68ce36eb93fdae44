#pragma once
// TLS contexts through OpenSSL 3, made only in their safe form: TLS 1.2 or
// 1.3, ECDHE key exchange with certificate authentication (no anonymous or
// static-key suites), security level 2, and on the client side a peer whose
// chain is verified (against the system's store unless a connection names
// its own trusted certificate) and whose name is checked.
//
// Any thread; a context is only read once made.

#include <cstddef>
#include <cstdint>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

namespace norvane::net {

// The client context; null when the library cannot make one (the reason
// stays in the library's error queue).
ssl_ctx_st* CreateTlsClientContext();
// A server context with the certificate chain and key of the PEM files;
// null when either cannot be read or they do not match.
ssl_ctx_st* CreateTlsServerContext(const char* certificateFile, const char* keyFile);
void FreeTlsContext(ssl_ctx_st* context);

// What the client checks of one server: its name (a host name, or a dotted
// address checked against the certificate's IP entries) and, when not
// empty, a PEM file of the one certificate it trusts in place of the
// system's store (a self-made authority or the server's own certificate).
struct TlsPeerCheck {
  std::string host;
  std::string trustedCertificateFile;
};

// Applies the check to a new client connection; false when the trusted
// certificate cannot be read or the name cannot be set.
bool ApplyPeerCheck(ssl_st* connection, const TlsPeerCheck& check);

// The channel binding of an established connection, the same on both ends:
// under TLS 1.2 "tls-unique" (the first Finished message of the handshake,
// the client's), under TLS 1.3 "tls-exporter" (RFC 9266: 32 bytes of the
// exporter with the label "EXPORTER-Channel-Binding" and no context). At
// most 36 bytes; 0 when there is none.
std::size_t ComputeChannelBinding(ssl_st* connection, bool serverSide, std::uint8_t* out,
                                  std::size_t size);

// A channel binding as lower-case hex digits, as tools show it.
std::string ChannelBindingText(const std::uint8_t* data, std::size_t length);

// The negotiated protocol's name ("TLSv1.3"), or "".
const char* TlsVersionName(ssl_st* connection);

// OpenSSL_version(OPENSSL_VERSION) followed by CR LF.
const char* OpenSslVersionText();

}  // namespace norvane::net
