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

}  // namespace norvane::automation
