#pragma once
// The client-probe verbs that put a stored picture on the clipboard and
// read another process's picture from it (ClipboardVerbs.cpp). Both run on
// the display of the environment (an X server).

namespace norvane::probe {

// copy-picture FILE NAME: opens the database FILE, puts its stored picture
// NAME on the clipboard, prints "copied" and serves the clipboard until
// stdin ends. 0, 1 when something failed, 2 for a bad command line
// (argv[0] is FILE).
int RunCopyPicture(int argc, char** argv);
// paste-png OUT: writes the clipboard's image/png to OUT and prints its
// size; 1 when the clipboard holds none.
int RunPastePng(int argc, char** argv);

}  // namespace norvane::probe
