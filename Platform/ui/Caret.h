#pragma once
// The caret: one per UI thread, owned by the window that made it, at a
// position in that window's client area. A new caret is hidden; each
// ShowCaret undoes one HideCaret, and a shown caret blinks every
// kCaretBlinkMs, drawn by inverting its rectangle on the owner's backing
// image. The window's paint (BeginPaint to EndPaint) and ScrollWindow take
// it off the image first and put it back after, so neither paints over a
// caret nor leaves one behind.
//
// REQUIRES: the UI thread.

#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr int kCaretBlinkMs = 530;

// Makes window the caret's owner, hidden at (0, 0); a caret of another
// window goes.
bool CreateCaret(WindowHandle window, int width, int height);
// Removes the caret (off the image first); false when there is none.
bool DestroyCaret();
bool SetCaretPos(int x, int y);
// The caret's position in its owner's client coordinates; false when there
// is no caret or its owner has gone.
bool GetCaretPos(Point* position);
// The window that owns the caret, 0 for none.
WindowHandle CaretOwner();
// Milliseconds the caret stays shown (and hidden) in one blink.
unsigned GetCaretBlinkTime();
// Show and hide the caret of window (0: whichever window owns it); false
// when window does not own the caret.
bool ShowCaret(WindowHandle window);
bool HideCaret(WindowHandle window);
// True while the caret's pixels are inverted on the owner's image.
bool CaretIsDrawn();
// One turn of the blink: a shown caret is inverted on or off. The timer
// runs it; tests call it to blink without waiting.
void BlinkCaret();

namespace ui_internal {
// A paint or scroll of window: the caret off its image, and back after.
void CaretOffForPaint(WindowHandle window);
void CaretBackAfterPaint(WindowHandle window);
}  // namespace ui_internal

}  // namespace norvane
