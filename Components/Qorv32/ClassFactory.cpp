/*
 * Makes objects of one class through the creator given at construction. References and server
 * locks both feed the module's lock count, which keeps the library loaded while either remains.
 */
#include "Components/Qorv32/ClassFactory.h"

#include "Components/Qorv32/Module.h"

namespace qorv32 {

HRESULT ClassFactory::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() {
  LockModule();
  return ++references_;
}

ULONG ClassFactory::Release() {
  UnlockModule();
  // The count starts at 1, so balanced calls return it to 1, and reaching 0 would delete nothing.
  return --references_;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (creator_ == nullptr) return E_UNEXPECTED;
  return creator_(iid, object);
}

HRESULT ClassFactory::LockServer(bool lock) {
  if (lock) {
    LockModule();
  } else {
    UnlockModule();
  }
  return S_OK;
}

}  // namespace qorv32
