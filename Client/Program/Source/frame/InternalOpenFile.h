#pragma once
// The one road to opening a database into a record window: makes the
// record window's data, an OpenCommand with what the caller knows, runs
// its prerun (the window) and runs it. Asynchronous opens (kOpenAsynchronous)
// join the frame's command list, whose idle work asks the user what the
// command needs; a failure later disposes of the window and is shown.
// Synchronous opens run in a modal loop that cannot ask the user and give
// the final status. FrameAutomation answers InternalOpenFile with it.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/com/HResult.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class OpenCommand;

// Runs an open command after its prerun on the frame's command list; a
// failure is shown once and its record window goes. S_OK, or the failure
// of starting it (also disposed of).
[[nodiscard]] HRESULT RunAsynchronousOpen(OpenCommand* command);

[[nodiscard]] HRESULT FrameInternalOpenFile(WindowHandle window, std::uint32_t options,
                                            const char* fileName, const char* profileName,
                                            const char* profilePassword, const char* encryptionKey,
                                            const char* databasePassword,
                                            const void* creationDigest);

}  // namespace norvane
