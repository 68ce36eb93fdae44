#pragma once
// The enumerator of a collection wrapper: it holds the wrapper (not the
// frame-thread collection), reads the count once when it is made, and
// fetches each element through the wrapper's own Item, so that every
// element is a wrapper and every fetch passes the pause wait.
//
// REQUIRES: used by the thread that made it.

#include <cstdint>
#include <new>

#include "Platform/com/ComObject.h"
#include "Platform/com/EnumVariant.h"
#include "Platform/com/Variant.h"

namespace norvane::scripting {

// Collection: a counted wrapper with get_Count; fetch(collection, index
// from 1, IDispatch**) its Item.
template <typename Collection, auto fetch>
class WrapperEnumerator final : public SingleInterfaceObject<IEnumVARIANT> {
 public:
  // *out: a new enumerator at the start (E_OUTOFMEMORY, or Count's
  // failure).
  static HRESULT create(Collection* collection, IUnknown** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::int32_t count = 0;
    if (HRESULT hr = collection->get_Count(&count); FAILED(hr)) return hr;
    auto* made = new (std::nothrow) WrapperEnumerator(collection, 0, count);
    if (made == nullptr) return E_OUTOFMEMORY;
    *out = made;
    return S_OK;
  }

  HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (count > 0 && values == nullptr) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) VariantInit(&values[i]);
    for (ULONG i = 0; i < count; ++i) {
      if (position_ >= count_) return S_FALSE;
      IDispatch* element = nullptr;
      if (HRESULT hr = fetch(collection_, position_ + 1, &element); FAILED(hr)) {
        for (ULONG j = 0; j < count; ++j) VariantClear(&values[j]);
        if (fetched != nullptr) *fetched = 0;
        return hr;
      }
      values[i].vt = VT_DISPATCH;
      values[i].pdispVal = element;
      ++position_;
      if (fetched != nullptr) ++*fetched;
    }
    return S_OK;
  }
  HRESULT Skip(ULONG count) override {
    if (static_cast<std::int64_t>(position_) + count < count_) {
      position_ += static_cast<std::int32_t>(count);
      return S_OK;
    }
    position_ = count_;
    return S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) WrapperEnumerator(collection_, position_, count_);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  WrapperEnumerator(Collection* collection, std::int32_t position, std::int32_t count)
      : collection_(collection), position_(position), count_(count) {
    collection_->AddRef();
  }
  ~WrapperEnumerator() override { collection_->Release(); }
  bool answers(const IID& iid) const override { return iid == IID_IEnumVARIANT; }

  Collection* collection_;
  std::int32_t position_;
  std::int32_t count_;
};

}  // namespace norvane::scripting
