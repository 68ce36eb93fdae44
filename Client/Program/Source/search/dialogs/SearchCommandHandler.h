#pragma once
// The Search menu's commands: the handler of 1701 to 1770, 762 and 763,
// which asks the user for the search in a dialog (or takes the tags or
// another window's records without one) and hands back the search
// operation that runs it on the record window.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::selection {

class SearchOperation;

// A window with a "Same" link to this one adds or edits a record.
inline constexpr HRESULT kHresultSameWindowEditing = hresultFrom(0x8004121Eu);

// The operation for the command on the record window: E_POINTER without
// out, E_FAIL without a record window, kHresultSameWindowEditing,
// E_OUTOFMEMORY, S_FALSE when the user cancelled, a failed preparation as
// its HRESULT, else S_OK with the operation (one use). contextField is the
// record windows' context field (bit 15 set: no field); source the other
// window of a merge (kind 8).
[[nodiscard]] HRESULT CreateSearchCommand(WindowHandle window, std::uint32_t commandId,
                                          std::uint32_t contextField, WindowHandle source,
                                          SearchOperation** out);

// Registers the handler (once; the program's wiring calls it at start-up).
void RegisterSearchCommandHandler();

}  // namespace norvane::selection
