/*
 * Creates an object for a script by programmatic identifier and, when an event prefix is given,
 * wraps it so that its events reach the script. ScriptingCreateObject connects an EventCatcher to
 * the new object and gives it to a WrapperObject, which forwards dispatch calls to the object.
 * Wrappers sit in one process-wide list, whose mutex also guards their catchers, so disconnectAll
 * can find those of one script from another thread. Catchers are detached under that mutex but
 * disconnected only after it is released.
 */
#include "Client/Program/Source/scripting/WrapperObject.h"

#include <mutex>
#include <new>
#include <vector>

#include "Client/Program/Source/scripting/EventCatcher.h"
#include "Client/Program/Source/scripting/ObjectCreationGate.h"
#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::scripting {

namespace {

std::mutex g_wrappersMutex;
WrapperObject* g_wrappers = nullptr;

// Every server kind a script may reach (CLSCTX_ALL of the engines).
constexpr DWORD kScriptCreationContext = 23;

unsigned WrapperThread() { return static_cast<unsigned>(GetCurrentThreadId()); }

}  // namespace

WrapperObject::WrapperObject(IDispatch* object) : object_(object) {
  object_->AddRef();
  TraceLog(1, 0, "[%x] Wrapper object %X refers to object %X", WrapperThread(), TraceAddress(this),
           TraceAddress(object));
  // From here another thread's disconnectAll can meet this wrapper, so its object and count are
  // set up before it is linked.
  std::lock_guard<std::mutex> lock(g_wrappersMutex);
  next_ = g_wrappers;
  g_wrappers = this;
}

WrapperObject::~WrapperObject() {
  EventCatcher* catcher = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_wrappersMutex);
    // The walk holds the address of the link, either g_wrappers or a predecessor's next_, so
    // unlinking the head needs no case of its own.
    for (WrapperObject** link = &g_wrappers; *link != nullptr; link = &(*link)->next_) {
      if (*link == this) {
        *link = next_;
        break;
      }
    }
    // Taken in the same locked section, so that either this destructor or disconnectAll gets the
    // catcher, never both.
    catcher = catcher_;
    catcher_ = nullptr;
  }
  if (catcher != nullptr) {
    catcher->disconnect();
    catcher->Release();
  }
  TraceLog(1, 0, "[%x] Wrapper object %X releases object %X", WrapperThread(), TraceAddress(this),
           TraceAddress(object_));
  object_->Release();
}

void WrapperObject::setCatcher(EventCatcher* catcher) {
  EventCatcher* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_wrappersMutex);
    old = catcher_;
    catcher_ = catcher;
  }
  if (old != nullptr) {
    old->disconnect();
    old->Release();
  }
}

// A failed exchange reloads count and tries again: if 2 was read and another thread has released
// to 1, the next try goes from 1 to 2. Zero ends the loop, since such a wrapper is already being
// destroyed.
bool WrapperObject::tryAddRef() {
  ULONG count = references_.load();
  while (count > 0 && !references_.compare_exchange_weak(count, count + 1)) {
  }
  return count > 0;
}

void WrapperObject::disconnectAll(IDispatch* scriptDispatch) {
  // Taken out under the lock, disconnected outside it: a catcher's end may
  // release the last reference of its wrapper, whose end takes the lock.
  std::vector<std::pair<WrapperObject*, EventCatcher*>> taken;
  {
    std::lock_guard<std::mutex> lock(g_wrappersMutex);
    for (WrapperObject* w = g_wrappers; w != nullptr; w = w->next_) {
      if (w->catcher_ == nullptr || w->catcher_->scriptDispatch() != scriptDispatch) continue;
      // A wrapper at zero may still be listed while its destructor waits for the lock. It is left
      // alone, and that destructor ends its catcher.
      if (!w->tryAddRef()) continue;
      taken.emplace_back(w, w->catcher_);
      w->catcher_ = nullptr;
    }
  }
  for (auto& [wrapper, catcher] : taken) {
    catcher->disconnect();
    catcher->Release();
    wrapper->Release();
  }
}

// Other interfaces of the wrapped object are not passed on, so a caller cannot reach past the
// wrapper through this method.
HRESULT WrapperObject::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG WrapperObject::AddRef() { return ++references_; }

ULONG WrapperObject::Release() {
  // Kept in a local because the members are gone after the delete.
  const ULONG count = --references_;
  if (count == 0) delete this;
  return count;
}

HRESULT WrapperObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  return object_->GetTypeInfoCount(count);
}

HRESULT WrapperObject::GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  return object_->GetTypeInfo(index, locale, info);
}

HRESULT WrapperObject::GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                                     DISPID* ids) {
  // The DISPIDs are the wrapped object's own, so Invoke can pass them back to it unchanged.
  return object_->GetIDsOfNames(iid, names, count, locale, ids);
}

HRESULT WrapperObject::Invoke(DISPID member, const IID& iid, LCID locale, WORD flags,
                              DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                              UINT* argError) {
  return object_->Invoke(member, iid, locale, flags, params, result, exception, argError);
}

HRESULT ScriptingCreateObject(const OLECHAR* name, const OLECHAR* prefix, IDispatch* scriptDispatch,
                              IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(name, &clsid);
  if (FAILED(hr)) return hr;
  IDispatch* made = nullptr;
  hr = ScriptCoCreateInstance(clsid, nullptr, kScriptCreationContext, IID_IDispatch,
                              reinterpret_cast<void**>(&made));
  if (FAILED(hr)) return hr;
  if (made == nullptr) return E_NOINTERFACE;
  if (prefix == nullptr || *prefix == u'\0') {
    *object = made;
    return S_OK;
  }
  auto* wrapper = new (std::nothrow) WrapperObject(made);
  auto* catcher = new (std::nothrow) EventCatcher(scriptDispatch);
  // The wrapper holds its own reference, which keeps made usable for connect below. If the wrapper
  // could not be allocated, connect is not reached.
  made->Release();
  hr = wrapper != nullptr && catcher != nullptr ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = catcher->connect(ThreadLocal::macroContext(), prefix, made);
  // The catcher does not belong to the wrapper yet, so both are released here. The wrapper's end
  // also releases the created object.
  if (FAILED(hr)) {
    if (catcher != nullptr) catcher->Release();
    if (wrapper != nullptr) wrapper->Release();
    return hr;
  }
  wrapper->setCatcher(catcher);
  *object = wrapper;
  return S_OK;
}

}  // namespace norvane::scripting
