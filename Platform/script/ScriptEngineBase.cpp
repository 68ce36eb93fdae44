// The part of the script engines' contract both engines share.

#include "Platform/script/ScriptEngineBase.h"

namespace norvane {

// Serves the calls on which both engines agree and leaves the run-time to the hooks running,
// addItem and addConstants. SetScriptSite keeps one counted reference to the site, and named
// items, state changes and failure reports all go through it. AddNamedItem therefore needs both a
// site and a run-time, while AddTypeLib needs just the run-time. closeSite gives the reference
// back and leaves the state closed, after which SetScriptState refuses every change.
HRESULT ScriptEngineBase::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Both interfaces carry an IUnknown, so identity queries get the IActiveScript one each time and
  // callers can compare pointers.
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

ULONG ScriptEngineBase::Release() {
  // The new count is kept in a local because references_ is gone once the object deletes itself.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT ScriptEngineBase::SetScriptSite(IActiveScriptSite* site) {
  if (site == nullptr) return E_POINTER;
  // A second site is refused until closeSite has cleared the first, so the held reference is never
  // overwritten.
  if (site_ != nullptr) return E_UNEXPECTED;
  site->AddRef();
  site_ = site;
  siteSet();
  return S_OK;
}

HRESULT ScriptEngineBase::GetScriptSite(const IID& iid, void** site) {
  if (site == nullptr) return E_POINTER;
  *site = nullptr;
  return site_ ? site_->QueryInterface(iid, site) : S_FALSE;
}

HRESULT ScriptEngineBase::SetScriptState(SCRIPTSTATE state) {
  if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
  state_ = state;
  if (site_ != nullptr) site_->OnStateChange(state);
  return S_OK;
}

HRESULT ScriptEngineBase::GetScriptState(SCRIPTSTATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT ScriptEngineBase::AddNamedItem(const OLECHAR* name, DWORD flags) {
  if (name == nullptr) return E_POINTER;
  if (site_ == nullptr || !running()) return E_UNEXPECTED;
  IUnknown* unknown = nullptr;
  HRESULT hr = site_->GetItemInfo(name, SCRIPTINFO_IUNKNOWN, &unknown, nullptr);
  // A site that reports success but hands out no object counts as a failure, E_FAIL.
  if (FAILED(hr) || unknown == nullptr) return FAILED(hr) ? hr : E_FAIL;
  IDispatch* object = nullptr;
  hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
  unknown->Release();
  if (FAILED(hr)) return hr;
  hr = addItem(name, object, (flags & SCRIPTITEM_GLOBALMEMBERS) != 0);
  // The reference from QueryInterface ends here, so an addItem that keeps the object must take its
  // own.
  object->Release();
  return hr;
}

HRESULT ScriptEngineBase::AddTypeLib(const GUID& library, DWORD major, DWORD minor, DWORD) {
  if (!running()) return E_UNEXPECTED;
  ITypeLib* typeLib = nullptr;
  HRESULT hr =
      LoadRegTypeLib(library, static_cast<WORD>(major), static_cast<WORD>(minor), 0, &typeLib);
  if (FAILED(hr)) return hr;
  hr = addConstants(typeLib);
  typeLib->Release();
  return hr;
}

void ScriptEngineBase::closeSite() {
  if (site_ != nullptr) {
    site_->Release();
    site_ = nullptr;
  }
  state_ = SCRIPTSTATE_CLOSED;
}

HRESULT ScriptEngineBase::reportFailure(const ScriptErrorFacts& facts, const std::u16string& text,
                                        EXCEPINFO* exception) {
  if (site_ != nullptr) {
    IActiveScriptError* reported = NewScriptErrorReport(facts, ScriptLineText(text, facts.line));
    site_->OnScriptError(reported);
    // The report starts with one reference, dropped here; a site that keeps it past OnScriptError
    // must add its own.
    reported->Release();
  }
  if (exception != nullptr) FillScriptException(facts, exception);
  return DISP_E_EXCEPTION;
}

ScriptErrorFacts ScriptEngineBase::InterruptFacts(const EXCEPINFO* exception) {
  ScriptErrorFacts facts;
  // An scode of 0 would read as success, so E_ABORT replaces it, as it does when there is no
  // EXCEPINFO.
  facts.code = exception != nullptr && exception->scode != 0 ? exception->scode : E_ABORT;
  if (exception != nullptr) {
    auto text = [](BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); };
    facts.source = text(exception->bstrSource);
    facts.description = text(exception->bstrDescription);
    facts.helpFile = text(exception->bstrHelpFile);
    facts.helpContext = exception->dwHelpContext;
  }
  return facts;
}

}  // namespace norvane
