#pragma once
// The help of the frame's menus: the menu help line ("QorvMenuHelp"), a
// band over the status window while a menu is open that says what the
// highlighted entry does and, for an unavailable command, why, in dark
// red; and the menu help window ("NorvaneMenuHelpWindow") that opens beside
// the open menus after about a second with the long explanation of that
// reason.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/core/WindowMessages.h"
#include "Platform/ui/Menus.h"

namespace norvane {

inline constexpr const char* kMenuHelpLineClass = "QorvMenuHelp";
inline constexpr const char* kMenuHelpPopupClass = "NorvaneMenuHelpWindow";

// The help line's messages: kMenuHelpShow the entry of command key wParam
// for window lParam; kMenuHelpEnd the menu closed (wParam non-zero: a line
// kept for a text stays); kMenuHelpState a state that wins over the
// command's (0 none); kMenuHelpText with wParam 0 the text lParam (a
// const char16_t*, copied) to show instead of an entry, with wParam 1 the
// line stays up for that text (lParam 1) or goes (lParam 0).
inline constexpr std::uint32_t kMenuHelpShow = 1044;
inline constexpr std::uint32_t kMenuHelpEnd = 1045;
inline constexpr std::uint32_t kMenuHelpState = 1046;
inline constexpr std::uint32_t kMenuHelpText = 1230;

// The colour of a reason on the help line.
inline constexpr std::uint32_t kMenuReasonColour = 0x000080;  // RGB(128, 0, 0)

// The UI string of a command key's help text for a command state (a
// checked or radio-checked command may have a text of its own); 0 when
// the key has none. A key that stands in more than one row takes the
// first.
std::uint32_t MenuHelpStringId(int key, std::uint32_t state);
// The reason a state gives for a command key: the low byte of an
// unavailable command's state, refined for some commands; 0 for none.
std::uint32_t MenuHelpReason(int key, std::uint32_t state);

// What the help line shows for a key and state: the help text (a recent
// database's formatted with its path) and the reason's short text; a
// reason that starts with a tab brings the text before its next tab, in
// place of the help text.
struct MenuHelpLineText {
  std::u16string help;
  std::u16string reason;
};
MenuHelpLineText ComposeMenuHelpLine(int key, std::uint32_t state);

// The help line, a hidden child of the frame, and the help window beside
// it (created once, hidden).
WindowHandle CreateMenuHelpLine(WindowHandle frame, int height);
// The reason the line shows now, 0 for none.
std::uint32_t MenuHelpLineReason(WindowHandle line);
// The help context of the line's key (0xFFFF when the key has no help).
std::uint32_t CommandHelpContext(WindowHandle line);

// The frame's kMsgMenuSelect: the entry's key to the help line (the menu's
// close ends the line); and the same for a record window's system-menu
// entry, whose keys are 4096 above the frame's.
void ShowMenuItemHelp(WParam wParam, LParam lParam);
void ShowSystemMenuItemHelp(WParam wParam, LParam lParam);

// Where the help window goes beside an entry of the open menus: its top
// at the entry's, right of all of them, or left of them when it would leave
// the work area there; moved up to end at the work area's bottom.
Rect PlaceMenuHelpWindow(const Rect& item, const std::vector<Rect>& openMenus, Size size,
                         const Rect& workArea);

class MenuHelpWindow {
 public:
  void create();
  void destroy();
  // The highlighted entry (flags of kMsgMenuSelect; null menu when it
  // closed): shown after ten ticks of 100 ms beside an entry whose command
  // has a reason, at once when it is already up; hidden otherwise.
  void onMenuSelect(MenuHandle menu, std::uint32_t item, std::uint32_t flags);
  // One tick: the countdown runs and the window shows when it ends.
  void tick();
  WindowHandle window() const { return window_; }
  int countdown() const { return countdown_; }
  std::uint32_t shownReason() const { return shownReason_; }

 private:
  WindowHandle window_ = 0;
  int countdown_ = -1;  // -1 hidden, 10 to 1 counting, 0 shown
  std::uint32_t shownReason_ = 0;
};
MenuHelpWindow& TheMenuHelpWindow();

}  // namespace norvane
