#pragma once
// The parts of the frame that later work builds (the status window, the
// menu help line, the toolbar and its tooltips, the menus' rebuilding, the
// Open dialog, Options, About, the Help Point dialog, the customisation
// dialogs, the recent list, the workspace's save on exit) as one
// replaceable interface. The defaults make stand-in windows of the right
// class and height and otherwise do nothing; tests install a recording
// fake (Recording<FrameParts>).

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/NeighbourService.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/Menus.h"

namespace norvane {

class IRServer;
struct ServerCallbackNode;

inline constexpr const char* kStatusWindowClass = "NorvaneStatusWindow";

class FrameParts : public NeighbourService {
 public:
  // The status window and the menu help line (status/, menus/), children
  // of the frame that LayoutFrame places.
  virtual WindowHandle createStatusWindow(WindowHandle frame, int height);
  virtual WindowHandle createMenuHelpLine(WindowHandle frame, int height);
  // The toolbar's height, 0 while the "Toolbar" setting hides it.
  virtual int toolbarHeight();
  // Shows or hides the frame's toolbar over the frame's client area; the
  // tooltips are made with its first showing.
  virtual void toolbarShown(bool shown);
  virtual void toolbarPostUpdate(int what);
  // The toolbar button of a command, 0 when the toolbar has none or the
  // command is hidden.
  virtual WindowHandle toolbarButton(std::uint32_t command);
  // The toolbar's more buttons (one a row of buttons), which a running
  // command leaves usable.
  virtual std::vector<WindowHandle> toolbarMoreButtons();
  virtual void destroyToolbarTooltips();
  // The frame's owner-drawn menu entries (the Special menu's):
  // kMsgMeasureItem and kMsgDrawItem of type menu. False for any other.
  virtual bool menuEntryMessage(std::uint32_t message, LParam lParam, WindowHandle activeChild);
  virtual void cancelFieldHint() { called("CancelFieldHint"); }
  // The toolbar and Special menu of the active window; UpdateFrameMenus
  // calls it once the window's bar is up: makes the window's toolbar and
  // macro-menu sets current (those of "no database" without a window) and
  // puts the Special menu into the bar before its window menu (before the
  // last menu without one).
  virtual void rebuildMenus(WindowHandle frame, WindowHandle activeChild, MenuHandle windowMenu);
  // kind 0 open, 1 the recently used page, 2 a new database.
  virtual void openDialog(WindowHandle frame, int kind);
  // The Options sheet and the About box over the frame.
  virtual void showOptions(WindowHandle frame);
  virtual void showAbout(WindowHandle frame);
  virtual void showHelpPointDialog(WindowHandle frame);
  virtual void showHelpPointsPage(int number);
  // The keyboard shortcut editor on the current keyboard map.
  virtual void editKeyboardShortcuts();
  // The Customise Toolbar and Special Menu dialogs for the frame's own
  // sets (no database open).
  virtual void customiseToolbar();
  virtual void customiseSpecialMenu();
  // The keyboard map's macro item, played for the current window.
  virtual void playKeyboardMacro(int item, WindowHandle window) {
    (void)item, (void)window;
    called("PlayKeyboardMacro");
  }
  // The recent database number n among those not open in a window; empty
  // when there is none (RecentFiles().nthUnopened).
  virtual std::string recentUnopened(int n);
  // The workspace's save when the client ends.
  virtual void saveOnExit();
  // The server of a hand-over, unlinked from its status link and released.
  virtual void releaseServer(IRServer* server, ServerCallbackNode* link, const char* traceName);
};

inline FrameParts& TheFrameParts() { return Neighbour<FrameParts>(); }

}  // namespace norvane
