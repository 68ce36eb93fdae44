#pragma once
// The two panes of a record window: the front pane "QorvFront" (control id
// 1111), where the page of records is painted, and the back pane "QorvBack"
// (2222), the extra text, hidden until the layout shows it; and the class
// "QorvDDE" of the window's DDE conversations. The panes never take mouse
// input: they answer the hit test as transparent, so every mouse message
// reaches the record window in its own coordinates. While a pane handles a
// message its PerWindow is on the crash report's object stack.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

inline constexpr char kFrontPaneClassName[] = "QorvFront";
inline constexpr char kBackPaneClassName[] = "QorvBack";
inline constexpr char kDdeClassName[] = "QorvDDE";
inline constexpr int kFrontPaneId = 1111;
inline constexpr int kBackPaneId = 2222;
inline constexpr int kPaneExtraBytes = 8;
// The size of a record window's data as the crash report dumps it.
inline constexpr std::uint32_t kPerWindowDumpSize = 1648;

// A class of the record windows: the program's icon and the arrow cursor
// with the name, procedure and extra bytes given, no background brush.
WindowClass RecordWindowClass(const char* name, WindowProc proc, int extraBytes);

// The window exists and has one of the style bits.
bool WindowHasStyle(WindowHandle window, std::uint32_t style);

// Registers "QorvFront", "QorvBack" and "QorvDDE"; false when one fails.
bool RegisterPaneClasses();

// Creates both panes of window (front first, at position 0 and size 0);
// false, with neither left, when one cannot be created.
bool CreatePanes(PerWindow* data, WindowHandle window);
void DestroyPanes(PerWindow* data);

LResult FrontPaneProc(WindowHandle pane, std::uint32_t message, WParam wParam, LParam lParam);
LResult BackPaneProc(WindowHandle pane, std::uint32_t message, WParam wParam, LParam lParam);
LResult DdeConversationProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam);

}  // namespace norvane::windows
