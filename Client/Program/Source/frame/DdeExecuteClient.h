#pragma once
// The Application object's ExecuteDDECommand: one DDE conversation, started
// and finished inside the call, with a program of this user that answers
// the application and topic (through the user's DDE transport, so never a
// program of another user). The call runs a nested message loop until the
// server acknowledges the command; other messages, automation calls
// included, are dispatched meanwhile.

#include <cstdint>
#include <string>

#include "Platform/com/HResult.h"

namespace norvane {

inline constexpr HRESULT kHresultNoDdeServer = hresultFrom(0x80041266u);
inline constexpr HRESULT kHresultDdeServerBusy = hresultFrom(0x80041267u);
inline constexpr char kDdeExecuteClientClass[] = "ApplicationDDEExecuteClass";

// Sends command (8-bit text) to the first server that answers (application,
// topic); any other server that answers is told to terminate at once.
// *result is the server's return code (the low byte of its acknowledgement)
// or 0. kHresultNoDdeServer when none answered, kHresultDdeServerBusy for a
// busy answer, E_FAIL when the client window cannot be made. A quit message
// before the answer ends the wait with S_OK and 0 and is posted again for
// the loop outside. REQUIRES: a thread with a message queue.
[[nodiscard]] HRESULT RunDdeExecute(const std::string& application, const std::string& topic,
                                    const std::string& command, std::int32_t* result);

}  // namespace norvane
