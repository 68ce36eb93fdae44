#pragma once
// Update requests of record windows: a request only ORs bits into the
// window's updateFlags and makes a paint cycle due; the frame's idle pass
// (frame/MainLoop.h, RunRecordWindowIdleUpdates) carries the requests out
// one window at a time and stops as soon as input waits. Nothing here
// paints.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// Traces "%X: RequestUpdate(%X)", ORs the flags into updateFlags, hands the
// idle pass its share (deferredUpdates: 0x100, 0x200, 0x400 and 0x800 a
// message 1024 to the window, 0x2 the frames' repaint, 0x4 message 1051,
// 0x80000 message 1049) and asks for an internal paint of the window.
void RequestUpdate(PerWindow* window, std::uint32_t flags);

}  // namespace norvane::windows
