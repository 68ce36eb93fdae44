#pragma once
// The engine as a local server: its class object, the server reference
// count that keeps the process alive (one per live link, one per live
// automation object, plus LockServer), and the link start that the
// automation object's one method performs.
//
// REQUIRES: the engine's main thread, where every COM call arrives.

#include <cstdint>

#include "Engine/service/shared/EngineClass.h"
#include "Platform/com/Com.h"

namespace norvane::engine {

class LinkClientHandler;

using link::kEngineClassId;
inline constexpr uint32_t kLinkRingSize = 50000;

// Registers the class object (local server, multiple use); the cookie is
// kept for RevokeEngineClassObject, which may be called any number of times.
HRESULT RegisterEngineClassObject();
void RevokeEngineClassObject();

// Gives back one server reference; at zero the server is stopping: the class
// object is revoked and the quit message posted.
void ReleaseServerProcess();
bool ServerStopping();

// What the links started from now on hand their messages to (null: none,
// so only C_HALLO is taken, and dropped).
void SetLinkClientHandler(LinkClientHandler* handler);

// Creates the link of a client: its shared memory (rings of 50,000 bytes
// each way), its link connection and listener window. On success the link
// holds one server reference until its shared memory is destroyed.
HRESULT StartLink(uint32_t processId, uint32_t tickCount, uint32_t counter);

// The class object (one static instance; it counts no references).
class EngineClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
  HRESULT LockServer(bool lock) override;
};

// The automation object; its method 1 starts a link for the calling client.
class EngineDispatch final : public IDispatch {
 public:
  EngineDispatch();
  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                        DISPID* ids) override;
  // Method 1 with three arguments, in array order the client's process id, a
  // tick count and a counter. Only a call from another process of this user
  // over the class socket is served, and only for the process that makes
  // it: a process id other than the caller's gives E_ACCESSDENIED.
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

 private:
  ~EngineDispatch();
  ULONG references_ = 1;
};

}  // namespace norvane::engine
