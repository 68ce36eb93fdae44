/*
 * Runs the client program from start to end. WinMain installs the crash handling, lets RunClient
 * start the program and run its message loop, then calls ShutDownClient to undo what was started.
 * RunClient takes one of two ways: a client started through COM registers its application class
 * object and waits, while one started by a user builds the frame and restores the workspace. The
 * functions share the single StartupState from Startup(), whose handles, flags and registration
 * records tell the shutdown what there is to undo.
 */
#include "Client/Program/Source/frame/Yarv.h"

#include <exception>

#include "Client/Program/Source/frame/BasesetRefresher.h"
#include "Client/Program/Source/frame/CommandLineArguments.h"
#include "Client/Program/Source/frame/FrameMessageFilter.h"
#include "Client/Program/Source/frame/MacroTrustLevels.h"
#include "Client/Program/Source/frame/ProgramVersion.h"
#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/StartupSteps.h"
#include "Client/Program/Source/frame/dedup/DedupCommandHandler.h"
#include "Client/Program/Source/frame/download/DownloadCommandHandler.h"
#include "Client/Program/Source/internet/InternetObject.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/SequenceCommands.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/MacroListRequests.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/CrashHandler.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/SharedFunctions.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Engine/service/shared/CrashReport.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/com/Com.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// How long the end of the program waits for the local links to close.
constexpr std::uint32_t kLocalLinkCloseWaitMs = 5000;
// The type library: the component library beside the program.
constexpr const char* kTypeLibraryFile = "libQorv32.so";
// A path of 501 bytes or more is not given to LoadTypeLib; the start goes on without loading the
// library.
constexpr std::size_t kTypeLibraryPathLimit = 500;

void traceStep(int step) { TraceLog(0, 2, "%s#%d", kMainModuleName, step); }

// Takes over the caller's reference to the object and releases it whether or not the registration
// succeeds, so callers pass a fresh factory and don't touch it again. The record changes on
// success alone, which lets the revoke skip a registration that failed.
HRESULT registerClassObject(ClassObjectRegistration* record, const CLSID& clsid, IUnknown* object,
                            DWORD flags) {
  if (object == nullptr) return E_NOINTERFACE;
  DWORD cookie = 0;
  const HRESULT hr = Steps().registerClassObject(clsid, object, flags, &cookie);
  object->Release();
  if (SUCCEEDED(hr)) {
    record->cookie = cookie;
    record->flags = flags;
    record->registered = true;
  }
  return hr;
}

// A record without a registration is left alone, so the shutdown can call this for both class
// objects whichever way the start went.
void revokeClassObject(ClassObjectRegistration* record) {
  if (!record->registered) return;
  // The registration is forgotten either way; a refused revoke has nothing to retry.
  (void)Steps().revokeClassObject(record->cookie);
  *record = ClassObjectRegistration{};
}

void writeStartLines() {
  TraceLog(1, 0, "Norvane Build %u", static_cast<unsigned>(NORVANE_VERSION_BUILD));
  TraceLog(1, 0, "%s", Utf16ToUtf8(GetWindowsVersionText().text()).c_str());
  TraceLog(1, 0, "%s", Steps().describeUserAndMachine().c_str());
}

void writeFrameLines() {
  StartupState& state = Startup();
  if (state.previousInstanceFlag) return;
  TraceLog(1, 0, "Workspace file is %s", Steps().workspaceFileName().c_str());
  TraceLogText(1, 0, ("Command line was \"" + state.commandLine.text() + "\"").c_str());
  TraceLog(4, 0, "Thread=%.8X", static_cast<unsigned>(GetCurrentThreadId()));
}

// The stored handle can outlive its window, so a nonzero value alone proves nothing and IsWindow
// has the last word.
bool mainFrameExists() {
  const WindowHandle frame = Startup().frameWindow;
  return frame != 0 && IsWindow(frame);
}

}  // namespace

StartupState& Startup() {
  static StartupState state;
  return state;
}

// The flag and code in the shared state keep the request readable outside the message queue.
void PostQuit(int code) {
  PostQuitMessage(code);
  Startup().quitFlag = true;
  Startup().quitCode = code;
}

