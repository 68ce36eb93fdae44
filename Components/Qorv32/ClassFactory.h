#pragma once
// The class objects of the library's four classes: static, never deleted;
// their counts raise and lower the module's lock count.

#include <new>

#include "Platform/com/Com.h"

namespace qorv32 {

// Makes an object, queries it for iid and drops the creation reference.
using Creator = HRESULT (*)(const IID& iid, void** object);

class ClassFactory final : public IClassFactory {
 public:
  explicit constexpr ClassFactory(Creator creator) : creator_(creator) {}

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
  HRESULT LockServer(bool lock) override;

 private:
  ULONG references_ = 1;
  Creator creator_;
};

// The usual creator: a new T (E_OUTOFMEMORY when none), queried for iid.
template <typename T>
HRESULT CreateObject(const IID& iid, void** object) {
  T* created = new (std::nothrow) T();
  if (created == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

}  // namespace qorv32
