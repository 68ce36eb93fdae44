#pragma once
// The client's one TLS context, made on first demand and kept for the
// process. While [Debug] Security = 0 in the private ini file (read on
// every call) there is none: C_HALLO announces level 16 and the connection
// does not switch to TLS.
//
// Any thread: the lock serialises the one attempt, after which the context
// is only read.

struct ssl_ctx_st;

namespace norvane {

class TlsContext {
 public:
  // The context, or null (Security 0 now, or the library could not make
  // one; a failed attempt is not repeated).
  static ssl_ctx_st* get();
};

}  // namespace norvane
