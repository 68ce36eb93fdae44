#pragma once
// The sink connected to an object that a macro created with an event
// prefix: each event the object fires, on whatever thread, becomes a call
// of the script's procedure named prefix + event name, handed to the
// macro's script thread, which runs it while the macro sleeps.
//
// REQUIRES: connect and disconnect on the macro's script thread; Invoke on
// any thread.

#include <atomic>
#include <mutex>
#include <string>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/ConnectionPoints.h"
#include "Platform/com/HResult.h"

namespace norvane::scripting {

class MacroContext;

// "The object that has just been created is not able to signal events".
inline constexpr HRESULT kHresultNoEvents = hresultFrom(0x80041249u);

class EventCatcher final : public IDispatch {
 public:
  // Holds a reference on the script's dispatch (may be null). Starts with
  // one reference.
  explicit EventCatcher(IDispatch* scriptDispatch);
  EventCatcher(const EventCatcher&) = delete;
  EventCatcher& operator=(const EventCatcher&) = delete;

  // Ends an earlier connection, then, for an object, finds its event
  // interface (its class's default source interface) and advises this
  // sink to its connection point: 0, kHresultNoEvents when the object
  // names no event interface or has no connection point, or Advise's
  // failure.
  HRESULT connect(MacroContext* context, const char16_t* prefix, IUnknown* object);
  void disconnect();
  IDispatch* scriptDispatch() const { return script_; }

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                        DISPID* ids) override;
  // An event: delivered to the script's thread, whose answer it returns
  // (258 when the macro does not sleep).
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

 private:
  ~EventCatcher();

  std::atomic<ULONG> references_{1};
  IDispatch* const script_;
  // Set by connect and disconnect on the script thread; Invoke reads them
  // while connected.
  std::mutex mutex_;
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
  std::atomic<bool> connected_{false};
  MacroContext* context_ = nullptr;
  ITypeInfo* eventTypeInfo_ = nullptr;
  IID eventIid_{};
  std::u16string prefix_;
};

}  // namespace norvane::scripting
