/*
 * Hands other programs the Window object of new per-window data through one static class factory.
 * CreateInstance makes the data, asks its Window object for the wanted interface and drops its own
 * use, while LockServer passes locks on to the Application object's count.
 */
#include "Client/Program/Source/windows/DatabaseDocumentClassObject.h"

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

DatabaseDocumentClassObject& DatabaseDocumentClassObject::instance() {
  static DatabaseDocumentClassObject object;
  return object;
}

HRESULT DatabaseDocumentClassObject::QueryInterface(const IID& iid, void** object) {
  // The result is cleared before the interface is checked, so a refused caller finds null.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
  *object = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

HRESULT DatabaseDocumentClassObject::CreateInstance(IUnknown* outer, const IID& iid,
                                                    void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  PerWindow* data = PerWindow::create();
  if (data == nullptr) return E_OUTOFMEMORY;
  // The caller's interface holds the data; the construction use goes, and
  // with it data whose Window object does not answer.
  const HRESULT hr = data->windowObject().QueryInterface(iid, object);
  // Released whether or not the query succeeded; after a success the caller's interface keeps the
  // data alive.
  data->release();
  return hr;
}

HRESULT DatabaseDocumentClassObject::LockServer(bool lock) {
  automation::SApplication& application = automation::SApplication::instance();
  application.changeDocumentLockCount(lock ? 1 : -1);
  if (lock) application.perhapsShutDown();
  return S_OK;
}

}  // namespace norvane::windows
