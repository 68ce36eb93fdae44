#include "Platform/com/LocalServerRegistry.h"

#include "Platform/core/Registry.h"

namespace reg = norvane::registry;

namespace {

std::string classKey(const CLSID& clsid) { return "CLSID\\" + GuidToString(clsid); }

}  // namespace

HRESULT RegisterLocalServer(const CLSID& clsid, const std::string& commandLine) {
  reg::Result r =
      reg::WriteString(reg::kClassesRoot, classKey(clsid) + "\\LocalServer", "", commandLine);
  return r == reg::kSuccess ? S_OK : E_ACCESSDENIED;
}

HRESULT UnregisterClass(const CLSID& clsid) {
  reg::Result r = reg::DeleteTree(reg::kClassesRoot, classKey(clsid));
  return r == reg::kSuccess || r == reg::kFileNotFound ? S_OK : E_ACCESSDENIED;
}

HRESULT LookupLocalServer(const CLSID& clsid, std::string* commandLine) {
  std::string text;
  reg::Result r =
      reg::ReadString(reg::kClassesRoot, classKey(clsid) + "\\LocalServer", "", &text);
  if (r != reg::kSuccess || text.empty()) return REGDB_E_CLASSNOTREG;
  *commandLine = text;
  return S_OK;
}