// A client started through COM may have no frame window yet; it then ends its message loop
// directly with code 0. With a frame, the close message is posted, so the caller finishes its own
// work before the frame handles it.
void CloseFrameOrQuit() {
  if (Startup().frameWindow != 0) {
    PostLocalMessage(Startup().frameWindow, kMsgClose, 0, 0);
  } else {
    PostQuit(0);
  }
}

int HandleRegistrationSwitches() {
  engine::CommandLine& line = Startup().commandLine;
  switch (line.registrationSwitch()) {
    case 'I':
      Steps().registerFull();
      Steps().offerShortcuts();
      return 1;
    case 'U':
      Steps().unregisterFull();
      return 1;
    default:
      break;
  }
  std::string workspace;
  if (!DumpArgument(line, &workspace)) return 0;
  Steps().dumpWorkspace(workspace);
  return 1;
}

// Fails only when COM itself cannot be initialised. The running object table, type library and
// message filter are optional: a failure there is kept in the OleState as a null pointer or a
// false flag, which ShutDownClient checks.
int StartOle(OleState* ole) {
  if (FAILED(CoInitialize(nullptr))) return 0;
  ole->flags |= OleState::kInitialised;
  if (FAILED(GetRunningObjectTable(0, &ole->runningObjects))) ole->runningObjects = nullptr;

  const std::string& program = GetModulePath();
  const std::size_t slash = program.rfind('/');
  // A program at /opt/norvane/norvane3 has its last slash at index 12, so 13 characters are kept
  // and the path becomes /opt/norvane/libQorv32.so. Without a slash the bare file name remains.
  const std::string path =
      program.substr(0, slash == std::string::npos ? 0 : slash + 1) + kTypeLibraryFile;
  if (path.size() <= kTypeLibraryPathLimit) {
    const std::u16string widePath = Utf8ToUtf16(path);
    if (FAILED(LoadTypeLib(widePath.c_str(), &ole->typeLibrary))) ole->typeLibrary = nullptr;
  }
  if (ole->typeLibrary != nullptr) {
    SetInternetTypeLibrary(ole->typeLibrary);
    ITypeInfo* info = nullptr;
    if (SUCCEEDED(ole->typeLibrary->GetTypeInfoOfGuid(IID_NorvaneApplicationInterface, &info))) {
      Automation().setApplicationTypeInfo(info);
      // Drops the reference that GetTypeInfoOfGuid handed out; the receiver needs its own if it
      // keeps the object.
      info->Release();
    }
  } else {
    TraceLog(1, 0, "The type library %s could not be loaded", path.c_str());
  }
  ole->messageFilterRegistered = SUCCEEDED(RegisterFrameMessageFilter());
  return 1;
}

// Single use: after one program has connected, COM offers this class object to no other.
HRESULT RegisterApplicationClassObject() {
  return registerClassObject(&Startup().applicationClassObject, CLSID_NorvaneApplication,
                             Automation().applicationClassFactory(), REGCLS_SINGLEUSE);
}

void RevokeApplicationClassObject() { revokeClassObject(&Startup().applicationClassObject); }

// Multiple use: one registration serves any number of connecting programs.
HRESULT RegisterWindowClassObject() {
  return registerClassObject(&Startup().windowClassObject, CLSID_NorvaneRecordWindow,
                             Automation().windowClassFactory(), REGCLS_MULTIPLEUSE);
}

void RevokeWindowClassObject() { revokeClassObject(&Startup().windowClassObject); }

void InstallServerLinkQueries() {
  InstallMainFrameQuery(&mainFrameExists);
  InstallMacroTrustLookup(&EffectiveDatabaseLevel);
}

