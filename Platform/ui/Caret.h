#pragma once
// The caret: one per UI thread, owned by the window that made it, at a
// position in that window's client area. The layer only keeps it (controls
// draw their own text cursor); code asks where it is, as the caret
// indicator does.
//
// REQUIRES: the UI thread.

#include "Platform/ui/UiMessages.h"

namespace norvane {

// Makes window the caret's owner, at (0, 0); a caret of another window goes.
bool CreateCaret(WindowHandle window, int width, int height);
// Removes the caret; false when there is none.
bool DestroyCaret();
bool SetCaretPos(int x, int y);
// The caret's position in its owner's client coordinates; false when there
// is no caret or its owner has gone.
bool GetCaretPos(Point* position);
// The window that owns the caret, 0 for none.
WindowHandle CaretOwner();
// Milliseconds the caret stays shown (and hidden) in one blink.
unsigned GetCaretBlinkTime();

}  // namespace norvane
