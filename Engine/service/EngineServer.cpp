/*
 * Makes the engine reachable through COM, starts client links and ends the process when nobody
 * uses it any more. A client obtains an EngineDispatch from the class factory and calls its
 * Invoke, which checks the caller and passes the numbers on to StartLink. Links, automation
 * objects and server locks each hold a server reference, and all of them come back through
 * ReleaseServerProcess. At zero it posts the quit message that ends RunEngine's message loop. The
 * state below is shared without a lock, so everything here has to run on the main thread.
 */
#include "Engine/service/EngineServer.h"

#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "Engine/service/LinkConnection.h"
#include "Engine/service/Poller.h"
#include "Engine/service/shared/LinkLog.h"
#include "Engine/service/shared/MemoryCommunication.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::engine {
namespace {

EngineClassFactory classFactory;
// 0 means that no class object is registered, which lets main revoke again after
// ReleaseServerProcess has done so.
DWORD classObjectCookie = 0;
bool serverStopping = false;
LinkClientHandler* linkHandler = nullptr;

constexpr DISPID kStartLinkMember = 1;
constexpr UINT kStartLinkArguments = 3;

}  // namespace

HRESULT RegisterEngineClassObject() {
  return CoRegisterClassObject(kEngineClassId, &classFactory, CLSCTX_LOCAL_SERVER,
                               REGCLS_MULTIPLEUSE, &classObjectCookie);
}

void RevokeEngineClassObject() {
  if (classObjectCookie == 0) return;
  (void)CoRevokeClassObject(classObjectCookie);  // one no longer registered is gone already
  classObjectCookie = 0;
}

bool ServerStopping() { return serverStopping; }

void SetLinkClientHandler(LinkClientHandler* handler) { linkHandler = handler; }

void ReleaseServerProcess() {
  if (CoReleaseServerProcess() != 0) return;
  // Nothing clears this flag. A creation request that still arrives before the loop ends gets
  // CO_E_SERVER_STOPPING.
  serverStopping = true;
  RevokeEngineClassObject();
  // RunEngine returns the quit message's wParam, so this 0 becomes the exit code.
  PostQuitMessage(0);
}

HRESULT StartLink(uint32_t processId, uint32_t tickCount, uint32_t counter) {
  std::unique_ptr<link::MemoryCommunication> memory(new (std::nothrow) link::MemoryCommunication);
  if (!memory) return E_OUTOFMEMORY;
  const HRESULT started =
      memory->initServer(processId, tickCount, counter, kLinkRingSize, kLinkRingSize);
  if (FAILED(started)) return started;
  // Ownership moves into the link with attach, but the close notification is set afterwards, so a
  // plain pointer is kept. Until attach, an early return frees the memory through the unique_ptr.
  link::MemoryCommunication* shared = memory.get();
  LinkConnection* link = LinkConnection::create(linkHandler);
  if (link == nullptr) return E_OUTOFMEMORY;
  std::string errorText;
  if (!link->attach(&ThePoller(), std::move(memory), &errorText)) {
    EngineLogPrintf(1, 0, "%s", errorText.c_str());
    link->destroy();
    return E_FAIL;
  }
  // The reference is taken only once the link is attached, and the notification that gives it back
  // is set after that. The failure returns above therefore leave the count unchanged.
  CoAddRefServerProcess();
  shared->setCloseNotification(&ReleaseServerProcess);
  return S_OK;
}

HRESULT EngineClassFactory::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // No reference is added here, because the factory is a static object whose AddRef changes
  // nothing.
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT EngineClassFactory::CreateInstance(IUnknown*, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // This reference spans the whole attempt. If no object comes of it and nothing else holds the
  // server, the release at the end brings the count to zero and stops the engine.
  CoAddRefServerProcess();
  HRESULT result;
  if (serverStopping) {
    result = CO_E_SERVER_STOPPING;
  } else if (auto* created = new (std::nothrow) EngineDispatch) {
    // After a successful query the object's count goes 1, 2, 1, and the reference left is the
    // caller's.
    result = created->QueryInterface(iid, object);
    created->Release();  // a failed query destroys the object
  } else {
    result = E_NOTIMPL;
  }
  ReleaseServerProcess();
  return result;
}

HRESULT EngineClassFactory::LockServer(bool lock) {
  if (lock) {
    CoAddRefServerProcess();
  } else {
    ReleaseServerProcess();
  }
  return S_OK;
}

EngineDispatch::EngineDispatch() { CoAddRefServerProcess(); }
EngineDispatch::~EngineDispatch() { ReleaseServerProcess(); }

HRESULT EngineDispatch::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG EngineDispatch::Release() {
  if (references_ > 1) return --references_;
  // The destructor gives back the server reference, so deleting the last object can stop the
  // engine.
  delete this;
  return 0;
}

HRESULT EngineDispatch::GetTypeInfoCount(UINT* count) {
  if (count != nullptr) *count = 0;
  return S_OK;
}

HRESULT EngineDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

// Every name is unknown, so a client has to call Invoke by member number.
HRESULT EngineDispatch::GetIDsOfNames(const IID&, OLECHAR**, UINT count, LCID, DISPID* ids) {
  for (UINT i = 0; ids != nullptr && i < count; ++i) ids[i] = 0;
  return DISP_E_UNKNOWNNAME;
}

HRESULT EngineDispatch::Invoke(DISPID member, const IID& iid, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT*, EXCEPINFO*, UINT* argumentError) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (member != kStartLinkMember || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  if (params == nullptr || params->cArgs != kStartLinkArguments || params->rgvarg == nullptr) {
    return DISP_E_BADPARAMCOUNT;
  }
  int32_t numbers[kStartLinkArguments];
  // The arguments are taken in array order, so the process id is rgvarg[0]. By the IDispatch
  // convention, that is the last argument of a call written out in order. On a failed conversion,
  // argumentError receives the same array index.
  for (UINT i = 0; i < kStartLinkArguments; ++i) {
    VARIANT converted;
    VariantInit(&converted);
    const HRESULT result = VariantChangeType(&converted, &params->rgvarg[i], 0, VT_I4);
    if (FAILED(result)) {
      if (argumentError != nullptr) *argumentError = i;
      return result;
    }
    numbers[i] = converted.lVal;
  }
  // The link's names carry the process id; a link is made only for the
  // process that asks for it, as the kernel reports the caller.
  CallerCredentials caller{};
  // Any result but S_OK refuses the call, even a success code such as S_FALSE.
  if (CoGetCallerCredentials(&caller) != S_OK || caller.uid != ::geteuid() ||
      static_cast<uint32_t>(caller.pid) != static_cast<uint32_t>(numbers[0])) {
    EngineLogPrintf(1, 0, "StartLink refused: process id %d is not the caller's (%d).", numbers[0],
                    static_cast<int>(caller.pid));
    return E_ACCESSDENIED;
  }
  // The casts keep the bits of a negative number: a tick count passed as -1 becomes 4,294,967,295.
  return StartLink(static_cast<uint32_t>(numbers[0]), static_cast<uint32_t>(numbers[1]),
                   static_cast<uint32_t>(numbers[2]));
}

}  // namespace norvane::engine
