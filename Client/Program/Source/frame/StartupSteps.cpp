/*
 * Carries out the client's start-up and shut-down steps by forwarding each one to the part of the
 * frame or the system call that does the work. Every method first reports a name through called(),
 * then makes its call. The object keeps no state of its own here: registration data comes from
 * ProcessRegistration(), workspace settings from TheWorkspacePaths(), and the command line from
 * Startup(). Those must therefore be filled in before the steps that read them.
 */
#include "Client/Program/Source/frame/StartupSteps.h"

#include "Client/Program/Source/frame/CommandLineArguments.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/HandOver.h"
#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/frame/Splash.h"
#include "Client/Program/Source/frame/TraceLogStart.h"
#include "Client/Program/Source/frame/VersionCheck.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/WorkspaceSaveRestore.h"
#include "Client/Program/Source/frame/Yarv.h"
#include "Client/Program/Source/frame/registration/Registration.h"
#include "Client/Program/Source/frame/registration/ShortcutOffer.h"
#include "Client/Program/Source/frame/workspace/WorkspaceDump.h"
#include "Client/Program/Source/services/diagnostics/CrashHandler.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/com/Com.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

// The free function differs from the method only in its capital letter, so this is a forward and
// not a recursion; the same holds for many methods below.
void StartupSteps::registerAtStart(bool* temporary) {
  called("RegisterAtStart");
  RegisterAtStart(ProcessRegistration(), temporary);
}

void StartupSteps::unregisterAtExit() {
  called("UnregisterAtExit");
  UnregisterAtExit(ProcessRegistration());
}

// The result is dropped, so a caller cannot learn from this step whether registration succeeded.
void StartupSteps::registerFull() {
  called("Register");
  (void)Register(ProcessRegistration(), true);
}

void StartupSteps::unregisterFull() {
  called("Unregister");
  Unregister(ProcessRegistration(), false);
}

void StartupSteps::offerShortcuts() {
  called("OfferShortcuts");
  const RegistrationContext& context = ProcessRegistration();
  OfferShortcuts(context.program, context.onOpticalMedia);
}

void StartupSteps::dumpWorkspace(const std::string& path) {
  called("DumpWorkspace");
  (void)workspace::DumpWorkspace(path.c_str());
}

int StartupSteps::checkInstalledVersion() {
  called("CheckInstalledVersion");
  return CheckInstalledVersion(GetModulePath());
}

int StartupSteps::startOle(OleState* ole) {
  called("StartOle");
  return StartOle(ole);
}

// COM wants one CoUninitialize for each successful initialisation, on the same thread. The state
// passed in is not consulted, so the caller must decide whether the call is due.
void StartupSteps::endOle(OleState* ole) {
  called("EndOle");
  (void)ole;
  CoUninitialize();
}

int StartupSteps::restoreWorkspace() {
  called("RestoreWorkspace");
  // Only a refused restore gets through: 35 stays 35, while any other result, 36 included, becomes
  // 0. A non-zero value would make the caller close the new frame.
  return RestoreWorkspace() == kFirstShowRestoreRefused ? kFirstShowRestoreRefused
                                                        : kFirstShowNormal;
}

void StartupSteps::completeWorkspaceRestore() {
  called("CompleteWorkspaceRestore");
  // Reads the process-wide command line, which must have been parsed by this point.
  OpenCommandLineDatabases(Startup().commandLine);
}

void StartupSteps::setWorkspaceFileName(const char* name) {
  called("WorkspacePaths::setFileName");
  // The pointer is passed on untouched because null and an empty name mean different things, and a
  // std::string could not carry the null.
  TheWorkspacePaths().setFileName(name);
}

std::string StartupSteps::workspaceFileName() {
  called("WorkspacePaths::fileName");
  return TheWorkspacePaths().fileName();
}

std::u16string StartupSteps::startupMacroName() {
  called("WorkspacePaths::startupMacro");
  // The workspace settings hold the macro name as UTF-8, while callers of this step expect UTF-16.
  return Utf8ToUtf16(TheWorkspacePaths().startupMacro());
}

int StartupSteps::handOverToRunningClient() {
  called("HandOverToRunningClient");
  // Uses the workspace name as it stands now, so setWorkspaceFileName() has to come first if the
  // name is to count.
  return HandOverToRunningClient(Startup().commandLine, TheWorkspacePaths().fileName());
}

HRESULT StartupSteps::connectToRunningClient(const std::string& name) {
  called("ConnectToRunningClient");
  // The connection ends with this call. Callers learn from the HRESULT whether a client could be
  // reached, but get no object to work with.
  ClientConnection connection;
  return ConnectToRunningClient(&connection, name);
}

void StartupSteps::showSplash() {
  called("ShowSplash");
  ShowSplash();
}

void StartupSteps::hideSplash() {
  called("HideSplash");
  HideSplash();
}

void StartupSteps::abortSplash() {
  called("AbortSplash");
  AbortSplash();
}

std::string StartupSteps::startTraceLogFromIni() {
  called("StartTraceLogFromIni");
  return StartTraceLogFromIni();
}

void StartupSteps::runDialogAnalysis() {
  called("RunDialogAnalysis");
  RunDialogAnalysisWhenAsked();
}

WindowHandle StartupSteps::createFrameWindow() {
  called("CreateFrameWindow");
  return CreateFrameWindow();
}

int StartupSteps::runMessageLoop() {
  called("RunMessageLoop");
  return RunMainLoop();
}

HRESULT StartupSteps::registerClassObject(const CLSID& clsid, IUnknown* object, DWORD flags,
                                          DWORD* cookie) {
  called("CoRegisterClassObject");
  // CLSCTX_LOCAL_SERVER offers the object to other processes. The cookie received here is what
  // revokeClassObject() needs later.
  return CoRegisterClassObject(clsid, object, CLSCTX_LOCAL_SERVER, flags, cookie);
}

HRESULT StartupSteps::revokeClassObject(DWORD cookie) {
  called("CoRevokeClassObject");
  return CoRevokeClassObject(cookie);
}

bool StartupSteps::shiftHeld() {
  called("ShiftHeld");
  // The top bit says the key is down at this moment. The lowest bit can mean an earlier press, so
  // it is masked out: 0x8001 counts as held, 0x0001 does not.
  return (GetAsyncKeyState(kVkShift) & 0x8000) != 0;
}

}  // namespace norvane
