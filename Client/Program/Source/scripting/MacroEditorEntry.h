#pragma once
// The macro editor as the macro organiser opens it: on an existing macro to
// edit (mode 0) or to view (mode 3), or on a new one (any other mode: 1
// starts empty in the folder named, 2 starts on a copy of the macro named).
//
// REQUIRES: the frame thread.

#include <string>

#include "Platform/core/WindowMessages.h"

namespace norvane::scripting {

// Where a macro is kept: the location number of the macro lists and of
// macro play (0 general, 1 workspace, 2 related database, 3 database, -2
// any, -3 any database).
using MacroLocation = int;

// Runs the editor on the macro (or folder) of that path at that location:
// 0 after Close, 1 after Save, 1045 after Save & Play. Macros of the general
// and the workspace folder are read and written here; the editor shows why
// a macro could not be read and then saves nothing.
int OpenMacroEditor(WindowHandle owner, const MacroLocation& where, const std::u16string& name,
                    int mode);

}  // namespace norvane::scripting
