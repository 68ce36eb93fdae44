#pragma once
// The one place that makes and installs every client subsystem's
// implementation behind the seams and hooks of the libraries below it.
// norvane3, client-probe and the tests that run the Open road call
// InstallClient; nothing else installs a subsystem's real implementation.
//
// REQUIRES: the UI thread, after AttachUiThread and before the first
// window; once per process.

namespace norvane {

struct ClientWiring {
  // A person at the screen (norvane3): the message boxes, the key state the
  // server link's waits read, the frame's message dispatch and the rest of
  // the user interface's services (InstallUserInterfaceServices), and the
  // frame's part of the Application object. Off for the probe and the
  // tests, which run offscreen with nobody to answer a box: they get the
  // language's strings only.
  bool interactive = true;
};

// Installs, in this order: the user interface's services (or only the
// language's string loaders), the frame's Application object when
// interactive, the formats library's services, and the record windows.
void InstallClient(const ClientWiring& wiring);

}  // namespace norvane
