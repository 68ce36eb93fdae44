#pragma once
// Host-name lookup without blocking the caller: getaddrinfo runs on a
// worker thread of its own, and the end is posted to a window as
// (message, wParam = the lookup's handle, lParam = socket error << 16).
// A lookup that is cancelled before it ends posts nothing.
//
// Any thread may start, cancel and take results.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane::net {

using LookupHandle = std::uintptr_t;

// Starts looking up the IPv4 addresses of host; the handle (never 0), or 0
// with the error in LastSocketError() when no worker could be started.
LookupHandle StartHostLookup(WindowHandle window, std::uint32_t message, const char* host);
// Takes the first address (network order) of a lookup that has ended
// without error and forgets the lookup; false when it has not, or failed.
bool TakeLookupAddress(LookupHandle handle, std::uint32_t* address);
// Looks up the first IPv4 address (network order) of host on the calling
// thread, blocking until the resolver answers: 0, or the socket error
// (kErrorNoData when the host has no IPv4 address).
int LookUpHostNow(const char* host, std::uint32_t* address);
// Forgets a lookup: its end posts nothing. Unknown handles are ignored.
void CancelHostLookup(LookupHandle handle);

}  // namespace norvane::net
