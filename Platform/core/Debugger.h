#pragma once
// Whether a debugger is attached to this process (a tracer of it, as the
// kernel reports in /proc/self/status).

namespace norvane::platform {

bool DebuggerAttached();

}  // namespace norvane::platform
