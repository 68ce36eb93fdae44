#pragma once
// client-probe open FILE [--key TEXT]: the Open command in an offscreen
// frame (ProbeOpen.cpp).

namespace norvane::probe {

// The verb's arguments after "open"; the program's exit code.
int RunOpenVerb(int argc, char** argv);

}  // namespace norvane::probe
