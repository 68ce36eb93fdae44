#pragma once
// Helpers shared by the object model's process tests.

#include <sys/wait.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Platform/com/Com.h"
#include "Platform/com/ExternalConnection.h"
#include "Platform/core/MessageLoop.h"

namespace com_test {

// A server process the test must end whatever happens.
struct ServerProcess {
  pid_t pid = 0;
  ~ServerProcess() {
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }
  // Waits (at most 10 s) for the process to end by itself. A process that
  // the runtime has reaped already counts as ended.
  bool waitForExit(int* status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pid_t r = ::waitpid(pid, status, WNOHANG);
      if (r == pid || (r < 0 && errno == ECHILD)) {
        pid = 0;
        return true;
      }
      timespec pause{0, 5'000'000};
      ::nanosleep(&pause, nullptr);
    }
    return false;
  }
};

// An automation object whose every call is answered by one function (which
// fills the result, when one is wanted, and may read the call's arguments).
// It counts its references and never deletes itself; it also answers
// QueryInterface for `alsoAnswers`.
class AnsweringObject final : public IDispatch {
 public:
  using Answer = std::function<HRESULT(DISPID member, VARIANT* result)>;
  using CallAnswer = std::function<HRESULT(DISPID member, DISPPARAMS* params, VARIANT* result)>;
  explicit AnsweringObject(Answer answer, const IID& alsoAnswers = IID_NULL)
      : answer_([answer = std::move(answer)](DISPID member, DISPPARAMS*, VARIANT* result) {
          return answer(member, result);
        }),
        alsoAnswers_(alsoAnswers) {}
  explicit AnsweringObject(CallAnswer answer) : answer_(std::move(answer)) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch ||
        (iid == alsoAnswers_ && !(iid == IID_NULL))) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID member, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    return answer_(member, params, result);
  }

  ULONG references = 1;

 private:
  CallAnswer answer_;
  IID alsoAnswers_ = IID_NULL;
};

// An AnsweringObject that also counts the strong connections its peers
// make (IExternalConnection), the calls that reached it and where the last
// connection change ran. Its counts may change on other threads.
class ConnectedObject final : public IDispatch, public IExternalConnection {
 public:
  using Answer = AnsweringObject::Answer;
  explicit ConnectedObject(Answer answer) : answer_(std::move(answer)) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
    } else if (iid == IID_IExternalConnection) {
      *object = static_cast<IExternalConnection*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID member, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    ++calls;
    return answer_(member, result);
  }
  DWORD AddConnection(DWORD kind, DWORD) override {
    connectionThread = norvane::GetCurrentThreadId();
    return kind == EXTCONN_STRONG ? ++connections : 0;
  }
  DWORD ReleaseConnection(DWORD kind, DWORD, bool lastReleaseCloses) override {
    connectionThread = norvane::GetCurrentThreadId();
    if (lastReleaseCloses) ++closingReleases;
    return kind == EXTCONN_STRONG ? --connections : 0;
  }
  IUnknown* identity() { return static_cast<IDispatch*>(this); }

  std::atomic<ULONG> references{1};
  std::atomic<int> calls{0};
  std::atomic<DWORD> connections{0};
  std::atomic<int> closingReleases{0};
  std::atomic<norvane::ThreadId> connectionThread{0};

 private:
  Answer answer_;
};

inline VARIANT i4(std::int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

inline VARIANT r8(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

inline VARIANT str(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

// Calls a method with `args` as rgvarg (array order) and frees them.
inline HRESULT invoke(IDispatch* object, DISPID member, std::vector<VARIANT> args,
                      VARIANT* result = nullptr, UINT* argErr = nullptr,
                      EXCEPINFO* exception = nullptr) {
  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()),
                    0};
  HRESULT hr =
      object->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, result, exception, argErr);
  for (VARIANT& v : args) VariantClear(&v);
  return hr;
}

// The IUnknown counting and IDispatch of a test double that lives on the
// stack: AddRef and Release count nothing, and no dispatch is offered.
// The double answers QueryInterface and its own interface's members.
template <typename I>
class StackDispatchDouble : public I {
 public:
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    return E_NOTIMPL;
  }
};

}  // namespace com_test
