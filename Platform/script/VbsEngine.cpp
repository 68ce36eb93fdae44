// The VBScript engine behind the script engines' contract: a VbsRuntime
// given its site's named items and type libraries, running the texts it is
// handed on the calling thread.

#include <atomic>
#include <memory>
#include <string>

#include "Platform/script/ActiveScript.h"
#include "Platform/script/JsEngine.h"
#include "Platform/script/ScriptEngineBase.h"
#include "Platform/script/VbsRuntime.h"

namespace norvane {

namespace {

// The values are matched by position, so their order must follow the fields of ScriptErrorFacts.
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
  // Only the first name is looked up; further ones stay DISPID_UNKNOWN and make the call report
  // DISP_E_UNKNOWNNAME. An id is the place in procedureNames plus one. The list is fetched again
  // on each call, so an id holds only as long as that order does.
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
    // rgvarg is last first, so with two arguments this takes index 1, then 0. The test comes
    // before the decrement, which lets the unsigned counter stop at zero.
    for (UINT i = params ? params->cArgs : 0; i-- > 0;) {
      arguments.push_back(VbsValue::fromVariant(params->rgvarg[i]));
    }
    VbsValue out;
    HRESULT hr =
        runtime_->callProcedure(procedures[static_cast<size_t>(member) - 1], arguments, &out);
    if (FAILED(hr)) {
      // Read straight after the failed call, while lastError still describes it.
      if (exception != nullptr) FillScriptException(FactsOf(runtime_->lastError()), exception);
      return DISP_E_EXCEPTION;
    }
    if (result != nullptr) out.copyTo(result);
    return S_OK;
  }
  // The run-time is held by a bare pointer, so this must be called before it is destroyed. Hosts
  // may keep the object longer; Invoke and GetIDsOfNames then answer E_UNEXPECTED.
  void detach() { runtime_ = nullptr; }

 private:
  VbsRuntime* runtime_;
  // Starts at 1 for whoever creates the object. Only the count is atomic; runtime_ is a plain
  // pointer.
  std::atomic<ULONG> references_{1};
};

class VbsEngine final : public ScriptEngineOver<VbsRuntime, ScriptDispatch, VbsRuntimeError> {
 public:
  // Closing here rather than in the base's destructor means that virtual calls made on the way
  // still reach this class's overrides.
  ~VbsEngine() { (void)Close(); }  // the engine goes either way

  HRESULT InitNew() override {
    // A second call is refused while a run-time exists, so the first one and its state are not
    // replaced.
    if (runtime_ != nullptr) return E_UNEXPECTED;
    setRuntime(std::make_unique<VbsRuntime>());
    // Covers a site that was set before InitNew; siteSet covers the other order by passing the
    // locale to a run-time that already exists.
    runtime_->setLocale(locale_);
    // The boxes' owner: the site's window, asked each time a box is shown.
    runtime_->setWindowSource([this](WindowHandle* window) -> HRESULT {
      // The source captures the engine itself, so it must not be called after the engine is gone.
      // A site without a window interface gives E_FAIL.
      IActiveScriptSiteWindow* siteWindow = nullptr;
      if (site_ == nullptr ||
          site_->QueryInterface(IID_IActiveScriptSiteWindow,
                                reinterpret_cast<void**>(&siteWindow)) != S_OK ||
          siteWindow == nullptr) {
        return E_FAIL;
      }
      HRESULT hr = siteWindow->GetWindow(window);
      // The interface is needed only to get the handle, so its reference is dropped before
      // returning.
      siteWindow->Release();
      return hr;
    });
    state_ = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  }

 private:
  ScriptErrorFacts factsOf(const VbsRuntimeError& error) const override { return FactsOf(error); }
  HRESULT addItem(const OLECHAR* name, IDispatch* object, bool globalMembers) override {
    // Uses runtime_ unchecked, so InitNew must have come first.
    runtime_->addNamedItem(name, object, globalMembers);
    return S_OK;
  }
  void siteSet() override {
    LCID locale = 0;
    // If the site fails or answers 0, the earlier locale stays in force.
    if (site_->GetLCID(&locale) == S_OK && locale != 0) locale_ = locale;
    if (runtime_ != nullptr) runtime_->setLocale(locale_);
  }

  LCID locale_ = 2057;  // the site's, for the built-ins' number formats
};

}  // namespace

// Picks the engine by language name. A null or unknown language gives REGDB_E_CLASSNOTREG and
// leaves *engine null. A VBScript engine is handed back without InitNew, which is left to the
// caller.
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
