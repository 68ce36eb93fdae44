#pragma once
// The Application class object: what another program creates the
// Application object through. It is registered only when COM started the
// client, for single use, so that each creation from another program
// starts a client of its own; programs that want the running client find
// it in the running object table. Its locks and the strong connections
// made on it are one count, which the Application object's shut-down
// rule weighs. The object is static: AddRef and Release only count.
//
// REQUIRES: the frame thread.

#include <atomic>
#include <functional>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/ExternalConnection.h"

namespace norvane::automation {

class ApplicationClassObject final : public IClassFactory, public IExternalConnection {
 public:
  static ApplicationClassObject& instance();

  // Makes the frame ready (its window class and window): false when it
  // cannot be. The frame's own by default; tests put their own.
  using FrameMaker = std::function<bool()>;
  void setFrameMaker(FrameMaker maker) { frameMaker_ = std::move(maker); }

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }

  // The frame made ready, then the Application object asked for iid; when
  // it does not answer, the frame it made is asked to close.
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
  HRESULT LockServer(bool lock) override;

  DWORD AddConnection(DWORD kind, DWORD reserved) override;
  DWORD ReleaseConnection(DWORD kind, DWORD reserved, bool lastReleaseCloses) override;

  // The locks and strong connections (the Application object keeps it).
  std::int32_t count() const;

  // For tests: back to the start.
  void resetForTest();

 private:
  ApplicationClassObject() = default;

  FrameMaker frameMaker_;
  std::atomic<ULONG> references_{1};
};

}  // namespace norvane::automation
