/*
 * Decides which classes a script thread may create and which class factories it may receive. Both
 * replacements first refuse a class by its registry marks, then let the real creation run, and
 * below level 4 judge the finished object, since its own answer about untrusted callers counts
 * before the category its class is registered in. A factory is not judged itself: it is wrapped,
 * so that the same test falls on the objects it makes later.
 */
#include "Client/Program/Source/scripting/ObjectCreationGate.h"

#include <new>
#include <string>

#include "Client/Program/Source/scripting/SafetyLevels.h"
#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/com/ObjectSafety.h"
#include "Platform/core/Registry.h"

namespace norvane {

namespace {

// The standard dispatch proxy and stub, which the object layer itself
// needs on every thread.
constexpr CLSID kDispatchProxyClass = {
    0x00020420, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr const char* kKillBitKey =
    "Software\\Microsoft\\Internet Explorer\\ActiveX Compatibility\\";
constexpr std::uint32_t kKillBit = 0x400;

bool OnScriptThread() { return ThreadLocal::interruptEvent() != nullptr; }

// Everything is allowed from level 4 up.
bool EverythingAllowed() { return CurrentMacroSafetyLevel() >= kSafetyHighlyTrusted; }

// Steps common to the gate's replacements before the creation: null for a
// call that may go on, else its refusal.
HRESULT ClassRefusal(const CLSID& clsid) {
  // The kill bit is tested first, so a class that carries both marks is reported as
  // CLASS_E_NOTLICENSED, not as script blocking.
  if (IsKillBitSet(clsid)) return CLASS_E_NOTLICENSED;
  if (IsScriptBlockingActive(clsid)) return kHresultScriptBlocking;
  return S_OK;
}

// A refusal (0) is final. The category is looked up only for -1, so an object that rejects
// untrusted callers fails even when its class is registered as safe.
bool Allowed(IUnknown* object, const CLSID& clsid) {
  const int safe = ObjectSafetyTest(object);
  return safe == 1 || (safe == -1 && IsSafeForScriptingCategory(clsid));
}

}  // namespace

void InstallObjectCreationGate() {
  InstallCreationGate(CreationGate{ScriptCoCreateInstance, ScriptCoGetClassObject});
}

bool IsKillBitSet(const CLSID& clsid) {
  if (clsid == kDispatchProxyClass) return false;
  const std::string name = GuidToString(clsid);
  std::uint32_t flags = 0;
  // A missing key or value counts as no kill bit. Other flags are ignored: 0x401 & 0x400 is 0x400
  // and refuses the class, while 0x001 alone does not.
  if (registry::ReadDword(registry::kLocalMachine, kKillBitKey + name, "Compatibility Flags",
                          &flags) != registry::kSuccess ||
      (flags & kKillBit) == 0) {
    return false;
  }
  TraceLog(1, 0, "Access to class %s is forbidden (Kill Bit is set).", name.c_str());
  return true;
}

bool IsScriptBlockingActive(const CLSID& clsid) {
  registry::Key key = 0;
  if (registry::OpenKey(registry::kClassesRoot,
                        "CLSID\\" + GuidToString(clsid) + "\\InProcServer32",
                        &key) != registry::kSuccess) {
    return false;
  }
  std::uint32_t size = 0;
  // No buffer is passed, so just the size comes back and the content plays no part. A size of 0 or
  // 1 counts as no marker.
  const registry::Result r =
      registry::QueryValue(key, "ScriptBlockingInProcServer32", nullptr, nullptr, &size);
  registry::CloseKey(key);
  return r == registry::kSuccess && size > 1;
}

bool IsSafeForScriptingCategory(const CLSID& clsid) {
  std::string text;
  return registry::ReadString(registry::kClassesRoot,
                              "CLSID\\" + GuidToString(clsid) + "\\Implemented Categories\\" +
                                  GuidToString(CATID_SafeForScripting),
                              "", &text) == registry::kSuccess &&
         !text.empty();
}

int ObjectSafetyTest(IUnknown* object) {
  if (object == nullptr) return 1;
  IDispatch* dispatch = nullptr;
  if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
      dispatch == nullptr) {
    return 1;
  }
  // The query was only a question, and the caller still holds the object, so the extra reference
  // goes at once.
  dispatch->Release();
  IObjectSafety* safety = nullptr;
  if (FAILED(object->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety))) ||
      safety == nullptr) {
    return -1;
  }
  // Mask and value are the same single bit: the object is asked to switch on that option alone for
  // IDispatch. Any failure code becomes 0.
  const HRESULT hr = safety->SetInterfaceSafetyOptions(
      IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  safety->Release();
  return SUCCEEDED(hr) ? 1 : 0;
}

