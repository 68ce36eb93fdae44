#pragma once
// Windows of the UI thread: each is a platform window (handle,
// class, procedure, data; see Platform/core/Window.h) over a Qt widget. The
// UI thread runs its message loop inside Qt's: posts (also from other
// processes), timers and fd watches arrive while Qt's loop or a GetMessage
// of the thread runs, Qt's keyboard and mouse input becomes queued key and
// mouse messages, and modal loops nest.
//
// REQUIRES: the UI thread (the one that made the QApplication and called
// AttachUiThread) for every call except posting.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/MessageLoop.h"
#include "Platform/core/PlatformStatus.h"
#include "Platform/core/SoftAssert.h"
#include "Platform/core/Window.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// Makes the calling thread the UI thread: its loop runs inside Qt's from
// now on, and the predefined classes ("Button", "Edit", "Static",
// "ListBox", "ScrollBar", "ComboBox", "#32770", "SysListView32",
// "SysTabControl32", "msctls_updown32", "SysTreeView32") are registered.
// kPlatformWrongThread when no QApplication exists or another thread is the
// UI thread. A second call on the UI thread does nothing.
[[nodiscard]] PlatformStatus AttachUiThread();
// True on the UI thread; false on any other and before AttachUiThread. Any
// thread.
bool OnUiThread();

// At the doors that the UI thread alone may enter: another thread trips a
// soft assertion naming the door and takes the action (as NORVANE_ASSERT).
#define NORVANE_ASSERT_UI_THREAD(action) NORVANE_ASSERT(::norvane::OnUiThread(), action)

// As x or width of CreateWindowEx: Qt places or sizes the window.
inline constexpr int kCwUseDefault = static_cast<int>(0x80000000u);

// Creates a window of a registered class with a widget: a child (kWsChild)
// inside parent's client area, else a top-level window owned by parent.
// Position and size in pixels (of the parent's client area for a child).
// The procedure gets kMsgNcCreate and kMsgCreate with a CreateInfo carrying
// all of these. 0 on failure.
WindowHandle CreateWindowEx(uint32_t exStyle, const char* className, const char* title,
                            uint32_t style, int x, int y, int width, int height,
                            WindowHandle parent, uintptr_t id, void* createParam);

// Window relations and identity.
WindowHandle GetParent(WindowHandle window);  // parent of a child, owner of a top-level
std::vector<WindowHandle> GetChildWindows(WindowHandle window);  // creation order
WindowHandle GetDlgItem(WindowHandle dialog, int id);
int GetDlgCtrlID(WindowHandle window);
bool IsChild(WindowHandle parent, WindowHandle window);  // any depth
WindowHandle GetTopLevel(WindowHandle window);

// GetWindowLongPtr / SetWindowLongPtr slots. kGwlpWndProc replaces the
// window procedure (subclassing) and returns the old one.
inline constexpr int kGwlpWndProc = -4;
inline constexpr int kGwlpId = -12;
inline constexpr int kGwlStyle = -16;
inline constexpr int kGwlExStyle = -20;
inline constexpr int kGwlpUserData = -21;
intptr_t GetWindowLongPtr(WindowHandle window, int index);
intptr_t SetWindowLongPtr(WindowHandle window, int index, intptr_t value);

// Showing, enabling, focus.
inline constexpr int kSwHide = 0;
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShowNoActivate = 4;
inline constexpr int kSwShow = 5;
inline constexpr int kSwShowNa = 8;
bool ShowWindow(WindowHandle window, int command);  // whether it was visible
bool IsWindowVisible(WindowHandle window);
bool EnableWindow(WindowHandle window, bool enable);  // whether it was disabled
bool IsWindowEnabled(WindowHandle window);
WindowHandle SetFocus(WindowHandle window);  // the previous focus
WindowHandle GetFocus();
WindowHandle GetActiveWindow();
// The program became the active one or stopped being it: each top-level
// window is sent kMsgActivateApp, once per change. The layer calls it as
// the desktop tells; tests call it to play that.
void NoteApplicationActive(bool active);

