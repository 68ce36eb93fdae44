#pragma once
// The macro side of a transfer: the option names a recorded statement
// uses, and the writing of a macro the server listed into its local file
// beside the chosen format file.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;

// ",qvxDownloadFIL" for a database file; for a format file "," and the
// names of the chosen option bits joined by "+" (qvxDownloadFMT,
// qvxDownloadDatabaseMacros, qvxDownloadRelatedMacros).
std::string DownloadOptionsMacroText(bool isFormat, std::uint32_t options);

// Whether a macro name the server gave may name a local file: no "..", no
// leading separator, no ':' or '\', no control character, not empty.
bool IsSafeMacroNameFromServer(const char* name);

// Looks the macro up (location 3 for the database's macros, 2 for the
// related databases') and writes its text to the file it resolves to
// beside chosenPath, creating the folders on the way. A refused name or a
// path outside the chosen file's macro folder fails with 0x800480E4; a
// macro that cannot be found is left out.
[[nodiscard]] HRESULT WriteDownloadedMacro(FormatFile* formatFile, const std::string& chosenPath,
                                           bool databaseMacro, const char* name);

}  // namespace norvane
