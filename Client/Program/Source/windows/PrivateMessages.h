#pragma once
// Private messages of record windows whose parameters are this process's
// pointers (a level, a format, a region, a fetch request...). Another
// process of the user can post to our windows, so such a message is taken
// only when it came from this process: one posted by any other process is
// dropped and traced, and no peer's number is ever used as an address.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

inline constexpr std::uint32_t kRecordFetch = 1043;  // "NorvaneFetch" is handled as this
inline constexpr char kFetchMessageName[] = "NorvaneFetch";

// True for the registered "NorvaneFetch", which is handled as kRecordFetch.
bool IsFetchMessage(std::uint32_t message);

// True for 1027, 1030, 1032, 1043, 1058, 1063, 1087, 1092, 1101, 1332, 1333, the
// registered "NorvaneFetch", and the commands 921 to 929 (the answers of
// window picking, whose lParam is the query record).
bool CarriesPointers(std::uint32_t message, WParam wParam = 0);

// False, with a trace line, when the window procedure runs for a message
// that carries pointers and was posted by another process; true otherwise.
bool MayTakeMessage(WindowHandle window, std::uint32_t message, WParam wParam = 0);

}  // namespace norvane::windows
