#pragma once
// The way into the Edit Macro dialog (28829) for its callers: the macro
// organiser and the macro recorder. Until the editor itself is linked in,
// the entry shows nothing and answers Cancel.
//
// The recorder hands its script over before it opens the editor in
// new-macro mode (SetPendingMacroText), and learns afterwards which macro
// the user saved (TakeSavedMacro), to play it after Save & Play.
//
// REQUIRES: the frame (UI) thread.

#include <string>

#include "Platform/core/WindowMessages.h"

namespace norvane::scripting {

// A macro's location: the automation constants (qvxPlayGeneral 0,
// qvxPlayWorkspace 1, ...).
using MacroLocation = int;

// The editor's modes: 0 edits an existing macro, 3 views one, any other
// value writes a new one whose saving asks for a name.
inline constexpr int kMacroEditorNewMode = 1;

// Runs the editor modally; the button that ended it (IDCANCEL 2 when it
// was cancelled, 1045 for Save & Play).
int OpenMacroEditor(WindowHandle owner, const MacroLocation& where, const std::wstring& name,
                    int mode);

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
