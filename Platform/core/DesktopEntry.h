#pragma once
// Freedesktop desktop entries of type Application: the launchers that the
// desktop and the applications menu show, and the handlers of file types.
// Only what the system writes is handled: a [Desktop Entry] group with
// Type, Version, Name, Exec, Terminal and optionally MimeType and NoDisplay,
// and the reading back of Exec's arguments.

#include <string>
#include <vector>

namespace norvane::platform {

// One Exec argument in the entry's quoting: bare when it holds only
// characters that need none, else in double quotes with '"', '`', '$' and
// '\' escaped by '\'; '%' doubled either way. Before the string-level
// escaping of the value (WriteApplicationEntry does both).
std::string QuoteExecArgument(const std::string& argument);

// Writes the entry at path (replacing a file there atomically, mode 0755 so
// that desktops run it); name and arguments are UTF-8. 0 or an errno.
int WriteApplicationEntry(const std::string& path, const std::string& name,
                          const std::vector<std::string>& arguments);

// An entry that also handles files or addresses.
struct ApplicationEntry {
  std::string name;
  std::vector<std::string> arguments;  // quoted as QuoteExecArgument does
  std::string fieldCode;               // "%f", "%u", ...: follows the arguments as it is
  std::vector<std::string> mimeTypes;  // the MimeType key, when any
  bool noDisplay = false;              // a handler that menus do not list
};
int WriteApplicationEntry(const std::string& path, const ApplicationEntry& entry);

// The arguments of the Exec key of the entry at path, the program first,
// with the quoting and escaping undone and field codes left out; false when
// the file cannot be read, is not a desktop entry or has no Exec.
bool ReadApplicationEntryExec(const std::string& path, std::vector<std::string>* arguments);

}  // namespace norvane::platform
