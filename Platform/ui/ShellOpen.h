#pragma once
// The desktop's opener in place of the shell's ShellExecute: a file, a
// folder or an address is handed to the program the desktop associates
// with it (QDesktopServices). Tests install an opener that records.
//
// REQUIRES: the UI thread.

#include <functional>
#include <string>
#include <vector>

#include "Platform/core/Window.h"

namespace norvane {

inline constexpr int kSwRestore = 9;
inline constexpr int kSwShowMaximized = 3;

// verb: null or "open" opens, "explore" opens a folder; target: a path or
// an address with a scheme. Above 32 when the desktop took it, 2 when it
// did not (a missing file), 31 when nothing handles it.
intptr_t ShellExecute(WindowHandle owner, const char* verb, const char* target,
                      const char* parameters, const char* folder, int showCommand);

// The opener ShellExecute hands targets to: true when taken. An empty
// function puts the desktop's back.
using ShellOpener = std::function<bool(const std::string& verb, const std::string& target)>;
void InstallShellOpener(ShellOpener opener);

// Whether the desktop has a default handler for addresses of the scheme
// (letters, digits, '+', '-' and '.' only; anything else: false): asks
// "xdg-mime query default x-scheme-handler/<scheme>" directly, without a
// shell, and waits at most a few seconds for it.
// Any thread.
bool DesktopHandlesScheme(const std::string& scheme);
// Starts asking about the schemes on a thread of their own, one after the
// other; DesktopHandlesScheme then waits for that answer instead of asking
// again. A program calls it at start, so that its first window does not
// wait for the desktop.
void PrefetchDesktopSchemes(const std::vector<std::string>& schemes);

}  // namespace norvane
