#pragma once
// Where the Open command remembers what it opened: the recent files and
// the recent folders. Until the recent lists are wired in, the receivers
// are installed functions; without them nothing is remembered.
//
// REQUIRES: the frame thread.

namespace norvane {

using RememberFunction = void (*)(const char* path);
void InstallRecentReceivers(RememberFunction file, RememberFunction folder);
void RememberOpenedFile(const char* path);
void RememberOpenedFolder(const char* path);

}  // namespace norvane
