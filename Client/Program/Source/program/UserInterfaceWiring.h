#pragma once
// What the client's lower layers need of the user interface, installed
// once at start by InstallClient for a person at the screen: the strings of
// the resource library and the language file, the message boxes, the key
// state and frame-in-front test of the server link's waits, the frame's
// message dispatch, the toolkit's controls, the format shortcut maps, the
// password-hash copier, the virtual-file formats, the user-interface
// settings the record text reads, and the frame's runner and context for
// the link's commands.

namespace norvane {

void InstallUserInterfaceServices();

}  // namespace norvane
