#pragma once
// Update requests of record windows and the idle pass that carries them
// out: a request only ORs bits into the window's updateFlags and makes a
// paint cycle due; the idle pass (UpdateRecordWindows) sends each record
// window what its bits ask for, one window at a time, and stops as soon as
// input waits. Nothing here paints outside the windows' own handlers.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// Private messages the idle pass sends.
inline constexpr std::uint32_t kRecordEditIdle1049 = 1049;  // wParam 1; edit mode only
inline constexpr std::uint32_t kRecordEditIdle1051 = 1051;  // edit mode only
inline constexpr std::uint32_t kRecordsAdded = 1103;        // wParam: the database

// Traces "%X: RequestUpdate(%X)", ORs the flags into updateFlags, hands the
// frame's own idle pass its share (deferredUpdates: 0x100, 0x200, 0x400 and
// 0x800 a message 1024 to the window, 0x2 the frames' repaint, 0x4 message
// 1051, 0x80000 message 1049) and asks for an internal paint of the window.
void RequestUpdate(PerWindow* window, std::uint32_t flags);

// The idle pass over the record windows among the children of mdiClient,
// in z-order, passing over minimised windows and windows of other classes:
// message 1103 for a records-added notice, 1051 and 1049 for the edit
// mode's requests, kMsgNcPaint to the window and its panes for 0x2, and
// kMsgUser (1024) for any of 0x100, 0x200, 0x400 and 0x800; after a 1024
// the pass stops when input waits. Nothing while frame is not visible.
// The bits are cleared before their message is sent.
void UpdateRecordWindows(WindowHandle frame, WindowHandle mdiClient);

// The record window's kMsgUser (1024): refills the page, brings the current
// field up to date, paints the front pane for 0x200 and the back pane for
// 0x400 (each bit stays set when its painting failed). Nothing while the
// window is not yet initialised.
void RunIdleRepaint(PerWindow* window);

}  // namespace norvane::windows
