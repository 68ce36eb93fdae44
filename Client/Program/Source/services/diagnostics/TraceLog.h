#pragma once
// The client's trace log: one text file into which every client subsystem
// writes diagnostic lines. A line names its categories with two 32-bit
// masks (bit b of mask0 is category b, bit b of mask1 category 32 + b) and
// is written when it shares a bit with LogMask0 or LogMask1. Lines are at
// most 1000 bytes ("hh:mm:ss.mmm " stamp and text) plus CR LF. The file is
// rotated into its ".bak" name when it reaches the size limit.
//
// Any thread may write; one lock covers each line, the open, the rotation
// and the close, so lines never interleave. StartTraceLog and StopTraceLog
// run while no other thread writes (start-up, shut-down, crash).

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "Engine/storage/shared/SimpleString.h"

namespace norvane {

// Flags of a trace log.
inline constexpr std::uint32_t kTraceLogStamp = 0x1;    // time stamp before each line
inline constexpr std::uint32_t kTraceLogAppend = 0x10;  // keep and extend an existing file

inline constexpr std::uint32_t kDefaultTraceLogLimit = 10240000;

// Where the settings of the log live (registry, current user).
inline constexpr const char* kTraceLogSettingsKey = "Software\\Norvane\\Norvane 3.0\\Debug";

struct TraceLogState {
  int file = -1;  // -1 when the open failed or after the close
  std::uint32_t flags = 0;
  std::uint32_t bytesWritten = 0;  // by this process, since the open or last rotation
  SimpleString path;
};

// The categories written; other code tests them to skip preparing a trace
// whose categories are off.
extern std::atomic<std::uint32_t> LogMask0;
extern std::atomic<std::uint32_t> LogMask1;

// Opens the log (creating missing folders of its path), reads "Log Limit",
// "LogMask0" and "LogMask1" and applies them, and makes the log the sink of
// EngineLogPrintf and of soft assertions (NORVANE_ASSERT, written whatever
// the masks). A log started before is closed and its state freed.
// Returns the state, valid until the next StartTraceLog; null when out of
// memory.
TraceLogState* StartTraceLog(const char* path, std::uint32_t flags);
// Closes the file; later lines are dropped. Frees nothing, so the crash
// handler may call it.
void StopTraceLog();

// An object's address as trace lines show it ("%08X"): its low 32 bits.
inline unsigned TraceAddress(const void* object) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object));
}

// One printf-formatted line; a null format flushes the file instead.
void TraceLog(std::uint32_t mask0, std::uint32_t mask1, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void TraceLogV(std::uint32_t mask0, std::uint32_t mask1, const char* format, va_list args);
// One ready-made text as a line, of any length; null writes nothing.
void TraceLogText(std::uint32_t mask0, std::uint32_t mask1, const char* text);

// Stores the masks; when they differ from those held, writes "Logging:" and
// the enabled category numbers in category 0.
void SetTraceLogMasks(std::uint32_t mask0, std::uint32_t mask1);
// The size at which the log is rotated; 0 never rotates.
void SetTraceLogLimit(std::uint32_t bytes);
// "Log Limit" from the settings (default kDefaultTraceLogLimit); with
// engine set, the engine's own (OptionsStore.h).
std::uint32_t GetLogLimit(bool engine = false);
// "LogMask0" (default 1) and "LogMask1" (default 0) from "Debug" or, with
// engine set, "Engine\Debug".
void GetLogMaskSettings(bool engine, std::uint32_t* mask0, std::uint32_t* mask1);

TraceLogState* OpenTraceLogFile(const char* path, std::uint32_t flags);
void CloseTraceLogFile(TraceLogState* state);

}  // namespace norvane
