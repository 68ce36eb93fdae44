#pragma once
// Folders of the user that the system's files go to.

#include <string>

namespace norvane::platform {

// The user's documents folder, without a final '/': $XDG_DOCUMENTS_DIR when
// it is set and not empty; else the XDG_DOCUMENTS_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs ($HOME/.config without XDG_CONFIG_HOME),
// which is either an absolute path or one that starts with "$HOME/"; else
// $HOME/Documents. Empty when none of these is known (no HOME).
std::string DocumentsFolder();

// The user's desktop folder, found as the documents folder is
// (XDG_DESKTOP_DIR, its user-dirs.dirs line, $HOME/Desktop).
std::string DesktopFolder();

// The folder of the user's own application menu entries:
// $XDG_DATA_HOME/applications when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/applications. Empty without HOME.
std::string ApplicationsFolder();

// The folder of the system's per-user configuration (the registry hives,
// the private ini file, the key file of protected secrets):
// $XDG_CONFIG_HOME/norvane when XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/norvane, else the passwd home's. Empty when none is known.
// Not created here.
std::string ConfigurationFolder();

// The folder of the user's own state that outlives a run but is no setting
// (logs of a debugging switch): $XDG_STATE_HOME/norvane when XDG_STATE_HOME
// is an absolute path, else $HOME/.local/state/norvane. Empty without HOME.
// Not created here.
std::string StateFolder();

}  // namespace norvane::platform
