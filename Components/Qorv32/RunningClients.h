#pragma once
// The collection of running clients (`Applications`): a snapshot, taken when
// the object is made, of the main frame windows (class "CQorvFrame") of every
// running client of the user. Its items are the clients' `_Application`
// objects, found in the running object table under the composite of two
// item monikers: "!" with the text of IID__Application, and "!" with the
// frame's window handle in upper-case hexadecimal.

#include <atomic>
#include <vector>

#include "Components/Qorv32/DualDispatch.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/EnumVariant.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/core/WindowMessages.h"

namespace qorv32 {

inline constexpr CLSID CLSID_Applications = norvane::automation::IID_Applications;

class Applications final : public DualDispatch<norvane::automation::Applications> {
 public:
  Applications();

  // The class object's creator: the object, queried for iid, with its
  // snapshot of the running clients taken.
  static HRESULT Create(const IID& iid, void** object);

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT get_Count(std::int32_t* count) override;
  // Index from 1; DISP_E_BADINDEX outside 1..Count; the running object
  // table's error when the client's entry is gone.
  HRESULT get_Item(std::int32_t index, norvane::automation::_Application** application) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;

 private:
  ~Applications();
  // Enters every running client's frame window, newest first.
  void enumerateClients();

  std::atomic<ULONG> references_{1};
  bool enumerated_ = false;
  // Frame windows, in the reverse of the order in which they were found.
  std::vector<norvane::WindowHandle> frames_;
  IRunningObjectTable* table_ = nullptr;
};

// The moniker under which a client registers its application object for
// the frame window `frame`.
HRESULT ApplicationMoniker(norvane::WindowHandle frame, IMoniker** moniker);

}  // namespace qorv32
