#pragma once
// What the frame owns of the Application object's services until the
// object model takes them over: the frame's command list, the running
// command and its cancel, the shut-down decision and the menu-update post.
// FrameAutomation answers them in the object model's interface; the
// program installs it (InstallNeighbour) and the object model derives from
// it later.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/services/commands/CommandList.h"

namespace norvane {

// The private message that rebuilds the frame's menus and toolbar.
inline constexpr std::uint32_t kFrameMenuUpdate = 1034;
// The private message that ends the client (FrameWindow.h).
inline constexpr std::uint32_t kFrameShutDown = 1349;

// The frame's command list (the Application object's).
CommandList& FrameCommandList();

// The command of the active record window's list, else the frame's, while
// it is unfinished; null when none.
Command* FrameRunningCommand();
// Discards queued keyboard and mouse input and cancels the running
// command: 1 when there was one.
int FrameCancelRunningCommand();
// No program holds the application yet: marks it as shutting down and
// posts the shut-down message to the frame.
void FramePerhapsShutDown();
// Posts the menu update once until the frame clears it.
void FramePostFrameMenuUpdate();
void FrameClearFrameMenuUpdate();

class FrameAutomation : public AutomationServices {
 public:
  Command* runningCommand() override {
    called("RunningCommand");
    return FrameRunningCommand();
  }
  int cancelRunningCommand() override {
    called("CancelRunningCommand");
    return FrameCancelRunningCommand();
  }
  bool peekMessageFiltered(Msg* message, WindowHandle window, std::uint32_t first,
                           std::uint32_t last, bool remove) override;
  void perhapsShutDown() override {
    called("PerhapsShutDown");
    FramePerhapsShutDown();
  }
  bool shuttingDown() override;
  // The record windows that show the database, in ring order.
  DatabaseWindows* findWindowsShowingDatabase(const char* name) override;
  [[nodiscard]] HRESULT internalOpenFile(WindowHandle window, std::uint32_t options,
                                         const char* fileName, const char* profileName,
                                         const char* profilePassword, const char* encryptionKey,
                                         const char* databasePassword,
                                         const void* creationDigest) override;
  void postFrameMenuUpdate() override {
    called("PostFrameMenuUpdate");
    FramePostFrameMenuUpdate();
  }
  void clearFrameMenuUpdate() override {
    called("ClearFrameMenuUpdate");
    FrameClearFrameMenuUpdate();
  }
  // The active record window's queries (ActiveWindowQueries.h).
  Format* activeWindowFormat() override;
  std::int32_t activeRecordCount() override;
  void activeTagCounts(std::int32_t* black, std::int32_t* red) override;
  int activeWindowLinkSecurity() override;
  int activeMaintenanceState() override;
  int activeDatabaseStatus(bool* flag) override;
  std::u16string activeDatabaseHint() override;
  std::u16string activeHelpLocation() override;
  StatusListener* statusListener() override;
  void setStatusListener(StatusListener* listener) override;

 private:
  StatusListener* listener_ = nullptr;
};

}  // namespace norvane
