#pragma once
// client-probe open FILE [--key TEXT]: the Open command in an offscreen
// frame (ProbeOpen.cpp).

#include <functional>

#include "Platform/com/Com.h"

namespace norvane {
class PerWindow;
}

namespace norvane::probe {

// The verb's arguments after "open"; the program's exit code.
int RunOpenVerb(int argc, char** argv);

// Opens FILE (with the encryption key KEY when not null) through
// InternalOpenFile into a record window of an offscreen frame, hands the
// open's result and the record window (null when none was made) to use,
// then destroys the frame and waits for the link to the engine to close.
// Returns use's exit code, or 1 when no frame could be made.
int WithOpenedDatabase(const char* file, const char* key,
                       const std::function<int(HRESULT, PerWindow*)>& use);

}  // namespace norvane::probe
