#pragma once
// What the script engines do alike behind the contract: reference counting
// and the two interfaces, the site and the state, named items fetched from
// the site, type libraries loaded through the registry, and the report of a
// failed run to the site. An engine adds its run-time.

#include <atomic>
#include <string>

#include "Platform/script/ActiveScript.h"
#include "Platform/script/ScriptErrorReport.h"

namespace norvane {

class ScriptEngineBase : public IActiveScript, public IActiveScriptParse {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;

  HRESULT SetScriptSite(IActiveScriptSite* site) override;
  HRESULT GetScriptSite(const IID& iid, void** site) override;
  HRESULT SetScriptState(SCRIPTSTATE state) override;
  HRESULT GetScriptState(SCRIPTSTATE* state) override;
  // The site's object for the name, given to addItem.
  HRESULT AddNamedItem(const OLECHAR* name, DWORD flags) override;
  // The registered library, given to addConstants.
  HRESULT AddTypeLib(const GUID& library, DWORD major, DWORD minor, DWORD flags) override;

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
  HRESULT reportFailure(const ScriptErrorFacts& facts, const std::u16string& text,
                        EXCEPINFO* exception);
  // The error an interrupt with this EXCEPINFO (may be null) ends a run with.
  static ScriptErrorFacts InterruptFacts(const EXCEPINFO* exception);

  IActiveScriptSite* site_ = nullptr;
  SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace norvane