// Returns 1 with the frame window created, or 0 after ending the services begun here. The work
// file must be open before the sort and command handlers are set up and the frame is created.
int InitFrame() {
  StartupState& state = Startup();
  InitUiLibrary();
  // A client that a program started and then showed belongs to that
  // program: a question to the user would stop it.
  if (!state.startedByCom) Steps().offerShortcuts();
  RegisterWindowMessage("NorvaneFetch");
  RegisterWindowMessage("QorvIdle");
  InstallBasesetRefresher();
  InstallServerLinkQueries();
  LLFCB* workFile = nullptr;
  if (OpenLocalDataFile(&workFile, nullptr, kWorkFileRequest) != kStatusOk || workFile == nullptr) {
    MessageBoxRes(0, kWorkFileFailedText, kProductCaption, kMbIconHand | kMbTaskModal);
    // The work file is not yet in the state, so the user-interface library is all there is to end
    // here.
    TermUiLibrary();
    return 0;
  }
  state.workFile = workFile;
  // Sorts build their orders in the work file; the sequence menu commands
  // find their handler from the frame's first command on.
  selection::SetClientLocalDataFile(workFile);
  selection::RegisterSequenceCommandHandler();
  RegisterDedupCommandHandler();
  RegisterDownloadCommandHandler();

  state.frameWindow = Steps().createFrameWindow();
  if (state.frameWindow == 0) {
    TermFrameServices();
    return 0;
  }
  std::string macroFile;
  // A macro file named on the command line is stored in the private settings, replacing the entry
  // already there.
  if (MacroArgument(state.commandLine, &macroFile)) {
    WriteIniString("Files", "MACROS.MCD", macroFile.c_str(), GetPrivateIniPath());
  }
  writeFrameLines();
  return 1;
}

// The search code's pointer to the work file is cleared before the file is deleted, so it never
// points at a deleted one. Without a work file only the user-interface library is ended.
void TermFrameServices() {
  StartupState& state = Startup();
  if (state.workFile != nullptr) {
    selection::SetClientLocalDataFile(nullptr);
    DeleteLocalDataFile(state.workFile);
    state.workFile = nullptr;
  }
  TermUiLibrary();
}

int ShowFrameFirstTime(int showCommand) {
  StartupState& state = Startup();
  Automation().registerFrame(state.frameWindow);
  if (Automation().registerWorkspace() != 0) return kFirstShowWorkspaceInUse;
  // The client counts as not ready while the restore runs; the flag is set again before the result
  // is checked, so a refused restore leaves it set too.
  state.readyFlag = false;
  const int restored = Steps().restoreWorkspace();
  state.readyFlag = true;
  if (restored == kFirstShowRestoreRefused) return kFirstShowRestoreRefused;
  Automation().postFrameMenuUpdate();
  // The restore may already have shown the window; the start's show command then must not change
  // how it appears.
  if (!IsWindowVisible(state.frameWindow)) ShowWindow(state.frameWindow, showCommand);
  Steps().completeWorkspaceRestore();
  return kFirstShowNormal;
}

