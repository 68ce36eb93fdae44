#pragma once
// The object model's services to the frame: the Application object's
// lifetime rule, its running-object entries and its type information take
// over from the frame's own (FrameAutomation); start-up installs it
// (InstallNeighbour<norvane::AutomationServices>).
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/frame/FrameApplication.h"

namespace norvane::automation {

// The running frame as the Application object sees it.
class RunningFrame final : public ApplicationFrame {
 public:
  WindowHandle frameWindow() override;
  bool frameVisible() override;
  void hideFrame() override;
  void postQuit() override;
  std::string workspaceName() override;
  IRunningObjectTable* runningObjects() override;
  WindowHandle activeChild() override;
  IDispatch* windowObject(WindowHandle window) override;
  void setWorkspaceName(const std::string& name) override;
  int restoreWorkspace() override;
  void refreshMacroState() override;
};

class AutomationServices : public FrameAutomation {
 public:
  // Gives the Application object the running frame and the factory
  // thread the maker of LongRunning factories.
  AutomationServices();

  // The class objects the client serves: the Application class object
  // and the database-document class object (the record windows' library
  // gives it, setWindowClassFactory).
  IUnknown* applicationClassFactory() override;
  IUnknown* windowClassFactory() override;
  void setWindowClassFactory(IUnknown* factory) { windowClassFactory_ = factory; }
  // The Application object's drop target on the frame window.
  void registerDropTarget(WindowHandle frame) override;
  void revokeDropTarget(WindowHandle frame) override;

  HRESULT registerActiveObject() override;
  void revokeActiveObject() override;
  void registerFrame(WindowHandle frame) override;
  int registerWorkspace() override;
  void unregisterWorkspace() override;
  void renewWorkspaceRegistration() override;
  void releaseHeld() override;
  // Also makes the information's library the one the classes fetch from.
  void setApplicationTypeInfo(ITypeInfo* info) override;
  void perhapsShutDown() override;
  bool shuttingDown() override;
  // The Window object of a record window of this client (through the
  // record windows' own look-up, which knows no other window); null for
  // any other handle.
  SWindow* windowFromHandle(WindowHandle window) override;
  // The Database object of the pair, one reference for the caller.
  ::norvane::SDatabase* findOrCreateDatabase(FormatFile* file, LFCB* database) override;

 private:
  RunningFrame frame_;
  IUnknown* windowClassFactory_ = nullptr;
};

}  // namespace norvane::automation