HRESULT ScriptCoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD clsctx, const IID& iid,
                               void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!OnScriptThread()) return UngatedCoCreateInstance(clsid, outer, clsctx, iid, object);
  if (HRESULT refused = ClassRefusal(clsid); FAILED(refused)) return refused;
  // Tried once: a class that is not registered stays so; the gate never
  // rewrites another component's registration to make a creation succeed.
  const HRESULT hr = UngatedCoCreateInstance(clsid, outer, clsctx, iid, object);
  // The registry refusals have already been applied here, so level 4 and up skips just the object
  // test.
  if (FAILED(hr) || EverythingAllowed()) return hr;
  auto* made = static_cast<IUnknown*>(*object);
  if (Allowed(made, clsid)) return S_OK;
  // The creation handed over a reference. A refused object must be let go before the pointer is
  // cleared, or it would leak.
  if (made != nullptr) made->Release();
  *object = nullptr;
  return CLASS_E_NOTLICENSED;
}

HRESULT ScriptCoGetClassObject(const CLSID& clsid, DWORD clsctx, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The proxy class skips the wrapping as well as the registry checks.
  if (!OnScriptThread() || clsid == kDispatchProxyClass)
    return UngatedCoGetClassObject(clsid, clsctx, iid, object);
  if (HRESULT refused = ClassRefusal(clsid); FAILED(refused)) return refused;
  HRESULT hr = UngatedCoGetClassObject(clsid, clsctx, iid, object);
  if (FAILED(hr) || EverythingAllowed()) return hr;
  auto* classObject = static_cast<IUnknown*>(*object);
  IClassFactory* factory = nullptr;
  if (classObject == nullptr ||
      FAILED(classObject->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
      factory == nullptr) {
    return S_OK;
  }
  *object = nullptr;
  // The query above took its own reference on the factory, so the one from the creation can go.
  classObject->Release();
  auto* safe = new (std::nothrow) SafeClassFactory(factory, clsid);
  // The wrapper's constructor took its own reference. If the allocation failed, this drops the
  // last one held here.
  factory->Release();
  if (safe == nullptr) return E_OUTOFMEMORY;
  // The wrapper counts 1 when made, 2 after a successful query and 1 after the release, which the
  // caller owns. For an unsupported interface the release brings it to 0 and deletes the wrapper,
  // and with it its hold on the factory.
  hr = safe->QueryInterface(iid, object);
  safe->Release();
  return hr;
}

SafeClassFactory::SafeClassFactory(IClassFactory* factory, const CLSID& clsid)
    : factory_(factory), clsid_(clsid) {
  factory_->AddRef();
}

SafeClassFactory::~SafeClassFactory() { factory_->Release(); }

HRESULT SafeClassFactory::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG SafeClassFactory::AddRef() { return ++references_; }

ULONG SafeClassFactory::Release() {
  // The count is copied because the member is gone after the delete.
  const ULONG count = --references_;
  if (count == 0) delete this;
  return count;
}

HRESULT SafeClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The level is not asked again here: a factory wrapped below level 4 goes on testing its objects
  // even if the level rises later.
  const HRESULT hr = factory_->CreateInstance(outer, iid, object);
  if (FAILED(hr)) return hr;
  auto* made = static_cast<IUnknown*>(*object);
  const int safe = ObjectSafetyTest(made);
  if (safe == 1) return S_OK;
  if (safe == -1) {
    // The registry answer is kept for the life of this factory, so a later change to the category
    // is seen only by a new one.
    if (safeCategory_ < 0) safeCategory_ = IsSafeForScriptingCategory(clsid_) ? 1 : 0;
    if (safeCategory_ == 1) return S_OK;
  }
  if (made != nullptr) made->Release();
  *object = nullptr;
  return CLASS_E_NOTLICENSED;
}

HRESULT SafeClassFactory::LockServer(bool lock) { return factory_->LockServer(lock); }

}  // namespace norvane
