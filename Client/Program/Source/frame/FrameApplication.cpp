#include "Client/Program/Source/frame/FrameApplication.h"

#include "Client/Program/Source/frame/ActiveWindowQueries.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace {

bool g_shuttingDown = false;
bool g_menuUpdatePending = false;

}  // namespace

CommandList& FrameCommandList() {
  static CommandList list;
  return list;
}

Command* FrameRunningCommand() {
  const WindowHandle child = TheFrame().activeChild;
  PerWindow* window = child != 0 ? GetPerWindow(child) : nullptr;
  if (window != nullptr && window->getCommandList() != nullptr) {
    if (Command* command = window->getCommandList()->current()) return command;
  }
  return FrameCommandList().current();
}

int FrameCancelRunningCommand() {
  Command* command = FrameRunningCommand();
  if (command == nullptr) return 0;
  Msg discarded;
  while (PeekMessage(&discarded, 0, kMsgKeyFirst, kMsgKeyLast, kPeekRemove)) {
  }
  while (PeekMessage(&discarded, 0, kMsgMouseFirst, kMsgMouseLast, kPeekRemove)) {
  }
  command->cancel();
  return 1;
}

void FramePerhapsShutDown() {
  g_shuttingDown = true;
  if (Startup().frameWindow != 0) PostMessage(Startup().frameWindow, kFrameShutDown, 0, 0);
}

bool FrameAutomation::peekMessageFiltered(Msg* message, WindowHandle window, std::uint32_t first,
                                          std::uint32_t last, bool remove) {
  called("PeekMessageFiltered");
  return PeekMessageFiltered(message, window, first, last, remove);
}

bool FrameAutomation::shuttingDown() {
  called("SApplication::shuttingDown");
  return g_shuttingDown;
}

HRESULT FrameAutomation::internalOpenFile(WindowHandle window, std::uint32_t options,
                                          const char* fileName, const char* profileName,
                                          const char* profilePassword, const char* encryptionKey,
                                          const char* databasePassword,
                                          const void* creationDigest) {
  called("InternalOpenFile");
  return FrameInternalOpenFile(window, options, fileName, profileName, profilePassword,
                               encryptionKey, databasePassword, creationDigest);
}

void FramePostFrameMenuUpdate() {
  if (g_menuUpdatePending || Startup().frameWindow == 0) return;
  g_menuUpdatePending = true;
  PostMessage(Startup().frameWindow, kFrameMenuUpdate, 0, 0);
}

void FrameClearFrameMenuUpdate() { g_menuUpdatePending = false; }

Format* FrameAutomation::activeWindowFormat() {
  called("ActiveWindowFormat");
  PerWindow* window = ActiveRecordWindow();
  return window != nullptr ? window->getFormat() : nullptr;
}

std::int32_t FrameAutomation::activeRecordCount() {
  called("ActiveRecordCount");
  return ActiveRecordCount();
}

void FrameAutomation::activeTagCounts(std::int32_t* black, std::int32_t* red) {
  called("ActiveTagCounts");
  ActiveTagCounts(black, red);
}

int FrameAutomation::activeWindowLinkSecurity() {
  called("ActiveWindowLinkSecurity");
  return ActiveWindowLinkSecurity();
}

int FrameAutomation::activeMaintenanceState() {
  called("ActiveMaintenanceState");
  return ActiveMaintenanceState();
}

int FrameAutomation::activeDatabaseStatus(bool* flag) {
  called("ActiveDatabaseStatus");
  return ActiveDatabaseStatus(flag);
}

std::u16string FrameAutomation::activeDatabaseHint() {
  called("ActiveDatabaseHint");
  return ActiveDatabaseHint();
}

std::u16string FrameAutomation::activeHelpLocation() {
  called("ActiveHelpLocation");
  return ActiveHelpLocation();
}

StatusListener* FrameAutomation::statusListener() {
  called("statusListener");
  return listener_ != nullptr ? listener_ : AutomationServices::statusListener();
}

void FrameAutomation::setStatusListener(StatusListener* listener) {
  called("setStatusListener");
  listener_ = listener;
}

}  // namespace norvane