// Each early return of 0 still leads to ShutDownClient, which therefore has to cope with a start
// that stopped at any of these points.
int RunClient(const std::string& commandText, int showCommand) {
  StartupState& state = Startup();
  state.commandLine.assign(commandText);
  if (HandleRegistrationSwitches() == 1) return 0;

  Steps().registerAtStart(&state.temporaryRegistration);
  state.startedByCom = state.commandLine.hasAutomation() || state.commandLine.hasEmbedding();
  if (!state.startedByCom && Steps().checkInstalledVersion() != 0) return 0;
  if (!Steps().startOle(&state.ole)) return 0;

  if (!state.startedByCom) {
    std::string workspace;
    const bool named = WorkspaceArgument(state.commandLine, &workspace);
    Steps().setWorkspaceFileName(named ? workspace.c_str() : nullptr);
    // A running client that takes over the command ends this one here, before the splash, the
    // trace log and the script thread are started.
    if (Steps().handOverToRunningClient() == 1) return 0;
    if (!state.previousInstanceFlag) Steps().showSplash();
  } else {
    Steps().setWorkspaceFileName("");
  }

  state.traceLogPath = Steps().startTraceLogFromIni();
  // The pointer comes from the string in the shared state, which lives as long as the process; a
  // local string would leave it dangling after this function.
  SetCrashLogPath(state.traceLogPath.empty() ? nullptr : state.traceLogPath.c_str());
  writeStartLines();
  Steps().runDialogAnalysis();
  Scripting().startScriptObjectThread();

  if (state.startedByCom) {
    const HRESULT registered = RegisterApplicationClassObject();
    if (FAILED(registered)) {
      TraceLog(1, 0, "The application class object was not registered: %X",
               static_cast<unsigned>(registered));
    }
    state.readyFlag = true;
  } else {
    if (!InitFrame()) {
      Steps().abortSplash();
      return 0;
    }
    const int shown = ShowFrameFirstTime(showCommand);
    if (shown == kFirstShowRestoreRefused || shown == kFirstShowWorkspaceInUse) {
      // The close is posted, not carried out here, so the message loop below handles it and the
      // client ends the usual way.
      PostLocalMessage(state.frameWindow, kMsgClose, 0, 0);
    }
    Steps().hideSplash();
  }

  std::string workspace;
  // Applies to both ways of starting: the window class object is offered unless the command line
  // names a workspace. A failure is logged and the client runs on.
  if (!WorkspaceArgument(state.commandLine, &workspace)) {
    const HRESULT registered = RegisterWindowClassObject();
    if (FAILED(registered)) {
      TraceLog(1, 0, "The window class object was not registered: %X",
               static_cast<unsigned>(registered));
    }
  }

  const int code = Steps().runMessageLoop();
  if (state.temporaryRegistration) Steps().unregisterAtExit();
  return code;
}

// The order matters: registrations, held objects and the script thread go first, then the type
// library and running object table, and COM after everything that uses it. The trace log stops
// last because the numbered steps are written to it; the last number shows how far a stuck
// shutdown came.
void ShutDownClient(OleState* ole) {
  // The databases let go of the local engine as the frame went; their link
  // says goodbye and closes before the program ends.
  (void)LSERVER::finishClosing(kLocalLinkCloseWaitMs);
  traceStep(4806);
  Automation().unregisterWorkspace();
  traceStep(4807);
  Automation().releaseHeld();
  traceStep(4808);
  RevokeApplicationClassObject();
  traceStep(4809);
  RevokeWindowClassObject();
  traceStep(4810);
  Scripting().stopScriptObjectThread();
  if (ole->typeLibrary != nullptr) {
    traceStep(4813);
    // The internet objects lose their pointer before the reference behind it is released.
    SetInternetTypeLibrary(nullptr);
    ole->typeLibrary->Release();
    ole->typeLibrary = nullptr;
  }
  // Skipped when the start ended before COM was initialised, as after a registration switch.
  if ((ole->flags & OleState::kInitialised) != 0) {
    // No OLE clipboard here: what the client put on the clipboard is the
    // user-interface layer's and outlives the client by itself.
    traceStep(4815);
    if (ole->runningObjects != nullptr) {
      traceStep(4817);
      ole->runningObjects->Release();
      ole->runningObjects = nullptr;
    }
    if (ole->messageFilterRegistered) RevokeFrameMessageFilter();
    ole->messageFilterRegistered = false;
    traceStep(4818);
    Steps().endOle(ole);
    // Cleared so that a second call would not end COM again.
    ole->flags &= ~OleState::kInitialised;
  }
  SaveRecentSortColumn();
  traceStep(4832);
  TraceLog(1, 0, "Norvane has shut down.");
  StopTraceLog();
}

// The crash handler is installed before RunClient so that it covers the whole start. The returned
// code is the message loop's, or 0 when the start ended early.
int WinMain(const std::string& commandText, int showCommand) {
  SetThreadNameForDebugger("Main");
  SetCrashAnchor();
  InstallCrashHandler();
  int code = 0;
  try {
    code = RunClient(commandText, showCommand);
  } catch (const std::exception& error) {
    TraceLog(1, 0, "Exception leaving the client: %s", error.what());
    FatalErrorHalt();
  } catch (...) {
    TraceLog(1, 0, "Exception leaving the client");
    FatalErrorHalt();
  }
  ShutDownClient(&Startup().ole);
  return code;
}

}  // namespace norvane
