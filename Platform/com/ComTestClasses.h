#pragma once
// The object model's test server classes, shaped like the engine's: one
// static class object and a dispatch object whose method 1 takes three
// 32-bit numbers. Used by com_test_server and by tests that serve the class
// from a thread of their own.
//
//   method 1 (pid, a, hr): E_ACCESSDENIED unless pid is the caller's process;
//            else returns hr as the call's HRESULT.
//   method 2: the server's process id as the result.
//   method 3: the first argument (rgvarg[cArgs - 1]) back as the result.
//   method 4: fails with DISP_E_EXCEPTION, description "test failure".

#include <unistd.h>
#include <cstring>
#include <functional>

#include "Platform/com/Com.h"

inline constexpr CLSID kTestServerClass = {
    0x6A1C0E52, 0x93B4, 0x4C0D, {0x9E, 0x57, 0x2D, 0x8B, 0x14, 0xC0, 0xA0, 0x01}};

// The server's side of the engine's shut-down rule: when the count reaches
// 0 the server is stopping, and unless it lingers it revokes its class
// object and ends its loop.
struct TestServerState {
  bool linger = false;
  bool stopping = false;
  DWORD cookie = 0;
  std::function<void()> quit;

  void releaseServerProcess() {
    if (CoReleaseServerProcess() != 0) return;
    stopping = true;
    if (linger) return;
    if (cookie != 0) (void)CoRevokeClassObject(cookie);  // the class goes either way
    cookie = 0;
    if (quit) quit();
  }
};

class TestDispatch final : public IDispatch {
 public:
  explicit TestDispatch(TestServerState* state) : state_(state) { CoAddRefServerProcess(); }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    if (references_ > 1) return --references_;
    delete this;
    return 0;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; i < count; ++i) ids[i] = 0;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID member, const IID& iid, LCID, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argErr) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    switch (member) {
      case 1:
        return threeNumbers(params, argErr);
      case 2:
        if (result == nullptr) return E_POINTER;
        VariantClear(result);
        result->vt = VT_I4;
        result->lVal = ::getpid();
        return S_OK;
      case 3:
        if (params->cArgs == 0) return DISP_E_BADPARAMCOUNT;
        if (result == nullptr) return E_POINTER;
        return VariantCopy(result, &params->rgvarg[params->cArgs - 1]);
      case 4:
        if (exception != nullptr) {
          std::memset(exception, 0, sizeof *exception);
          exception->bstrDescription = SysAllocString(u"test failure");
          exception->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  ~TestDispatch() { state_->releaseServerProcess(); }

  HRESULT threeNumbers(DISPPARAMS* params, UINT* argErr) {
    if (params->cArgs != 3) return DISP_E_BADPARAMCOUNT;
    std::int32_t values[3];
    for (UINT i = 0; i < 3; ++i) {
      VARIANT converted;
      VariantInit(&converted);
      HRESULT hr = VariantChangeType(&converted, &params->rgvarg[i], 0, VT_I4);
      if (FAILED(hr)) {
        if (argErr != nullptr) *argErr = i;
        return hr;
      }
      values[i] = converted.lVal;
    }
    CallerCredentials caller;
    if (CoGetCallerCredentials(&caller) != S_OK || caller.pid != values[0]) return E_ACCESSDENIED;
    return values[2];
  }

  TestServerState* state_;
  ULONG references_ = 1;
};

class TestClassFactory final : public IClassFactory {
 public:
  explicit TestClassFactory(TestServerState* state) : state_(state) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, const IID& iid, void** object) override {
    *object = nullptr;
    CoAddRefServerProcess();
    HRESULT hr = CO_E_SERVER_STOPPING;
    if (!state_->stopping) {
      auto* dispatch = new TestDispatch(state_);
      hr = dispatch->QueryInterface(iid, object);
      dispatch->Release();
    }
    state_->releaseServerProcess();
    return hr;
  }
  HRESULT LockServer(bool lock) override {
    if (lock) {
      CoAddRefServerProcess();
    } else {
      state_->releaseServerProcess();
    }
    return S_OK;
  }

 private:
  TestServerState* state_;
};
