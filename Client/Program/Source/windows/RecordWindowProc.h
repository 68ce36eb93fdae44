#pragma once
// The record window's class "QorvMDIChild" and its window procedure: the
// window finds its per-window data through its extra bytes, holds a use of
// it for the length of every message, and takes the private messages that
// carry pointers only from this process. A record window is made with
// kMsgMdiCreate and the PerWindow as the creation parameter; its
// kMsgNcCreate creates the two panes (RecordPanes.h).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

inline constexpr char kRecordWindowClassName[] = "QorvMDIChild";

// Commands and messages the record window answers here.
inline constexpr std::uint32_t kCommandFileClose = 105;
inline constexpr std::uint32_t kCommandFileCloseMacro = 10105;  // a waiting macro counts as Yes
inline constexpr std::uint32_t kRecordMenuSelect = 1047;        // to the frame
inline constexpr std::uint32_t kRecordActivated = 1085;         // wParam 1 activated, 0 not
inline constexpr std::uint32_t kTextCloseAllWindowsCaption = IDS_CLOSE_ALL_WINDOWS_CAPTION;
inline constexpr std::uint32_t kTextCloseAllWindows = IDS_CLOSE_ALL_WINDOWS;

// Registers "QorvMDIChild" and the panes' classes; false when one fails.
bool RegisterRecordWindowClasses();

LResult MdiChildProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
// The browse-mode procedure, to which edit mode passes what it does not
// handle itself.
LResult BrowseModeWindowProc(PerWindow* data, WindowHandle window, std::uint32_t message,
                             WParam wParam, LParam lParam);

}  // namespace norvane::windows
