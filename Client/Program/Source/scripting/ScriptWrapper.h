#pragma once
// The script threads' faces of the frame-thread automation objects. A
// macro never holds a frame-thread object itself: it holds a wrapper of
// the multithreaded apartment that shows the same interface and keeps a
// proxy of the object (the inner), so that every call runs on the frame
// thread. Each member of a wrapper is of one kind, and the helpers here
// are those kinds:
//
// - Forward: the pause wait, the inner call, the callee's error
//   information copied for the script;
// - WrapResult: the inner call's object turned into a proxy beside the
//   inner and wrapped again, so that the script keeps talking to wrappers;
// - RunAsync: an event the frame thread sets when the work it started
//   ends, the interruptible wait for it on the script thread and the
//   waiter's text;
// - RecordSetResult: a new record set, waited for until its selection is
//   complete;
// - CheckLevel: the macro's safety level before anything else;
// - Refuse: the hidden members the two apartments use between
//   themselves, E_UNEXPECTED to scripts.
//
// On a thread that runs no macro the pause wait returns at once and every
// level check passes.
//
// REQUIRES: wrappers are called on any thread of the multithreaded
// apartment; their counts are interlocked.

#include <atomic>
#include <cstdint>
#include <new>

#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Client/Program/Source/scripting/WrapperSetup.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/TypeLib.h"

namespace norvane::scripting {

using automation::INorvaneWaitForSTA;

inline constexpr HRESULT kHresultLevelTooLow = hresultFrom(0x80041222u);

// One cell per wrapper class: its interface and the cached information.
struct WrapperClass {
  IID iid;
  std::atomic<ITypeInfo*> info{nullptr};
};
// Fills the cell from the library when it is empty; what it holds.
ITypeInfo* FillWrapperClass(WrapperClass* type);

// The interface identifier of each interface a wrapper hands out.
template <typename I>
const IID& IidOf();

// The wrappers of the classes whose faces live elsewhere (the windows',
// the fields' and the pictures'): each is made by its maker, which takes
// over the inner when it succeeds (on failure, null, the caller keeps it).
// Until a maker is set, the inner itself is handed out.
enum class WrapperKind { kWindows, kFields, kImages };
inline constexpr int kWrapperKindCount = 3;
using WrapperMaker = IDispatch* (*)(IDispatch* inner);
void SetWrapperMaker(WrapperKind kind, WrapperMaker maker);
WrapperMaker WrapperMakerOf(WrapperKind kind);

// The number by which the frame thread finds the calling thread's macro;
// 0 on a thread that runs none.
std::int32_t CallingMacroContext();

// The base of every wrapper: the dispatch face I, whose address is the
// wrapper's identity, and ISupportErrorInfo.
template <typename I>
class ScriptWrapper : public I, public ISupportErrorInfo {
 public:
  // Takes over the caller's reference on inner (may be null).
  ScriptWrapper(WrapperClass* type, I* inner) : type_(type), inner_(inner) {
    FillWrapperClass(type_);
  }
  ScriptWrapper(const ScriptWrapper&) = delete;
  ScriptWrapper& operator=(const ScriptWrapper&) = delete;

  I* face() { return static_cast<I*>(this); }
  I* inner() const { return inner_; }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == type_->iid) {
      *object = static_cast<I*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
      *object = static_cast<ISupportErrorInfo*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return references_.fetch_add(1) + 1; }
  ULONG Release() override {
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0) {
      // Nothing re-enters the destruction through a late AddRef and
      // Release.
      references_ = 1;
      delete this;
    }
    return left;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    return GetSingleTypeInfo(type_->info.load(), index, info);
  }
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* held = type_->info.load();
    if (held == nullptr) return E_FAIL;
    return DispGetIDsOfNames(held, names, count, ids);
  }
  // Late-bound calls land in the same members as early-bound ones.
  HRESULT Invoke(DISPID member, const IID& iid, LCID, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    SetErrorInfo(0, nullptr);
    ITypeInfo* held = type_->info.load();
    if (held == nullptr) return E_FAIL;
    return held->Invoke(static_cast<I*>(this), member, flags, params, result, exception, argError);
  }

  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
    return iid == type_->iid || iid == IID_IDispatch ? S_OK : S_FALSE;
  }

 protected:
  // The inner goes; stubs that other apartments hold are cut off.
  virtual ~ScriptWrapper() {
    if (inner_ != nullptr) inner_->Release();
    CutOffDyingObject(static_cast<I*>(this));
  }
  // Replaces the inner (the factory-made wrappers' hidden setter).
  void setInner(I* inner) {
    I* old = inner_;
    inner_ = inner;
    if (old != nullptr) old->Release();
  }
  // The hidden setter of a factory-made wrapper: the frame thread hands
  // its own object over, which from here on is reached through a proxy of
  // its apartment; E_POINTER for null, the inner unchanged.
  HRESULT takeFrameObject(I* object) {
    if (object == nullptr) return E_POINTER;
    object->AddRef();
    I* proxy = nullptr;
    if (HRESULT hr = CoProxyForOwnObject(type_->iid, object, reinterpret_cast<void**>(&proxy));
        FAILED(hr)) {
      return hr;
    }
    setInner(proxy);
    return S_OK;
  }

 private:
  WrapperClass* type_;
  std::atomic<ULONG> references_{1};
  I* inner_;
};

