#pragma once
// The pick mode: the frame window holds the mouse while the user points at
// a field (or record) in a record window; each window under the cursor is
// asked through "NorvaneFetch" what lies there and outlines it. One pick at
// a time; its result goes back to the window that began it as WM_COMMAND
// with the completion command and the pick data (a LinkQuery).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/windows/BrowseMode.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

// Flags of BeginFieldPick.
inline constexpr std::uint32_t kPickMinimizeSource = 0x01;
inline constexpr std::uint32_t kPickNegatedKind = 0x02;
inline constexpr std::uint32_t kPickRestoreMaximized = 0x08;
inline constexpr std::uint32_t kPickSendChildBack = 0x20;

// Messages to the frame's status window.
inline constexpr std::uint32_t kStatusPickBegins = kMsgUser + 20;  // the text number
inline constexpr std::uint32_t kStatusPickEnds = kMsgUser + 21;
inline constexpr std::uint32_t kStatusPickReason = kMsgUser + 22;  // the reason, 0 valid

// Nothing valid under the cursor and no reason given.
inline constexpr std::int32_t kPickNothingThere = 22;

// Begins a pick for source; false when one is already active.
bool BeginFieldPick(WindowHandle source, std::uint32_t flags, int kind, const void* asking,
                    std::intptr_t data, std::uint32_t command);
// The frame's mouse message at the point (frame client coordinates).
void PickModeMouse(std::uint32_t message, Point point);
// A character typed while picking; true when taken.
bool PickModeKey(std::uint32_t character);
void EndFieldPick();
bool FieldPickActive();
// The pick data as the targets last filled it.
const LinkQuery& FieldPickData();

// The outline of what the cursor is over: window, item (-1 any) and
// rectangle (client coordinates), or a null window or rectangle to clear.
void SetPickOutline(WindowHandle window, int item, const Rect* rect);
// Draws the outline again when the pane holds it and the item matches.
void RedrawPickOutline(WindowHandle pane, DcHandle dc, int item);
// The window holding the outline and its rectangle; 0 when none.
WindowHandle PickOutlineWindow(Rect* rect);

}  // namespace norvane::windows
