#pragma once
// The mouse input of a record window, which sees every message of the
// window first: a button pressed while another one is down is swallowed;
// in edit mode a click in the edited record moves the caret there (going
// to the field clicked when it is another), a click on another record does
// nothing, a double-click goes to the field's handler; then every message
// of edit mode goes to EditModeWindowProc.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

// 1 when the message was handled (its result in *result), 0 for the
// browse-mode procedure.
int RecordWindowInputProc(PerWindow* window, WindowHandle handle, std::uint32_t message,
                          WParam wParam, LParam lParam, LResult* result);

// A left click at a point of the record window's client area in edit mode.
void EditClick(PerWindow* window, WindowHandle handle, Point client);
// A double-click there in edit mode.
void EditDoubleClick(PerWindow* window, WindowHandle handle, Point client, std::uint32_t keyState);

}  // namespace norvane::windows
