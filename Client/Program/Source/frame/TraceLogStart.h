#pragma once
// The start of the trace log at client start-up, ruled by the private ini
// file's [Norvane] "Log" (default 1): 0 writes no log; otherwise the log is
// opened at the workspace's log file name with the options
// 39 + 4 x (Log AND 6), so Log bit 4 appends to the existing log (after a
// separator line) and bit 2 adds option 8. Unless Log bit 8 is set the
// handle tracker's traces go quiet; bit 16 makes that permanent.
//
// REQUIRES: the UI thread, once, before other threads write lines.

#include <cstdint>
#include <string>

namespace norvane {

inline constexpr const char* kTraceLogSeparator = "============================================";
inline constexpr std::uint32_t kTraceLogBaseOptions = 39;

// The options word of a Log value.
constexpr std::uint32_t TraceLogOptionsFor(int log) {
  return kTraceLogBaseOptions + 4 * (static_cast<std::uint32_t>(log) & 6u);
}

// The path of the log started, empty when none.
std::string StartTraceLogFromIni();

}  // namespace norvane
