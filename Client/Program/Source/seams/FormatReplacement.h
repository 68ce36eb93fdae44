#pragma once
// What the format designer tells the frame when it has saved or applied a
// format, and the frame passes on to every record window: a format given
// way to another (1332) and, when the native format was saved with new
// field definitions, the format file given way to another (1333). Both are
// sent, so the lParam lives only for the call.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/seams/FormatObjects.h"

namespace norvane {

inline constexpr std::uint32_t kFormatReplacedMessage = 1332;
inline constexpr std::uint32_t kFormatFileReplacedMessage = 1333;

// 1332's lParam: the old format gives way to the new one in the window of
// that serial (0: every window); without an old format the window of that
// serial shows the new one.
struct FormatReplacement {
  Format* oldFormat = nullptr;
  Format* newFormat = nullptr;
  std::uint32_t serial = 0;
};

// 1333's lParam: the window on the old format file takes the new one;
// format is the one it is to show.
struct FormatFileReplacement {
  FormatFile* oldFile = nullptr;
  FormatFile* newFile = nullptr;
  Format* format = nullptr;
};

}  // namespace norvane
