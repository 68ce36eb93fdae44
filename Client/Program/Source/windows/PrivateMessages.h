#pragma once
// Private messages of record windows whose parameters are this process's
// pointers (a level, a format, a region, a fetch request...). Another
// process of the user can post to our windows, so such a message is taken
// only when it came from this process: one posted by any other process is
// dropped and traced, and no peer's number is ever used as an address.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

inline constexpr std::uint32_t kRecordFetch = 1043;  // "NorvaneFetch" is handled as this
inline constexpr char kFetchMessageName[] = "NorvaneFetch";
// wParam: a region, deleted by the pane.
inline constexpr std::uint32_t kRecordRegionInvalid = 1101;
// Forwarded by the frame to the active record window with its pointers.
inline constexpr std::uint32_t kRecordForwardedFromFrame = 1092;

// One row of the table of messages that carry pointers.
struct PointerMessage {
  std::uint32_t number;
  const char* name;
};
// Every private message whose parameters are pointers, once (the registered
// "NorvaneFetch" aside). A new message that carries a pointer is added here.
extern const PointerMessage kPointerMessages[16];

// True for the registered "NorvaneFetch", which is handled as kRecordFetch.
bool IsFetchMessage(std::uint32_t message);

// True for the messages of kPointerMessages, the registered "NorvaneFetch",
// and the commands 921 to 929 (the answers of window picking, whose lParam
// is the query record).
bool CarriesPointers(std::uint32_t message, WParam wParam = 0);

// False, with a trace line, when the window procedure runs for a message
// that carries pointers and was posted by another process; true otherwise.
bool MayTakeMessage(WindowHandle window, std::uint32_t message, WParam wParam = 0);

}  // namespace norvane::windows
