/*
 * Walks a collection by asking a callback for the item at a running position and passing the
 * results out as dispatch variants. The position and the fixed count are the whole state of a
 * walk: Next and Skip move the position forward, Reset returns it to 0, and Clone starts a second
 * walk from where this one stands. The collection is referenced for the enumerator's whole life,
 * so the callback can be handed it at any step.
 */
#include "Client/Program/Source/automation/PositionEnumerator.h"

#include <new>

namespace norvane::automation {

PositionEnumerator::PositionEnumerator(IDispatch* collection, PositionItem item,
                                       std::int32_t position, std::int32_t count)
    : collection_(collection), item_(item), position_(position), count_(count) {
  collection_->AddRef();
}

PositionEnumerator::~PositionEnumerator() { collection_->Release(); }

HRESULT PositionEnumerator::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(iid == IID_IUnknown) && !(iid == IID_IEnumVARIANT)) return E_NOINTERFACE;
  *out = static_cast<IEnumVARIANT*>(this);
  AddRef();
  return S_OK;
}

// The new count is kept in a local because the member is gone once the object deletes itself.
ULONG PositionEnumerator::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT PositionEnumerator::Next(ULONG count, VARIANT* values, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (values == nullptr && count > 0) return E_POINTER;
  // Every element is made empty before the first fetch, so the failure path can clear all of them,
  // including those not yet filled.
  for (ULONG i = 0; i < count; ++i) VariantInit(&values[i]);
  for (ULONG i = 0; i < count; ++i) {
    // Running out keeps what was fetched: asking for 3 at position 4 of 5 fills one element, sets
    // fetched to 1 and returns S_FALSE.
    if (position_ >= count_) return S_FALSE;
    IDispatch* item = nullptr;
    const HRESULT hr = item_(collection_, position_, &item);
    if (FAILED(hr)) {
      for (ULONG j = 0; j < count; ++j) VariantClear(&values[j]);
      if (fetched != nullptr) *fetched = 0;
      return hr;
    }
    values[i].vt = VT_DISPATCH;
    values[i].pdispVal = item;
    ++position_;
    if (fetched != nullptr) *fetched = i + 1;
  }
  return S_OK;
}

HRESULT PositionEnumerator::Skip(ULONG count) {
  // Added in 64 bits, since count may reach 4294967295 and a 32-bit sum could wrap to a position
  // before the end.
  const std::int64_t target = std::int64_t{position_} + count;
  if (target >= count_) {
    position_ = count_;
    return S_FALSE;
  }
  position_ = static_cast<std::int32_t>(target);
  return S_OK;
}

HRESULT PositionEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT PositionEnumerator::Clone(IEnumVARIANT** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = new (std::nothrow) PositionEnumerator(collection_, item_, position_, count_);
  return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewPositionEnumerator(IDispatch* collection, PositionItem item, std::int32_t count,
                              IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) PositionEnumerator(collection, item, 0, count);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane::automation
