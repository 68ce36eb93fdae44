#pragma once
// The enumerator of an automation collection whose items are found by
// position: each element is the collection's item at the next position,
// up to the count read when the enumerator was made. A failing item
// empties every element of the call and is returned.
//
// REQUIRES: the frame thread.

#include <atomic>
#include <cstdint>

#include "Platform/com/EnumVariant.h"

namespace norvane::automation {

// The item at a position from 0, one reference in *out.
using PositionItem = HRESULT (*)(IDispatch* collection, std::int32_t position, IDispatch** out);

class PositionEnumerator final : public IEnumVARIANT {
 public:
  // Holds a reference on the collection; one reference.
  PositionEnumerator(IDispatch* collection, PositionItem item, std::int32_t position,
                     std::int32_t count);
  HRESULT QueryInterface(const IID& iid, void** out) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;
  HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumVARIANT** copy) override;

 private:
  ~PositionEnumerator();
  std::atomic<ULONG> references_{1};
  IDispatch* collection_;
  PositionItem item_;
  std::int32_t position_;
  std::int32_t count_;
};

// A collection's _NewEnum: an enumerator over positions 0 to count - 1;
// E_POINTER for a null out.
HRESULT NewPositionEnumerator(IDispatch* collection, PositionItem item, std::int32_t count,
                              IUnknown** out);

}  // namespace norvane::automation
