#pragma once
// Reference counting and QueryInterface of an object with one interface I,
// answered for IUnknown and the identifiers the object names. The last
// Release deletes the object.

#include <atomic>

#include "Platform/com/ComInterfaces.h"

template <typename I>
class SingleInterfaceObject : public I {
 public:
  [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || answers(iid)) {
      *object = static_cast<I*>(this);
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

 protected:
  virtual ~SingleInterfaceObject() = default;
  // True for the identifiers of I and its bases other than IUnknown.
  virtual bool answers(const IID& iid) const = 0;

 private:
  std::atomic<ULONG> references_{1};
};
