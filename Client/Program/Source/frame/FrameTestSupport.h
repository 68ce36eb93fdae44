#pragma once
// Tests only: the start-up steps and the object model as recording fakes,
// and a fresh start-up state for each test.

#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/StartupSteps.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Platform/com/ComObject.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::frame_test {

// Steps that touch neither OLE nor the class-object sockets; the frame and
// the loop are the defaults unless a test asks otherwise.
class FakeSteps : public Recording<StartupSteps> {
 public:
  int versionResult = 0;
  bool startOleSucceeds = true;
  bool shift = false;
  std::u16string startupMacro;
  std::string logPath;
  struct Registration {
    CLSID clsid;
    DWORD flags;
  };
  std::vector<Registration> registrations;

  bool temporaryRegistration = false;
  void registerAtStart(bool* temporary) override {
    called("RegisterAtStart");
    *temporary = temporaryRegistration;
  }
  void unregisterAtExit() override { called("UnregisterAtExit"); }
  void registerFull() override { called("Register"); }
  void unregisterFull() override { called("Unregister"); }
  void offerShortcuts() override { called("OfferShortcuts"); }
  int checkInstalledVersion() override {
    called("CheckInstalledVersion");
    return versionResult;
  }
  int startOle(OleState* ole) override {
    called("StartOle");
    if (startOleSucceeds) ole->flags |= OleState::kInitialised;
    return startOleSucceeds ? 1 : 0;
  }
  void endOle(OleState* ole) override {
    (void)ole;
    called("EndOle");
  }
  std::string startTraceLogFromIni() override {
    called("StartTraceLogFromIni");
    return logPath;
  }
  void runDialogAnalysis() override { called("RunDialogAnalysis"); }
  int runMessageLoop() override {
    called("RunMessageLoop");
    return 0;
  }
  HRESULT registerClassObject(const CLSID& clsid, IUnknown* object, DWORD flags,
                              DWORD* cookie) override {
    (void)object;
    called("CoRegisterClassObject");
    registrations.push_back({clsid, flags});
    *cookie = static_cast<DWORD>(registrations.size());
    return S_OK;
  }
  HRESULT revokeClassObject(DWORD cookie) override {
    (void)cookie;
    called("CoRevokeClassObject");
    return S_OK;
  }
  bool shiftHeld() override {
    called("ShiftHeld");
    return shift;
  }
  std::u16string startupMacroName() override {
    called("WorkspacePaths::startupMacro");
    return startupMacro;
  }
  // The workspace name stays here, away from the global workspace settings.
  std::string workspace;
  void setWorkspaceFileName(const char* name) override {
    called("WorkspacePaths::setFileName");
    workspace = name != nullptr ? name : "";
  }
  std::string workspaceFileName() override {
    called("WorkspacePaths::fileName");
    return workspace;
  }
};

class PlainObject : public SingleInterfaceObject<IUnknown> {
 protected:
  bool answers(const IID& iid) const override {
    (void)iid;
    return false;
  }
};

// An object model that serves both class objects and may show one database.
class FakeAutomation : public Recording<AutomationServices> {
 public:
  class Windows : public DatabaseWindows {
   public:
    int count() override { return 1; }
    HRESULT activate(int item) override {
      activated = item;
      return S_OK;
    }
    int activated = 0;
  };
  std::string shownDatabase;  // the full path FindWindowsShowingDatabase knows
  std::vector<std::pair<std::uint32_t, std::string>> opened;
  int activations = 0;

  IUnknown* applicationClassFactory() override {
    called("applicationClassFactory");
    return new PlainObject;
  }
  IUnknown* windowClassFactory() override {
    called("windowClassFactory");
    return new PlainObject;
  }
  DatabaseWindows* findWindowsShowingDatabase(const char* name) override {
    called("FindWindowsShowingDatabase");
    if (shownDatabase.empty() || shownDatabase != name) return nullptr;
    ++activations;
    return new Windows;
  }
  HRESULT internalOpenFile(WindowHandle window, std::uint32_t options, const char* fileName,
                           const char*, const char*, const char*, const char*,
                           const void*) override {
    (void)window;
    called("InternalOpenFile");
    opened.emplace_back(options, fileName);
    return S_OK;
  }
};

// The process's workspace paths, given back when the object goes: the
// tests after it in one process, and the clients they start, find their
// logs and workspace through them.
class KeptWorkspacePaths {
 public:
  KeptWorkspacePaths() : saved_(TheWorkspacePaths()) {}
  ~KeptWorkspacePaths() { TheWorkspacePaths() = saved_; }
  KeptWorkspacePaths(const KeptWorkspacePaths&) = delete;
  KeptWorkspacePaths& operator=(const KeptWorkspacePaths&) = delete;

 private:
  WorkspacePaths saved_;
};

// Installs the fakes and a fresh start-up state for one test. The start-up
// restores a workspace of its own that does not exist, whatever workspace
// an earlier test of the process left as the default: restored windows
// would need seams these tests do not install.
class Installed {
 public:
  Installed() : steps_(&steps), automation_(&automation), scripting_(&scripting) {
    Startup() = StartupState{};
    TheWorkspacePaths().setFileName(
        (testing_env::makeTempFolder("startup") + "/Never saved.qvw").c_str());
  }
  // RunClient's early exits and the frame's end post a quit for a loop that
  // these tests do not run: it is taken here, or the next test's first wait
  // on this thread would end on it.
  ~Installed() {
    Msg quit;
    while (PeekMessage(&quit, 0, kMsgQuit, kMsgQuit, kPeekRemove)) {
    }
    Startup() = StartupState{};
  }

  FakeSteps steps;
  FakeAutomation automation;
  Recording<ScriptingServices> scripting;

 private:
  KeptWorkspacePaths paths_;
  ScopedNeighbour<StartupSteps> steps_;
  ScopedNeighbour<AutomationServices> automation_;
  ScopedNeighbour<ScriptingServices> scripting_;
};

}  // namespace norvane::frame_test
