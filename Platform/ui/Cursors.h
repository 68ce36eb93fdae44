#pragma once
// The cursor shown over the layer's windows. As on the desktop the program
// was written for, there is one current cursor: SetCursor shows it over the
// window under the pointer, and each mouse message first sends
// kMsgSetCursor to the window that gets it (wParam: that window; lParam:
// its hit-test code in the low word, the mouse message in the high word),
// unless a window has the mouse captured. The default procedure passes
// kMsgSetCursor to a child's parent first (a non-zero answer ends it) and
// then, over the client area of the window itself, shows the class's
// cursor (WindowClass::cursor) and answers 1; without a class cursor it
// answers 0 and the window keeps what it shows.
//
// REQUIRES: the UI thread.

#include "Platform/ui/Bitmaps.h"

namespace norvane {

// Shows the cursor (0: none) and returns the one shown before. A handle
// that is not a cursor changes nothing.
CursorHandle SetCursor(CursorHandle cursor);
// The cursor shown last by SetCursor; 0 before any.
CursorHandle GetCursor();

}  // namespace norvane
