#pragma once
// The Open dialog: chooses a database to open or to create and hands the
// choice to the frame as an open request (1342). It never opens anything
// itself; a database already shown in a record window is offered first
// ("File Already Open").
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/Window.h"

namespace norvane {

class IRServer;

// kind 0 Open, 1 Open at Recently Used, 2 New.
enum OpenDialogKind : int { kOpenDialogOpen = 0, kOpenDialogRecent = 1, kOpenDialogNew = 2 };

class OpenDialog {
 public:
  // Runs the dialog; true when a choice was accepted.
  static bool run(WindowHandle owner, int kind);
};

// The "File Already Open" check: true when the choice is settled without
// a new open (the user switched to a window, or cancelled).
bool CheckAlreadyOpen(WindowHandle owner, const std::string& name);

// The folder whose "*.fil" files the Samples page offers: "Samples" beside
// the program unless set (tests set their own; empty restores it).
std::string SamplesFolder();
void SetSamplesFolder(const std::string& folder);
// Whether path names something inside the samples folder (its name and
// "/" begin it, and something follows). Compared exactly: names that
// differ in case are different files here.
bool IsSamplesPath(const std::string& path);

// Copies a file without overwriting one that exists and makes the copy
// writable; false with the system's reason in error when it could not.
bool CopyNewFile(const std::string& from, const std::string& to, std::string* error);
// A format file's copy with its extras: its macro folder (the name with
// "fil.qvs", its "*.qvs" entries and sub-folders) and its help file (with
// its own extension) beside the new name.
bool CopyFormatFile(const std::string& from, const std::string& to, std::string* error);

// The Recently Used list's keys: the row a key selects among the rows'
// names, from current (-1 none). Up and Down stop at the ends (Up with
// nothing selected goes to the last); a letter or digit goes to the next
// name that begins with it ignoring case, round from current (with Shift,
// the previous one). -1 when the key selects nothing.
int RecentKeyTarget(const std::vector<std::u16string>& names, int current, std::uint32_t key,
                    bool shift);

// Asks the frame to open name (FileOpens(): a request of one name, with a
// use of server when given); false when nothing was queued.
bool PostOpenRequest(const std::string& name, std::uint32_t flags, IRServer* server);

// 1 malformed server address, 2 empty, 3 server only, 4 server and path,
// 5 not a server address.
int ClassifyServerAddress(std::string_view text);

// A freedesktop desktop entry chosen as a shortcut: kNotShortcut for any
// other file; kResolved with target set for a link to a local file;
// kRefused for a shortcut that runs a command or whose target is unreadable.
enum class ShortcutResult { kNotShortcut, kResolved, kRefused };
ShortcutResult ResolveShortcut(const std::string& path, std::string* target);

// The file page's checks of a chosen path: false refuses the OK (the
// dialog stays); otherwise path is what to open (a shortcut's target).
bool CheckChosenFile(WindowHandle owner, int kind, const std::string& chosen, std::string* path);
// An accepted choice: offers the windows that show it already, else posts
// the open request; false when nothing could be posted.
bool HandOverChoice(WindowHandle owner, int kind, const std::string& path);
// Both, as the file page's OK and the closing dialog do them.
bool AcceptChosenFile(WindowHandle owner, int kind, const std::string& path);

}  // namespace norvane
