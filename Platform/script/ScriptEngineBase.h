#pragma once
// What the script engines do alike behind the contract: reference counting
// and the two interfaces, the site and the state, named items fetched from
// the site, type libraries loaded through the registry, and the report of a
// failed run to the site. An engine adds its run-time.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/script/ActiveScript.h"
#include "Platform/script/ScriptErrorReport.h"

namespace norvane {

class ScriptEngineBase : public IActiveScript, public IActiveScriptParse {
 public:
  [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;

  [[nodiscard]] HRESULT SetScriptSite(IActiveScriptSite* site) override;
  [[nodiscard]] HRESULT GetScriptSite(const IID& iid, void** site) override;
  [[nodiscard]] HRESULT SetScriptState(SCRIPTSTATE state) override;
  [[nodiscard]] HRESULT GetScriptState(SCRIPTSTATE* state) override;
  // The site's object for the name, given to addItem.
  [[nodiscard]] HRESULT AddNamedItem(const OLECHAR* name, DWORD flags) override;
  // The registered library, given to addConstants.
  [[nodiscard]] HRESULT AddTypeLib(const GUID& library, DWORD major, DWORD minor,
                                   DWORD flags) override;

 protected:
  virtual ~ScriptEngineBase() = default;
  // Whether the run-time exists (after InitNew, before Close).
  virtual bool running() const = 0;
  virtual HRESULT addItem(const OLECHAR* name, IDispatch* object, bool globalMembers) = 0;
  virtual HRESULT addConstants(ITypeLib* library) = 0;
  // Called when the site has been set.
  virtual void siteSet() {}

  // Close's last steps: the site released, the state closed.
  void closeSite();
  // A failed run of text: the site hears of it, exception (when given) is
  // filled. DISP_E_EXCEPTION.
  [[nodiscard]] HRESULT reportFailure(const ScriptErrorFacts& facts, const std::u16string& text,
                                      EXCEPINFO* exception);
  // The error an interrupt with this EXCEPINFO (may be null) ends a run with.
  static ScriptErrorFacts InterruptFacts(const EXCEPINFO* exception);

  IActiveScriptSite* site_ = nullptr;
  SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;

 private:
  std::atomic<ULONG> references_{1};
};

// The members both engines serve alike over their own run-time and the
// dispatch of a script's procedures. Runtime has run, lastError, interrupt
// (of an Error) and addTypeLibConstants; Dispatch is made over a Runtime*,
// starts with one reference and is detached when the run-time goes.
template <typename Runtime, typename Dispatch, typename Error>
class ScriptEngineOver : public ScriptEngineBase {
 public:
  [[nodiscard]] HRESULT Close() override {
    if (dispatch_ != nullptr) {
      dispatch_->detach();
      dispatch_->Release();
      dispatch_ = nullptr;
    }
    setRuntime(nullptr);
    closeSite();
    return S_OK;
  }
  [[nodiscard]] HRESULT GetScriptDispatch(const OLECHAR*, IDispatch** dispatch) override {
    if (dispatch == nullptr) return E_POINTER;
    if (runtime_ == nullptr) return E_UNEXPECTED;
    if (dispatch_ == nullptr) dispatch_ = new Dispatch(runtime_.get());
    dispatch_->AddRef();
    *dispatch = dispatch_;
    return S_OK;
  }
  // From another thread, while the script thread may be closing the engine.
  [[nodiscard]] HRESULT InterruptScriptThread(DWORD, const EXCEPINFO* exception, DWORD) override {
    const ScriptErrorFacts facts = InterruptFacts(exception);
    Error error;
    error.code = facts.code;
    error.source = facts.source;
    error.description = facts.description;
    error.helpFile = facts.helpFile;
    error.helpContext = facts.helpContext;
    std::lock_guard<std::mutex> lock(runtimeLock_);
    if (runtime_ == nullptr) return E_UNEXPECTED;
    runtime_->interrupt(error);
    return S_OK;
  }
  [[nodiscard]] HRESULT ParseScriptText(const OLECHAR* code, const OLECHAR*, IUnknown*,
                                        const OLECHAR*, DWORD, ULONG, DWORD, VARIANT* result,
                                        EXCEPINFO* exception) override {
    if (runtime_ == nullptr) return E_UNEXPECTED;
    if (result != nullptr) VariantInit(result);
    const std::u16string text = code != nullptr ? std::u16string(code) : std::u16string();
    if (site_ != nullptr) site_->OnEnterScript();
    const HRESULT hr = runtime_->run(text);
    if (site_ != nullptr) site_->OnLeaveScript();
    if (SUCCEEDED(hr)) return S_OK;
    return reportFailure(factsOf(runtime_->lastError()), text, exception);
  }

 protected:
  // The run-time's error as the site hears of it.
  virtual ScriptErrorFacts factsOf(const Error& error) const = 0;
  // A new run-time, or none; an interrupt never meets one half replaced.
  void setRuntime(std::unique_ptr<Runtime> runtime) {
    std::lock_guard<std::mutex> lock(runtimeLock_);
    runtime_ = std::move(runtime);
  }
  bool running() const override { return runtime_ != nullptr; }
  [[nodiscard]] HRESULT addConstants(ITypeLib* library) override {
    return runtime_->addTypeLibConstants(library);
  }

  std::unique_ptr<Runtime> runtime_;

 private:
  std::mutex runtimeLock_;
  Dispatch* dispatch_ = nullptr;
};

}  // namespace norvane