// ---- the kinds of members.

// Ends a member that called the frame thread: success codes and "not yet
// available" unchanged; for a failure, the error information the callee
// left is kept for the script (a fresh copy), else the error table's.
[[nodiscard]] HRESULT ReportForScript(HRESULT hr);

// Clears an out argument: E_POINTER for a null one.
template <typename T>
HRESULT ClearOut(T* out) {
  if (out == nullptr) return E_POINTER;
  *out = T{};
  return S_OK;
}

// A hidden member: every out argument cleared, E_UNEXPECTED, no error
// information.
template <typename... Outs>
HRESULT Refuse(Outs*... outs) {
  ((outs != nullptr ? (void)(*outs = Outs{}) : (void)0), ...);
  return E_UNEXPECTED;
}

// S_OK when the calling thread's macro (a thread without one: level 5)
// may call a member that needs the level, else 0x80041222.
HRESULT CheckLevel(int needed);

// A forwarded member: E_UNEXPECTED without an inner; the pause wait (its
// failure returned as it is); the inner call's result with its error
// information kept for the script.
template <typename Call>
HRESULT Forward(IUnknown* inner, Call call) {
  if (inner == nullptr) return E_UNEXPECTED;
  if (HRESULT paused = WaitWhilePaused(); FAILED(paused)) return paused;
  return ReportForScript(call());
}

// The object a call through inner handed back (one reference, taken over)
// as a proxy of R beside inner.
template <typename R>
HRESULT ProxyBeside(IUnknown* inner, R* object, R** out) {
  *out = nullptr;
  if (object == nullptr) return S_OK;
  return CoProxyBeside(inner, object, IidOf<R>(), reinterpret_cast<void**>(out));
}

// A forwarded member whose result is the frame thread's own object (one
// that has no wrapper): handed out as a proxy beside the inner.
template <typename R, typename Call>
HRESULT ForwardObject(IUnknown* inner, R** out, Call call) {
  if (HRESULT cleared = ClearOut(out); cleared != S_OK) return cleared;
  if (inner == nullptr) return E_UNEXPECTED;
  if (HRESULT paused = WaitWhilePaused(); FAILED(paused)) return paused;
  R* raw = nullptr;
  HRESULT hr = call(&raw);
  if (SUCCEEDED(hr) && raw != nullptr) {
    if (HRESULT made = ProxyBeside(inner, raw, out); FAILED(made)) hr = made;
  }
  return ReportForScript(hr);
}

// An object-result member: E_FAIL without an inner; the inner call gives
// the object, which make (R* → W*, taking over the reference, null when
// memory runs out) wraps.
template <typename R, typename Out, typename Call, typename Make>
HRESULT WrapResult(IUnknown* inner, Out** out, Call call, Make make) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (inner == nullptr) return E_FAIL;
  R* raw = nullptr;
  HRESULT hr = call(&raw);
  if (FAILED(hr) || raw == nullptr) return ReportForScript(hr);
  R* proxy = nullptr;
  if (HRESULT made = ProxyBeside(inner, raw, &proxy); FAILED(made)) {
    return ReportForScript(made);
  }
  Out* wrapped = make(proxy);
  if (wrapped == nullptr) {
    proxy->Release();
    return E_OUTOFMEMORY;
  }
  *out = wrapped;
  return ReportForScript(hr);
}

// The wrapper of another subsystem's kind, else the proxy itself.
template <typename R>
R* WrapByMaker(WrapperKind kind, R* proxy) {
  WrapperMaker maker = WrapperMakerOf(kind);
  if (maker == nullptr) return proxy;
  IDispatch* made = maker(proxy);
  return made != nullptr ? static_cast<R*>(made) : nullptr;
}

// The start of an asynchronous member: the inner's hidden twin, given the
// event's id, and its waiter.
using AsyncStart = HRESULT (*)(void* context, std::int32_t evid, INorvaneWaitForSTA** waiter);

// An asynchronous member: E_FAIL without an inner, E_OUTOFMEMORY without
// an event. A failure of the start is returned; a pending start waits on
// this thread for the event or the macro's interrupt (0x80041206); then
// the waiter's text is the result when text is not null (else freed), and
// its status the member's. The waiter is read and let go on the frame
// thread.
HRESULT RunAsyncStart(IUnknown* inner, BSTR* text, AsyncStart start, void* context);
template <typename Start>
HRESULT RunAsync(IUnknown* inner, BSTR* text, Start start) {
  return RunAsyncStart(
      inner, text,
      [](void* context, std::int32_t evid, INorvaneWaitForSTA** waiter) {
        return (*static_cast<Start*>(context))(evid, waiter);
      },
      &start);
}

}  // namespace norvane::scripting
