#pragma once
// A stand-in of the record window until the record-window subsystem takes
// it over behind the RecordWindowServices seam: the MDI child class
// "QorvMDIChild" whose per-window data takes the Open command's hand-over
// (format file, database, baseset, format), paints the logo and writes the
// baseset's record count to the trace log. It shows no records.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/frame/neighbours/RecordWindowServices.h"

namespace norvane {

class StandInPerWindow final : public PerWindow {
 public:
  ~StandInPerWindow() override;
  Scan* getScan() override;
  std::int32_t getRecordCount() override;
  void openingDone() override;
  void setBaseset(BMCB* bitmap) override;
  void setBottomLevel(Level* level) override;
  void changeFormat(Format* newFormat) override;
  void setFormatFile(FormatFile* file) override;
  void setDatabase(LFCB* newDatabase) override;

  BMCB* baseset = nullptr;
  std::int32_t recordCount = 0;  // the baseset's
  Level* bottomLevel = nullptr;
};

class StandInRecordWindowServices : public RecordWindowServices {
 public:
  PerWindow* createPerWindow() override;
  PerWindow* getPerWindow(WindowHandle window) override;
  void registerRecordWindowClasses() override;
};

// Installs the stand-in record windows and the formats library's commands
// and text generator (formats/FormatServiceObjects.h), and registers the
// window class.
void InstallOpenStandIns();

}  // namespace norvane
