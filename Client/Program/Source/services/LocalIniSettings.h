#pragma once
// The private ini file switches of the local-file layer: [Files]
// "WorkDirectory" (where temporary local files go) and [Norvane]
// "DebugBuffers" (the page cache's shadow check). The file is
// "NORVANE3.INI" in the user's configuration folder
// ($XDG_CONFIG_HOME/norvane, else $HOME/.config/norvane); it is read at each
// call, so a missing or unreadable file gives the defaults.

#include <string>

namespace norvane {

// The path of the private ini file; empty when no folder is known.
std::string LocalIniPath();
// The value at section and key, or fallback.
std::string LocalIniText(const char* section, const char* key, const char* fallback);
// The value as a decimal number (leading digits, optional sign), or fallback.
int LocalIniInt(const char* section, const char* key, int fallback);

}  // namespace norvane
