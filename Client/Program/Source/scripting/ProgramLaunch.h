#pragma once
// Starting a program, a document or an address for a macro (Run and
// Launch of the Scripting object). A text that names an executable file
// (on PATH or by its path) is started as a program with the parameters as
// its arguments, without a shell; anything else goes to the desktop's
// opener, and when that finds nothing, an address "scheme:rest" without
// parameters goes to the command our own HKEY_CLASSES_ROOT registers for
// the scheme (a key with a value "URL Protocol" and the command under
// "shell\open\command").
//
// REQUIRES: a script thread (the wait for a program ends at the macro's
// interrupt). The desktop's opener is asked on the UI thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/com/Com.h"

namespace norvane::scripting {

// %NAME% replaced by the value of the environment variable NAME; names
// that are not set stay as they are.
std::u16string ExpandEnvironmentText(std::u16string_view text);

// Starts text (options & 3: the show state, a hint here). With wait, a
// started program is waited for and its exit code put into *exitCode
// (0 when nothing was started); the macro's interrupt ends the wait with
// 0x80041206 while the program runs on. 0x80070002 for a text that names
// nothing that can be started, 0x80070483 for one nothing handles.
HRESULT RunOrLaunchProgram(std::u16string_view text, std::u16string_view parameters,
                           std::int32_t options, bool wait, std::int32_t* exitCode);

}  // namespace norvane::scripting
