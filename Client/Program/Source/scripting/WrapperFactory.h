#pragma once
// The class factory of a wrapper class that other code makes from nothing
// (the factory thread's slots): each instance is a wrapper without its
// inner, which the frame thread then hands over through the hidden putS.

#include <new>

#include "Platform/com/ComObject.h"

namespace norvane::scripting {

// Wrapper: a class with a static create() giving a wrapper with one
// reference and no inner (null when memory runs out).
template <typename Wrapper>
class WrapperFactory final : public SingleInterfaceObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Wrapper* made = Wrapper::create(nullptr);
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }
  HRESULT LockServer(bool) override { return S_OK; }

  // A new factory with one reference, or null.
  static IClassFactory* make() { return new (std::nothrow) WrapperFactory(); }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IClassFactory; }
};

}  // namespace norvane::scripting
