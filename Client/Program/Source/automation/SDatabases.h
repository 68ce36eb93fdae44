#pragma once
// The Databases automation collection: the Database objects of this
// client, newest first, found by number (from 1) or by the display name of
// their database without regard to case. Its count is that of the open
// databases, which can be more than the objects made for them: an
// enumeration then stops at the first number without an object.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/EnumVariant.h"

namespace norvane::automation {

class SDatabases final : public CountedFrameDispatch<Databases> {
 public:
  // One reference; null when memory runs out.
  static SDatabases* create();

  HRESULT get_Application(_Application** pVal) override;
  // The open databases, those superseded by another open left out.
  HRESULT get_Count(std::int32_t* pVal) override;
  HRESULT get_Item(VARIANT Index, Database** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;
  HRESULT putS(Databases* p) override;

 private:
  SDatabases();
  ~SDatabases() override = default;
};

// The collection's enumerator: the count is read when it is made.
class DatabasesEnumerator final : public IEnumVARIANT {
 public:
  // Holds a reference on the collection; one reference.
  DatabasesEnumerator(SDatabases* collection, std::int32_t position, std::int32_t count);

  HRESULT QueryInterface(const IID& iid, void** out) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;

  // Each element is the collection's Item at the position's number; a
  // failing Item empties every element and is returned.
  HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumVARIANT** copy) override;

 private:
  ~DatabasesEnumerator();

  std::atomic<ULONG> references_{1};
  SDatabases* collection_;
  std::int32_t position_;
  std::int32_t count_;
};

}  // namespace norvane::automation
