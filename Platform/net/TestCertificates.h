#pragma once
// For tests only: a throw-away certificate authority and a server
// certificate it signed (names "localhost" and 127.0.0.1), made at run time
// with the library, written as PEM files into a folder of the test. No key
// is ever kept beyond the test's own folder.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace norvane::net::testing {

struct TestAuthority {
  std::string authorityFile;    // the authority's certificate
  std::string certificateFile;  // the server's certificate
  std::string keyFile;          // the server's key
};

namespace detail {

inline EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

inline bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  const bool added = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

inline X509* newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 7L * 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return certificate;
}

inline bool writeCertificate(const std::string& path, X509* certificate) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = PEM_write_X509(file, certificate) == 1;
  std::fclose(file);
  return written;
}

inline bool writeKey(const std::string& path, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  return written;
}

}  // namespace detail

// Writes authority.pem, server.pem and server.key into folder (prefixed by
// prefix); the server certificate names altNames (an X.509 subjectAltName
// text). False when any step fails.
inline bool MakeTestAuthority(const std::string& folder, TestAuthority* out,
                              const std::string& prefix = "",
                              const char* altNames = "DNS:localhost,IP:127.0.0.1") {
  using namespace detail;
  EVP_PKEY* authorityKey = newKey();
  EVP_PKEY* serverKey = newKey();
  X509* authority =
      authorityKey != nullptr ? newCertificate(authorityKey, "Test Authority", 1) : nullptr;
  X509* server = serverKey != nullptr ? newCertificate(serverKey, "localhost", 2) : nullptr;
  bool ok = authority != nullptr && server != nullptr;
  if (ok) {
    X509_set_issuer_name(authority, X509_get_subject_name(authority));
    ok = addExtension(authority, authority, NID_basic_constraints, "critical,CA:TRUE") &&
         addExtension(authority, authority, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         addExtension(authority, authority, NID_subject_key_identifier, "hash") &&
         X509_sign(authority, authorityKey, EVP_sha256()) > 0;
  }
  if (ok) {
    X509_set_issuer_name(server, X509_get_subject_name(authority));
    ok = addExtension(server, authority, NID_basic_constraints, "CA:FALSE") &&
         addExtension(server, authority, NID_ext_key_usage, "serverAuth") &&
         addExtension(server, authority, NID_subject_alt_name, altNames) &&
         X509_sign(server, authorityKey, EVP_sha256()) > 0;
  }
  out->authorityFile = folder + "/" + prefix + "authority.pem";
  out->certificateFile = folder + "/" + prefix + "server.pem";
  out->keyFile = folder + "/" + prefix + "server.key";
  ok = ok && writeCertificate(out->authorityFile, authority) &&
       writeCertificate(out->certificateFile, server) && writeKey(out->keyFile, serverKey);
  X509_free(authority);
  X509_free(server);
  EVP_PKEY_free(authorityKey);
  EVP_PKEY_free(serverKey);
  return ok;
}

}  // namespace norvane::net::testing
