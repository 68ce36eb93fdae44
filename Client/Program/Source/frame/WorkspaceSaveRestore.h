#pragma once
// The whole client saved into its workspace file and rebuilt from it: the
// workspace settings, the frame's placement, the keyboard shortcuts and
// button sets, the picture viewer, the history window, then every record
// window in z-order, each with its printer settings and font set of its
// own, database, format file, format, selection levels, pane measurements
// and the rings it shares with other windows.
//
// The restore runs in two passes. The first makes the windows, bottom of
// the stack first, each through an open command of its own; their opens
// complete later. The second, at once, gives the windows their child ids
// (consecutive from 2001), their levels and the activation. The reader
// stays open until the last window's open has ended, since the opens read
// the windows' databases' items when they complete.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/frame/OpenCommand.h"
#include "Client/Program/Source/frame/workspace/WindowItems.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

namespace workspace {
class Freezer;
class Thawer;
}  // namespace workspace

// Saves the client into the workspace settings' file; nothing while a
// workspace is restored, after a refused workspace password, or for an
// untitled workspace.
void SaveWorkspace();
// At exit: the save, unless Shift is held.
void SaveOnExit();
// Writes one record window (z: its place in the stack, 0 the top).
void FreezeWindow(WindowHandle window, workspace::Freezer* freezer, int z);
// Restores the client from the workspace settings' file: the reader's
// status (35 when its password was refused; a missing file is no error
// and restores nothing, 0).
int RestoreWorkspace();

// The open of one restored window: the saved placement, caption, format
// file, format and database key go into the open; when it succeeds the
// window takes back its tags, kept lists, position and levels.
class ThawWindowCommand final : public OpenCommand {
 public:
  ThawWindowCommand(const workspace::WindowItem& item, workspace::Thawer* thawer);
  ~ThawWindowCommand() override;

  [[nodiscard]] HRESULT prerun() override;
  void onSuccess() override;

  const workspace::WindowItem& item() const { return item_; }
  ThawWindowCommand* nextThaw = nullptr;
  // The restore's number of the window, kept for its item.
  std::uint32_t serial = 0;
  // The id of the window's item.
  std::int32_t itemId = 0;

 private:
  workspace::WindowItem item_;
  workspace::Thawer* thawer_;
};

}  // namespace norvane
