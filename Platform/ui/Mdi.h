#pragma once
// The multiple-document interface over QMdiArea: the client window class
// "MDICLIENT" (a child of the frame) whose children are document windows,
// each shown in a sub-window frame with a caption. The client gives its
// children the control ids from the first child id upwards, lists them at
// the end of its window menu, keeps them in z-order (GetChildWindows gives
// the top one first; activation brings a child to the top, SetWindowPos
// with kSwpNoActivate re-stacks without activating), and answers the
// kMsgMdi* messages. Frames and children pass what they leave unhandled to
// DefFrameProc and DefMDIChildProc.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/Window.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr const char* kMdiClientClass = "MDICLIENT";

// The messages of the client. kMsgMdiGetActive is in UiMessages.h.
inline constexpr uint32_t kMsgChildActivate = 0x0022;
inline constexpr uint32_t kMsgMdiCreate = 0x0220;   // lParam: const MdiCreateStruct*; the child
inline constexpr uint32_t kMsgMdiDestroy = 0x0221;  // wParam: the child
// To the client: wParam the child to activate. To a child, when the active
// child changes: wParam the one deactivated, lParam the one activated.
inline constexpr uint32_t kMsgMdiActivate = 0x0222;
inline constexpr uint32_t kMsgMdiNext = 0x0224;  // wParam: child (0 active), lParam: 1 previous
inline constexpr uint32_t kMsgMdiTile = 0x0226;  // wParam: kMdiTile*
inline constexpr uint32_t kMsgMdiCascade = 0x0227;
// wParam: the frame's new menu (0 keeps it), lParam: the new window menu
// (0 keeps it); the previous frame menu.
inline constexpr uint32_t kMsgMdiSetMenu = 0x0230;
inline constexpr uint32_t kMsgMdiRefreshMenu = 0x0234;

inline constexpr WParam kMdiTileVertical = 0;
inline constexpr WParam kMdiTileHorizontal = 1;

// Styles of children.
inline constexpr uint32_t kWsMinimize = 0x20000000;
inline constexpr uint32_t kWsMaximize = 0x01000000;

// System commands the client's children take.
inline constexpr uint32_t kScNextWindow = 0xF040;
inline constexpr uint32_t kScPrevWindow = 0xF050;

// The creation parameter of an MDICLIENT window.
struct ClientCreateStruct {
  MenuHandle windowMenu = nullptr;  // the popup the children are listed in; null for none
  uint32_t firstChildId = 0;
};

// What kMsgMdiCreate makes. x or cx may be kCwUseDefault (UiWindow.h): the
// client places or sizes the child. The child's kMsgNcCreate and kMsgCreate
// carry a CreateInfo whose createParam points to this structure.
struct MdiCreateStruct {
  const char* className = nullptr;
  const char* title = nullptr;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  uint32_t style = 0;  // kWsMaximize shows it maximised
  LParam lParam = 0;   // the caller's creation parameter
};

// At most this many children are listed in the window menu.
inline constexpr int kMdiListedChildren = 9;

// Registers the MDICLIENT class (done by AttachUiThread).
void RegisterMdiClientClass();

// The frame's MDI client (its first child of class MDICLIENT); 0 for none.
WindowHandle FindMdiClient(WindowHandle frame);

// The frame's default handling: a window-menu command activates its child,
// system commands of a maximised active child go to that child, kMsgSize
// makes the client fill the frame, kMsgSetFocus gives the client the focus;
// the rest goes to DefWindowProc.
LResult DefFrameProc(WindowHandle frame, WindowHandle mdiClient, uint32_t message, WParam wParam,
                     LParam lParam);
// A child's default handling: system commands (close, maximise, restore,
// minimise, next and previous window), kMsgClose destroys it through the
// client, a new title is listed again; the rest goes to DefWindowProc.
LResult DefMDIChildProc(WindowHandle child, uint32_t message, WParam wParam, LParam lParam);
// Ctrl+F4 closes the active child, Ctrl+F6 and Ctrl+Tab activate the next
// one (with Shift the previous one): sends the child kMsgSysCommand and
// returns true. False for any other message or when no child is active.
bool TranslateMDISysAccel(WindowHandle mdiClient, const Msg* message);

}  // namespace norvane
