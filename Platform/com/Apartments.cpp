// Marshalling between the apartments of this process: the stream form of
// an exported object, the proxy that carries calls to the object's own
// thread, and the cutting off of an object's proxies.

#include "Platform/com/Apartments.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Platform/com/DualProxy.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/ExportTable.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/MessageLoop.h"

namespace {

using com_internal::kMultithreadedHome;
using norvane::ThreadId;

// "NVTH" and the entry's id, little-endian.
constexpr std::uint8_t kFormMagic[4] = {'N', 'V', 'T', 'H'};
constexpr ULONG kFormBytes = 8;

// One call waiting for the object's thread. Completed exactly once: by the
// call, or with RPC_E_DISCONNECTED when the task is dropped unrun (its
// thread's queue went).
class PendingCall {
 public:
  void finish(HRESULT hr, IErrorInfo* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_) {
      if (error != nullptr) error->Release();
      return;
    }
    done_ = true;
    result_ = hr;
    error_ = error;
    finished_.notify_all();
  }
  // The result; the callee's error information becomes the caller's.
  HRESULT wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return done_; });
    SetErrorInfo(0, error_);
    if (error_ != nullptr) error_->Release();
    error_ = nullptr;
    return result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  HRESULT result_ = S_OK;
  IErrorInfo* error_ = nullptr;
};

// Held by the queued task only: when the task goes without having run, the
// caller is let go.
struct CallGuard {
  explicit CallGuard(std::shared_ptr<PendingCall> pending) : call(std::move(pending)) {}
  ~CallGuard() { call->finish(RPC_E_DISCONNECTED, nullptr); }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  std::shared_ptr<PendingCall> call;
};

using ObjectCall = std::function<HRESULT(IUnknown* object)>;

// Runs the call on the object of entry id, on the entry's thread; the
// caller waits when that is another thread.
HRESULT callExported(std::uint32_t id, const ObjectCall& call) {
  ThreadId home = 0;
  if (!com_internal::exportHome(id, &home)) return RPC_E_DISCONNECTED;
  if (home == kMultithreadedHome || home == norvane::GetCurrentThreadId()) {
    IUnknown* object = com_internal::exportedObject(id);
    if (object == nullptr) return RPC_E_DISCONNECTED;
    const HRESULT hr = call(object);
    object->Release();
    return hr;
  }
  auto pending = std::make_shared<PendingCall>();
  auto guard = std::make_shared<CallGuard>(pending);
  const norvane::PlatformStatus posted = norvane::MessageLoop::postTask(home, [guard, id, &call] {
    // The object may have been cut off while the call waited.
    IUnknown* object = com_internal::exportedObject(id);
    if (object == nullptr) {
      guard->call->finish(RPC_E_DISCONNECTED, nullptr);
      return;
    }
    SetErrorInfo(0, nullptr);
    const HRESULT hr = call(object);
    object->Release();
    IErrorInfo* error = nullptr;
    (void)GetErrorInfo(0, &error);  // S_FALSE, and null, when the call set none
    guard->call->finish(hr, error);
  });
  guard.reset();
  if (posted != norvane::kPlatformOk) return RPC_E_DISCONNECTED;
  return pending->wait();
}

// Drops one holder of the entry, on its own thread.
void releaseHolder(std::uint32_t id) {
  ThreadId home = 0;
  if (!com_internal::exportHome(id, &home)) return;
  if (home == kMultithreadedHome || home == norvane::GetCurrentThreadId()) {
    com_internal::releaseExportHolder(id);
    return;
  }
  // Nobody waits for a release; a thread that has gone has cut its
  // objects off already.
  (void)norvane::MessageLoop::postTask(home, [id] { com_internal::releaseExportHolder(id); });
}

HRESULT withDispatch(IUnknown* object, const std::function<HRESULT(IDispatch*)>& use) {
  IDispatch* dispatch = nullptr;
  HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) return hr;
  hr = use(dispatch);
  dispatch->Release();
  return hr;
}

// Stands for one holder of an exported object in another apartment: the
// counting and the identity every proxy of this file shares. It answers
// IUnknown and its own interface.
template <typename Interface>
class HolderProxy : public Interface {
 public:
  HolderProxy(std::uint32_t id, const IID& answered) : id_(id), answered_(answered) {}
  HolderProxy(const HolderProxy&) = delete;
  HolderProxy& operator=(const HolderProxy&) = delete;

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == answered_)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      releaseHolder(id_);
      delete this;
    }
    return left;
  }

 protected:
  virtual ~HolderProxy() = default;

  const std::uint32_t id_;

 private:
  const IID answered_;
  std::atomic<ULONG> references_{1};
};

// What a thread proxy answers to be found behind the dual interfaces made
// over it; no reference is added.
constexpr IID kThreadProxyIid = {
    0x6c1f4d2a, 0x93b0, 0x4e57, {0xa4, 0x1e, 0x2d, 0x7c, 0x90, 0x5b, 0x38, 0xe1}};

