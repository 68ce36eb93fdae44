#pragma once
// Helpers of the remote link's tests: a loop that runs until a condition
// holds (every change the tests wait for comes as a message, so the loop
// waits in GetMessage and no test depends on time), a status recorder, and
// the trust settings of a test authority.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RemoteServer.h"
#include "Client/Program/Source/services/RegistrySettings.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::remotetest {

template <typename Ready>
void pumpUntil(Ready ready) {
  Msg msg;
  while (!ready() && GetMessage(&msg, 0, 0, 0) > 0) {
    DispatchMessage(&msg);
  }
}

inline void recordStatus(void* user, std::uint32_t status) {
  static_cast<std::vector<std::uint32_t>*>(user)->push_back(status);
}

// True once the status is one sign-on ends with (signed on, failed, idle).
inline bool settled(std::uint32_t status) {
  return status == 0x402 || status == 0x502 || status == 0x102 ||
         StatusState(status) == kStateFailed;
}

// Opens the server of address, recording its statuses, and runs the loop
// until sign-on has ended.
inline IRServer* openAndSettle(const std::string& address, std::vector<std::uint32_t>* statuses) {
  IRServer* server = nullptr;
  ServerCallbackNode* node = nullptr;
  if (FAILED(IRServer::open(&server, address.c_str(), &node, &recordStatus, statuses)) ||
      server == nullptr) {
    return nullptr;
  }
  pumpUntil([&] { return settled(server->status()); });
  return server;
}

// Releases the server and runs the loop until every remote server has gone.
inline void closeAll(IRServer* server) {
  if (server != nullptr) {
    server->releaseTraced(nullptr, "test");
  }
  pumpUntil([] { return RSERVER::firstRemote() == nullptr; });
}

// Trusts the certificate file for the host (the per-server setting).
inline void trustForHost(const std::string& host, const std::string& certificateFile) {
  SetRegistryString((std::string(kServerSettingsKey) + "\\" + host).c_str(),
                    kTrustedCertificateSetting, certificateFile.c_str(), "");
}

}  // namespace norvane::remotetest
