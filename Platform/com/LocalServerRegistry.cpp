#include "Platform/com/LocalServerRegistry.h"

#include <map>
#include <mutex>

// Interim: kept in this process until the registry lands.
namespace {
std::mutex g_mutex;
std::map<GUID, std::string> g_servers;
}  // namespace

HRESULT RegisterLocalServer(const CLSID& clsid, const std::string& commandLine) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_servers[clsid] = commandLine;
  return S_OK;
}
HRESULT UnregisterClass(const CLSID& clsid) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_servers.erase(clsid);
  return S_OK;
}
HRESULT LookupLocalServer(const CLSID& clsid, std::string* commandLine) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_servers.find(clsid);
  if (it == g_servers.end() || it->second.empty()) return REGDB_E_CLASSNOTREG;
  *commandLine = it->second;
  return S_OK;
}
