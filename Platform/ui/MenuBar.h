#pragma once
// Menu bars of top-level windows. The first SetMenu puts the window's
// widget into a Qt main window as its central widget: the client area is
// then what lies below the bar, and moves, sizes and showing go to the main
// window. Each bar entry's popup is built afresh from the menu as it stands
// when it opens, after kMsgInitMenuPopup to the window.
//
// REQUIRES: the UI thread.

#include "Platform/core/Window.h"
#include "Platform/ui/Menus.h"

namespace norvane {

// Sent before a bar popup opens: wParam the popup (a MenuHandle), lParam
// its position in the bar.
inline constexpr uint32_t kMsgInitMenuPopup = 0x0117;

// Gives a top-level window the menu bar (null takes the bar away and keeps
// the main window); false for a child window or an unknown one.
bool SetMenu(WindowHandle window, MenuHandle menu);
// The window's menu bar; null when it has none. A window that is destroyed
// destroys its bar menu with it; a menu the window no longer shows stays
// its owner's to destroy.
MenuHandle GetMenu(WindowHandle window);
// Shows the bar's entries again after the menu changed.
bool DrawMenuBar(WindowHandle window);

namespace ui_internal {
// The keyboard's way into a menu bar, as every window's default handling:
// Alt pressed and released with no key between, or F10, opens the first
// menu of the bar; Alt with a letter opens the menu whose title has that
// mnemonic (a beep when none has). Each becomes kMsgSysCommand kScKeyMenu
// sent to the window's top-level window, which opens the menu. False for
// the messages it leaves alone.
bool MenuKeyDefault(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                    LResult* result);
// Called once the window's procedure has seen its last message: destroys
// the menu the window's bar shows.
void DestroyBarMenu(WindowHandle window);
// A menu destroyed by its owner is no window's bar menu any longer.
void ForgetBarMenu(MenuHandle menu);
}  // namespace ui_internal

}  // namespace norvane
