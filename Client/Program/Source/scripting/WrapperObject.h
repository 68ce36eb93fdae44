#pragma once
// What Scripting.CreateObject gives a macro that names an event prefix: the
// created object, seen through a dispatch of its own that also holds the
// object's event catcher, so that the object's events reach the script's
// procedures prefix + event name until the wrapper or the script goes.
//
// REQUIRES: created on a macro's script thread; released on any.

#include <atomic>

#include "Platform/com/ComInterfaces.h"

namespace norvane::scripting {

class EventCatcher;

class WrapperObject final : public IDispatch {
 public:
  // Holds the object; linked into the process-wide list. One reference.
  explicit WrapperObject(IDispatch* object);
  WrapperObject(const WrapperObject&) = delete;
  WrapperObject& operator=(const WrapperObject&) = delete;

  // Takes over the caller's reference of the catcher.
  void setCatcher(EventCatcher* catcher);
  // Disconnects and releases the catchers that deliver to scriptDispatch
  // (the script host's end).
  static void disconnectAll(IDispatch* scriptDispatch);

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

 private:
  ~WrapperObject();
  // A reference unless the wrapper is already going.
  bool tryAddRef();

  std::atomic<ULONG> references_{1};
  IDispatch* object_;
  // Under the list's lock.
  EventCatcher* catcher_ = nullptr;
  WrapperObject* next_ = nullptr;
};

// Scripting.CreateObject: an object of the class that the programmatic
// identifier names, made through the creation gate for the macro's level.
// Without a prefix (null or empty) the object itself; with one a wrapper
// whose catcher hands the object's events to scriptDispatch's procedures
// prefix + event name. E_POINTER for a null out; CLSIDFromProgID's failure
// for a name no class is registered under (nothing is created); the gate's
// or the creation's failure; the catcher's (kHresultNoEvents for an object
// without events).
HRESULT ScriptingCreateObject(const OLECHAR* name, const OLECHAR* prefix, IDispatch* scriptDispatch,
                              IDispatch** object);

}  // namespace norvane::scripting
