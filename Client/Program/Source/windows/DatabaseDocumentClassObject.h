#pragma once
// The database-document class object: what another program creates a
// record window's Window object through ("Norvane.Database"). Each
// creation makes new per-window data, whose embedded Window object the
// caller then holds alone. Registered for multiple use at start-up; its
// locks are one of the counts of the Application object's shut-down rule.
// The object is static: AddRef and Release only count.
//
// REQUIRES: the frame thread.

#include <atomic>

#include "Platform/com/ComInterfaces.h"

namespace norvane::windows {

class DatabaseDocumentClassObject final : public IClassFactory {
 public:
  static DatabaseDocumentClassObject& instance();

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
  // Either way the shut-down rule runs.
  HRESULT LockServer(bool lock) override;

 private:
  DatabaseDocumentClassObject() = default;
  std::atomic<ULONG> references_{1};
};

}  // namespace norvane::windows
