#pragma once
// The frame thread's message filter, registered at start-up: while a call
// of the frame thread to another process waits, it keeps the engine links
// served (their received messages dispatched) so that a conversation does
// not stall behind the call; incoming and rejected calls go to the filter
// registered before it.

#include "Platform/com/MessageFilter.h"

namespace norvane {

// The one filter object: its counts do nothing (AddRef 2, Release 1).
IMessageFilter* FrameMessageFilter();
// Registers it for the calling thread, keeping the filter it replaces.
HRESULT RegisterFrameMessageFilter();
// Puts the replaced filter back.
void RevokeFrameMessageFilter();

}  // namespace norvane
