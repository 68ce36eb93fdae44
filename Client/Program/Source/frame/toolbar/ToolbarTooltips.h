#pragma once
// The toolbar's tooltips and the help window for unavailable buttons: one
// tooltip control for the frame's toolbar, whose tools are the button
// windows, and one small topmost window ("NorvaneTooltipHelpWindow") that
// opens under the tip of a disabled button and says why its command cannot
// be used now. A reason is a UI string "short text|long text"; the window
// shows the long text, or the text after the last tab when there is no
// "|".
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

class Toolbar;

inline constexpr const char* kHelpWindowClass = "NorvaneTooltipHelpWindow";
inline constexpr std::uint32_t kTextMoreButtons = 30434;  // "More buttons..."

// Made by the frame as it creates its window; the control and the help
// window serve the frame's toolbar for the whole run.
void CreateToolbarTooltips();
void DestroyToolbarTooltips();
WindowHandle ToolbarTooltip();
WindowHandle ToolbarHelpWindow();

// A new button window of a toolbar: its mouse messages are relayed to the
// tooltip control, and it becomes a tool of the control (by handle, text
// asked for when shown).
void AddButtonTool(WindowHandle button);
// The mouse messages the tooltip control is told of: moves and presses
// and releases of the left, right and middle buttons.
bool IsRelayedMouseMessage(std::uint32_t message);
// The toolbar window's own mouse messages: relayed for the child under the
// pointer.
void RelayToolbarMouse(WindowHandle toolbar, std::uint32_t message, WParam wParam, LParam lParam);
// The tooltip notifications the toolbar gets.
LResult OnToolbarNotify(Toolbar* toolbar, NotifyHeader* header);
// Shows (show true) or hides the help window for a button.
void ShowHelpForButton(Toolbar* toolbar, WindowHandle button, bool show);

// The text the help window shows for a reason string: after the first
// "|", else after the last tab, one leading blank skipped.
std::u16string HelpWindowText(std::u16string_view reason);
// A help window, hidden: a topmost tool popup with a border, 100 by 40
// dialog units, on the info background, of a class registered on first
// use.
WindowHandle CreateHelpPopup(const char* className, WindowProc proc, int extraBytes);
// A help window's face: a border one pixel wide in the window-frame colour
// (the window draws its own) and, inside a frame's margin, the help text
// of a reason string word-wrapped in the user-interface font.
void DrawHelpWindowFace(DcHandle dc, const Rect& client, std::u16string_view reason);
// Where the help window goes: top-left at the bottom-left of the union of
// the button and the tip, shifted left to stay inside the work area, above
// the union when it would leave the bottom.
Rect PlaceHelpWindow(const Rect& button, const Rect& tip, Size size, const Rect& workArea);

class HelpWindow {
 public:
  void create();
  void showFor(WindowHandle button, WindowHandle tooltip, std::uint32_t reason);
  void hide();
  WindowHandle window() const { return window_; }
  std::uint32_t reason() const { return reason_; }

 private:
  WindowHandle window_ = 0;
  std::uint32_t reason_ = 0;
};
HelpWindow& TheHelpWindow();

}  // namespace norvane
