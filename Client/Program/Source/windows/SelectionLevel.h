#pragma once
// Undoing selection levels: a record window goes back down its stack of
// levels, from its own Undo commands and from the object model.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/com/HResult.h"

namespace norvane::windows {

// Texts of the question before a relational link is undone.
inline constexpr std::uint32_t kTextRelationalUndo = 4672;
inline constexpr std::uint32_t kTextRelationalUndoCaption = 4671;
inline constexpr std::uint32_t kHelpRelationalUndo = 20075;

// Makes the level numbered `level` the window's current one by going down
// through the parents: a number above the current one gives E_INVALIDARG,
// the current one S_OK at once, and a negative number counts down from the
// current one (not below 0). The window leaves step browsing first. Unless
// noConfirm, undoing a level whose newest search follows another window
// (the "Confirm Relational Undo" setting on) asks first; anything but OK
// stops at the level reached, which still gives S_OK.
HRESULT SetSelectionLevel(PerWindow* window, int level, bool noConfirm);

}  // namespace norvane::windows
