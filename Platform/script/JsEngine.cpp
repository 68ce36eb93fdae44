// The JScript engine behind the script engines' contract: a JsRuntime given
// its site's named items and type libraries, running the texts it is handed
// on the calling thread.

#include "Platform/script/JsEngine.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/com/ComObject.h"
#include "Platform/script/ScriptEngineBase.h"

namespace norvane {

namespace {

ScriptErrorFacts FactsOf(const JsRuntimeError& error) {
  // Duktape keeps no column: the character is 0.
  return {
      error.code, error.source, error.description, error.helpFile, error.helpContext, error.line,
      0};
}

// The script's global functions as members of an object.
class JsScriptDispatch final : public SingleInterfaceObject<IDispatch> {
 public:
  explicit JsScriptDispatch(JsRuntime* runtime) : runtime_(runtime) {}
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const IID&, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    if (runtime_ == nullptr) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      if (i == 0 && runtime_->hasFunction(names[0])) {
        std::u16string name(names[0]);
        size_t at = 0;
        while (at < names_.size() && names_[at] != name) ++at;
        if (at == names_.size()) names_.push_back(name);
        ids[0] = static_cast<DISPID>(at) + 1;
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID member, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT*) override {
    if (runtime_ == nullptr) return E_UNEXPECTED;
    if (member < 1 || static_cast<size_t>(member) > names_.size()) return DISP_E_MEMBERNOTFOUND;
    std::vector<VARIANT> arguments;
    for (UINT i = params ? params->cArgs : 0; i-- > 0;) arguments.push_back(params->rgvarg[i]);
    HRESULT hr = runtime_->callFunction(names_[static_cast<size_t>(member) - 1], arguments.data(),
                                        static_cast<unsigned>(arguments.size()), result);
    if (hr == DISP_E_UNKNOWNNAME) return DISP_E_MEMBERNOTFOUND;
    if (FAILED(hr)) {
      if (exception != nullptr) FillScriptException(FactsOf(runtime_->lastError()), exception);
      return DISP_E_EXCEPTION;
    }
    return S_OK;
  }
  void detach() { runtime_ = nullptr; }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IDispatch; }

  JsRuntime* runtime_;
  std::vector<std::u16string> names_;  // DISPID n is names_[n - 1]
};

class JsEngine final : public ScriptEngineBase {
 public:
  explicit JsEngine(std::size_t heapLimit) : heapLimit_(heapLimit) {}
  ~JsEngine() { Close(); }

  HRESULT Close() override {
    if (dispatch_ != nullptr) {
      dispatch_->detach();
      dispatch_->Release();
      dispatch_ = nullptr;
    }
    {
      std::lock_guard<std::mutex> lock(runtimeLock_);
      runtime_.reset();
    }
    closeSite();
    return S_OK;
  }
  HRESULT GetScriptDispatch(const OLECHAR*, IDispatch** dispatch) override {
    if (dispatch == nullptr) return E_POINTER;
    if (runtime_ == nullptr) return E_UNEXPECTED;
    if (dispatch_ == nullptr) dispatch_ = new JsScriptDispatch(runtime_.get());
    dispatch_->AddRef();
    *dispatch = dispatch_;
    return S_OK;
  }
  HRESULT InterruptScriptThread(DWORD, const EXCEPINFO* exception, DWORD) override {
    ScriptErrorFacts facts = InterruptFacts(exception);
    JsRuntimeError error;
    error.code = facts.code;
    error.source = facts.source;
    error.description = facts.description;
    error.helpFile = facts.helpFile;
    error.helpContext = facts.helpContext;
    // From another thread while the script thread may close the engine.
    std::lock_guard<std::mutex> lock(runtimeLock_);
    if (runtime_ == nullptr) return E_UNEXPECTED;
    runtime_->interrupt(error);
    return S_OK;
  }

  HRESULT InitNew() override {
    if (runtime_ != nullptr) return E_UNEXPECTED;
    auto made = std::make_unique<JsRuntime>(heapLimit_);
    std::lock_guard<std::mutex> lock(runtimeLock_);
    runtime_ = std::move(made);
    state_ = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  }
  HRESULT ParseScriptText(const OLECHAR* code, const OLECHAR*, IUnknown*, const OLECHAR*, DWORD,
                          ULONG, DWORD, VARIANT* result, EXCEPINFO* exception) override {
    if (runtime_ == nullptr) return E_UNEXPECTED;
    if (result != nullptr) VariantInit(result);
    std::u16string text = code != nullptr ? std::u16string(code) : std::u16string();
    if (site_ != nullptr) site_->OnEnterScript();
    HRESULT hr = runtime_->run(text);
    if (site_ != nullptr) site_->OnLeaveScript();
    if (SUCCEEDED(hr)) return S_OK;
    return reportFailure(FactsOf(runtime_->lastError()), text, exception);
  }

 private:
  bool running() const override { return runtime_ != nullptr; }
  HRESULT addItem(const OLECHAR* name, IDispatch* object, bool globalMembers) override {
    return runtime_->addNamedItem(name, object, globalMembers);
  }
  HRESULT addConstants(ITypeLib* library) override {
    return runtime_->addTypeLibConstants(library);
  }

  std::size_t heapLimit_;
  std::mutex runtimeLock_;  // runtime_'s replacement against an interrupt
  std::unique_ptr<JsRuntime> runtime_;
  JsScriptDispatch* dispatch_ = nullptr;
};

}  // namespace

HRESULT CreateJsEngine(IActiveScriptParse** engine, std::size_t heapLimit) {
  if (engine == nullptr) return E_POINTER;
  *engine = new JsEngine(heapLimit);
  return S_OK;
}

}  // namespace norvane
