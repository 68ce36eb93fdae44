/*
 * Turns events fired by a COM object into calls of a macro's script procedures. connect finds the
 * object's event interface and advises this sink; from then on Invoke looks up an event's name by
 * its DISPID, puts the prefix before it and blocks in an InvokePacket until the script thread
 * answers or the packet is refused. Both connect and the destructor begin with disconnect, so a
 * sink has at most one connection. The atomic connected_ gates Invoke, which may run on other
 * threads, while mutex_ guards the hand-over of the connection point and its cookie.
 */
#include "Client/Program/Source/scripting/EventCatcher.h"

#include "Client/Program/Source/scripting/InvokePacket.h"
#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {

namespace {

unsigned CatcherThread() { return static_cast<unsigned>(GetCurrentThreadId()); }

}  // namespace

EventCatcher::EventCatcher(IDispatch* scriptDispatch) : script_(scriptDispatch) {
  if (script_ != nullptr) script_->AddRef();
}

EventCatcher::~EventCatcher() {
  disconnect();
  if (eventTypeInfo_ != nullptr) eventTypeInfo_->Release();
  if (context_ != nullptr) context_->Release();
  if (script_ != nullptr) script_->Release();
}

void EventCatcher::disconnect() {
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before Unadvise, so that Invoke turns away events that still arrive while the
    // connection is taken down.
    connected_ = false;
    point = point_;
    cookie = cookie_;
    // With the pair moved out of the members, a second disconnect finds null and returns, so the
    // point is released only once.
    point_ = nullptr;
    cookie_ = 0;
  }
  if (point == nullptr) return;
  // Outside the lock: the object may release this sink from Unadvise.
  point->Unadvise(cookie);
  point->Release();
  TraceLog(1, 0, "[%x] Event catcher %X disconnected.", CatcherThread(), TraceAddress(this));
}

HRESULT EventCatcher::connect(MacroContext* context, const char16_t* prefix, IUnknown* object) {
  disconnect();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // AddRef comes before Release because both may be the same context, whose last reference could
    // otherwise go here.
    if (context != nullptr) context->AddRef();
    if (context_ != nullptr) context_->Release();
    context_ = context;
    // Without an object only the context changes: the sink stays disconnected and keeps its old
    // prefix and type information.
    if (object == nullptr) return S_OK;
    prefix_ = prefix != nullptr ? prefix : u"";
    if (eventTypeInfo_ != nullptr) eventTypeInfo_->Release();
    eventTypeInfo_ = DefaultSourceTypeInfo(object, &eventIid_);
    if (eventTypeInfo_ == nullptr) return kHresultNoEvents;
  }
  IConnectionPointContainer* container = nullptr;
  if (FAILED(object->QueryInterface(IID_IConnectionPointContainer,
                                    reinterpret_cast<void**>(&container))) ||
      container == nullptr) {
    return kHresultNoEvents;
  }
  IConnectionPoint* point = nullptr;
  HRESULT hr = container->FindConnectionPoint(IID_IDispatch, &point);
  container->Release();
  if (FAILED(hr) || point == nullptr) return kHresultNoEvents;
  DWORD cookie = 0;
  // Connected before Advise: an object may fire at once.
  connected_ = true;
  // Advise normally asks the sink for the event interface, and QueryInterface grants eventIid_
  // only while connected_ is true. This is the second reason for setting the flag first.
  hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
  if (FAILED(hr)) {
    connected_ = false;
    point->Release();
    return hr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    point_ = point;
    cookie_ = cookie;
  }
  TraceLog(1, 0, "[%x] Event catcher %X connected to object %X", CatcherThread(),
           TraceAddress(this), TraceAddress(object));
  return S_OK;
}

HRESULT EventCatcher::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || (connected_ && iid == eventIid_)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG EventCatcher::AddRef() { return ++references_; }

ULONG EventCatcher::Release() {
  // The count is kept in a local because references_ is gone after the delete.
  const ULONG count = --references_;
  if (count == 0) delete this;
  return count;
}

HRESULT EventCatcher::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT EventCatcher::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT EventCatcher::GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}

HRESULT EventCatcher::Invoke(DISPID member, const IID& iid, LCID locale, WORD flags,
                             DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                             UINT* argError) {
  if (!connected_) return E_UNEXPECTED;
  BSTR name = nullptr;
  UINT names = 0;
  // Asking for one name yields the event's own name without those of its parameters.
  if (FAILED(eventTypeInfo_->GetNames(member, &name, 1, &names)) || names == 0) {
    TraceLog(1, 0, "[%x] %X::Invoke(%d) - unknown DISPID", CatcherThread(), TraceAddress(this),
             static_cast<int>(member));
    return DISP_E_MEMBERNOTFOUND;
  }
  const std::u16string event = name != nullptr ? name : u"";
  SysFreeString(name);
  TraceLog(1, 0, "[%x] %X::Invoke(%s)", CatcherThread(), TraceAddress(this),
           Utf16ToUtf8(event).c_str());
  if (script_ == nullptr) return E_NOTIMPL;
  // With prefix "Doc_" and event "Close" the script's procedure is "Doc_Close". The packet can
  // live on this stack frame because queue does not return while the script thread may still use
  // it.
  InvokePacket packet(context_, script_, prefix_ + event,
                      InvokeArguments{iid, locale, flags, params, result, exception, argError});
  return packet.queue();
}

}  // namespace norvane::scripting
