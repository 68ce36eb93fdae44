#pragma once
// What the client's lower layers need of the user interface, installed
// once at start: the strings of the resource library and the language
// file, the message boxes, and the key state and frame-in-front test of
// the server link's waits.

namespace norvane {

void InstallClientUiServices();

// The waits' test whether the main frame is the foreground window.
bool FrameIsInFront();

}  // namespace norvane
