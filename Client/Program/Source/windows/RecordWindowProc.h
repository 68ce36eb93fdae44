#pragma once
// The record window's class "QorvMDIChild" and its window procedure: the
// window finds its per-window data through its extra bytes, holds a use of
// it for the length of every message, and takes the private messages that
// carry pointers only from this process. A record window is made with
// kMsgMdiCreate and the PerWindow as the creation parameter.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

inline constexpr char kRecordWindowClassName[] = "QorvMDIChild";

// Registers the record window's classes; false when one fails.
bool RegisterRecordWindowClasses();

LResult MdiChildProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

}  // namespace norvane::windows
