#pragma once
// The gate through which objects are created on the macros' script threads
// (a thread with an interrupt event): the script engines' CreateObject,
// GetObject and ActiveXObject, and whatever the objects they made create
// in turn. A class whose kill bit is set is refused at every level; below
// level 4 an object must also agree to untrusted callers (IObjectSafety)
// or its class must be registered as safe for scripting. Other threads,
// the frame thread among them, are never gated.
//
// REQUIRES: InstallObjectCreationGate at start-up, before macros run.

#include <atomic>

#include "Platform/com/CreationGate.h"

namespace norvane {

// "The Script Blocking feature ... is enabled": a class whose in-process
// server carries a script-blocking marker.
inline constexpr HRESULT kHresultScriptBlocking = hresultFrom(0x80041242u);

// Makes CoCreateInstance and CoGetClassObject pass through the gate.
void InstallObjectCreationGate();

HRESULT ScriptCoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD clsctx, const IID& iid,
                               void** object);
HRESULT ScriptCoGetClassObject(const CLSID& clsid, DWORD clsctx, const IID& iid, void** object);

// HKLM "Software\Microsoft\Internet Explorer\ActiveX Compatibility\{clsid}"
// "Compatibility Flags" has bit 0x400; never for the standard dispatch
// proxy's class.
bool IsKillBitSet(const CLSID& clsid);
// HKCR "CLSID\{clsid}\InProcServer32" "ScriptBlockingInProcServer32" holds
// more than one byte.
bool IsScriptBlockingActive(const CLSID& clsid);
// HKCR "CLSID\{clsid}\Implemented Categories\{safe for scripting}" has a
// non-empty default value.
bool IsSafeForScriptingCategory(const CLSID& clsid);
// 1 safe (also for a null object or one that is no dispatch), -1 no
// IObjectSafety, 0 refused untrusted callers of IDispatch.
int ObjectSafetyTest(IUnknown* object);

// A class factory handed to a script thread below level 4: its objects are
// tested as the gate tests them.
class SafeClassFactory final : public IClassFactory {
 public:
  // Holds a reference on `factory`; starts with one reference.
  SafeClassFactory(IClassFactory* factory, const CLSID& clsid);
  SafeClassFactory(const SafeClassFactory&) = delete;
  SafeClassFactory& operator=(const SafeClassFactory&) = delete;

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
  HRESULT LockServer(bool lock) override;

 private:
  ~SafeClassFactory();

  std::atomic<ULONG> references_{1};
  IClassFactory* const factory_;
  const CLSID clsid_;
  // -1 not asked yet, then 0 or 1.
  std::atomic<int> safeCategory_{-1};
};

}  // namespace norvane
