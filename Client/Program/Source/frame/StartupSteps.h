#pragma once
// The steps of start-up and shut-down that belong to other parts of the
// frame (registration, workspaces, the frame window and its message loop,
// the trace log's start) or that reach the system (OLE, class objects,
// the key state), as one replaceable interface. The defaults are the
// client's own steps (the registration of registration/, the workspace,
// the frame window and its loop). Tests install a recording fake
// (Recording<StartupSteps>) to see which steps ran.

#include <cstdint>
#include <string>

#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Platform/com/Guid.h"

namespace norvane {

class StartupSteps : public NeighbourService {
 public:
  // Registration with the shell: the quiet one of every start (which may
  // mark itself temporary), its undoing at exit, the full one of
  // "regserver" (with the shortcut offer) and "unregserver".
  virtual void registerAtStart(bool* temporary);
  virtual void unregisterAtExit();
  virtual void registerFull();
  virtual void unregisterFull();
  // The offer of the applications-menu and desktop launchers.
  virtual void offerShortcuts();
  // Writes a workspace file's contents to "workspace.txt" in the current
  // folder and opens it in the desktop's text viewer.
  virtual void dumpWorkspace(const std::string& path);

  virtual int checkInstalledVersion();
  virtual int startOle(OleState* ole);
  virtual void endOle(OleState* ole);

  // The workspace settings (TheWorkspacePaths): its file name (null keeps
  // the default workspace, empty makes it untitled) and start-up macro.
  virtual void setWorkspaceFileName(const char* name);
  virtual std::string workspaceFileName();
  virtual std::u16string startupMacroName();
  // The workspace's restore (WorkspaceSaveRestore.h): kFirstShowNormal, or
  // kFirstShowRestoreRefused when its password was refused.
  virtual int restoreWorkspace();
  // Its last step opens the command line's databases or plays the start-up macro.
  virtual void completeWorkspaceRestore();

  // The hand-over to a running client: 1 when one took over. Without a
  // running client to hand to, 0.
  virtual int handOverToRunningClient();
  // Connects to a running client's Application object by workspace name.
  [[nodiscard]] virtual HRESULT connectToRunningClient(const std::string& name);

  // The splash window (Splash.h).
  virtual void showSplash();
  virtual void hideSplash();
  virtual void abortSplash();

  // Starts the trace log from the private ini file's [Norvane] "Log";
  // the path of the log, empty for none.
  virtual std::string startTraceLogFromIni();
  // The date, computer and user line of the start.
  virtual std::string describeUserAndMachine() {
    called("DescribeUserAndMachine");
    return {};
  }
  virtual void runDialogAnalysis();

  // Creates the frame window (the frame services are started already); 0
  // on failure.
  virtual WindowHandle createFrameWindow();
  // The message loop; the code of the quit message that ended it.
  virtual int runMessageLoop();

  [[nodiscard]] virtual HRESULT registerClassObject(const CLSID& clsid, IUnknown* object,
                                                    DWORD flags, DWORD* cookie);
  [[nodiscard]] virtual HRESULT revokeClassObject(DWORD cookie);

  virtual bool shiftHeld();
};

inline StartupSteps& Steps() { return Neighbour<StartupSteps>(); }

}  // namespace norvane
