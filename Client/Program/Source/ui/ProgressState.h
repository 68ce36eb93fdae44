#pragma once
// What the progress dialog and the status-bar strip keep alike: the range
// and position, the poll time, the owner, the format file of term texts,
// the waiting command or cancel code, the flags and the stored text line,
// with the text operations that only store a text and the refresh that
// turns it into the line shown.
//
// REQUIRES: the UI thread.

#include <cstdarg>
#include <cstdint>
#include <string>

#include "Client/Program/Source/services/commands/ProgressDisplay.h"

namespace norvane {

// Flag bits of ProgressState::flags.
inline constexpr std::uint32_t kProgressComplete = 1u << 0;  // position set to -1
inline constexpr std::uint32_t kProgressTextChanged = 1u << 1;
inline constexpr std::uint32_t kProgressInPump = 1u << 2;
inline constexpr std::uint32_t kProgressBarShown = 1u << 4;
inline constexpr std::uint32_t kProgressWantedVisible = 1u << 5;  // the strip
inline constexpr std::uint32_t kProgressStopShown = 1u << 6;      // the strip
inline constexpr std::uint32_t kProgressSunken = 1u << 7;         // the strip

// Stored text lengths besides a term's own.
inline constexpr std::int32_t kProgressPlainText = -3;
inline constexpr std::int32_t kProgressNoText = 0;
// setMode's mode in which term texts arrive as plain text.
inline constexpr std::int32_t kProgressModePlainTerms = 2;
inline constexpr int kProgressTextBytes = 66;

struct ProgressState {
  std::int32_t range = 0;
  std::int32_t position = 0;
  std::uint32_t helpContext = 0;
  std::uint32_t lastPoll = 0;
  WindowHandle owner = 0;
  FormatFile* formatFile = nullptr;
  // Dialog: the waiting command (-1 none); strip: the cancel code (-1
  // outside a poll, 0 during one, 2 after Stop).
  std::int32_t command = -1;
  std::int32_t mode = 0;
  std::uint32_t flags = 0;
  std::int32_t textLength = kProgressNoText;
  char text[kProgressTextBytes + 1] = {};
};

// Milliseconds since the last poll, wrap-safe.
std::uint32_t SinceLastPoll(const ProgressState& state);

// The text, cut to 66 bytes, as plain text; marks the text changed.
void StoreProgressText(ProgressState* state, const char* text);
// A term of an index (at most 66 bytes kept), or plain text for length -3.
void StoreProgressTerm(ProgressState* state, const std::uint8_t* bytes, std::int32_t length);
// The string as a printf format (at most formatBytes) of the arguments,
// formatted into at most resultBytes, stored as plain text.
void StoreProgressFormat(ProgressState* state, std::uint32_t stringId, int formatBytes,
                         int resultBytes, va_list args);
// Copies the stored text (terminated) into buffer when not null; its length.
int CopyProgressText(const ProgressState& state, char* buffer);

// The line the stored text shows as (8-bit): plain text as stored, no text
// empty, mode 2 the term's bytes (at most termLimit), else the term through
// the term formatter of the selection code (its bytes after the field code
// while none is installed).
std::string ProgressLineText(const ProgressState& state, int termLimit);

// [Norvane] "TimeStep" of the private ini file in milliseconds (default
// 200), read once; tests forget it to read it again.
std::uint32_t ProgressTimeStep();
void ForgetProgressTimeStep();

// Runs one message through the pump of a display: false for the quit
// message, which is put back for the program's own loop.
bool DispatchPumpedMessage(Msg* message, WindowHandle modelessDialog);

}  // namespace norvane
