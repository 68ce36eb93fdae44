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
#include "Platform/script/ScriptErrorReport.h"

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

class JsEngine final : public IActiveScript, public IActiveScriptParse {
 public:
  explicit JsEngine(std::size_t heapLimit) : heapLimit_(heapLimit) {}
  ~JsEngine() { Close(); }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IActiveScript) {
      *object = static_cast<IActiveScript*>(this);
    } else if (iid == IID_IActiveScriptParse) {
      *object = static_cast<IActiveScriptParse*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetScriptSite(IActiveScriptSite* site) override {
    if (site == nullptr) return E_POINTER;
    if (site_ != nullptr) return E_UNEXPECTED;
    site->AddRef();
    site_ = site;
    return S_OK;
  }
  HRESULT GetScriptSite(const IID& iid, void** site) override {
    if (site == nullptr) return E_POINTER;
    *site = nullptr;
    return site_ ? site_->QueryInterface(iid, site) : S_FALSE;
  }
  HRESULT SetScriptState(SCRIPTSTATE state) override {
    if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    state_ = state;
    if (site_ != nullptr) site_->OnStateChange(state);
    return S_OK;
  }
  HRESULT GetScriptState(SCRIPTSTATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return S_OK;
  }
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
    if (site_ != nullptr) {
      site_->Release();
      site_ = nullptr;
    }
    state_ = SCRIPTSTATE_CLOSED;
    return S_OK;
  }
  HRESULT AddNamedItem(const OLECHAR* name, DWORD flags) override {
    if (name == nullptr) return E_POINTER;
    if (site_ == nullptr || runtime_ == nullptr) return E_UNEXPECTED;
    IUnknown* unknown = nullptr;
    HRESULT hr = site_->GetItemInfo(name, SCRIPTINFO_IUNKNOWN, &unknown, nullptr);
    if (FAILED(hr) || unknown == nullptr) return FAILED(hr) ? hr : E_FAIL;
    IDispatch* object = nullptr;
    hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
    unknown->Release();
    if (FAILED(hr)) return hr;
    hr = runtime_->addNamedItem(name, object, (flags & SCRIPTITEM_GLOBALMEMBERS) != 0);
    object->Release();
    return hr;
  }
  HRESULT AddTypeLib(const GUID& library, DWORD major, DWORD minor, DWORD) override {
    if (runtime_ == nullptr) return E_UNEXPECTED;
    ITypeLib* typeLib = nullptr;
    HRESULT hr =
        LoadRegTypeLib(library, static_cast<WORD>(major), static_cast<WORD>(minor), 0, &typeLib);
    if (FAILED(hr)) return hr;
    hr = runtime_->addTypeLibConstants(typeLib);
    typeLib->Release();
    return hr;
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
    JsRuntimeError error;
    error.code = exception != nullptr && exception->scode != 0 ? exception->scode : E_ABORT;
    if (exception != nullptr) {
      auto text = [](BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); };
      error.source = text(exception->bstrSource);
      error.description = text(exception->bstrDescription);
      error.helpFile = text(exception->bstrHelpFile);
      error.helpContext = exception->dwHelpContext;
    }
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
    const JsRuntimeError& error = runtime_->lastError();
    if (site_ != nullptr) {
      IActiveScriptError* reported =
          NewScriptErrorReport(FactsOf(error), ScriptLineText(text, error.line));
      site_->OnScriptError(reported);
      reported->Release();
    }
    if (exception != nullptr) FillScriptException(FactsOf(error), exception);
    return DISP_E_EXCEPTION;
  }

 private:
  std::atomic<ULONG> references_{1};
  std::size_t heapLimit_;
  IActiveScriptSite* site_ = nullptr;
  std::mutex runtimeLock_;  // runtime_'s replacement against an interrupt
  std::unique_ptr<JsRuntime> runtime_;
  JsScriptDispatch* dispatch_ = nullptr;
  SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
};

}  // namespace

HRESULT CreateJsEngine(IActiveScriptParse** engine, std::size_t heapLimit) {
  if (engine == nullptr) return E_POINTER;
  *engine = new JsEngine(heapLimit);
  return S_OK;
}

}  // namespace norvane