class ThreadProxy final : public HolderProxy<IDispatch> {
 public:
  explicit ThreadProxy(std::uint32_t id) : HolderProxy(id, IID_IDispatch) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object != nullptr && iid == kThreadProxyIid) {
      *object = this;
      return S_OK;
    }
    return HolderProxy::QueryInterface(iid, object);
  }
  std::uint32_t id() const { return id_; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return callExported(id_, [count](IUnknown* object) {
      return withDispatch(object, [count](IDispatch* d) { return d->GetTypeInfoCount(count); });
    });
  }
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    return callExported(id_, [=](IUnknown* object) {
      return withDispatch(object,
                          [=](IDispatch* d) { return d->GetTypeInfo(index, locale, info); });
    });
  }
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                        DISPID* ids) override {
    return callExported(id_, [&](IUnknown* object) {
      return withDispatch(
          object, [&](IDispatch* d) { return d->GetIDsOfNames(iid, names, count, locale, ids); });
    });
  }
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    return callExported(id_, [&](IUnknown* object) {
      return withDispatch(object, [&](IDispatch* d) {
        return d->Invoke(member, iid, locale, flags, params, result, exception, argError);
      });
    });
  }

 private:
  ~ThreadProxy() override = default;
};

// The object's dual interface iid over the proxy, when its type
// information describes that interface.
HRESULT dualOver(ThreadProxy* proxy, const IID& iid, void** object) {
  ITypeInfo* info = nullptr;
  if (FAILED(proxy->GetTypeInfo(0, 0, &info)) || info == nullptr) return E_NOINTERFACE;
  TYPEATTR* attr = nullptr;
  bool matches = false;
  if (SUCCEEDED(info->GetTypeAttr(&attr))) {
    matches = attr->guid == iid;
    info->ReleaseTypeAttr(attr);
  }
  HRESULT hr = matches ? CreateDualProxy(proxy, info, object) : E_NOINTERFACE;
  info->Release();
  return hr;
}

bool readForm(IStream* stream, std::uint32_t* id) {
  std::uint8_t bytes[kFormBytes];
  ULONG got = 0;
  if (FAILED(stream->Read(bytes, kFormBytes, &got)) || got != kFormBytes) return false;
  for (int i = 0; i < 4; ++i) {
    if (bytes[i] != kFormMagic[i]) return false;
  }
  *id = static_cast<std::uint32_t>(bytes[4]) | static_cast<std::uint32_t>(bytes[5]) << 8 |
        static_cast<std::uint32_t>(bytes[6]) << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
  return true;
}

// A proxy for iid over one holder of entry id, which it takes over.
HRESULT proxyFor(std::uint32_t id, const IID& iid, void** object);

// Stands for a class factory in another apartment: the objects it makes
// stay in the factory's apartment and come back as proxies too.
class FactoryProxy final : public HolderProxy<IClassFactory> {
 public:
  explicit FactoryProxy(std::uint32_t id) : HolderProxy(id, IID_IClassFactory) {}

  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ThreadId home = 0;
    if (!com_internal::exportHome(id_, &home)) return RPC_E_DISCONNECTED;
    std::uint32_t made = 0;
    const HRESULT hr = callExported(id_, [&](IUnknown* exported) {
      IClassFactory* factory = nullptr;
      HRESULT created =
          exported->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
      if (FAILED(created)) return created;
      // Made for the interface asked, so that the object's own answer
      // decides whether it has it; held by its identity.
      void* asked = nullptr;
      created = factory->CreateInstance(nullptr, iid, &asked);
      factory->Release();
      if (FAILED(created)) return created;
      if (asked == nullptr) return E_UNEXPECTED;
      auto* typed = static_cast<IUnknown*>(asked);
      IUnknown* identity = nullptr;
      created = typed->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
      typed->Release();
      if (FAILED(created)) return created;
      made = com_internal::holdExport(identity, home);
      identity->Release();
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    return proxyFor(made, iid, object);
  }
  HRESULT LockServer(bool lock) override {
    return callExported(id_, [lock](IUnknown* exported) {
      IClassFactory* factory = nullptr;
      HRESULT hr = exported->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
      if (FAILED(hr)) return hr;
      hr = factory->LockServer(lock);
      factory->Release();
      return hr;
    });
  }

 private:
  ~FactoryProxy() override = default;
};

HRESULT proxyFor(std::uint32_t id, const IID& iid, void** object) {
  if (iid == IID_IClassFactory) {
    auto* factory = new (std::nothrow) FactoryProxy(id);
    if (factory == nullptr) {
      releaseHolder(id);
      return E_OUTOFMEMORY;
    }
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  auto* proxy = new (std::nothrow) ThreadProxy(id);
  if (proxy == nullptr) {
    releaseHolder(id);
    return E_OUTOFMEMORY;
  }
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(proxy);
    return S_OK;
  }
  HRESULT hr = dualOver(proxy, iid, object);
  proxy->Release();
  return hr;
}

}  // namespace

