/*
 * Splits the server part off a file name and opens that server, leaving the caller either a held
 * reference or one printed failure line.
 */
#include "tools/client-probe/ProbeServer.h"

#include <cstdio>
#include <cstdlib>

#include "Client/Program/Source/serverlink/ServerNames.h"

namespace norvane::probe {

bool ReachServerOrSay(const char* name, const char* what, Ref<IRServer>* server) {
  server->reset();
  char* serverText = nullptr;
  char* path = nullptr;
  HRESULT reached = SplitServerPathResult(name, &serverText, &path, 0);
  std::free(path);
  if (SUCCEEDED(reached)) {
    reached = IRServer::open(server->put(), serverText, nullptr, nullptr, nullptr);
    // A success that yields no server becomes E_FAIL, so true means *server is set.
    if (SUCCEEDED(reached) && !*server) reached = E_FAIL;
  }
  std::free(serverText);
  if (SUCCEEDED(reached)) return true;
  std::printf("%s failed: 0x%08X\n", what, static_cast<unsigned>(reached));
  return false;
}

}  // namespace norvane::probe
