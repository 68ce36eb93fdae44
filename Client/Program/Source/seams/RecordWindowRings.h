#pragma once
// The rings that link record windows (the PerWindow ring fields): ring 0
// holds every record window, ring 1 the windows on one database, ring 2
// those sharing a format file, ring 3 those sharing a format. Beside the
// PerWindow operations (RecordWindowServices.h) this holds the broadcast
// along a ring, closing a database's windows together, the window-list
// submenus that list a ring's windows, and the remembering and restoring of
// the record windows' z-order in the frame's MDI client.
//
// The rings hold no references: a window is linked when it is made and
// leaves every ring when it is destroyed.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Platform/ui/Menus.h"

namespace norvane {

// Where ring 0 is entered; null while no record window exists.
PerWindow* FirstWindow();

// Sends the message to the start window and each next window of the ring
// (PerWindow::nextInRing) until the walk comes back to it; the except
// window is skipped, and stands for its own result. The last result.
LResult SendToRingWindows(WindowHandle start, int ring, WindowHandle except, std::uint32_t message,
                          WParam wParam, LParam lParam);

// Asks every other window on the window's database (kMsgQueryEndSession);
// when all agree, closes them (kMsgClose) one after the other. False, with
// nothing closed, when one refuses; false too when a window stays open
// after its kMsgClose (the walk stops there).
bool CloseRingWindows(WindowHandle window);

// Tells every record window (message 1120) of each changed field of the
// object.
void BroadcastFieldChanges(const void* object, const std::uint16_t* fields, int count);

// A window-list submenu: the menu's owner registers one for each list, so
// that the menu's popup can be filled with the ring's windows when it
// opens. The filter (null: every window) says which windows are listed.
struct WindowListDescriptor {
  std::uint32_t baseId = 0;
  std::uint32_t idCount = 0;
  int ring = 0;
  bool (*filter)(WindowHandle window) = nullptr;
  WindowListDescriptor* next = nullptr;
};
// At most this many windows are walked, and titles are cut to this length.
inline constexpr int kWindowListMaxWindows = 100;
inline constexpr int kWindowListMaxTitle = 50;

void RegisterWindowList(WindowListDescriptor* descriptor);
void UnregisterWindowList(WindowListDescriptor* descriptor);
// The descriptor whose id range holds the id; null when none does.
WindowListDescriptor* FindWindowListForId(std::uint32_t id);

// Walks the descriptor's ring from the active record window (at most 100
// windows, the i-th has the id base + i) and lists the accepted ones by
// title ('&' shown as '+', at most 50 characters) in place of the menu's
// items; a menu with no accepted window keeps what it had.
void FillWindowListMenu(const WindowListDescriptor* descriptor, MenuHandle menu);
// The window the same walk gives the id; 0 when none.
WindowHandle FindWindowForListItem(const WindowListDescriptor* descriptor, std::uint32_t id);

// The z-order of the MDI client's children, remembered once (unless the
// setting [Norvane] ZOrder is 0) and restored, without moving, sizing or
// activating any window, when ZOrder is above 1 or the active child is
// maximised; restoring forgets it in every case.
void RememberWindowZOrder();
void RestoreWindowZOrder();
void ForgetWindowZOrder();
// Tests: the ZOrder setting is read again on the next use.
void ForgetZOrderSetting();

}  // namespace norvane
