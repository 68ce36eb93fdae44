#pragma once
// The way into the Edit Macro dialog (28829) for its callers: the macro
// organiser and the macro recorder. The editor lives above the toolkit, so
// it puts itself in place at start-up (SetMacroEditorOpener); until it has,
// the entry shows nothing and answers Close.
//
// The recorder hands its script over before it opens the editor in
// new-macro mode (SetPendingMacroText), and learns afterwards which macro
// the user saved (TakeSavedMacro), to play it after Save & Play.
//
// REQUIRES: the frame (UI) thread.

#include <functional>
#include <string>

#include "Platform/core/WindowMessages.h"

namespace norvane::scripting {

// Where a macro is kept: the location number of the macro lists and of
// macro play (0 general, 1 workspace, 2 related database, 3 database, -2
// any, -3 any database).
using MacroLocation = int;

// The editor's modes: it edits an existing macro or views one; the others
// write a new macro whose saving asks for a name, starting empty in the
// folder named (the path ending in "/", or empty) or on a copy of the
// macro named.
inline constexpr int kMacroEditorEdit = 0;
inline constexpr int kMacroEditorNew = 1;
inline constexpr int kMacroEditorDuplicate = 2;
inline constexpr int kMacroEditorView = 3;

// What the editor answers: 0 after Close, 1 after Save, 1045 after Save &
// Play; -1 when it could not be shown.
inline constexpr int kMacroEditorClosed = 0;
inline constexpr int kMacroEditorSaved = 1;
inline constexpr int kMacroEditorSavedToPlay = 1045;

// Runs the editor modally on the macro (or folder) of that path (folders
// separated by "/") at that location. A new macro that was saved is told
// through NoteSavedMacro.
int OpenMacroEditor(WindowHandle owner, const MacroLocation& where, const std::u16string& name,
                    int mode);

using MacroEditorOpener = std::function<int(WindowHandle owner, const MacroLocation& where,
                                            const std::u16string& name, int mode)>;
// Puts the editor in place; an empty opener takes it away again.
void SetMacroEditorOpener(MacroEditorOpener opener);

// The texts a new macro starts with, taken by the next editor that opens
// in new-macro mode.
void SetPendingMacroText(std::u16string description, std::u16string text);
// Taken by the editor (the pending texts are forgotten).
bool TakePendingMacroText(std::u16string* description, std::u16string* text);

// The macro a new-macro editor saved last, told by the editor.
struct SavedMacro {
  MacroLocation location = 0;
  std::u16string name;
};
void NoteSavedMacro(const SavedMacro& saved);
// The macro noted since the last call; false (and *saved left alone) when
// none was.
bool TakeSavedMacro(SavedMacro* saved);

}  // namespace norvane::scripting
