#pragma once
// The tooltip control ("tooltips_class32"): a topmost popup that shows the
// text of the tool the mouse rests on. Tools are rectangles of a window's
// client area named by (window, id); their text is stored with the tool or
// asked for when shown (kTtnGetDispInfoW sent to the tool's window). The
// tool windows hand their mouse messages over with kTtmRelayEvent; a rest
// of the initial delay on one tool shows its tip at the pointer, a button,
// another tool or the automatic delay hides it.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr const char* kTooltipClass = "tooltips_class32";

// Registers the common controls the layer does not register with the UI
// thread: the tooltip class. Safe to call again.
void InitCommonControls();

// Styles.
inline constexpr uint32_t kTtsAlwaysTip = 0x01;  // also while the window is inactive
inline constexpr uint32_t kTtsNoPrefix = 0x02;   // '&' is shown as it is

// Messages (lParam: ToolInfo* unless said).
inline constexpr uint32_t kTtmActivate = kMsgUser + 1;    // wParam: true to show tips
inline constexpr uint32_t kTtmAddTool = kMsgUser + 4;     // 1, or 0 when refused
inline constexpr uint32_t kTtmDelTool = kMsgUser + 5;     // by window and id
inline constexpr uint32_t kTtmRelayEvent = kMsgUser + 7;  // lParam: Msg* of a tool window
inline constexpr uint32_t kTtmGetToolCount = kMsgUser + 13;
// Copies the tool the mouse is on (window, id, rect); 1, or 0 when none.
inline constexpr uint32_t kTtmGetCurrentTool = kMsgUser + 15;
// Shows the current tool's tip now, without the initial delay.
inline constexpr uint32_t kTtmPopup = kMsgUser + 34;
// Asked of the control itself for each relayed mouse move (a subclass may
// answer): the window at the screen point lParam (Point*) points to; the
// default is the deepest window there.
inline constexpr uint32_t kTtmWindowFromPoint = kMsgUser + 16;

// Tool flags: with kTtfIdIsHwnd the id is a window handle and the tool is
// that whole window (the mouse on it, as kTtmWindowFromPoint tells).
inline constexpr uint32_t kTtfIdIsHwnd = 0x0001;

// Sent (kMsgNotify, a NotifyHeader whose id is the tool's id) to the
// tool's window when its tip shows and when a shown tip is hidden.
inline constexpr uint32_t kTtnShow = static_cast<uint32_t>(-521);
inline constexpr uint32_t kTtnPop = static_cast<uint32_t>(-522);

// As a tool's text: asked for with kTtnGetDispInfoW each time it is shown.
inline char16_t* const kTextCallback = reinterpret_cast<char16_t*>(static_cast<intptr_t>(-1));

struct ToolInfo {
  uint32_t size = sizeof(ToolInfo);
  uint32_t flags = 0;
  WindowHandle window = 0;  // the window whose client area holds the tool
  uintptr_t id = 0;
  Rect rect;  // in the window's client coordinates
  // The tip (copied when added), kTextCallback, or null for none.
  char16_t* text = nullptr;
  LParam data = 0;
};

// The text request, as kMsgNotify to the tool's window: the header's id is
// the tool's id. The answer is text (kept until the tip is hidden) or the
// own buffer, cut to 79 characters and terminated.
inline constexpr uint32_t kTtnGetDispInfoA = static_cast<uint32_t>(-520);
inline constexpr uint32_t kTtnGetDispInfoW = static_cast<uint32_t>(-530);
inline constexpr int kToolTipBufferSize = 80;
struct ToolTipDispInfoW {
  NotifyHeader header;
  const char16_t* text = nullptr;
  char16_t buffer[kToolTipBufferSize] = {};
  uint32_t flags = 0;
  LParam data = 0;
};
// The 8-bit form of the same request (Windows-1252 text).
struct ToolTipDispInfoA {
  NotifyHeader header;
  const char* text = nullptr;
  char buffer[kToolTipBufferSize] = {};
  uint32_t flags = 0;
  LParam data = 0;
};

}  // namespace norvane
