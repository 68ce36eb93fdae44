#pragma once
// The record windows behind the frame's RecordWindowServices seam: the
// per-window data they make and find, and their idle pass. The frame
// cannot depend on this library, so the program's main (and the tools
// and tests that run the Open road) install it with InstallRecordWindows.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/seams/RecordWindowServices.h"

namespace norvane::windows {

class RecordWindowServicesImpl : public RecordWindowServices {
 public:
  norvane::PerWindow* createPerWindow() override;
  norvane::PerWindow* getPerWindow(WindowHandle window) override;
  norvane::PerWindow* findBySerial(std::uint32_t serial) override;
  void registerRecordWindowClasses() override;
  // The record windows' idle pass (UpdateRecordWindows) over the frame's
  // MDI client; true, so the frame runs no pass of its own.
  bool runIdleUpdates() override;
};

// Installs the record windows (these services, the parts browse mode
// calls) and the formats library's services, and registers the record
// windows' classes. Once per process, before the first record window.
void InstallRecordWindows();

}  // namespace norvane::windows
