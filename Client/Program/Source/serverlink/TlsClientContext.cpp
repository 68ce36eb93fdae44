#include "Client/Program/Source/serverlink/TlsClientContext.h"

#include <mutex>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/net/TlsContexts.h"

namespace norvane {

ssl_ctx_st* TlsContext::get() {
  // The switch is read for every connection, before the context is made:
  // a context made once must not decide for connections made after the
  // switch was turned off, nor a switch read once for those after it was
  // turned on again.
  if (GetDebugSecurity() == 0) return nullptr;
  static std::mutex lock;
  static bool tried = false;
  static ssl_ctx_st* context = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!tried) {
    tried = true;
    // Kept until the process ends: a connection may use it up to then.
    context = net::CreateTlsClientContext();
    if (context == nullptr) {
      TraceLog(0x1, 0, "TlsContext::get - no TLS context could be made");
    }
  }
  return context;
}

}  // namespace norvane
