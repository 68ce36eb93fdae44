#pragma once
// Finding a macro by location and name, or by its file path, and the ways
// the system starts a macro command: by a name from a format file's
// buttons and menus, a key or the start-up, as a one-line macro that
// launches a program, and for an automation caller.
//
// REQUIRES: the frame thread.

#include <string>
#include <string_view>

#include "Client/Program/Source/scripting/RealMacroCommand.h"

namespace norvane::scripting {

// True when the name starts with "/" or "\", or has a ":" before its first
// "/" or "\"; a name with neither slash is never a path.
bool IsMacroPath(std::u16string_view name);

// A macro body as a file or the server holds it: UTF-8 after a byte-order
// mark, else Windows-1252.
std::u16string DecodeMacroText(const char* body);

// The text and language of the macro of that name in the general (0) or
// workspace (1) list, asked in that order for -2, or of the macro file at a
// path (whatever the location). kHresultMacroNotFound for a name that is
// not valid (nothing is read), a folder or a macro that cannot be read.
HRESULT LoadLocalMacro(int location, const std::string& name, std::u16string* text,
                       std::u16string* language);

// The level of a macro of that format file: its trust level, 5 without one.
int FormatFileMacroLevel(FormatFile* formatFile);

// Plays the macro of that name (text after a comma is its CommandLine) at
// location -2 with useAllMacros, else -3, at level 5 when fromLocalSource,
// else the format file's. 0 for an empty name and whenever the command
// was handed to the frame's executor, which shows its failure.
HRESULT PlayMacroFromFormatFile(FormatFile* formatFile, std::u16string_view name, bool useAllMacros,
                                bool fromLocalSource);

// Starts the program the line names (a quoted first word, else up to the
// first blank or tab; the rest unchanged as its parameters) through the
// one-line macro `Run "p","args"` when wait, else `Launch ...`, with
// ",qvxWindowStateMinimize" when minimise. 0 for an empty line.
HRESULT RunOrLaunchFromLink(FormatFile* formatFile, std::u16string_view commandLine, bool minimise,
                            bool wait);
// The one-line macro RunOrLaunchFromLink plays; empty for an empty line.
std::u16string LaunchMacroText(std::u16string_view commandLine, bool minimise, bool wait);

// The command Application.performPlay runs: for the text (location -1)
// or the name (any location outside 0 to 3 taken as -2), at the calling
// macro's level under its own ceiling, with the caller's parent window,
// debug flag and family. Null when memory runs out.
RealMacroCommand* MakePlayCommand(FormatFile* formatFile, const char16_t* text, int location,
                                  std::int32_t callingContext);

}  // namespace norvane::scripting
