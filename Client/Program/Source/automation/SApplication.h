#pragma once
// The Application object: one static object on the frame thread. Besides
// its members (the object model's), it keeps what decides the client's
// life as an automation server: the counts of what holds it (live
// database-side objects, strong external connections, the Application
// class object's locks and connections, the database-document class
// object's locks), the rule that shuts the client down or hides it when
// the last holder goes, and its entries in the running object table (the
// active object, the frame's item moniker, the workspace's entry and atom).
//
// REQUIRES: the frame thread, except where a member says otherwise.

#include <atomic>
#include <cstdint>
#include <string>

#include "Platform/com/ErrorInfo.h"
#include "Platform/com/ExternalConnection.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/GlobalAtoms.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::automation {

// What the Application object asks of the frame.
class ApplicationFrame {
 public:
  virtual ~ApplicationFrame() = default;
  // 0 when there is none.
  virtual WindowHandle frameWindow() = 0;
  // True while the user has control of the client.
  virtual bool frameVisible() = 0;
  virtual void hideFrame() = 0;
  // Ends the frame's message loop with code 0 (there is no frame window).
  virtual void postQuit() = 0;
  // The workspace file's path; empty for an unnamed workspace.
  virtual std::string workspaceName() = 0;
  // Null when none could be had: no entry is made then.
  virtual IRunningObjectTable* runningObjects() = 0;
};

class SApplication final : public IDispatch, public ISupportErrorInfo, public IExternalConnection {
 public:
  static SApplication& instance();

  // The frame the rule and the entries work with; null forgets it.
  void setFrame(ApplicationFrame* frame) { frame_ = frame; }

  // The application's face: its counts only count, it is never freed.
  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  IUnknown* identity() { return static_cast<IDispatch*>(this); }

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                        DISPID* ids) override;
  // The members are not served yet: DISP_E_MEMBERNOTFOUND.
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

  // Strong connections made on the application, traced.
  DWORD AddConnection(DWORD kind, DWORD reserved) override;
  DWORD ReleaseConnection(DWORD kind, DWORD reserved, bool lastReleaseCloses) override;
  // The same count for the connections of a Window object, untraced.
  DWORD addWindowConnection(DWORD kind);
  DWORD releaseWindowConnection(DWORD kind, bool lastReleaseCloses);
  // A script-thread Window face alive counts as a connection. Any thread:
  // the count is interlocked, and the going of the last one asks the
  // frame (kFrameScriptShutDown) to run the rule.
  void addScriptWindowFace();
  void releaseScriptWindowFace();

  // Live database-side objects: the going of the last runs the rule.
  void addLiveObject() { ++liveObjects_; }
  void releaseLiveObject();
  // The class objects' counts; a fall runs the rule.
  void changeApplicationClassCount(int delta);
  void changeDocumentLockCount(int delta);

  std::int32_t liveObjects() const { return liveObjects_; }
  // The frame's running object table; null when there is none.
  IRunningObjectTable* runningObjects() { return table(); }
  std::int32_t externalConnections() const { return externalConnections_; }
  bool shuttingDown() const { return shuttingDown_; }

  // Shuts the client down (kFrameShutDown to the frame, which closes every
  // window and then itself) when nothing holds it and the frame is hidden,
  // hides the frame when something still holds it, and leaves a visible
  // frame to its user.
  void perhapsShutDown();

  // The active-object registration under the Application class (weak).
  HRESULT registerActiveObject();
  void revokeActiveObject();
  // The frame's entry "!{_Application}!<frame in %X>"; 0 revokes it.
  void registerFrame(WindowHandle frame);
  // The workspace's entry and atom: 1 when another client already runs
  // this workspace (or, unnamed, another unnamed one is active), else 0.
  int registerWorkspace();
  void unregisterWorkspace();
  void renewWorkspaceRegistration();

  // The application's type information (the _Application interface).
  void setTypeInfo(ITypeInfo* info);
  // Releases what the application holds for the process (its type
  // information), at shut-down.
  void releaseHeld();

  // For tests: back to the start, without revoking anything.
  void resetForTest();

 private:
  SApplication() = default;

  enum class WorkspaceEntry { kNone, kRunningObject, kActiveObject };

  IRunningObjectTable* table() { return frame_ != nullptr ? frame_->runningObjects() : nullptr; }
  // Registers under the moniker after releasing what is there already.
  HRESULT registerUnder(IMoniker* moniker, DWORD* cookie);

  ApplicationFrame* frame_ = nullptr;
  std::atomic<ULONG> references_{1};
  ITypeInfo* typeInfo_ = nullptr;

  std::int32_t liveObjects_ = 0;
  std::atomic<std::int32_t> externalConnections_{0};
  std::int32_t applicationClassCount_ = 0;
  std::int32_t documentLockCount_ = 0;
  bool shuttingDown_ = false;
  std::atomic<WindowHandle> frameWindow_{0};

  bool activeRegistered_ = false;
  DWORD activeCookie_ = 0;
  DWORD frameCookie_ = 0;
  WorkspaceEntry workspaceEntry_ = WorkspaceEntry::kNone;
  DWORD workspaceCookie_ = 0;
  bool workspaceAtomSet_ = false;
  Atom workspaceAtom_ = 0;
};

}  // namespace norvane::automation
