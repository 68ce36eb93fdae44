// The installable creation gate and the programmatic identifiers of the
// registry.

#include "Platform/com/CreationGate.h"

#include <atomic>
#include <string>

#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"

namespace {

// Null means no gate, which is also the state before the first installation.
std::atomic<CreateInstanceFunction> g_gatedCreateInstance{nullptr};
std::atomic<GetClassObjectFunction> g_gatedGetClassObject{nullptr};

}  // namespace

// The two stores are separate, so a thread creating objects meanwhile could meet one new function
// and one old; installing before such threads start avoids that.
void InstallCreationGate(const CreationGate& gate) {
  g_gatedCreateInstance = gate.createInstance;
  g_gatedGetClassObject = gate.getClassObject;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD clsctx, const IID& iid,
                         void** object) {
  // Loaded once, so the pointer tested is the pointer called even if the gate is replaced in
  // between.
  if (CreateInstanceFunction gate = g_gatedCreateInstance.load())
    return gate(clsid, outer, clsctx, iid, object);
  return UngatedCoCreateInstance(clsid, outer, clsctx, iid, object);
}

HRESULT CoGetClassObject(const CLSID& clsid, DWORD clsctx, const IID& iid, void** object) {
  if (GetClassObjectFunction gate = g_gatedGetClassObject.load())
    return gate(clsid, clsctx, iid, object);
  return UngatedCoGetClassObject(clsid, clsctx, iid, object);
}

HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  const std::string name = norvane::Utf16ToUtf8(progId);
  // A backslash would reach into another key.
  if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  std::string text;
  // For Test.Named the key read is Test.Named\CLSID. Any failure to read it, not just a missing
  // key, gives the same CO_E_CLASSSTRING.
  if (norvane::registry::ReadString(norvane::registry::kClassesRoot, name + "\\CLSID", "", &text) !=
      norvane::registry::kSuccess) {
    return CO_E_CLASSSTRING;
  }
  return GuidFromString(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}
