// A local server for the object model's tests, shaped like the engine: one
// static class object and a dispatch object whose method 1 takes three
// 32-bit numbers. Started by activation with -Embedding.
//
//   method 1 (pid, a, hr): E_ACCESSDENIED unless pid is the caller's process;
//            else returns hr as the call's HRESULT.
//   method 2: the server's process id as the result.
//   method 3: the first argument (rgvarg[cArgs - 1]) back as the result.
//   method 4: fails with DISP_E_EXCEPTION, description "test failure".
//
// -Linger: when the server count reaches 0 the class object stays
// registered (creations then fail with CO_E_SERVER_STOPPING) and the process
// waits to be ended by its test.

#include <cstring>
#include <string_view>
#include <unistd.h>

#include "Platform/com/Com.h"
#include "Platform/com/ComLoop.h"
#include "Platform/com/ComTestClasses.h"

namespace {

bool g_linger = false;
bool g_stopping = false;
DWORD g_cookie = 0;

void releaseServerProcess() {
  if (CoReleaseServerProcess() != 0) return;
  g_stopping = true;
  if (g_linger) return;
  if (g_cookie != 0) CoRevokeClassObject(g_cookie);
  g_cookie = 0;
  com_internal::quitLoop(com_internal::currentLoop(), 0);
}

class TestDispatch final : public IDispatch {
 public:
  TestDispatch() { CoAddRefServerProcess(); }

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
      case 1: return threeNumbers(params, argErr);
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
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  ~TestDispatch() { releaseServerProcess(); }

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

  ULONG references_ = 1;
};

class TestClassFactory final : public IClassFactory {
 public:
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
    if (!g_stopping) {
      auto* dispatch = new TestDispatch;
      hr = dispatch->QueryInterface(iid, object);
      dispatch->Release();
    }
    releaseServerProcess();
    return hr;
  }
  HRESULT LockServer(bool lock) override {
    if (lock) {
      CoAddRefServerProcess();
    } else {
      releaseServerProcess();
    }
    return S_OK;
  }
};

TestClassFactory g_factory;

}  // namespace

int main(int argc, char** argv) {
  bool embedding = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "-Embedding") embedding = true;
    if (word == "-Linger") g_linger = true;
  }
  if (!embedding) return 2;
  CoInitialize(nullptr);
  if (FAILED(CoRegisterClassObject(kTestServerClass, &g_factory, CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &g_cookie))) {
    return 3;
  }
  int code = com_internal::runLoop();
  if (g_cookie != 0) CoRevokeClassObject(g_cookie);
  CoUninitialize();
  return code;
}
