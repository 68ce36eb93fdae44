/*
 * Finds and cancels the frame's running command, marks the shut-down, and posts menu updates to
 * the frame. FrameAutomation offers these to the object model and passes its other calls on to the
 * active window's queries. Two flags carry state between calls: one says that the client is
 * ending, the other that a menu update is already queued. Both kinds of work are posted, so they
 * happen later in the message loop and not inside the caller.
 */
#include "Client/Program/Source/frame/FrameApplication.h"

#include <utility>
#include <vector>

#include "Client/Program/Source/frame/ActiveWindowQueries.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Nothing in this file sets it back to false, so shuttingDown keeps answering true from the first
// FramePerhapsShutDown on.
bool g_shuttingDown = false;
// True from a successful post until FrameClearFrameMenuUpdate; requests in between need no message
// of their own, as the queued one covers them.
bool g_menuUpdatePending = false;

// Record windows of one database, numbered from 1.
class ShowingWindows final : public DatabaseWindows {
 public:
  explicit ShowingWindows(std::vector<WindowHandle> windows) : windows_(std::move(windows)) {}
  // Counts the windows listed at the start, including those closed since; for such an item name
  // gives an empty text and activate gives E_INVALIDARG.
  int count() override { return static_cast<int>(windows_.size()); }
  std::u16string name(int item) override {
    const WindowHandle window = at(item);
    return window != 0 ? GetWindowText(window) : std::u16string();
  }
  HRESULT activate(int item) override {
    const WindowHandle window = at(item);
    if (window == 0) return E_INVALIDARG;
    const WindowHandle client = TheFrame().mdiClient;
    // The MDI client is asked first, so choosing the window that is already active sends no
    // activation and still succeeds.
    if (static_cast<WindowHandle>(SendMessage(client, kMsgMdiGetActive, 0, 0)) != window) {
      SendMessage(client, kMsgMdiActivate, window, 0);
    }
    return S_OK;
  }

 private:
  // A window that has gone since the list was made gives 0.
  WindowHandle at(int item) const {
    // Item 1 is windows_[0]: with three windows, items 1 to 3 are valid, and 0 and 4 give 0. The
    // check must come before the subtraction is used as an index.
    if (item < 1 || item > static_cast<int>(windows_.size())) return 0;
    const WindowHandle window = windows_[static_cast<std::size_t>(item - 1)];
    return IsWindow(window) ? window : 0;
  }
  std::vector<WindowHandle> windows_;
};

}  // namespace

// No match gives null rather than an empty list. The list comes from new and no pointer to it is
// kept here, so it passes to the caller.
DatabaseWindows* FrameAutomation::findWindowsShowingDatabase(const char* name) {
  called("FindWindowsShowingDatabase");
  std::vector<WindowHandle> showing = RecordWindowsShowingDatabase(name);
  return showing.empty() ? nullptr : new ShowingWindows(std::move(showing));
}

// The list is built on first use and shared by all callers, so it does not depend on the order in
// which static objects are set up.
CommandList& FrameCommandList() {
  static CommandList list;
  return list;
}

Command* FrameRunningCommand() {
  const WindowHandle child = TheFrame().activeChild;
  PerWindow* window = child != 0 ? GetPerWindow(child) : nullptr;
  if (window != nullptr && window->getCommandList() != nullptr) {
    // A window whose list has nothing running does not end the search; the frame's own list is
    // asked next.
    if (Command* command = window->getCommandList()->current()) return command;
  }
  return FrameCommandList().current();
}

// With no running command the queued input is left alone. Otherwise it is removed without being
// dispatched, and before the cancel, so that keys and clicks made while the command ran do not act
// on the windows afterwards.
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
  // Set before the post, so the answer of shuttingDown is already true when the message is
  // handled. Without a frame window, setting the flag is all that happens.
  g_shuttingDown = true;
  if (Startup().frameWindow != 0) PostLocalMessage(Startup().frameWindow, kFrameShutDown, 0, 0);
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
  // Pending only once the message is on its way: a refused post leaves
  // the next change to post again.
  g_menuUpdatePending = PostMessage(Startup().frameWindow, kFrameMenuUpdate, 0, 0) == kPlatformOk;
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

// A listener set here takes precedence; without one the base class answers.
StatusListener* FrameAutomation::statusListener() {
  called("statusListener");
  return listener_ != nullptr ? listener_ : AutomationServices::statusListener();
}

// The pointer is only stored, never deleted here, so the listener must outlive its use. Passing
// null returns to the base class's listener.
void FrameAutomation::setStatusListener(StatusListener* listener) {
  called("setStatusListener");
  listener_ = listener;
}

}  // namespace norvane