HRESULT CoMarshalInterThreadInterfaceInStream(const IID& iid, IUnknown* object, IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  *stream = nullptr;
  if (object == nullptr) return E_INVALIDARG;
  ThreadId home = 0;
  if (!com_internal::currentHome(&home)) return CO_E_NOTINITIALIZED;
  void* asked = nullptr;
  HRESULT hr = object->QueryInterface(iid, &asked);
  if (FAILED(hr)) return E_NOINTERFACE;
  static_cast<IUnknown*>(asked)->Release();
  IUnknown* identity = nullptr;
  hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  if (FAILED(hr)) return hr;
  // The calls of other apartments arrive as tasks of the home thread's
  // loop, which needs its queue from now on (made here, not at every
  // thread's initialisation: a thread's queue is its loop's business).
  if (home != kMultithreadedHome) norvane::MessageLoop::attachCurrentThread();
  const std::uint32_t id = com_internal::holdExport(identity, home);
  identity->Release();
  std::vector<std::uint8_t> form(kFormMagic, kFormMagic + 4);
  for (int shift = 0; shift < 32; shift += 8)
    form.push_back(static_cast<std::uint8_t>(id >> shift));
  hr = CreateMemoryStream(std::move(form), stream);
  if (FAILED(hr)) com_internal::releaseExportHolder(id);
  return hr;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (stream == nullptr) return E_INVALIDARG;
  std::uint32_t id = 0;
  const bool read = readForm(stream, &id);
  stream->Release();
  if (!read) return RPC_E_INVALID_DATA;
  ThreadId here = 0;
  if (!com_internal::currentHome(&here)) return CO_E_NOTINITIALIZED;
  ThreadId home = 0;
  if (!com_internal::exportHome(id, &home)) return RPC_E_DISCONNECTED;
  if (home == here) {
    // In its own apartment the object itself serves.
    IUnknown* own = com_internal::exportedObject(id);
    HRESULT hr = own != nullptr ? own->QueryInterface(iid, object) : RPC_E_DISCONNECTED;
    if (own != nullptr) own->Release();
    com_internal::releaseExportHolder(id);
    return hr;
  }
  return proxyFor(id, iid, object);
}

namespace {

// The thread proxy behind an interface (itself or a dual interface over
// it), not counted; null for anything else.
ThreadProxy* threadProxyOf(IUnknown* object) {
  void* found = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(kThreadProxyIid, &found))) return nullptr;
  return static_cast<ThreadProxy*>(found);
}

}  // namespace

HRESULT CoProxyBeside(IUnknown* proxy, IUnknown* object, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (object == nullptr) return E_INVALIDARG;
  ThreadProxy* via = threadProxyOf(proxy);
  ThreadId home = 0;
  if (via == nullptr || threadProxyOf(object) != nullptr ||
      !com_internal::exportHome(via->id(), &home) || home == kMultithreadedHome ||
      home == norvane::GetCurrentThreadId()) {
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  // The entry is made, and the caller's reference dropped, at home.
  std::uint32_t made = 0;
  const HRESULT hr = callExported(via->id(), [&](IUnknown*) {
    IUnknown* identity = nullptr;
    HRESULT found = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    object->Release();
    if (FAILED(found)) return found;
    made = com_internal::holdExport(identity, home);
    identity->Release();
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  if (made == 0) return RPC_E_DISCONNECTED;
  return proxyFor(made, iid, out);
}

HRESULT CoProxyForOwnObject(const IID& iid, IUnknown* object, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (object == nullptr) return E_INVALIDARG;
  ThreadId home = 0;
  HRESULT hr = CO_E_NOTINITIALIZED;
  const bool initialised = com_internal::currentHome(&home);
  if (initialised && (home == kMultithreadedHome || threadProxyOf(object) != nullptr)) {
    hr = object->QueryInterface(iid, out);
  } else if (initialised) {
    IUnknown* identity = nullptr;
    hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (SUCCEEDED(hr)) {
      norvane::MessageLoop::attachCurrentThread();
      const std::uint32_t id = com_internal::holdExport(identity, home);
      identity->Release();
      hr = proxyFor(id, iid, out);
    }
  }
  object->Release();
  return hr;
}

HRESULT CoRunBeside(IUnknown* proxy, const std::function<HRESULT()>& call) {
  ThreadProxy* via = threadProxyOf(proxy);
  if (via == nullptr) return call();
  return callExported(via->id(), [&](IUnknown*) { return call(); });
}

HRESULT CoDisconnectObject(IUnknown* object, DWORD reserved) {
  if (reserved != 0) return E_INVALIDARG;
  if (object == nullptr) return E_INVALIDARG;
  com_internal::disconnectExport(object, true);
  return S_OK;
}

void CutOffDyingObject(IUnknown* identity) {
  if (identity != nullptr) com_internal::disconnectExport(identity, false);
}
