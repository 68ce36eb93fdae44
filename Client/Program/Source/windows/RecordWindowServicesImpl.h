#pragma once
// The record windows behind the frame's RecordWindowServices seam: the
// per-window data they make and find. Installed in place of the Open
// command's stand-in once the record window's procedures take its road.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/frame/neighbours/RecordWindowServices.h"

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

}  // namespace norvane::windows
