#pragma once
// What the desktop and the UI thread's windows tell: the work area, the
// user's message-box font, the thread's top-level windows, the window under
// a point, the pointer's position, scroll bars of scrolling controls, and a
// raise that does not activate.
//
// REQUIRES: the UI thread.

#include <vector>

#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// The primary screen less the panels of the desktop, in screen pixels.
bool GetWorkArea(Rect* area);

// The font the desktop gives message boxes, described for the screen
// (height negative: the character height in screen pixels).
bool GetMessageBoxFont(LogFont* font);

// The top-level windows of the UI thread in the order they were made.
std::vector<WindowHandle> GetThreadWindows();

// The deepest window of the thread under a screen point; 0 for none.
WindowHandle WindowFromPoint(Point screen);

// The topmost child of parent whose rectangle holds a point of parent's
// client area, else parent itself; 0 when the point lies outside the client
// area. With kCwpSkipInvisible hidden children are passed over.
inline constexpr uint32_t kCwpAll = 0x0000;
inline constexpr uint32_t kCwpSkipInvisible = 0x0001;
WindowHandle ChildWindowFromPointEx(WindowHandle parent, Point client, uint32_t flags);

// The pointer's position in screen pixels. The layer keeps no position per
// message: GetMessagePos gives where the pointer is now.
Point GetCursorPos();
Point GetMessagePos();
// The longest time in milliseconds between the two presses of a
// double-click.
unsigned GetDoubleClickTime();

// Shows or hides a scroll bar of a scrolling control (a multi-line edit,
// a list): kSbVert or kSbHorz. False for a window without scroll bars.
inline constexpr int kSbHorz = 0;
inline constexpr int kSbVert = 1;
bool ShowScrollBar(WindowHandle window, int bar, bool show);

// Puts a top-level window above the others without activating it.
bool RaiseWindowNoActivate(WindowHandle window);

}  // namespace norvane
