/*
 * Joins the Application object to the running client in both directions. RunningFrame answers what
 * SApplication asks of the frame, out of the startup state, the frame and the workspace steps;
 * AutomationServices offers the rest of the client what SApplication, SDatabase and the scripting
 * factories do. Its constructor makes these connections, so it has to run before scripts or COM
 * ask for an object. Its other methods give a name to called() and then pass the call on.
 */
#include "Client/Program/Source/automation/AutomationServices.h"

#include "Client/Program/Source/automation/ApplicationClassObject.h"
#include "Client/Program/Source/automation/ClassTypeInfo.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SLongRunning.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/StartupSteps.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/Yarv.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/internet/EmailSender.h"
#include "Client/Program/Source/scripting/MApplication.h"
#include "Client/Program/Source/scripting/MImage.h"
#include "Client/Program/Source/scripting/MScripting.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"
#include "Client/Program/Source/scripting/WrapperSetup.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::automation {

WindowHandle RunningFrame::frameWindow() { return Startup().frameWindow; }

bool RunningFrame::frameVisible() { return TheFrame().frameVisible; }

void RunningFrame::hideFrame() {
  // A client that is still starting may have no window yet; then there is nothing to hide.
  if (Startup().frameWindow != 0) ShowWindow(Startup().frameWindow, kSwHide);
}

void RunningFrame::postQuit() { PostQuit(0); }

std::string RunningFrame::workspaceName() { return TheWorkspacePaths().fileName(); }

IRunningObjectTable* RunningFrame::runningObjects() { return Startup().ole.runningObjects; }

WindowHandle RunningFrame::activeChild() {
  const WindowHandle client = TheFrame().mdiClient;
  // The active record window comes from the MDI client. Without an MDI client, or with no window
  // open in it, the answer is 0.
  return client != 0 ? static_cast<WindowHandle>(SendMessage(client, kMsgMdiGetActive, 0, 0)) : 0;
}

IDispatch* RunningFrame::windowObject(WindowHandle window) {
  // Asks through Automation(), so the lookup is the same one the rest of the client uses. A window
  // without an automation object gives null.
  SWindow* object = Automation().windowFromHandle(window);
  return object != nullptr ? object->dispatch() : nullptr;
}

void RunningFrame::setWorkspaceName(const std::string& name) {
  Steps().setWorkspaceFileName(name.c_str());
}

int RunningFrame::restoreWorkspace() {
  // Just the refused restore is told apart, as the workspace wanting a password. Every other
  // answer of the step becomes 0.
  return Steps().restoreWorkspace() == kFirstShowRestoreRefused ? kWorkspaceWantsPassword : 0;
}

// The status window and the toolbar both show the macro state, so both are brought up to date.
void RunningFrame::refreshMacroState() {
  Automation().statusListener()->refresh();
  FrameToolbar().postUpdate(0);
}

// Hands SApplication the address of a member, so this object has to live as long as the
// Application object may ask for its frame. The factory makers are stored as functions: no factory
// is made until its slot is used.
AutomationServices::AutomationServices() {
  SApplication::instance().setFrame(&frame_);
  SetFactoryMaker(FactorySlot::kLongRunning, &MakeLongRunningClassFactory);
  SetFactoryMaker(FactorySlot::kMDatabases, &scripting::MakeDatabasesFactory);
  SetFactoryMaker(FactorySlot::kMApplication, &scripting::MakeApplicationFactory);
  SetFactoryMaker(FactorySlot::kMWindows, &scripting::MakeWindowsFactory);
  SetFactoryMaker(FactorySlot::kMWindow, &scripting::MakeWindowFactory);
  SetFactoryMaker(FactorySlot::kMScripting, &scripting::MakeScriptingFactory);
  scripting::InstallFaceMakers();
  scripting::SetEmailSenderMaker(&ScriptingEmailSender);
  // Every live Window face holds the client up.
  scripting::SetWindowFaceCount([](bool made) {
    // Each face has to be reported once when made and once when it goes. A missed second report
    // would hold the client up for good, a doubled one would let it end too early.
    if (made) {
      SApplication::instance().addScriptWindowFace();
    } else {
      SApplication::instance().releaseScriptWindowFace();
    }
  });
}

