#pragma once
// What the handlers of fields edited as a whole share (pictures, embedded
// objects, field controls): such a field is selected as one piece, has no
// text caret of its own to place, and shows its context menu from a menu
// resource of two popups, 0 for browse mode and 1 for edit mode.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Platform/ui/Menus.h"

namespace norvane::windows {

class PerWindow;

// The edited field may not change: it is protected, or the record cannot
// be saved.
bool EditedFieldFixed(const PerWindow* window);
// The selection is the whole field of the slot's record.
int SelectWholeField(PerWindow* window, int slot, int field);
// The selection is the edited record's field, at the caret.
int WholeFieldSelectionToCaret(PerWindow* window);
int WholeFieldSelectionShown(const PerWindow* window);
// The selection lies in the edited record and field.
bool SelectionIsEditedField(const PerWindow* window);
// Unless the caret is suspended: with scroll, the pane scrolls so that the
// edited field shows whole. False while the caret is suspended.
bool ScrollEditedFieldIntoView(PerWindow* window, bool scroll);

// The context menu of a whole field: the popup of menu resource menuId
// for the mode, mnemonics stripped, prepared by the caller, command states
// applied, shown at the screen point between the frame's context-menu
// notices. The chosen id, 0 for none or without the menu.
using PreparePopup = void (*)(PerWindow* window, MenuHandle popup);
std::uint32_t TrackWholeFieldMenu(PerWindow* window, std::uint16_t menuId, int slot, int field,
                                  int screenX, int screenY, PreparePopup prepare);

}  // namespace norvane::windows
