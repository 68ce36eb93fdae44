// The VBScript engine behind the script engines' contract: a VbsRuntime
// given its site's named items and type libraries, running the texts it is
// handed on the calling thread.

#include <atomic>
#include <memory>
#include <string>

#include "Platform/script/ActiveScript.h"
#include "Platform/script/JsEngine.h"
#include "Platform/script/ScriptErrorReport.h"
#include "Platform/script/VbsRuntime.h"

namespace norvane {

namespace {

std::u16string Text(const OLECHAR* text) { return text != nullptr ? std::u16string(text) : u""; }

ScriptErrorFacts FactsOf(const VbsRuntimeError& error) {
  return {error.code,        error.source,        error.description,    error.helpFile,
          error.helpContext, error.position.line, error.position.column};
}

// The script's procedures as members of an object.
class ScriptDispatch final : public IDispatch {
 public:
  explicit ScriptDispatch(VbsRuntime* runtime) : runtime_(runtime) {}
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
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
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
    std::vector<std::u16string> procedures = runtime_->procedureNames();
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (size_t p = 0; p < procedures.size() && i == 0; ++p) {
        if (EqualVbsNames(procedures[p], names[0])) ids[0] = static_cast<DISPID>(p) + 1;
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID member, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT*) override {
    if (runtime_ == nullptr) return E_UNEXPECTED;
    std::vector<std::u16string> procedures = runtime_->procedureNames();
    if (member < 1 || static_cast<size_t>(member) > procedures.size()) return DISP_E_MEMBERNOTFOUND;
    std::vector<VbsValue> arguments;
    for (UINT i = params ? params->cArgs : 0; i-- > 0;) {
      arguments.push_back(VbsValue::fromVariant(params->rgvarg[i]));
    }
    VbsValue out;
    HRESULT hr =
        runtime_->callProcedure(procedures[static_cast<size_t>(member) - 1], arguments, &out);
    if (FAILED(hr)) {
      if (exception != nullptr) FillScriptException(FactsOf(runtime_->lastError()), exception);
      return DISP_E_EXCEPTION;
    }
    if (result != nullptr) out.copyTo(result);
    return S_OK;
  }
  void detach() { runtime_ = nullptr; }

 private:
  VbsRuntime* runtime_;
  std::atomic<ULONG> references_{1};
};

class VbsEngine final : public IActiveScript, public IActiveScriptParse {
 public:
  ~VbsEngine() { Close(); }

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
    LCID locale = 0;
    if (site_->GetLCID(&locale) == S_OK && locale != 0) locale_ = locale;
    if (runtime_ != nullptr) runtime_->setLocale(locale_);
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
    runtime_.reset();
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
    runtime_->addNamedItem(name, object, (flags & SCRIPTITEM_GLOBALMEMBERS) != 0);
    object->Release();
    return S_OK;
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
    if (dispatch_ == nullptr) dispatch_ = new ScriptDispatch(runtime_.get());
    dispatch_->AddRef();
    *dispatch = dispatch_;
    return S_OK;
  }
  HRESULT InterruptScriptThread(DWORD, const EXCEPINFO* exception, DWORD) override {
    if (runtime_ == nullptr) return E_UNEXPECTED;
    VbsRuntimeError error;
    error.code = exception != nullptr && exception->scode != 0 ? exception->scode : E_ABORT;
    if (exception != nullptr) {
      auto text = [](BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); };
      error.source = text(exception->bstrSource);
      error.description = text(exception->bstrDescription);
      error.helpFile = text(exception->bstrHelpFile);
      error.helpContext = exception->dwHelpContext;
    }
    runtime_->interrupt(error);
    return S_OK;
  }

  HRESULT InitNew() override {
    if (runtime_ != nullptr) return E_UNEXPECTED;
    runtime_ = std::make_unique<VbsRuntime>();
    runtime_->setLocale(locale_);
    // The boxes' owner: the site's window, asked each time a box is shown.
    runtime_->setWindowSource([this](WindowHandle* window) -> HRESULT {
      IActiveScriptSiteWindow* siteWindow = nullptr;
      if (site_ == nullptr ||
          site_->QueryInterface(IID_IActiveScriptSiteWindow,
                                reinterpret_cast<void**>(&siteWindow)) != S_OK ||
          siteWindow == nullptr) {
        return E_FAIL;
      }
      HRESULT hr = siteWindow->GetWindow(window);
      siteWindow->Release();
      return hr;
    });
    state_ = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  }
  HRESULT ParseScriptText(const OLECHAR* code, const OLECHAR*, IUnknown*, const OLECHAR*, DWORD,
                          ULONG, DWORD, VARIANT* result, EXCEPINFO* exception) override {
    if (runtime_ == nullptr) return E_UNEXPECTED;
    if (result != nullptr) VariantInit(result);
    std::u16string text = Text(code);
    if (site_ != nullptr) site_->OnEnterScript();
    HRESULT hr = runtime_->run(text);
    if (site_ != nullptr) site_->OnLeaveScript();
    if (SUCCEEDED(hr)) return S_OK;
    const VbsRuntimeError& error = runtime_->lastError();
    if (site_ != nullptr) {
      IActiveScriptError* reported =
          NewScriptErrorReport(FactsOf(error), ScriptLineText(text, error.position.line));
      site_->OnScriptError(reported);
      reported->Release();
    }
    if (exception != nullptr) FillScriptException(FactsOf(error), exception);
    return DISP_E_EXCEPTION;
  }

 private:
  std::atomic<ULONG> references_{1};
  IActiveScriptSite* site_ = nullptr;
  std::unique_ptr<VbsRuntime> runtime_;
  ScriptDispatch* dispatch_ = nullptr;
  SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
  LCID locale_ = 2057;  // the site's, for the built-ins' number formats
};

}  // namespace

HRESULT CreateScriptEngine(const OLECHAR* language, IActiveScriptParse** engine) {
  if (engine == nullptr) return E_POINTER;
  *engine = nullptr;
  if (language != nullptr && EqualVbsNames(language, u"JScript")) return CreateJsEngine(engine);
  if (language == nullptr || !EqualVbsNames(language, u"VBScript")) return REGDB_E_CLASSNOTREG;
  auto* made = new VbsEngine();
  *engine = made;
  return S_OK;
}

}  // namespace norvane
