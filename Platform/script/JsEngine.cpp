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

class JsEngine final : public ScriptEngineOver<JsRuntime, JsScriptDispatch, JsRuntimeError> {
 public:
  explicit JsEngine(std::size_t heapLimit) : heapLimit_(heapLimit) {}
  ~JsEngine() { (void)Close(); }  // the engine goes either way

  HRESULT InitNew() override {
    if (runtime_ != nullptr) return E_UNEXPECTED;
    setRuntime(std::make_unique<JsRuntime>(heapLimit_));
    state_ = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  }

 private:
  ScriptErrorFacts factsOf(const JsRuntimeError& error) const override { return FactsOf(error); }
  HRESULT addItem(const OLECHAR* name, IDispatch* object, bool globalMembers) override {
    return runtime_->addNamedItem(name, object, globalMembers);
  }

  std::size_t heapLimit_;
};

}  // namespace

HRESULT CreateJsEngine(IActiveScriptParse** engine, std::size_t heapLimit) {
  if (engine == nullptr) return E_POINTER;
  *engine = new JsEngine(heapLimit);
  return S_OK;
}

}  // namespace norvane