IUnknown* AutomationServices::applicationClassFactory() {
  called("applicationClassFactory");
  IClassFactory* factory = &ApplicationClassObject::instance();
  // The caller gets a reference of its own to release. The class object is static, so that release
  // frees nothing.
  factory->AddRef();
  return factory;
}

IUnknown* AutomationServices::windowClassFactory() {
  called("windowClassFactory");
  // Null is a valid answer while there is no factory; otherwise the caller owns the added
  // reference.
  if (windowClassFactory_ != nullptr) windowClassFactory_->AddRef();
  return windowClassFactory_;
}

void AutomationServices::registerDropTarget(WindowHandle frame) {
  called("SApplication::registerDropTarget");
  (void)RegisterDragDrop(frame, &SApplication::instance().dropTarget());
}

void AutomationServices::revokeDropTarget(WindowHandle frame) {
  // Has to run while the frame's window still exists, as the registration is found by its handle.
  called("SApplication::revokeDropTarget");
  (void)RevokeDragDrop(frame);
}

HRESULT AutomationServices::registerActiveObject() {
  called("SApplication::registerActiveObject");
  return SApplication::instance().registerActiveObject();
}

void AutomationServices::revokeActiveObject() {
  called("SApplication::revokeActiveObject");
  SApplication::instance().revokeActiveObject();
}

void AutomationServices::registerFrame(WindowHandle frame) {
  called("SApplication::registerFrame");
  SApplication::instance().registerFrame(frame);
}

int AutomationServices::registerWorkspace() {
  called("SApplication::registerWorkspace");
  return SApplication::instance().registerWorkspace();
}

void AutomationServices::unregisterWorkspace() {
  called("SApplication::unregisterWorkspace");
  SApplication::instance().unregisterWorkspace();
}

void AutomationServices::renewWorkspaceRegistration() {
  called("SApplication::renewWorkspaceRegistration");
  SApplication::instance().renewWorkspaceRegistration();
}

void AutomationServices::releaseHeld() {
  called("SApplication::releaseHeld");
  SApplication::instance().releaseHeld();
}

// Takes the Application object's type information and, from it, the type library that holds it.
// Automation objects and script wrappers are then given the same library.
void AutomationServices::setApplicationTypeInfo(ITypeInfo* info) {
  called("SApplication::setTypeInfo");
  SApplication::instance().setTypeInfo(info);
  ITypeLib* library = nullptr;
  UINT index = 0;
  // Null information is still passed on above, but then there is no library to look for, and the
  // two library settings keep what they had.
  if (info != nullptr && SUCCEEDED(info->GetContainingTypeLib(&library, &index))) {
    SetAutomationTypeLibrary(library);
    scripting::SetWrapperTypeLibrary(library);
    // Gives back the reference that GetContainingTypeLib added for this method.
    library->Release();
  }
}

void AutomationServices::perhapsShutDown() {
  called("PerhapsShutDown");
  SApplication::instance().perhapsShutDown();
}

bool AutomationServices::shuttingDown() {
  called("SApplication::shuttingDown");
  return SApplication::instance().shuttingDown();
}

SWindow* AutomationServices::windowFromHandle(WindowHandle window) {
  called("SWindowFromHwnd");
  if (window == 0) return nullptr;
  // Goes from the handle to the record window's own data and from there to its automation object.
  // A handle without such data gives null, so callers may ask about any window but have to check
  // the answer.
  PerWindow* data = Neighbour<RecordWindowServices>().getPerWindow(window);
  return data != nullptr ? data->getAutomationWindow() : nullptr;
}

::norvane::SDatabase* AutomationServices::findOrCreateDatabase(FormatFile* file, LFCB* database) {
  called("SDatabase::findOrCreate");
  // The arguments change places: this service takes the file first, SDatabase the database.
  return SDatabase::findOrCreate(database, file);
}

}  // namespace norvane::automation
