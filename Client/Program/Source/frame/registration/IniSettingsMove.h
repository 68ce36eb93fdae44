#pragma once
// The settings that older releases kept in the private ini file: the keys
// nothing reads any more are removed, the user-interface switches move to
// the registry's "User Interface", and the ini's recent files join the
// recent-files list. Each key is moved only when present and removed once
// moved; a value that is no number, or too long, is passed over.
//
// REQUIRES: the UI thread (the settings caches).

#include <string>

namespace norvane {

// On the private ini file at iniPath.
void MoveIniSettings(const std::string& iniPath);
// On the client's private ini file.
void MoveIniSettings();

}  // namespace norvane
