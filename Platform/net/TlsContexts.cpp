#include "Platform/net/TlsContexts.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/net/AsyncSocket.h"

namespace norvane::net {
namespace {

// TLS 1.2 suites: ephemeral elliptic-curve key exchange, authenticated by
// the certificate, with AEAD ciphers. TLS 1.3 suites all are.
constexpr const char* kCipherList =
    "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL:!PSK:!SRP:!kRSA:!kDHE";
constexpr const char kExporterLabel[] = "EXPORTER-Channel-Binding";
constexpr std::size_t kExporterLength = 32;

bool configureCommon(SSL_CTX* context) {
  return SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
         SSL_CTX_set_cipher_list(context, kCipherList) == 1 &&
         (SSL_CTX_set_security_level(context, 2), true) &&
         (SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION), true);
}

}  // namespace

ssl_ctx_st* CreateTlsClientContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return nullptr;
  if (!configureCommon(context) || SSL_CTX_set_default_verify_paths(context) != 1) {
    SSL_CTX_free(context);
    return nullptr;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // The channel binding of TLS 1.2 is only unique for full handshakes.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  return context;
}

ssl_ctx_st* CreateTlsServerContext(const char* certificateFile, const char* keyFile) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) return nullptr;
  if (!configureCommon(context) ||
      SSL_CTX_use_certificate_chain_file(context, certificateFile) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, keyFile, SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1) {
    SSL_CTX_free(context);
    return nullptr;
  }
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(context, 0);
  return context;
}

void FreeTlsContext(ssl_ctx_st* context) { SSL_CTX_free(context); }

bool ApplyPeerCheck(ssl_st* connection, const TlsPeerCheck& check) {
  if (!check.trustedCertificateFile.empty()) {
    FILE* file = std::fopen(check.trustedCertificateFile.c_str(), "r");
    if (file == nullptr) return false;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    X509_STORE* store = certificate != nullptr ? X509_STORE_new() : nullptr;
    bool added = store != nullptr && X509_STORE_add_cert(store, certificate) == 1;
    X509_free(certificate);
    // The trusted certificate may be the server's own, not an authority.
    added = added && X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN) == 1 &&
            SSL_set1_verify_cert_store(connection, store) == 1;
    X509_STORE_free(store);
    if (!added) return false;
  }
  std::uint32_t address = 0;
  if (ParseIpv4(check.host.c_str(), &address)) {
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), check.host.c_str()) == 1;
  }
  return !check.host.empty() && SSL_set_tlsext_host_name(connection, check.host.c_str()) == 1 &&
         SSL_set1_host(connection, check.host.c_str()) == 1;
}

std::size_t ComputeChannelBinding(ssl_st* connection, bool serverSide, std::uint8_t* out,
                                  std::size_t size) {
  if (connection == nullptr || SSL_is_init_finished(connection) != 1) return 0;
  if (SSL_version(connection) >= TLS1_3_VERSION) {
    if (size < kExporterLength ||
        SSL_export_keying_material(connection, out, kExporterLength, kExporterLabel,
                                   sizeof kExporterLabel - 1, nullptr, 0, 0) != 1) {
      return 0;
    }
    return kExporterLength;
  }
  // A full handshake's first Finished message is the client's.
  return serverSide ? SSL_get_peer_finished(connection, out, size)
                    : SSL_get_finished(connection, out, size);
}

std::string ChannelBindingText(const std::uint8_t* data, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0xF];
  }
  return text;
}

const char* TlsVersionName(ssl_st* connection) {
  return connection != nullptr ? SSL_get_version(connection) : "";
}

const char* OpenSslVersionText() {
  static const std::string text = std::string(OpenSSL_version(OPENSSL_VERSION)) + "\r\n";
  return text.c_str();
}

}  // namespace norvane::net
