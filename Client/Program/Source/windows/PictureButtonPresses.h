#pragma once
// Presses of a layout's picture buttons in a record window: a press on a
// button that can be pressed in the window's mode holds the mouse and
// draws the button pressed; releasing it over the same button runs its
// action once (a beep instead while a macro waits on the frame thread),
// releasing it elsewhere runs nothing.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/formats/Format.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

class PerWindow;

// The button held down: its window, slot and id (-1 none).
struct ButtonPress {
  PerWindow* window = nullptr;
  int slot = 0;
  bool pressed = false;
  int id = -1;
};
const ButtonPress& CurrentButtonPress();

// Runs button id's action of the layout: its macro (text 1) through the
// scripting seam, option 0x20 passed on; the launch macro of its program
// (text 1, LaunchMacroText); or its DDE command (application, topic and
// command in texts 1 to 3), the database's trust level deciding whether
// the application may be started. 1 when it started; 0 for id -1, no
// layout or a macro that did not start.
int RunButtonAction(formats::Format* format, int id, WindowHandle window);

// Record windows press picture buttons from now on.
void InstallPictureButtons();

}  // namespace norvane::windows
