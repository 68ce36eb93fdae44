/*
 * Keeps server registrations as default values of subkeys below a class's CLSID key. The Register
 * functions and the lookups go through one writer and one reader, which differ by call only in the
 * subkey name, so both sides build the same path. Registry results are turned into HRESULTs here.
 */
#include "Platform/com/LocalServerRegistry.h"

#include "Platform/core/Registry.h"

namespace reg = norvane::registry;

namespace {

std::string classKey(const CLSID& clsid) { return "CLSID\\" + GuidToString(clsid); }

// The empty value name addresses the key's default value.
HRESULT writeServer(const CLSID& clsid, const char* kind, const std::string& value) {
  reg::Result r = reg::WriteString(reg::kClassesRoot, classKey(clsid) + "\\" + kind, "", value);
  return r == reg::kSuccess ? S_OK : E_ACCESSDENIED;
}

HRESULT lookupServer(const CLSID& clsid, const char* kind, std::string* value) {
  std::string text;
  reg::Result r = reg::ReadString(reg::kClassesRoot, classKey(clsid) + "\\" + kind, "", &text);
  // An empty value counts as not registered, and *value is left untouched on this path.
  if (r != reg::kSuccess || text.empty()) return REGDB_E_CLASSNOTREG;
  *value = text;
  return S_OK;
}

}  // namespace

HRESULT RegisterLocalServer(const CLSID& clsid, const std::string& commandLine) {
  return writeServer(clsid, "LocalServer", commandLine);
}

HRESULT RegisterInprocServer(const CLSID& clsid, const std::string& libraryPath) {
  return writeServer(clsid, "InprocServer32", libraryPath);
}

HRESULT UnregisterClass(const CLSID& clsid) {
  reg::Result r = reg::DeleteTree(reg::kClassesRoot, classKey(clsid));
  // A class without a key is already unregistered, so repeating the call succeeds.
  return r == reg::kSuccess || r == reg::kFileNotFound ? S_OK : E_ACCESSDENIED;
}

HRESULT LookupLocalServer(const CLSID& clsid, std::string* commandLine) {
  // A program that registers itself writes "LocalServer"; the client's
  // registration of its classes writes the "LocalServer32" of the classes
  // table, which serves when the other is absent.
  const HRESULT own = lookupServer(clsid, "LocalServer", commandLine);
  // Only an absent or empty entry falls through to LocalServer32.
  if (own != REGDB_E_CLASSNOTREG) return own;
  return lookupServer(clsid, "LocalServer32", commandLine);
}

HRESULT LookupInprocServer(const CLSID& clsid, std::string* libraryPath) {
  return lookupServer(clsid, "InprocServer32", libraryPath);
}
