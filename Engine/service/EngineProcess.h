#pragma once
// Start-up and shut-down of the engine process.

#include <string>

namespace norvane::engine {

// What the program tells a user who starts it by hand.
inline constexpr const char* kUsedInternallyText =
    "This program is used internally by Norvane to provide access to databases on your own "
    "computer. Norvane starts it automatically when it is needed, so you do not need to run it "
    "yourself.";

// Runs the engine for `commandLine` and gives the exit code: a registration
// switch is performed (0, or 1 when it failed); otherwise the class object is
// registered and the main loop runs until the last server reference goes.
// REQUIRES: COM initialised on the calling thread, which becomes the main
// thread.
int RunEngine(const std::string& commandLine);

}  // namespace norvane::engine
