#pragma once
// Events that cross the apartments as 32-bit values: a member called from a
// script thread is handed the event it signals when its work is done as a
// number, never as an address. Each number is an id in one process-wide
// table of counted events, checked on every use: DuplicateHandle adds a
// reference, CloseHandle drops one and the last frees the event, and an id
// that names no live event (never made, closed, or forged) gives E_HANDLE.
// Ids are not reused while the process runs (until 2^32 of them), so a
// stale one cannot reach another caller's event. Thread-safe.

#include <cstdint>
#include <memory>

#include "Platform/com/HResult.h"
#include "Platform/core/Event.h"

using EventHandle = std::uint32_t;

inline constexpr HRESULT E_HANDLE = hresultFrom(0x80070006u);

// A new event with one reference. E_POINTER for a null out.
[[nodiscard]] HRESULT CreateEventHandle(bool manualReset, bool initiallySet, EventHandle* id);
// A new id with one reference for an event made elsewhere, whose maker may
// keep setting it (a picture's arrival). E_POINTER for a null out,
// E_INVALIDARG for a null event.
[[nodiscard]] HRESULT ShareEventHandle(std::shared_ptr<norvane::platform::Event> event,
                                       EventHandle* id);
// Adds a reference; the same id names the event for both holders.
[[nodiscard]] HRESULT DuplicateHandle(EventHandle id);
[[nodiscard]] HRESULT CloseHandle(EventHandle id);
[[nodiscard]] HRESULT SetEvent(EventHandle id);
[[nodiscard]] HRESULT ResetEvent(EventHandle id);
// The event itself, kept alive for the caller (say, while it waits) even
// when its last id reference goes meanwhile; null for an unknown id.
std::shared_ptr<norvane::platform::Event> EventOfHandle(EventHandle id);