// Geometry: window rectangles in screen coordinates, client rectangles from
// (0, 0); MapWindowPoints converts between two windows' client areas (0 is
// the screen).
bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint);
bool GetWindowRect(WindowHandle window, Rect* rect);
bool GetClientRect(WindowHandle window, Rect* rect);
void MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, int count);
// A child's rectangle in its parent's client coordinates.
bool GetChildRect(WindowHandle window, Rect* rect);
// The screen rectangle a window covers. For a top-level window that is
// GetWindowRect with the window manager's frame (title bar and borders)
// added: the frame it has once framed, before that the frame the window
// manager last gave a window of its kind (with or without a sizing
// border), none when no such window was seen. A window placed by
// SetWindowPos at (x, y) covers the screen from there, so one placed at
// y = bottom - height of this rectangle ends at bottom.
bool GetWindowFrameRect(WindowHandle window, Rect* rect);

// Z-order among siblings, which for child windows is also the tab order
// of a dialog (the first child is the top): insertAfter is kHwndTop,
// kHwndBottom or a sibling the window goes just after. With the flags the
// position, the size or the order stay as they are.
inline constexpr WindowHandle kHwndTop = 0;
inline constexpr WindowHandle kHwndBottom = 1;
inline constexpr uint32_t kSwpNoSize = 0x0001;
inline constexpr uint32_t kSwpNoMove = 0x0002;
inline constexpr uint32_t kSwpNoZOrder = 0x0004;
inline constexpr uint32_t kSwpNoActivate = 0x0010;
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width,
                  int height, uint32_t flags);

// Mouse capture: the layer remembers the window that asked for the mouse
// (Qt itself keeps the mouse with the widget a button was pressed on).
WindowHandle SetCapture(WindowHandle window);  // the previous capture
bool ReleaseCapture();
WindowHandle GetCapture();

// Texts, through kMsgSetText / kMsgGetText.
bool SetWindowText(WindowHandle window, std::u16string_view text);
bool SetWindowText(WindowHandle window, std::string_view utf8);
std::u16string GetWindowText(WindowHandle window);
bool SetDlgItemText(WindowHandle dialog, int id, std::u16string_view text);
std::u16string GetDlgItemText(WindowHandle dialog, int id);
// The text of entry index of the dialog's combo box id; empty when there
// is no such entry.
std::u16string GetDlgComboEntryText(WindowHandle dialog, int id, int index);

// Repainting: the area joins the update region, painted by one kMsgPaint at the next turn of Qt's
// loop once the thread's queue holds no input the retrieval running takes (see DeviceContext.h);
// showing, resizing and MoveWindow's repaint invalidate all of it. UpdateWindow paints at once,
// whatever waits.
bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
// The same for a region of the window's client area (a GdiHandle of
// CreateRectRgn; 0 for all of it); false for no such region.
bool InvalidateRgn(WindowHandle window, GdiHandle region, bool erase);
// The bounds of the area waiting to be painted into rect (may be null);
// false when nothing waits.
bool GetUpdateRect(WindowHandle window, Rect* rect);
bool UpdateWindow(WindowHandle window);
// RedrawWindow with kRdwInternalPaint: a paint cycle is due without
// anything invalidated, so the thread's loop wakes (a kMsgNull is posted to
// the window) and its idle work runs; kRdwInvalidate (with kRdwErase) also
// invalidates the rectangle, or all of the client area when rect is null.
inline constexpr uint32_t kRdwInvalidate = 0x0001;
inline constexpr uint32_t kRdwInternalPaint = 0x0002;
inline constexpr uint32_t kRdwErase = 0x0004;
bool RedrawWindow(WindowHandle window, const Rect* rect, uint32_t flags);
// For a top-level window shown while the thread stays busy (no turn of
// Qt's loop comes until later): waits at most timeoutMs for the window
// system to show it, with input left queued, then paints it there. True
// once it is on the screen.
bool PaintOnScreenNow(WindowHandle window, int timeoutMs);

// DestroyWindow (Platform/core/Window.h) also destroys a window's children
// after its kMsgDestroy, and its widget goes.

// WaitMessage: waits until a message is queued for the thread.
void WaitMessage();

}  // namespace norvane
