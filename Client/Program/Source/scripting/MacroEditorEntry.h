#pragma once
// The doorway from the macro organiser to the macro editor: the editor on
// the macro of location and name (the full path, folders separated by
// "/"), in one of its modes. For a new macro name holds the folder it is
// to go into (ending in "/", or empty). When the editor saved the macro,
// location and name hold where it went.
//
// The editor returns 0 after Close, 1 after Save and 1045 after Save &
// Play. Until the editor is linked in, the default answers that it is not
// available and returns 0.
//
// REQUIRES: the frame thread.

#include <string>

#include "Platform/core/WindowMessages.h"

namespace norvane::scripting {

inline constexpr int kMacroEditorEdit = 0;
inline constexpr int kMacroEditorNew = 1;
inline constexpr int kMacroEditorDuplicate = 2;
inline constexpr int kMacroEditorView = 3;

int OpenMacroEditor(WindowHandle owner, int& location, std::u16string& name, int mode);

}  // namespace norvane::scripting
