#pragma once
// The client's command line: the readers that pick switches and file
// arguments out of it, and the opening of its databases once a new
// client's workspace is restored.
//
// Grammar (on top of the shared word rules of EngineCommandLine.h): a
// switch starts with '-'; "regserver", "unregserver", "automation" and
// "embedding" are whole words; "qvw" is followed by a separate word naming
// a workspace file to dump (these five may also start with '/', any other
// word starting with '/' is an absolute path); "s" is directly followed by
// a workspace file name, or by the name in double quotes; "m" (or "M") needs a double
// quote as the word's fourth character, and the text after it without the
// word's last character names the macro file. Any other word is a file
// argument (a leading quote is removed with the word's last character): a
// ".qvw" workspace, a ".qvl" link file, or a database (a path or a
// norvane:// address).

#include <string>

#include "Components/qorv3msg/StringIds.h"
#include "Engine/service/shared/EngineCommandLine.h"
#include "Platform/com/HResult.h"

namespace norvane {

inline constexpr std::uint32_t kStartupMacroQuestion = IDS_STARTUP_MACRO_QUESTION;
inline constexpr std::uint32_t kProductCaption = IDS_PRODUCT_NAME;
// At most this many characters of a link file's address.
inline constexpr std::size_t kLinkAddressLimit = 2000;

// The next database argument from the current read position; false when
// none is left. The caller resets the line first.
bool NextDatabaseArgument(engine::CommandLine& line, std::string* argument);
// The first workspace argument ("-s" switch or ".qvw" file).
bool WorkspaceArgument(engine::CommandLine& line, std::string* workspace);
// The "m" switch's macro file.
bool MacroArgument(engine::CommandLine& line, std::string* macroFile);
// The word after the "qvw" switch.
bool DumpArgument(engine::CommandLine& line, std::string* workspace);

// The address a link file stands for: "norvane://" + Server + "/" +
// Database of its [Norvane Link] section; false when either is empty, the
// file cannot be read or the address would pass kLinkAddressLimit.
bool LinkFileAddress(const std::string& path, std::string* address);

// A database argument made a full path (from a copy of at most 512 bytes);
// addresses stay as they are.
std::string FullArgumentPath(const std::string& path);

// Activates the first window that shows the database; fails when none does.
[[nodiscard]] HRESULT ActivateOrOpen(const std::string& path);
// Opens the database through the object model (asynchronously; in the
// recent lists when addToRecent).
[[nodiscard]] HRESULT OpenThroughWindows(const std::string& path, bool create, bool addToRecent);

// Opens every database argument not already shown by a client registered
// under its name; when none was opened, offers the start-up macro (asking
// first, with string 4682, when Shift is held).
void OpenCommandLineDatabases(engine::CommandLine& line);

}  // namespace norvane
