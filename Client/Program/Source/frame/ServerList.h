#pragma once
// The servers the Open dialog's Server page lists (list box 1026) and the
// server last typed there (edit 1027), kept under the program key's
// "Servers": the default value the typed server, "1", "2", ... the listed
// ones in list order. An older release kept them in the private ini file's
// [Servers] section ("Server1", "Server2", ... and "Server"); the first
// page that finds no "Servers" key takes them from there, and the next
// accepted open moves them to the registry and removes the section.
//
// The default public server and its service domain are settings ("Open",
// "Public Server" and "Public Server Domain"), empty unless the user or an
// installer sets them: no server is listed that nobody chose.
//
// REQUIRES: the UI thread.

#include <string>

#include "Platform/core/Window.h"

namespace norvane {

inline constexpr int kServerListBox = 1026;
inline constexpr int kServerEdit = 1027;

// What a Server page keeps between loading and saving its list.
struct ServerListState {
  bool changed = false;           // the list must be written whole
  bool removeIniSection = false;  // the ini's [Servers] section has been taken over
  int widestExtent = 0;           // the list box's horizontal extent so far
};

std::string DefaultPublicServer();
std::string DefaultPublicServerDomain();

// Fills the page's list box and edit from the registry, or the first time
// from the ini section.
void LoadServers(WindowHandle page, ServerListState* state);
// Adds a name to the list box, widening its horizontal extent for it.
void AddServerName(WindowHandle page, ServerListState* state, const std::string& name);
// Writes the typed server and, when the list changed, the whole list; then
// removes the ini section when it was taken over.
void SaveServers(WindowHandle page, const ServerListState& state);

}  // namespace norvane
